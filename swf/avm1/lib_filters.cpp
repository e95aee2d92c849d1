// flash.filters: the filter classes, each a set of fields with the
// runtime's defaults and ranges, turned into the effects module's filter
// values (what a clip's `filters` holds) and back. A filter made by `new`
// keeps its fields itself (accessors of its class's prototype); one whose
// constructor a subclass calls through super() gets them as plain
// properties, read the same way when it goes onto a clip.
#include <algorithm>
#include <cmath>
#include <optional>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Builds the script's filter classes from one table giving each field's name, kind, default and
// range. Constructors, accessors and defaults all follow that table, and a FilterObject holds its
// row number plus one value per field in the same order. FilterValue reads a script object by
// property name into a Filter, so it serves subclass objects with plain properties too;
// FilterObjectOf goes the other way. InstallFilters has to run before either, as both look the
// classes up under flash.filters.
constexpr double kPi = 3.14159265358979323846;

// The kind decides how Normalize converts an assigned value and what Default starts with. The four
// list kinds differ only in how NumberArray limits their elements and length.
enum class F : uint8_t {
    Number,
    Integer,
    Bool,
    Color,
    Alpha,
    Text,
    Numbers,
    Colors,
    Alphas,
    Ratios,
    Point,
    Object
};

struct Field {
    const char* name;
    F kind;
    double fallback;  // numbers, booleans (0/1), colours
    // Applied to Number, Integer and Alpha alone. Fields without a range of their own get bounds
    // so wide that, in effect, only infinities are changed.
    double lo = -1e300, hi = 1e300;
    // The first name is the default, so the order counts: BevelFilter starts as "inner",
    // GradientGlowFilter as "outer".
    const char* text = nullptr;  // Text: the default; the values allowed, '|' between
};

// A row's index is the identity of its class: FilterObject::cls, the template argument of
// FilterCtor and the accessor ids all hold it.
struct FilterClass {
    const char* name;
    Filter::Type type;
    // Where this is false, `type` is only a filler, so code that looks a row up by type must test
    // this flag as well.
    bool rendered;              // the effects module draws it
    // The position also gives the slot in FilterObject::values and the low part of the accessor
    // id, which leaves room for 64 fields per class.
    std::vector<Field> fields;  // in the constructor's order
};

