// TextField and TextFormat: scripts' view of the text module's edit text.
// A field's properties are accessors on TextField.prototype, as the
// runtime's are; what the text module does not keep for a field (its type,
// restrict, tab index...) the field's script object keeps.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "swf/avm1/internal.h"
#include "swf/text/edit_text.h"
#include "swf/text/encoding.h"
#include "swf/text/library.h"

namespace zel::swf::avm1 {
namespace {

// ---- TextFormat --------------------------------------------------------------------

enum class Tf : int32_t {
    // The order is load-bearing. TextFormatCtor casts an argument's index to Tf, so Font to
    // Leading must follow the constructor's thirteen parameters, and InstallText hands the same
    // number out as the accessors' native id.
    Font,
    Size,
    Color,
    Bold,
    Italic,
    Underline,
    Url,
    Target,
    Align,
    LeftMargin,
    RightMargin,
    Indent,
    Leading,
    BlockIndent,
    Bullet,
    TabStops,
    LetterSpacing,
    Kerning,
    Display,
    // Not a field: it sizes the value array and bounds the ids that TfGet and TfSet accept.
    Count
};
// Indexed by Tf's numeric value, with one name for each enumerator before Count. InstallText reads
// kTfCount entries, so a new field needs its name at the same place here.
constexpr const char* kTfNames[] = {
    "font",   "size",     "color",         "bold",        "italic", "underline", "url",
    "target", "align",    "leftMargin",    "rightMargin", "indent", "leading",   "blockIndent",
    "bullet", "tabStops", "letterSpacing", "kerning",     "display"};
constexpr int kTfCount = static_cast<int>(Tf::Count);

// The values sit in an array beside the object's ordinary properties, already converted by
// Normalized or FromFormat. Null means unset, and ToFormat leaves such a field out of the text
// module's format.
class TextFormatObject final : public Object {
  public:
    // A default Value is undefined, while an unset field has to read as null, so each slot is
    // filled explicitly.
    TextFormatObject() {
        for (Value& v : fields)
            v = Value::Null();
    }
    Value fields[kTfCount];
    Value& operator[](Tf f) { return fields[static_cast<int>(f)]; }
    // The array is unknown to the base class, so its values (strings, the tab stops' array) have
    // to be reported here in addition to the base's own.
    void Trace(Tracer& t) override {
        Object::Trace(t);
        for (const Value& v : fields)
            TraceValue(t, v);
    }
    // Lets go of what the array refers to as well as what the base holds. The slots go back to
    // null, so the object still reads as a format with nothing set.
    void Clear() override {
        Object::Clear();
        for (Value& v : fields)
            v = Value::Null();
    }
};

// Null for a non-object as well as for an object of another class, so callers need a single test
// before they use a `this` or an argument that a script chose.
TextFormatObject* AsFormat(const Value& v) {
    return dynamic_cast<TextFormatObject*>(v.ToObjectOrNull());
}

// One native function serves all the properties of a class. InstallText makes it once per property
// with the property's index as its id, and the callee gives that index back here.
int32_t NativeId(CallArgs& c) {
    auto* f = static_cast<FunctionObject*>(c.callee);
    return f ? f->nativeId : 0;
}

// Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3; NaN and the infinities give 0.
double Integer(double d) {
    return std::isfinite(d) ? std::trunc(d) : 0;
}

// A field's value as the setter keeps it (null: unset).
Value Normalized(Machine& m, Tf f, const Value& v, const Value& old) {
    // Null and undefined unset a field, with two exceptions: the alignment stays as it was, and
    // display returns to "block", so display is never null.
    if (v.IsNullish()) {
        if (f == Tf::Align) return old;
        return f == Tf::Display ? Value(m.Intern("block")) : Value::Null();
    }
    switch (f) {
        case Tf::Font:
        case Tf::Url:
        case Tf::Target:
            return Value(m.ToString(v));
        case Tf::Size:
        case Tf::LeftMargin:
        case Tf::RightMargin:
        case Tf::Indent:
        case Tf::Leading:
        case Tf::BlockIndent:
            // Negative numbers pass through here. TfSet and ToFormat clamp them later, each by its
            // own rule.
            return Value(Integer(m.ToNumber(v)));
        case Tf::LetterSpacing:
            // Keeps its fraction, and also NaN or an infinity, which is why ToFormat tests this
            // field for being finite.
            return Value(m.ToNumber(v));
        case Tf::Color:
            // Wraps modulo 2^32, so -1 is kept as 4294967295. The bits above the lowest 24 stay in
            // the stored number and are dropped only by ColorOf.
            return Value(static_cast<double>(Machine::ToUint32(m.ToNumber(v))));
        case Tf::Bold:
        case Tf::Italic:
        case Tf::Underline:
        case Tf::Bullet:
        case Tf::Kerning:
            return Value(m.ToBoolean(v));
        case Tf::Align: {
            // Names match in any case and are stored in lower case, the form ToFormat compares
            // with. An unknown name leaves the previous alignment.
            std::string s = m.ToString(v).String();
            for (char& ch : s)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (s == "left" || s == "right" || s == "center" || s == "justify")
                return Value(m.Intern(s));
            return old;
        }
        case Tf::Display: {
            // Unlike align, the case must match exactly, and an unknown name gives "block" instead
            // of keeping the old value.
            std::string s = m.ToString(v).String();
            if (s == "inline" || s == "block" || s == "none") return Value(m.Intern(s));
            return Value(m.Intern("block"));
        }
        case Tf::TabStops: {
            Object* o = v.ToObjectOrNull();
            // Anything but an array unsets the tab stops.
            if (!o || o->Kind() != ObjectKind::Array) return Value::Null();
            auto* a = static_cast<ArrayObject*>(o);
            std::vector<Value> stops;
            // Entries past the first 10000 are dropped, which bounds the loop whatever length a
            // script gave its array.
            size_t n = std::min<size_t>(a->Count(), 10000);
            for (size_t i = 0; i < n; ++i)
                stops.emplace_back(Integer(m.ToNumber(a->At(m, i))));
            // A new array is stored, so later changes to the script's own array do not reach the
            // format.
            return Value(m.NewArray(std::move(stops)));
        }
        // Listed in place of a default, so that a compiler can warn when a new enumerator has no
        // case.
        case Tf::Count:
            break;
    }
    return Value::Null();
}

Value TfGet(CallArgs& c) {
    TextFormatObject* tf = AsFormat(c.thisValue);
    int32_t id = NativeId(c);
    // Accessors can be called on any `this`; one that is no TextFormat reads as undefined. The id
    // is checked before it indexes the array.
    if (!tf || id < 0 || id >= kTfCount) return Value();
    const Value& v = tf->fields[id];
    if (static_cast<Tf>(id) == Tf::TabStops && v.IsObject()) {
        // A copy, as the runtime hands out.
        auto* a = static_cast<ArrayObject*>(v.AsObject());
        // Changing an element of the returned array leaves the format as it is; a script has to
        // assign the whole array back.
        return Value(c.m.NewArray(a->Values(c.m)));
    }
    return v;
}

Value TfSet(CallArgs& c) {
    TextFormatObject* tf = AsFormat(c.thisValue);
    int32_t id = NativeId(c);
    if (!tf || id < 0 || id >= kTfCount) return Value();
    auto f = static_cast<Tf>(id);
    // The present value goes in as `old`, which is what an invalid or null align falls back to.
    Value v = Normalized(c.m, f, c.Arg(0), tf->fields[id]);
    // Set one by one (not by the constructor), margins and indents are
    // never negative; leading is not either before SWF 8.
    if ((f == Tf::LeftMargin || f == Tf::RightMargin || f == Tf::Indent || f == Tf::BlockIndent ||
         (f == Tf::Leading && c.m.Version() < 8)) &&
        v.IsNumber() && v.AsNumber() < 0)
        v = Value(0.0);
    // Stored only after conversion and clamping. For example, leftMargin = -5 reads back as 0,
    // while leading = -2 reads back as -2 from SWF 8 on.
    tf->fields[id] = v;
    return Value();
}

// Shared by the constructor and FromFormat, so a format that a field returns has the same
// prototype, and so the same accessors, as one a script makes.
Ref<TextFormatObject> NewFormat(Machine& m) {
    Ref<TextFormatObject> tf = m.GetHeap().New<TextFormatObject>();
    Object* proto = m.Prototype("TextFormat");
    // Falls back to Object's prototype when the TextFormat class has no prototype to give.
    tf->SetProto(proto ? Value(proto) : Value(m.ObjectPrototype()));
    (*tf)[Tf::Display] = Value(m.Intern("block"));
    return tf;
}

// Ignores `this` and returns a fresh object, since the fields need a TextFormatObject to live in.
Value TextFormatCtor(CallArgs& c) {
    Ref<TextFormatObject> tf = NewFormat(c.m);
    // new TextFormat(font, size, color, bold, italic, underline, url,
    // target, align, leftMargin, rightMargin, indent, leading)
    for (size_t i = 0; i < c.Count() && i <= static_cast<size_t>(Tf::Leading); ++i) {
        // Argument i is field i; the loop's bound stops at Leading, so further arguments are
        // ignored. Negative margins are kept here as given, and become 0 in ToFormat.
        auto f = static_cast<Tf>(i);
        tf->fields[i] = Normalized(c.m, f, c.Arg(i), tf->fields[i]);
    }
    return Value(tf);
}

// Declared ahead because GetTextExtent, just below, needs it before its definition.
text::TextFormat ToFormat(Machine& m, TextFormatObject& tf);

// getTextExtent(text[, width]): the text's metrics laid out in this format,
// on one line or wrapped at `width` pixels.
Value GetTextExtent(CallArgs& c) {
    Machine& m = c.m;
    TextFormatObject* tf = AsFormat(c.thisValue);
    ActionTarget* where = m.CurrentTarget();
    // With no current clip, the root of level 0 supplies the measuring field; without that either,
    // the result is undefined.
    if (!where && m.Stage()) where = m.Stage()->LevelRoot(0);
    if (!tf || !where) return Value();
    std::shared_ptr<text::EditText> f = where->MeasuringField();
    if (!f) return Value();
    std::string str = m.ToString(c.Arg(0)).String();
    double width = 0;
    if (c.Count() >= 2 && !c.Arg(1).IsUndefined()) {
        double d = m.ToNumber(c.Arg(1));
        // Only a finite width above zero counts, and it is truncated first: 0.5 becomes 0 and so
        // means one unwrapped line, as a negative width or NaN does.
        if (std::isfinite(d) && d > 0) width = std::trunc(d);
    }
    text::TextFormat format = ToFormat(m, *tf);
    // The movie's own font where it has one of the name, else the system's.
    f->SetEmbedFonts(format.font && f->HasEmbeddedFont(*format.font));
    // Set before SetText, since a new-text format concerns the text that comes in after it.
    f->SetNewTextFormat(format);
    f->SetMultiline(true);
    f->SetWordWrap(width > 0);
    // Sizes are in twips, 20 to the pixel: a width of 100 gives 2000. Without a width, 1e6 twips
    // (50000 pixels) leaves the line ample room.
    f->SetSize(static_cast<int32_t>(width > 0 ? width * 20 : 1e6), static_cast<int32_t>(1e6));
    f->SetText(str);
    text::EditText::LineMetrics first = f->Line(0);
    // The reported ascent and descent are those of the first line alone, even when the text wraps
    // to several.
    double ascent = std::round(first.ascent), descent = std::round(first.descent);
    double lineWidth = 0, height = 0;
    for (int32_t i = 0; i < f->LineCount(); ++i) {
        text::EditText::LineMetrics l = f->Line(i);
        lineWidth = std::max(lineWidth, l.width);
        // Each line's ascent and descent are rounded on their own before they are added, so
        // rounding the total instead would give other heights.
        height += std::round(l.ascent) + std::round(l.descent) + l.leading;
    }
    // Leading counts between lines, not after the last. Two lines of ascent 11.6, descent 3.2 and
    // leading 2 add up to 17 + 17 = 34, less 2 gives 32.
    if (f->LineCount() > 0) height -= f->Line(f->LineCount() - 1).leading;
    lineWidth = std::floor(lineWidth);
    Ref<Object> out = m.NewObject(nullptr);
    auto put = [&](const char* name, double v) { out->Put(m.Intern(name), Value(v)); };
    put("ascent", ascent);
    put("descent", descent);
    put("width", lineWidth);
    put("height", height);
    put("textFieldHeight", height + 4);
    // A given width comes back truncated, so 100.7 gives 100. Otherwise it is the floored text
    // width plus 4: a line of 57.8 gives 57 and then 61.
    put("textFieldWidth", width > 0 ? width : lineWidth + 4);
    return Value(out);
}

// Takes 0xRRGGBB and drops higher bits, so 0xFF336699 gives 0x33, 0x66, 0x99, with alpha always
// 255. The number must lie in the unsigned 32-bit range, as a cast from a double outside it is
// undefined; callers apply ToUint32 first.
Rgba ColorOf(double d) {
    auto v = static_cast<uint32_t>(d);
    return Rgba{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v), 255};
}

// The inverse of ColorOf, without alpha: 0x33, 0x66, 0x99 gives 3368601.
double ColorNumber(Rgba c) {
    return static_cast<double>((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
}

// The script object's fields as the text module's format.
text::TextFormat ToFormat(Machine& m, TextFormatObject& tf) {
    // A member is filled only where the script object has a value of the right type; the others
    // stay empty optionals. Display is not carried over.
    text::TextFormat f;
    auto num = [&](Tf k) -> std::optional<double> {
        const Value& v = tf[k];
        // Null fields end here, so an unset number stays distinct from 0.
        if (v.IsNull() || !v.IsNumber()) return std::nullopt;
        return v.AsNumber();
    };
    auto boolean = [&](Tf k) -> std::optional<bool> {
        const Value& v = tf[k];
        if (!v.IsBool()) return std::nullopt;
        return v.AsBool();
    };
    auto str = [&](Tf k) -> std::optional<std::string> {
        const Value& v = tf[k];
        if (!v.IsString()) return std::nullopt;
        return v.AsString().String();
    };
    f.font = str(Tf::Font);
    // TextFormat lets a negative size be stored and read back; it turns into 0 only at this point.
    if (auto s = num(Tf::Size)) f.size = std::max(0.0, *s);
    if (auto col = num(Tf::Color)) f.color = ColorOf(*col);
    f.bold = boolean(Tf::Bold);
    f.italic = boolean(Tf::Italic);
    f.underline = boolean(Tf::Underline);
    f.url = str(Tf::Url);
    f.target = str(Tf::Target);
    if (auto a = str(Tf::Align)) {
        // Normalized and FromFormat store just the four lower-case names, so the last arm stands
        // for "left".
        f.align = *a == "right"     ? text::TextAlign::Right
                  : *a == "center"  ? text::TextAlign::Center
                  : *a == "justify" ? text::TextAlign::Justify
                                    : text::TextAlign::Left;
    }
    // Margins and indents of a field are never negative.
    auto positive = [](std::optional<double> d) -> std::optional<double> {
        // An unset value must stay unset; turning it into 0 would overwrite a margin the script
        // never mentioned.
        if (!d) return d;
        return std::max(0.0, *d);
    };
    f.leftMargin = positive(num(Tf::LeftMargin));
    f.rightMargin = positive(num(Tf::RightMargin));
    f.indent = positive(num(Tf::Indent));
    f.blockIndent = positive(num(Tf::BlockIndent));
    f.leading = positive(num(Tf::Leading));
    f.bullet = boolean(Tf::Bullet);
    // Unset tab stops are null and fail this test, so the optional stays empty; an empty array
    // gives an empty list instead.
    if (Object* o = tf[Tf::TabStops].ToObjectOrNull(); o && o->Kind() == ObjectKind::Array) {
        std::vector<double> stops;
        for (const Value& v : static_cast<ArrayObject*>(o)->Values(m))
            stops.push_back(m.ToNumber(v));
        f.tabStops = std::move(stops);
    }
    // Stored without a check for being finite, so NaN and infinities are treated as unset here.
    if (auto ls = num(Tf::LetterSpacing); ls && std::isfinite(*ls)) f.letterSpacing = ls;
    f.kerning = boolean(Tf::Kerning);
    return f;
}

// The way back from the text module. Values go straight into the fields without Normalized, and
// each empty optional is left as the null that NewFormat set.
Value FromFormat(Machine& m, const text::TextFormat& f) {
    Ref<TextFormatObject> tf = NewFormat(m);
    auto& o = *tf;
    if (f.font) o[Tf::Font] = Value(Str(*f.font));
    if (f.size) o[Tf::Size] = Value(*f.size);
    if (f.color) o[Tf::Color] = Value(ColorNumber(*f.color));
    if (f.bold) o[Tf::Bold] = Value(*f.bold);
    if (f.italic) o[Tf::Italic] = Value(*f.italic);
    if (f.underline) o[Tf::Underline] = Value(*f.underline);
    if (f.url) o[Tf::Url] = Value(Str(*f.url));
    if (f.target) o[Tf::Target] = Value(Str(*f.target));
    if (f.align) {
        // The names must follow the order of text::TextAlign's enumerators; the mask keeps the
        // index within the four entries.
        const char* names[] = {"left", "right", "center", "justify"};
        o[Tf::Align] = Value(m.Intern(names[static_cast<int>(*f.align) & 3]));
    }
    if (f.leftMargin) o[Tf::LeftMargin] = Value(*f.leftMargin);
    if (f.rightMargin) o[Tf::RightMargin] = Value(*f.rightMargin);
    if (f.indent) o[Tf::Indent] = Value(*f.indent);
    if (f.blockIndent) o[Tf::BlockIndent] = Value(*f.blockIndent);
    if (f.leading) o[Tf::Leading] = Value(*f.leading);
    if (f.bullet) o[Tf::Bullet] = Value(*f.bullet);
    if (f.tabStops) {
        std::vector<Value> stops;
        for (double d : *f.tabStops)
            stops.emplace_back(d);
        o[Tf::TabStops] = Value(m.NewArray(std::move(stops)));
    }
    if (f.letterSpacing) o[Tf::LetterSpacing] = Value(*f.letterSpacing);
    if (f.kerning) o[Tf::Kerning] = Value(*f.kerning);
    return Value(tf);
}

// ---- TextField ---------------------------------------------------------------------

ActionTarget* FieldTarget(CallArgs& c) {
    // Every TextField method starts from this lookup, so a method borrowed for another object, or
    // called when `this` no longer leads to a field, gets null and does nothing.
    ActionTarget* t = c.m.ToClip(c.thisValue);
    return t && t->EditTextField() ? t : nullptr;
}

text::EditText* Field(CallArgs& c) {
    ActionTarget* t = FieldTarget(c);
    return t ? t->EditTextField() : nullptr;
}

// State holds what the text module does not: variable, selection, type and the like. The pointer
// leads into the script object itself, so it is good only while that object lives.
TextFieldState* State(CallArgs& c) {
    Object* o = c.thisValue.ToObjectOrNull();
    // The kind is tested before the cast below, which is valid only for a ClipObject.
    if (!o || o->Kind() != ObjectKind::Clip || !FieldTarget(c)) return nullptr;
    return &static_cast<ClipObject*>(o)->FieldState();
}

// The numbers serve as native ids and as indexes of kFieldProps. InstallText also treats
// everything up to Filters as belonging to SWF 8, so a property added among the first five falls
// under that version rule.
enum class P : int32_t {
    GridFitType,
    AntiAliasType,
    Thickness,
    Sharpness,
    Filters,
    Scroll,
    MaxScroll,
    BorderColor,
    BackgroundColor,
    TextColor,
    TabIndex,
    AutoSize,
    Text,
    Type,
    HtmlText,
    Variable,
    HScroll,
    MaxHScroll,
    MaxChars,
    EmbedFonts,
    Html,
    Border,
    Background,
    WordWrap,
    Password,
    Multiline,
    Selectable,
    Length,
    BottomScroll,
    TextWidth,
    TextHeight,
    Restrict,
    CondenseWhite,
    MouseWheelEnabled,
    StyleSheet,
    Count
};
// In the order they are defined (a for-in lists the last first).
constexpr const char* kFieldProps[] = {"gridFitType",
                                       "antiAliasType",
                                       "thickness",
                                       "sharpness",
                                       "filters",
                                       "scroll",
                                       "maxscroll",
                                       "borderColor",
                                       "backgroundColor",
                                       "textColor",
                                       "tabIndex",
                                       "autoSize",
                                       "text",
                                       "type",
                                       "htmlText",
                                       "variable",
                                       "hscroll",
                                       "maxhscroll",
                                       "maxChars",
                                       "embedFonts",
                                       "html",
                                       "border",
                                       "background",
                                       "wordWrap",
                                       "password",
                                       "multiline",
                                       "selectable",
                                       "length",
                                       "bottomScroll",
                                       "textWidth",
                                       "textHeight",
                                       "restrict",
                                       "condenseWhite",
                                       "mouseWheelEnabled",
                                       "styleSheet"};
// Catches a name or enumerator added on one side only. It compares counts, not order, so two
// swapped entries would still compile.
static_assert(std::size(kFieldProps) == static_cast<size_t>(P::Count));

Value FieldGet(CallArgs& c) {
    text::EditText* f = Field(c);
    TextFieldState* st = State(c);
    if (!f || !st) return Value();
    Machine& m = c.m;
    // Anti-aliasing settings that came with the field, possibly none. They are used below where a
    // script has not set its own value.
    const text::CsmSettings* csm = f->Csm();
    switch (static_cast<P>(NativeId(c))) {
        case P::Text:
            // Brings in the bound variable's present value first, so a script that has just
            // assigned the variable reads the new text.
            m.SyncTextField(*FieldTarget(c));
            return Value(Str(f->Text()));
        case P::HtmlText:
            m.SyncTextField(*FieldTarget(c));
            // A field that is not in HTML mode gives its plain text, without markup.
            return Value(Str(f->Html() ? f->HtmlText() : f->Text()));
        case P::Length:
            return Value(static_cast<double>(f->Length()));
        case P::Type:
            return Value(m.Intern(st->input ? "input" : "dynamic"));
        case P::Variable:
            // No variable reads as null, not as an empty string.
            return st->variable.Empty() ? Value::Null() : Value(st->variable);
        case P::Scroll:
            return Value(static_cast<double>(f->Scroll()));
        case P::MaxScroll:
            return Value(static_cast<double>(f->MaxScroll()));
        case P::BottomScroll:
            return Value(static_cast<double>(f->BottomScroll()));
        case P::HScroll:
            return Value(f->HScroll());
        case P::MaxHScroll:
            return Value(f->MaxHScroll());
        case P::TextWidth:
            // Rounded down to whole pixels, so 57.8 reads as 57.
            return Value(std::floor(f->TextWidth()));
        case P::TextHeight:
            return Value(std::floor(f->TextHeight()));
        case P::Border:
            return Value(f->Border());
        case P::Background:
            return Value(f->Background());
        case P::BorderColor:
            return Value(ColorNumber(f->BorderColor()));
        case P::BackgroundColor:
            return Value(ColorNumber(f->BackgroundColor()));
        case P::TextColor:
            return Value(ColorNumber(f->TextColor()));
        case P::AutoSize: {
            // Indexed by text::AutoSize, so the order must match that enum, where center comes
            // before right, unlike in the alignment names.
            const char* names[] = {"none", "left", "center", "right"};
            return Value(m.Intern(names[static_cast<int>(f->GetAutoSize()) & 3]));
        }
        case P::Html:
            return Value(f->Html());
        case P::Multiline:
            return Value(f->Multiline());
        case P::WordWrap:
            return Value(f->WordWrap());
        case P::Password:
            return Value(f->Password());
        case P::Selectable:
            return Value(f->Selectable());
        case P::EmbedFonts:
            return Value(f->EmbedFonts());
        case P::CondenseWhite:
            return Value(f->CondenseWhite());
        case P::MaxChars:
            // Zero or less stands for no limit, which scripts see as null.
            return f->MaxChars() > 0 ? Value(static_cast<double>(f->MaxChars())) : Value::Null();
        case P::Restrict:
            return st->restrict;
        case P::TabIndex:
            return st->tabIndex;
        case P::StyleSheet:
            return st->styleSheet;
        case P::MouseWheelEnabled:
            return Value(st->mouseWheelEnabled);
        case P::Filters:
            // A new array on each read, empty when none was set. Pushing to it does not change the
            // field; the array has to be assigned back.
            return st->filters.IsObject()
                       ? Value(m.NewArray(
                             static_cast<ArrayObject*>(st->filters.AsObject())->Values(m)))
                       : Value(m.NewArray());
        case P::Sharpness:
            // The script's own value wins, then the field's settings, then 0. The optional tells a
            // value set to 0 from one never set.
            return Value(st->sharpness ? *st->sharpness : csm ? csm->sharpness : 0.0);
        case P::Thickness:
            return Value(st->thickness ? *st->thickness : csm ? csm->thickness : 0.0);
        case P::AntiAliasType: {
            bool advanced =
                st->advancedAntiAlias ? *st->advancedAntiAlias : csm && csm->useFlashType != 0;
            return Value(m.Intern(advanced ? "advanced" : "normal"));
        }
        case P::GridFitType: {
            const char* names[] = {"none", "pixel", "subpixel"};
            // With neither a script's value nor settings, the answer is 1, "pixel". The clamp
            // keeps a value from the settings within the three names.
            int g = st->gridFit ? *st->gridFit : csm ? csm->gridFit : 1;
            return Value(m.Intern(names[std::clamp(g, 0, 2)]));
        }
        case P::Count:
            break;
    }
    return Value();
}

Value FieldSet(CallArgs& c) {
    text::EditText* f = Field(c);
    TextFieldState* st = State(c);
    if (!f || !st) return Value();
    Machine& m = c.m;
    const Value& v = c.Arg(0);
    // Returns false for NaN and infinities and leaves `out` alone, so that assigning them to
    // scroll or hscroll has no effect.
    auto number = [&](double& out) {
        double d = m.ToNumber(v);
        if (!std::isfinite(d)) return false;
        out = d;
        return true;
    };
    switch (static_cast<P>(NativeId(c))) {
        case P::Text: {
            f->SetText(PrintableUtf8(m.ToString(v).View()));
            // The new text is handed on to the bound variable. Otherwise the next SyncTextField
            // could find the old value there and put it back.
            m.TextFieldChanged(*FieldTarget(c));
            break;
        }
        case P::HtmlText:
            f->SetHtmlText(PrintableUtf8(m.ToString(v).View()));
            // The variable gets the plain text, not the markup. SyncTextField compares plain text
            // too, so it sees no difference and the formatting survives.
            m.TextFieldChanged(*FieldTarget(c));
            break;
        case P::Type: {
            Str s = m.ToString(v);
            // Either name matches in any case; another string leaves the type as it is.
            if (Str::EqualIgnoreCase(s.View(), "input")) st->input = true;
            if (Str::EqualIgnoreCase(s.View(), "dynamic")) st->input = false;
            break;
        }
        case P::Variable: {
            st->variable = v.IsNullish() ? Str() : m.ToString(v);
            // Marks the new variable as not met yet, so the next successful sync counts as the
            // first one and may give the variable the field's text.
            st->variableBound = false;
            // A field given another variable starts again from its own text.
            const text::EditTextDefinition& d = f->Definition();
            // The text is reset before the sync below. If the new variable is undefined, it then
            // receives the field's initial text and not what the previous variable had shown.
            std::string initial =
                d.hasText ? text::MovieStringToUtf8(d.initialText, m.Version()) : "";
            if (f->Html())
                f->SetHtmlText(initial);
            else
                f->SetText(initial);
            m.SyncTextField(*FieldTarget(c));
            break;
        }
        case P::Scroll: {
            double d;
            if (number(d)) {
                // The first line is kept zero-based in 32 bits, so the lowest integer wraps to
                // the highest line.
                auto top = static_cast<int32_t>(static_cast<uint32_t>(Machine::ToInt32(d)) - 1u);
                // The sum is made in 64 bits because `top` may be INT32_MAX. For -2147483648 the
                // subtraction wraps to 2147483647, and adding 1 in 32 bits would overflow; the
                // result is capped at INT32_MAX. An ordinary value such as 3 passes unchanged.
                f->SetScroll(static_cast<int32_t>(std::min<int64_t>(int64_t{top} + 1, INT32_MAX)));
            }
            break;
        }
        case P::HScroll: {
            double d;
            // A 32-bit integer: what wraps below zero is zero.
            if (number(d)) f->SetHScroll(std::max(0, Machine::ToInt32(d)));
            break;
        }
        case P::Border:
            f->SetBorder(m.ToBoolean(v));
            break;
        case P::Background:
            f->SetBackground(m.ToBoolean(v));
            break;
        case P::BorderColor:
            // ToUint32 comes first so that negative, huge and NaN inputs are in range for
            // ColorOf's cast.
            f->SetBorderColor(ColorOf(Machine::ToUint32(m.ToNumber(v))));
            break;
        case P::BackgroundColor:
            f->SetBackgroundColor(ColorOf(Machine::ToUint32(m.ToNumber(v))));
            break;
        case P::TextColor:
            f->SetTextColor(ColorOf(Machine::ToUint32(m.ToNumber(v))));
            break;
        case P::AutoSize: {
            // A name in any case, or a boolean; anything else is none.
            text::AutoSize a = text::AutoSize::None;
            // Handled apart from strings, as true would otherwise become "true" and match no name.
            if (v.IsBool()) {
                a = v.AsBool() ? text::AutoSize::Left : text::AutoSize::None;
            } else {
                std::string s = m.ToString(v).String();
                if (Str::EqualIgnoreCase(s, "left")) a = text::AutoSize::Left;
                if (Str::EqualIgnoreCase(s, "center")) a = text::AutoSize::Center;
                if (Str::EqualIgnoreCase(s, "right")) a = text::AutoSize::Right;
            }
            f->SetAutoSize(a);
            break;
        }
        case P::Html:
            f->SetHtml(m.ToBoolean(v));
            break;
        case P::Multiline:
            f->SetMultiline(m.ToBoolean(v));
            break;
        case P::WordWrap:
            f->SetWordWrap(m.ToBoolean(v));
            break;
        case P::Password:
            f->SetPassword(m.ToBoolean(v));
            break;
        case P::Selectable:
            f->SetSelectable(m.ToBoolean(v));
            break;
        case P::EmbedFonts:
            f->SetEmbedFonts(m.ToBoolean(v));
            break;
        case P::CondenseWhite:
            f->SetCondenseWhite(m.ToBoolean(v));
            break;
        case P::MaxChars: {
            double d = m.ToNumber(v);
            // NaN and infinities become 0, which FieldGet reports as null.
            f->SetMaxChars(std::isfinite(d) ? Machine::ToInt32(d) : 0);
            break;
        }
        case P::Restrict:
            // Null and undefined unset it; any other value is kept as its string.
            st->restrict = v.IsNullish() ? Value::Null() : Value(m.ToString(v));
            break;
        // Assigning -1 therefore reads back as 4294967295.
        case P::TabIndex:
            // Kept as an unsigned 32-bit number; undefined unsets it.
            st->tabIndex = v.IsUndefined() ? Value()
                                           : Value(static_cast<double>(static_cast<uint32_t>(
                                                 Machine::ToInt32(m.ToNumber(v)))));
            break;
        case P::StyleSheet:
            st->styleSheet = v;
            break;
        case P::MouseWheelEnabled:
            st->mouseWheelEnabled = m.ToBoolean(v);
            break;
        // A value that is not an array is ignored and the earlier filters stay. An array is
        // copied, so the script's own one can change afterwards without effect.
        case P::Filters:
            if (Object* o = v.ToObjectOrNull(); o && o->Kind() == ObjectKind::Array)
                st->filters = Value(m.NewArray(static_cast<ArrayObject*>(o)->Values(m)));
            break;
        // Kept as given, whatever number (the renderer has its own limits).
        case P::Sharpness:
            st->sharpness = m.ToNumber(v);
            break;
        case P::Thickness:
            st->thickness = m.ToNumber(v);
            break;
        case P::AntiAliasType: {
            std::string s = m.ToString(v).String();
            // These names are case-sensitive, unlike those of type and autoSize; other strings
            // change nothing.
            if (s == "advanced") st->advancedAntiAlias = true;
            if (s == "normal") st->advancedAntiAlias = false;
            break;
        }
        case P::GridFitType: {
            std::string s = m.ToString(v).String();
            // The numbers are the indexes of FieldGet's names, so both places have to change
            // together.
            if (s == "none") st->gridFit = 0;
            if (s == "pixel") st->gridFit = 1;
            if (s == "subpixel") st->gridFit = 2;
            break;
        }
        // Reached for maxscroll, maxhscroll, length, bottomScroll, textWidth and textHeight, which
        // have a setter installed like the rest; assignments to them are silently ignored.
        default:
            break;  // read-only
    }
    return Value();
}

// Character positions: a number, clamped to the text.
size_t Position(Machine& m, const Value& v, size_t length) {
    double d = m.ToNumber(v);
    // In a text of 10 characters, 3.9 gives 3 and 12 gives 10, while -1, NaN and even Infinity
    // give 0.
    if (!std::isfinite(d) || d < 0) return 0;
    return static_cast<size_t>(std::min(d, static_cast<double>(length)));
}

Value GetTextFormat(CallArgs& c) {
    text::EditText* f = Field(c);
    if (!f) return Value();
    // Without arguments the range is the whole text, with one it is the single character there,
    // with two it runs from begin up to but not including end.
    size_t n = f->Length(), begin = 0, end = n;
    if (c.Count() >= 1 && !c.Arg(0).IsUndefined()) {
        begin = Position(c.m, c.Arg(0), n);
        end = std::min(n, begin + 1);
    }
    if (c.Count() >= 2 && !c.Arg(1).IsUndefined()) end = Position(c.m, c.Arg(1), n);
    // Reversed ends are accepted, so (5, 2) means 2 to 5.
    if (end < begin) std::swap(begin, end);
    return FromFormat(c.m, f->GetTextFormat(begin, end));
}

Value SetTextFormat(CallArgs& c) {
    text::EditText* f = Field(c);
    if (!f || c.Count() == 0) return Value();
    // The format is always the last argument: (format), (index, format) or (begin, end, format).
    // The positions are whatever stands before it.
    TextFormatObject* tf = AsFormat(c.Arg(c.Count() - 1));
    if (!tf) return Value();
    size_t n = f->Length(), begin = 0, end = n;
    if (c.Count() >= 2) {
        begin = Position(c.m, c.Arg(0), n);
        // At the very end of the text begin equals n, and the limit makes the range empty instead
        // of running past the text.
        end = std::min(n, begin + 1);
    }
    if (c.Count() >= 3) end = Position(c.m, c.Arg(1), n);
    if (end < begin) std::swap(begin, end);
    f->SetTextFormat(begin, end, ToFormat(c.m, *tf));
    return Value();
}

Value GetNewTextFormat(CallArgs& c) {
    text::EditText* f = Field(c);
    return f ? FromFormat(c.m, f->GetNewTextFormat()) : Value();
}

Value SetNewTextFormat(CallArgs& c) {
    text::EditText* f = Field(c);
    TextFormatObject* tf = AsFormat(c.Arg(0));
    // An argument that is no TextFormat leaves the field's format as it was.
    if (f && tf) f->SetNewTextFormat(ToFormat(c.m, *tf));
    return Value();
}

Value ReplaceText(CallArgs& c) {
    text::EditText* f = Field(c);
    if (!f || c.Count() < 3) return Value();
    size_t n = f->Length();
    size_t begin = Position(c.m, c.Arg(0), n), end = Position(c.m, c.Arg(1), n);
    // Reversed ends are refused here, where the format methods swap them.
    if (end < begin) return Value();
    f->ReplaceText(begin, end, PrintableUtf8(c.m.ToString(c.Arg(2)).View()));
    // As with assigning text, the bound variable has to follow, or a later sync could undo the
    // replacement.
    c.m.TextFieldChanged(*FieldTarget(c));
    return Value();
}

// The field's selection is replaced whether it has the focus or not; the
// caret follows what came in.
Value ReplaceSel(CallArgs& c) {
    text::EditText* f = Field(c);
    TextFieldState* st = State(c);
    if (!f || !st || c.Count() == 0) return Value();
    size_t n = f->Length();
    // The kept selection may be from when the text was longer, so both ends are cut to the present
    // length. Clamping e from b upward also keeps the range in order.
    size_t b = std::min(st->selBegin, n), e = std::clamp(st->selEnd, b, n);
    f->ReplaceText(b, e, PrintableUtf8(c.m.ToString(c.Arg(0)).View()));
    // Inserted characters are counted from the lengths, since a UTF-8 string's byte count is not
    // its character count. With n = 10, b = 2, e = 5 and a new length of 11, 7 characters were
    // kept, so 4 came in and the caret lands at 6.
    st->selBegin = st->selEnd = b + (f->Length() - (n - (e - b)));
    c.m.TextFieldChanged(*FieldTarget(c));
    return Value();
}

Value RemoveTextField(CallArgs& c) {
    if (ActionTarget* t = FieldTarget(c)) t->RemoveByScript();
    return Value();
}

Value FieldDepth(CallArgs& c) {
    // Works for any display object, not just a text field, as it asks ToClip directly.
    ActionTarget* t = c.m.ToClip(c.thisValue);
    return t ? Value(static_cast<double>(t->Depth())) : Value();
}

Value GetFontList(CallArgs& c) {
    // A fixed list of the three generic device font names; installed fonts are not looked up.
    std::vector<Value> names;
    for (const char* n : {"_sans", "_serif", "_typewriter"})
        names.emplace_back(c.m.Intern(n));
    return Value(c.m.NewArray(std::move(names)));
}

Value TextFieldCtor(CallArgs&) {
    // Constructing a TextField makes nothing to display; scripts get fields from createTextField.
    return Value();
}

Value CreateTextField(CallArgs& c) {
    ActionTarget* t = c.m.ToClip(c.thisValue);
    if (!t || c.Count() < 6) return Value();
    // In order: depth, x, y, width, height. Argument 0 is the name, hence the offset by one below.
    double v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = c.m.ToNumber(c.Arg(static_cast<size_t>(i) + 1));
    for (double& d : v)
        if (!std::isfinite(d)) d = 0;
    Str name = c.m.ToString(c.Arg(0));
    auto depth = Machine::ToInt32(v[0]);
    // Pixels become twips, and a negative width or height counts by its size: x = 10 with width
    // -50 spans 200 to 1200 twips.
    TwipsRect box{v[1] * 20, v[2] * 20, (v[1] + std::abs(v[3])) * 20, (v[2] + std::abs(v[4])) * 20};
    ActionTarget* field = t->CreateTextField(name.View(), depth, box);
    if (!field) return Value();
    // The runtime returns the new field from SWF 8 on.
    return c.m.Version() >= 8 ? c.m.ClipValue(field) : Value();
}

}  // namespace

// ---- Variables shown by fields -----------------------------------------------------

namespace {

// The holder of a field's variable and the variable's name: "a.b.c",
// "/a/b:c" and "a:c" name a variable of the clip the path names, or of an
// object the path's variables reach ("obj.c"). `isClip`: a display object.
bool VariableHolder(Machine& m, ActionTarget& field, std::string_view var, Value& holder, Str& key,
                    bool& isClip) {
    // Paths start at the clip that contains the field, not at the field itself. False means that
    // the variable has no holder at present; callers then leave text and variable alone.
    ActionTarget* parent = field.Parent();
    if (!parent) return false;
    // The last colon takes precedence over dots: "/a/b:c" splits into "/a/b" and "c", and "a.b.c"
    // into "a.b" and "c". A name without either is a variable of the parent.
    size_t cut = var.rfind(':');
    if (cut == std::string_view::npos) cut = var.rfind('.');
    std::string_view name = var;
    isClip = true;
    holder = m.ClipValue(parent);
    if (cut != std::string_view::npos) {
        name = var.substr(cut + 1);
        std::string_view path = var.substr(0, cut);
        // A leading separator, as in ":c", has an empty path, and the parent stays the holder.
        if (cut > 0) {
            // Clips are tried first; only a path that names none is walked as variables.
            if (ActionTarget* t = m.ResolvePath(parent, path)) {
                holder = m.ClipValue(t);
            } else {
                // Variables from the field's clip, one name after another.
                for (size_t from = 0; from <= path.size();) {
                    // For "obj.in" this looks up obj, then in. After the last name `from` becomes
                    // size + 1, which ends the loop.
                    size_t dot = path.find('.', from);
                    if (dot == std::string_view::npos) dot = path.size();
                    holder = m.Get(holder, m.Intern(path.substr(from, dot - from)));
                    // A name on the way that holds no object ends the search; a later sync tries
                    // again from the start.
                    if (!holder.IsObject()) return false;
                    from = dot + 1;
                }
                // The walk may still end at a clip, through a variable that refers to one, and
                // SyncTextField treats the two kinds of holder differently.
                isClip = m.ToClip(holder) != nullptr;
            }
        }
    }
    // A path such as "a." names no variable.
    if (name.empty()) return false;
    key = m.Intern(name);
    return true;
}

}  // namespace

// Carries the variable's value into the field, the opposite of TextFieldChanged. A field without a
// variable or already removed is left alone.
void Machine::SyncTextField(ActionTarget& field) {
    text::EditText* f = field.EditTextField();
    ClipObject* o = BindingObject(&field);
    if (!f || !o || o->FieldState().variable.Empty() || field.IsRemoved()) return;
    TextFieldState& st = o->FieldState();
    RunGuarded([&] {
        Value holder;
        Str key;
        bool isClip = false;
        // When the holder cannot be found, the flag below stays untouched, so the first meeting is
        // put off until the path resolves.
        if (!VariableHolder(*this, field, st.variable.View(), holder, key, isClip)) return;
        bool first = !st.variableBound;
        // Set before Get and Set, which may run script accessors: a nested sync of the same field
        // then does not count as the first one again.
        st.variableBound = true;
        Value v = Get(holder, key);
        if (v.IsUndefined()) {
            // A field with text gives the variable its text when it first
            // meets it; an empty one leaves it undefined, and a variable
            // gone later leaves the text as it is.
            if (first && f->Length() > 0) Set(holder, key, Value(Str(f->Text())));
            return;
        }
        // A variable of an object (not a clip) is read once.
        if (!isClip && !first) return;
        // Fields hold strict UTF-8.
        std::string text = PrintableUtf8(ToString(v).View());
        // Setting text only on a difference keeps the field's formatting while the variable is
        // unchanged, which matters because the whole-movie sync passes here again and again.
        if (text != f->Text()) {
            if (f->Html())
                f->SetHtmlText(text);
            else
                f->SetText(text);
        }
    });
}

// Called after the field's text was changed through its properties or methods, so that the
// variable follows.
void Machine::TextFieldChanged(ActionTarget& field) {
    text::EditText* f = field.EditTextField();
    ClipObject* o = BindingObject(&field);
    if (!f || !o || o->FieldState().variable.Empty()) return;
    Value holder;
    Str key;
    bool isClip = false;
    if (!VariableHolder(*this, field, o->FieldState().variable.View(), holder, key, isClip)) return;
    // Plain text is written even for an HTML field, the same form SyncTextField compares with.
    Set(holder, key, Value(Str(f->Text())));
}

void Machine::SyncTextFields() {
    // The fields that show a variable, copied: syncing runs scripts
    // (getters) that may make and drop fields.
    auto shows = [](ClipBinding* b) {
        // Used twice for each field: to collect, and again just before syncing, since an earlier
        // field's getter may have removed this one or taken its variable away.
        ClipObject* o = b->Script();
        ActionTarget* t = o ? o->Live() : nullptr;
        return t && t->Kind() == TargetKind::TextField && !o->FieldState().variable.Empty()
                   ? t
                   : nullptr;
    };
    // Fields made while this pass runs are not in the list and wait for the next one.
    std::vector<ClipBinding*> fields;
    for (ClipBinding* b : bindings_)
        if (shows(b)) fields.push_back(b);
    // Once a sync has made or dropped bindings, each next one is looked up
    // among those still there (a movie may hold tens of thousands).
    const uint64_t before = bindingChanges_;
    // Equal to `before` at the start, so the first change seen always builds the set before it is
    // consulted.
    uint64_t liveAt = before;
    std::unordered_set<ClipBinding*> live;
    for (ClipBinding* b : fields) {
        if (bindingChanges_ != before) {
            if (liveAt != bindingChanges_) {
                // Rebuilt only when the change counter has moved since the last build; with no
                // changes at all the set is never made.
                live = std::unordered_set<ClipBinding*>(bindings_.begin(), bindings_.end());
                liveAt = bindingChanges_;
            }
            // Must come before shows(), which dereferences the pointer: a binding no longer listed
            // may already be gone.
            if (!live.count(b)) continue;
        }
        if (ActionTarget* t = shows(b)) SyncTextField(*t);
    }
}

void InstallText(Machine& m) {
    // TextFormat: its fields are accessors on the prototype.
    Ref<Object> tfp = m.NewObject();
    Ref<FunctionObject> tfc =
        m.DefineClass(m.Global(), "TextFormat", TextFormatCtor, TextFormatCtor, tfp);
    for (int i = 0; i < kTfCount; ++i) {
        // The index ties the name to its Tf value, as the native id that TfGet and TfSet read
        // back.
        tfp->PutAccessor(m.Intern(kTfNames[i]), Value(m.NewNative(TfGet, nullptr, i)),
                         Value(m.NewNative(TfSet, nullptr, i)), 0);
    }
    m.Method(tfp.Get(), "getTextExtent", GetTextExtent);

    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor =
        m.DefineClass(m.Global(), "TextField", TextFieldCtor, nullptr, proto);
    Object* p = proto.Get();
    for (int i = 0; i < static_cast<int>(P::Count); ++i) {
        // Before SWF 8 the names of SWF 8's properties are there, without
        // values.
        if (i <= static_cast<int>(P::Filters) && m.Version() < 8) {
            // In these versions gridFitType, antiAliasType, thickness, sharpness and filters are
            // plain undefined properties, so FieldGet and FieldSet are never reached through them.
            p->Put(m.Intern(kFieldProps[i]), Value());
            continue;
        }
        p->PutAccessor(m.Intern(kFieldProps[i]), Value(m.NewNative(FieldGet, nullptr, i)),
                       Value(m.NewNative(FieldSet, nullptr, i)), 0);
    }
    m.Method(p, "replaceSel", ReplaceSel);
    m.Method(p, "getTextFormat", GetTextFormat);
    m.Method(p, "setTextFormat", SetTextFormat);
    m.Method(p, "removeTextField", RemoveTextField);
    m.Method(p, "getNewTextFormat", GetNewTextFormat);
    m.Method(p, "setNewTextFormat", SetNewTextFormat);
    m.Method(p, "getDepth", FieldDepth);
    m.Method(p, "replaceText", ReplaceText, prop::kHidden | prop::kVersion7);
    // Put on the constructor, not the prototype: scripts call TextField.getFontList().
    m.Method(ctor.Get(), "getFontList", GetFontList);

    // MovieClip's prototype has to exist by now; when it does not, createTextField is left out
    // without an error.
    if (Object* clip = m.Prototype("MovieClip")) {
        m.Method(clip, "createTextField", CreateTextField, prop::kHidden | prop::kVersion6);
    }
}

}  // namespace zel::swf::avm1