// Built on the first call and then shared, so references to rows stay good. A new row also needs
// the constructor count in InstallFilters raised.
const std::vector<FilterClass>& Classes() {
    static const std::vector<FilterClass> k = {
        {"BlurFilter",
         Filter::Type::Blur,
         true,
         {{"blurX", F::Number, 4, 0, 255},
          {"blurY", F::Number, 4, 0, 255},
          {"quality", F::Integer, 1, 0, 15}}},
        {"DropShadowFilter",
         Filter::Type::DropShadow,
         true,
         {{"distance", F::Number, 4},
          {"angle", F::Number, 45},
          {"color", F::Color, 0},
          {"alpha", F::Alpha, 1, 0, 1},
          {"blurX", F::Number, 4, 0, 255},
          {"blurY", F::Number, 4, 0, 255},
          {"strength", F::Number, 1, 0, 255},
          {"quality", F::Integer, 1, 0, 15},
          {"inner", F::Bool, 0},
          {"knockout", F::Bool, 0},
          {"hideObject", F::Bool, 0}}},
        {"GlowFilter",
         Filter::Type::Glow,
         true,
         {{"color", F::Color, 0xFF0000},
          {"alpha", F::Alpha, 1, 0, 1},
          {"blurX", F::Number, 6, 0, 255},
          {"blurY", F::Number, 6, 0, 255},
          {"strength", F::Number, 2, 0, 255},
          {"quality", F::Integer, 1, 0, 15},
          {"inner", F::Bool, 0},
          {"knockout", F::Bool, 0}}},
        {"BevelFilter",
         Filter::Type::Bevel,
         true,
         {{"distance", F::Number, 4},
          {"angle", F::Number, 45},
          {"highlightColor", F::Color, 0xFFFFFF},
          {"highlightAlpha", F::Alpha, 1, 0, 1},
          {"shadowColor", F::Color, 0},
          {"shadowAlpha", F::Alpha, 1, 0, 1},
          {"blurX", F::Number, 4, 0, 255},
          {"blurY", F::Number, 4, 0, 255},
          {"strength", F::Number, 1, 0, 255},
          {"quality", F::Integer, 1, 0, 15},
          {"type", F::Text, 0, 0, 0, "inner|outer|full"},
          {"knockout", F::Bool, 0}}},
        {"GradientGlowFilter",
         Filter::Type::GradientGlow,
         true,
         {{"distance", F::Number, 4},
          {"angle", F::Number, 45},
          {"colors", F::Colors, 0},
          {"alphas", F::Alphas, 0},
          {"ratios", F::Ratios, 0},
          {"blurX", F::Number, 4, 0, 255},
          {"blurY", F::Number, 4, 0, 255},
          {"strength", F::Number, 1, 0, 255},
          {"quality", F::Integer, 1, 0, 15},
          {"type", F::Text, 0, 0, 0, "outer|inner|full"},
          {"knockout", F::Bool, 0}}},
        {"GradientBevelFilter",
         Filter::Type::GradientBevel,
         true,
         {{"distance", F::Number, 4},
          {"angle", F::Number, 45},
          {"colors", F::Colors, 0},
          {"alphas", F::Alphas, 0},
          {"ratios", F::Ratios, 0},
          {"blurX", F::Number, 4, 0, 255},
          {"blurY", F::Number, 4, 0, 255},
          {"strength", F::Number, 1, 0, 255},
          {"quality", F::Integer, 1, 0, 15},
          {"type", F::Text, 0, 0, 0, "inner|outer|full"},
          {"knockout", F::Bool, 0}}},
        {"ConvolutionFilter",
         Filter::Type::Convolution,
         true,
         {{"matrixX", F::Integer, 0, 0, 15},
          {"matrixY", F::Integer, 0, 0, 15},
          {"matrix", F::Numbers, 0},
          {"divisor", F::Number, 1},
          {"bias", F::Number, 0},
          {"preserveAlpha", F::Bool, 1},
          {"clamp", F::Bool, 1},
          {"color", F::Color, 0},
          {"alpha", F::Alpha, 0, 0, 1}}},
        {"ColorMatrixFilter", Filter::Type::ColorMatrix, true, {{"matrix", F::Numbers, 0}}},
        {"DisplacementMapFilter",
         Filter::Type::Blur,
         false,
         {{"mapBitmap", F::Object, 0},
          {"mapPoint", F::Point, 0},
          {"componentX", F::Integer, 0},
          {"componentY", F::Integer, 0},
          {"scaleX", F::Number, 0},
          {"scaleY", F::Number, 0},
          {"mode", F::Text, 0, 0, 0, "wrap|clamp|ignore|color"},
          {"color", F::Color, 0},
          {"alpha", F::Alpha, 0, 0, 1}}},
    };
    return k;
}

class FilterObject final : public Object {
  public:
    // Row in Classes(). It has to match `values`, which holds one entry per field of that row in
    // table order.
    size_t cls = 0;
    std::vector<Value> values;
    // Field values can be arrays, points or a bitmap object. The collector learns of them only
    // here; left untraced, they could be freed while the filter still refers to them.
    void Trace(Tracer& t) override {
        Object::Trace(t);
        for (const Value& v : values)
            TraceValue(t, v);
    }
    // Afterwards `values` is empty although `cls` still names a row, which is one reason the
    // accessors check the index against the vector's size.
    void Clear() override {
        Object::Clear();
        values.clear();
    }
};

FilterObject* AsFilter(const Value& v) {
    return dynamic_cast<FilterObject*>(v.ToObjectOrNull());
}

// Compares whole names between the bars, with case: "inner" is found in "inner|outer|full", but
// "in" and "Inner" are not.
bool Allowed(const char* list, std::string_view s) {
    std::string_view all = list;
    while (!all.empty()) {
        size_t bar = all.find('|');
        // For the last name `bar` is npos, and substr then takes all that is left.
        if (all.substr(0, bar) == s) return true;
        all = bar == std::string_view::npos ? std::string_view{} : all.substr(bar + 1);
    }
    return false;
}

// Looks the Point class up through the global object on each call, so it needs flash.geom to be
// installed and constructs whatever is there at that moment.
Value NewPoint(Machine& m, double x, double y) {
    Value geom = m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("geom"));
    Value args[2] = {Value(x), Value(y)};
    return m.Construct(m.Get(geom, m.Intern("Point")), args);
}

// A point's coordinates into `p` as whole numbers. Both are read even when
// one throws: a coordinate that threw is the least integer, and the first
// throw goes on once both are in. Without both coordinates the point is
// (0, 0).
void ReadPoint(Machine& m, const Value& v, const Value& p) {
    Str xs = m.Intern("x"), ys = m.Intern("y");
    if (!v.IsObject()) {
        m.Set(p, xs, Value(0.0));
        m.Set(p, ys, Value(0.0));
        return;
    }
    std::optional<ScriptThrow> first;
    bool missing = false;
    auto coordinate = [&](const Str& name) {
        Value c = m.Get(v, name);
        // One absent coordinate discards both: {x: 5} gives (0, 0), not (5, 0).
        missing = missing || c.IsUndefined();
        try {
            // Fractions are cut off toward zero, so 2.7 is stored as 2.
            return static_cast<double>(Machine::ToInt32(m.ToNumber(c)));
        } catch (ScriptThrow& t) {
            if (!first) first = std::move(t);
            return -2147483648.0;
        }
    };
    // Declarators are initialised left to right, so x is read before y and, if both throw, the
    // error from x is the one kept.
    double x = coordinate(xs), y = coordinate(ys);
    if (missing) x = y = 0;
    m.Set(p, xs, Value(x));
    m.Set(p, ys, Value(y));
    // Thrown last, so the point already holds its new coordinates when the script sees the error.
    if (first) throw std::move(*first);
}

// Makes a new array of plain numbers, so later changes to the script's own array do not reach the
// filter. Anything but an array gives an empty one.
Value NumberArray(Machine& m, const Value& v, F kind) {
    std::vector<Value> out;
    Object* o = v.ToObjectOrNull();
    if (o && o->Kind() == ObjectKind::Array) {
        auto* a = static_cast<ArrayObject*>(o);
        // Gradient lists stop at 16 entries, matrices at 10000, which bounds the work one
        // assignment can cause.
        size_t n = std::min<size_t>(a->Count(), kind == F::Numbers ? 10000 : 16);
        for (size_t i = 0; i < n; ++i) {
            double d = m.ToNumber(a->At(m, i));
            // Replaced before the steps below, so they see finite numbers only.
            if (!std::isfinite(d)) d = 0;
            if (kind == F::Colors) d = Machine::ToUint32(d) & 0xFFFFFF;
            if (kind == F::Alphas) d = std::clamp(d, 0.0, 1.0);
            // Truncates, then clamps: 12.9 becomes 12 and 300 becomes 255.
            if (kind == F::Ratios) d = std::clamp(std::trunc(d), 0.0, 255.0);
            out.emplace_back(d);
        }
    }
    return Value(m.NewArray(std::move(out)));
}

// A field's value as its setter keeps it; `old` stays for values not allowed.
Value Normalize(Machine& m, const Field& f, const Value& v, const Value& old) {
    switch (f.kind) {
        case F::Number:
        case F::Integer:
        case F::Alpha: {
            double d = m.ToNumber(v);
            // NaN would pass through the clamp, since every comparison with it is false.
            if (std::isnan(d)) d = 0;
            // The integer conversion precedes the clamp: a quality of 20.7 becomes 20 and then 15.
            if (f.kind == F::Integer) d = Machine::ToInt32(d);
            return Value(std::clamp(d, f.lo, f.hi));
        }
        case F::Color:
            // Keeps the low 24 bits, so -1 becomes 0xFFFFFF.
            return Value(static_cast<double>(Machine::ToUint32(m.ToNumber(v)) & 0xFFFFFF));
        case F::Bool:
            return Value(m.ToBoolean(v));
        case F::Text: {
            Str s = m.ToString(v);
            // A name not in the list is no error: the field keeps what it had, or its default
            // while the constructor is running.
            return Allowed(f.text, s.View()) ? Value(s) : old;
        }
        case F::Numbers:
        case F::Colors:
        case F::Alphas:
        case F::Ratios:
            return NumberArray(m, v, f.kind);
        case F::Point: {
            // The coordinates are read into a new point, so the filter does not hold on to the
            // object the script passed.
            Value p = NewPoint(m, 0, 0);
            ReadPoint(m, v, p);
            return p;
        }
        case F::Object:
            return v.IsObject() ? v : Value();
    }
    return Value();
}

// Lists and points are made anew on each call, so two filters never share a default.
Value Default(Machine& m, const Field& f) {
    switch (f.kind) {
        case F::Bool:
            return Value(f.fallback != 0);
        case F::Text: {
            std::string_view list = f.text;
            return Value(Str(list.substr(0, list.find('|'))));
        }
        case F::Numbers:
        case F::Colors:
        case F::Alphas:
        case F::Ratios:
            return Value(m.NewArray());
        case F::Point:
            return NewPoint(m, 0, 0);
        case F::Object:
            return Value();
        default:
            return Value(f.fallback);
    }
}

// The id was given to the accessor function by InstallFilters. Without a callee it is 0, which is
// also the first field of the first class, so the receiver check in the accessors still matters.
int32_t Id(CallArgs& c) {
    auto* f = static_cast<FunctionObject*>(c.callee);
    return f ? f->nativeId : 0;
}

Value FieldGet(CallArgs& c) {
    FilterObject* f = AsFilter(c.thisValue);
    int32_t id = Id(c);
    // The id is class * 64 + field: `strength` of GlowFilter, row 2 and field 4, has 132, and 132
    // % 64 = 4 while 132 / 64 = 2.
    size_t field = static_cast<size_t>(id % 64);
    // An accessor applied to some other object, or to a filter of another class, answers with an
    // empty Value; its field index would mean something else there.
    if (!f || f->cls != static_cast<size_t>(id / 64) || field >= f->values.size()) return Value();
    const Value& v = f->values[field];
    const Field& def = Classes()[f->cls].fields[field];
    // Because lists are handed out as copies, a script that changes an element must assign the
    // whole array back for the filter to see it.
    if (def.kind == F::Numbers || def.kind == F::Colors || def.kind == F::Alphas ||
        def.kind == F::Ratios) {
        // A copy, as the runtime hands out.
        if (Object* o = v.ToObjectOrNull(); o && o->Kind() == ObjectKind::Array)
            return Value(c.m.NewArray(static_cast<ArrayObject*>(o)->Values(c.m)));
    }
    // Points are copied for the same reason: setting x on the result does not move the filter's
    // own point.
    if (def.kind == F::Point && v.IsObject()) {
        Str xs = c.m.Intern("x"), ys = c.m.Intern("y");
        return NewPoint(c.m, c.m.ToNumber(c.m.Get(v, xs)), c.m.ToNumber(c.m.Get(v, ys)));
    }
    return v;
}

Value FieldSet(CallArgs& c) {
    FilterObject* f = AsFilter(c.thisValue);
    int32_t id = Id(c);
    size_t field = static_cast<size_t>(id % 64);
    if (!f || f->cls != static_cast<size_t>(id / 64) || field >= f->values.size()) return Value();
    const Field& def = Classes()[f->cls].fields[field];
    if (def.kind == F::Point) {
        // Into the filter's own point.
        Value p = f->values[field];
        if (!p.IsObject()) p = NewPoint(c.m, 0, 0);
        // Stored before the read, because ReadPoint can throw after it has written the
        // coordinates, and the filter should have the point by then.
        f->values[field] = p;
        ReadPoint(c.m, c.Arg(0), p);
        return Value();
    }
    // The conversion finishes before the assignment, so one that throws leaves the old value in
    // place.
    f->values[field] = Normalize(c.m, def, c.Arg(0), f->values[field]);
    return Value();
}

// The fields from the constructor's arguments, the defaults for the others.
std::vector<Value> FieldsFrom(Machine& m, const FilterClass& k, std::span<const Value> args) {
    std::vector<Value> out;
    // Goes through the fields and not the arguments, so the result has one value per field and
    // surplus arguments are ignored. The default doubles as the old value, which is what a text
    // outside its list falls back to.
    for (size_t i = 0; i < k.fields.size(); ++i) {
        Value d = Default(m, k.fields[i]);
        out.push_back(
            i < args.size() && !args[i].IsUndefined() ? Normalize(m, k.fields[i], args[i], d) : d);
    }
    return out;
}

// One instance per row of Classes(). Depending on `this` it either fills in an existing plain
// object or returns a new FilterObject.
template <size_t kClass>
Value FilterCtor(CallArgs& c) {
    Machine& m = c.m;
    const FilterClass& k = Classes()[kClass];
    Object* self = c.thisValue.ToObjectOrNull();
    if (self && !AsFilter(c.thisValue)) {
        // super() from a subclass: the fields as plain properties, once.
        std::vector<Value> values = FieldsFrom(m, k, c.args);
        Str mark = m.Intern("__filterFields__");
        // The mark is looked for on the object itself, so a second call does not reset fields the
        // script has changed since. The arguments are converted before this test and so on every
        // call.
        if (self->FindOwn(mark, true)) return Value();
        self->Put(mark, Value(true), prop::kHidden);
        for (size_t i = 0; i < k.fields.size(); ++i)
            self->Put(m.Intern(k.fields[i].name), values[i]);
        return Value();
    }
    Ref<FilterObject> f = m.GetHeap().New<FilterObject>();
    // Holds flash.filters, in spite of the variable's name.
    Value geom = m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("filters"));
    Value ctor = m.Get(geom, m.Intern(k.name));
    // The accessors live on this prototype; without it the object would have values but no visible
    // properties.
    f->SetProto(m.Get(ctor, m.Intern("prototype")));
    f->cls = kClass;
    f->values = FieldsFrom(m, k, c.args);
    return Value(f);
}

// Works on FilterObjects only. The prototype is taken from the source object, lists and points are
// duplicated, and any other object, such as a mapBitmap, is passed on to the clone as it is.
Value Clone(CallArgs& c) {
    FilterObject* f = AsFilter(c.thisValue);
    if (!f) return Value();
    Ref<FilterObject> n = c.m.GetHeap().New<FilterObject>();
    n->SetProto(f->Proto());
    n->cls = f->cls;
    for (size_t i = 0; i < f->values.size(); ++i) {
        Value v = f->values[i];
        const Field& def = Classes()[f->cls].fields[i];
        if (Object* o = v.ToObjectOrNull(); o && o->Kind() == ObjectKind::Array)
            v = Value(c.m.NewArray(static_cast<ArrayObject*>(o)->Values(c.m)));
        if (def.kind == F::Point && v.IsObject())
            v = NewPoint(c.m, c.m.ToNumber(c.m.Get(v, c.m.Intern("x"))),
                         c.m.ToNumber(c.m.Get(v, c.m.Intern("y"))));
        n->values.push_back(v);
    }
    return Value(n);
}

Value BitmapFilterCtor(CallArgs&) {
    return Value();
}

using Ctor = Value (*)(CallArgs&);
// Template arguments must be compile-time constants, so the index sequence is expanded into a
// table in which entry i is FilterCtor<i>.
template <size_t... I>
std::vector<Ctor> Ctors(std::index_sequence<I...>) {
    return {&FilterCtor<I>...};
}

// Alpha is a fraction here, not the percentage of the drawing methods: 0.5 gives 127.5, which
// rounds to 128.
Rgba ColorAlpha(double color, double alpha) {
    auto c = static_cast<uint32_t>(color);
    return Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                static_cast<uint8_t>(c),
                static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))};
}

}  // namespace

// A script's filter object as the effects module's value: false when it is
// none (or one the effects module does not draw).
bool FilterValue(Machine& m, const Value& v, Filter& out) {
    Object* o = v.ToObjectOrNull();
    if (!o) return false;
    const auto& classes = Classes();
    size_t cls = classes.size();
    // A FilterObject knows its row. Other objects are tested against each class in turn, and the
    // loop ends at the first match because `cls` then no longer equals the size.
    if (FilterObject* f = AsFilter(v)) {
        cls = f->cls;
    } else {
        Value filters = m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("filters"));
        for (size_t i = 0; i < classes.size() && cls == classes.size(); ++i)
            if (m.InstanceOf(v, m.Get(filters, m.Intern(classes[i].name)))) cls = i;
    }
    // DisplacementMapFilter ends here too, as its row is not rendered. `out` is written only just
    // before the true return, so a false leaves it alone.
    if (cls >= classes.size() || !classes[cls].rendered) return false;
    const FilterClass& k = classes[cls];
    // Reading by name runs the accessor of a FilterObject and finds the plain property of a
    // subclass object, so the code below need not tell them apart.
    auto num = [&](const char* name) { return m.ToNumber(m.Get(v, m.Intern(name))); };
    auto flag = [&](const char* name) { return m.ToBoolean(m.Get(v, m.Intern(name))); };
    auto list = [&](const char* name) {
        std::vector<double> values;
        Object* a = m.Get(v, m.Intern(name)).ToObjectOrNull();
        if (a && a->Kind() == ObjectKind::Array)
            for (const Value& e : static_cast<ArrayObject*>(a)->Values(m))
                values.push_back(m.ToNumber(e));
        return values;
    };
    Filter f;
    f.type = k.type;
    auto blur = [&] {
        f.blurX = std::clamp(num("blurX"), 0.0, 255.0);
        f.blurY = std::clamp(num("blurY"), 0.0, 255.0);
        f.passes = static_cast<uint8_t>(std::clamp(num("quality"), 0.0, 15.0));
        // Checked after the clamp, which bounds infinities but lets NaN through.
        if (!std::isfinite(f.blurX)) f.blurX = 0;
        if (!std::isfinite(f.blurY)) f.blurY = 0;
    };
    auto shadow = [&] {
        f.distance = num("distance");
        // Scripts give degrees and the Filter holds radians: 45 becomes about 0.785.
        // FilterObjectOf converts back.
        f.angle = num("angle") * kPi / 180;
        f.strength = std::clamp(num("strength"), 0.0, 255.0);
        f.knockout = flag("knockout");
    };
    auto gradient = [&] {
        std::vector<double> colors = list("colors"), alphas = list("alphas"),
                            ratios = list("ratios");
        // Colours, alphas and ratios are used by position, so the shortest list sets the count.
        size_t n = std::min({colors.size(), alphas.size(), ratios.size(), size_t{16}});
        for (size_t i = 0; i < n; ++i) {
            f.colors.push_back(ColorAlpha(colors[i], alphas[i]));
            f.ratios.push_back(static_cast<uint8_t>(std::clamp(ratios[i], 0.0, 255.0)));
        }
    };
    switch (k.type) {
        case Filter::Type::Blur:
            blur();
            break;
        case Filter::Type::DropShadow:
            blur();
            shadow();
            f.colors = {ColorAlpha(num("color"), num("alpha"))};
            f.inner = flag("inner");
            // The two flags are opposites: hiding the object means not drawing the source with its
            // shadow.
            f.compositeSource = !flag("hideObject");
            break;
        case Filter::Type::Glow:
            blur();
            // Glow has no distance or angle, so it reads the remaining two fields itself and does
            // not call shadow().
            f.strength = std::clamp(num("strength"), 0.0, 255.0);
            f.knockout = flag("knockout");
            f.colors = {ColorAlpha(num("color"), num("alpha"))};
            f.inner = flag("inner");
            break;
        case Filter::Type::Bevel:
        case Filter::Type::GradientGlow:
        case Filter::Type::GradientBevel: {
            blur();
            shadow();
            // The highlight comes first and the shadow second; FilterObjectOf relies on that
            // order.
            if (k.type == Filter::Type::Bevel)
                f.colors = {ColorAlpha(num("highlightColor"), num("highlightAlpha")),
                            ColorAlpha(num("shadowColor"), num("shadowAlpha"))};
            else
                gradient();
            std::string type = m.ToString(m.Get(v, m.Intern("type"))).String();
            // "outer" is the case where both flags are false.
            f.inner = type == "inner";
            f.onTop = type == "full";
            break;
        }
        case Filter::Type::Convolution: {
            f.matrixX = static_cast<uint8_t>(std::clamp(num("matrixX"), 0.0, 15.0));
            f.matrixY = static_cast<uint8_t>(std::clamp(num("matrixY"), 0.0, 15.0));
            for (double d : list("matrix"))
                f.matrix.push_back(static_cast<float>(d));
            // Brings the list to exactly matrixX * matrixY entries: seven numbers for a 3 by 3
            // matrix get two zeros added, and surplus ones are dropped.
            f.matrix.resize(static_cast<size_t>(f.matrixX) * f.matrixY, 0);
            f.divisor = static_cast<float>(num("divisor"));
            f.bias = static_cast<float>(num("bias"));
            f.preserveAlpha = flag("preserveAlpha");
            f.clamp = flag("clamp");
            f.defaultColor = ColorAlpha(num("color"), num("alpha"));
            break;
        }
        case Filter::Type::ColorMatrix: {
            std::vector<double> mx = list("matrix");
            // Only the first 20 numbers are taken; entries a shorter list does not reach keep the
            // Filter's initial values.
            for (size_t i = 0; i < 20 && i < mx.size(); ++i)
                f.colorMatrix[i] = std::isfinite(mx[i]) ? static_cast<float>(mx[i]) : 0;
            break;
        }
    }
    out = std::move(f);
    return true;
}

// The effects module's value as a new script object of its class.
Value FilterObjectOf(Machine& m, const Filter& f) {
    const auto& classes = Classes();
    size_t cls = 0;
    // The loop keeps the last match, and the unrendered displacement row carries the blur type
    // too, so without the `rendered` test a blur would come back as a DisplacementMapFilter.
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].rendered && classes[i].type == f.type) cls = i;
    const FilterClass& k = classes[cls];
    Ref<FilterObject> o = m.GetHeap().New<FilterObject>();
    Value filters = m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("filters"));
    o->SetProto(m.Get(m.Get(filters, m.Intern(k.name)), m.Intern("prototype")));
    o->cls = cls;
    // Starts from the defaults, so a field that nothing below sets still has a valid value.
    o->values = FieldsFrom(m, k, {});
    // A name the class lacks is ignored, which lets the common fields be offered to every class.
    // Values go in directly, without Normalize.
    auto set = [&](const char* name, Value v) {
        for (size_t i = 0; i < k.fields.size(); ++i)
            if (std::string_view(k.fields[i].name) == name) o->values[i] = std::move(v);
    };
    auto rgb = [](Rgba c) {
        // Packs the bytes as 0xRRGGBB: (255, 128, 0) gives 0xFF8000.
        return Value(static_cast<double>((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b));
    };
    // Alpha has gone through a byte, so it may not return exactly: 0.5 was stored as 128 and comes
    // back as about 0.502.
    auto alpha = [](Rgba c) { return Value(c.a / 255.0); };
    set("blurX", Value(f.blurX));
    set("blurY", Value(f.blurY));
    set("quality", Value(static_cast<double>(f.passes)));
    set("distance", Value(f.distance));
    set("angle", Value(f.angle * 180 / kPi));
    set("strength", Value(f.strength));
    set("inner", Value(f.inner));
    set("knockout", Value(f.knockout));
    set("hideObject", Value(!f.compositeSource));
    // The first colour is offered both as the single colour and as the bevel's highlight; `set`
    // keeps whichever the class has.
    if (!f.colors.empty()) {
        set("color", rgb(f.colors[0]));
        set("alpha", alpha(f.colors[0]));
        set("highlightColor", rgb(f.colors[0]));
        set("highlightAlpha", alpha(f.colors[0]));
    }
    if (f.colors.size() > 1) {
        set("shadowColor", rgb(f.colors[1]));
        set("shadowAlpha", alpha(f.colors[1]));
    }
    if (k.type == Filter::Type::GradientGlow || k.type == Filter::Type::GradientBevel) {
        std::vector<Value> colors, alphas, ratios;
        // The three lists come out equally long, with 0 for a colour that has no ratio.
        for (size_t i = 0; i < f.colors.size(); ++i) {
            colors.push_back(rgb(f.colors[i]));
            alphas.push_back(alpha(f.colors[i]));
            ratios.emplace_back(i < f.ratios.size() ? f.ratios[i] : 0.0);
        }
        set("colors", Value(m.NewArray(std::move(colors))));
        set("alphas", Value(m.NewArray(std::move(alphas))));
        set("ratios", Value(m.NewArray(std::move(ratios))));
    }
    if (k.type == Filter::Type::Bevel || k.type == Filter::Type::GradientBevel ||
        k.type == Filter::Type::GradientGlow)
        set("type", Value(Str(f.onTop ? "full" : f.inner ? "inner" : "outer")));
    // Runs after the general colour fields, so that `color` and `alpha` end up as those of
    // defaultColor.
    if (k.type == Filter::Type::Convolution) {
        set("matrixX", Value(static_cast<double>(f.matrixX)));
        set("matrixY", Value(static_cast<double>(f.matrixY)));
        std::vector<Value> mx;
        for (float d : f.matrix)
            mx.emplace_back(static_cast<double>(d));
        set("matrix", Value(m.NewArray(std::move(mx))));
        set("divisor", Value(static_cast<double>(f.divisor)));
        set("bias", Value(static_cast<double>(f.bias)));
        set("preserveAlpha", Value(f.preserveAlpha));
        set("clamp", Value(f.clamp));
        set("color", rgb(f.defaultColor));
        set("alpha", alpha(f.defaultColor));
    }
    if (k.type == Filter::Type::ColorMatrix) {
        std::vector<Value> mx;
        for (float d : f.colorMatrix)
            mx.emplace_back(static_cast<double>(d));
        set("matrix", Value(m.NewArray(std::move(mx))));
    }
    return Value(o);
}

void InstallFilters(Machine& m) {
    Value flash = m.Get(Value(m.Global()), m.Intern("flash"));
    Object* fo = flash.ToObjectOrNull();
    // The flash object must already exist; without it no filter class is defined.
    if (!fo) return;
    Ref<Object> ns = m.NewObject();
    fo->Put(m.Intern("filters"), Value(ns));
    Ref<Object> base = m.NewObject();
    m.DefineClass(ns.Get(), "BitmapFilter", BitmapFilterCtor, nullptr, base);
    m.Method(base.Get(), "clone", Clone);
    const auto& classes = Classes();
    // The 9 matches the number of rows in Classes(). The loop stops at the shorter of the two, so
    // a row beyond it would get no class.
    std::vector<Ctor> ctors = Ctors(std::make_index_sequence<9>());
    for (size_t i = 0; i < classes.size() && i < ctors.size(); ++i) {
        // Each prototype inherits from the one of BitmapFilter, which is where the filters find
        // `clone`.
        Ref<Object> proto = m.NewObject(base.Get());
        m.DefineClass(ns.Get(), classes[i].name, ctors[i], ctors[i], proto);
        // Defined last to first: a for-in lists them in the constructor's order.
        const auto& fields = classes[i].fields;
        for (size_t k = fields.size(); k-- > 0;) {
            // The accessors undo this packing: `quality` of DropShadowFilter, row 1 and field 7,
            // gets 71. A 65th field would run into the next row's ids.
            auto id = static_cast<int32_t>(i * 64 + k);
            proto->PutAccessor(m.Intern(fields[k].name), Value(m.NewNative(FieldGet, nullptr, id)),
                               Value(m.NewNative(FieldSet, nullptr, id)), 0);
        }
    }
}

}  // namespace zel::swf::avm1
