// The drawing API of MovieClip (lineStyle, beginFill, beginGradientFill,
// beginBitmapFill, moveTo, lineTo, curveTo, endFill, clear) and attachBitmap:
// scripts' pixels and twips turned into the styles and records the
// timeline's drawing keeps. Every call counts against the frame's budget.
#include <algorithm>
#include <cmath>

#include "swf/avm1/bitmap_data.h"
#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Turns the arguments of a clip's drawing calls into line styles, fill styles and coordinates in
// twips, and hands them to the clip the call was made on. Each method starts with Self, which
// charges a fixed cost and resolves `this`; without a clip the method ends with no effect.
// Colours, matrices and gradients go through shared converters, so fills and line styles read them
// alike. Nothing is remembered here between calls: the styles and the path belong to the
// ActionTarget.
ActionTarget* Self(CallArgs& c) {
    c.m.Charge(4);
    return c.m.ToClip(c.thisValue);
}

// Undefined gives the fallback before any conversion; NaN and the infinities give it afterwards.
// Callers can therefore clamp, round and cast the result without meeting a value that is not
// finite.
double Num(Machine& m, const Value& v, double fallback) {
    if (v.IsUndefined()) return fallback;
    double d = m.ToNumber(v);
    return std::isfinite(d) ? d : fallback;
}

// The byte casts keep the low 24 bits of the colour. Alpha is a percentage, 100 when left out, and
// the clamp keeps the scaled value within a byte: 40 gives 102, 250 gives 255.
Rgba Colour(Machine& m, const Value& rgb, const Value& alpha) {
    auto c = Machine::ToUint32(Num(m, rgb, 0));
    double a = std::clamp(Num(m, alpha, 100), 0.0, 100.0);
    return Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                static_cast<uint8_t>(c), static_cast<uint8_t>(std::lround(a * 2.55))};
}

// A matrix argument in pixels: flash.geom.Matrix's fields, the old
// {a, b, d, e, g, h} form, or {matrixType: "box", x, y, w, h, r}.
bool MatrixArg(Machine& m, const Value& v, Matrix& out) {
    if (!v.IsObject()) return false;
    // A partial object still gives a usable matrix, as absent fields take their fallback: {tx: 5,
    // ty: 5} keeps a and d at 1.
    auto get = [&](const char* n, double fallback) {
        return Num(m, m.Get(v, m.Intern(n)), fallback);
    };
    Value type = m.Get(v, m.Intern("matrixType"));
    if (type.IsString() && type.AsString().View() == "box") {
        double x = get("x", 0), y = get("y", 0), w = get("w", 0), h = get("h", 0), r = get("r", 0);
        double cs = std::cos(r), sn = std::sin(r);
        // SWF gradients are defined on a square 32768 twips wide, which is 1638.4 pixels, so w =
        // 819.2 needs a scale of 0.5.
        double sx = w / 1638.4, sy = h / 1638.4;
        // The gradient square is centred on its origin, so the translation goes to the middle of
        // the box: x = 10 and w = 100 give 60. The angle r is in radians.
        out = Matrix{cs * sx, sn * sx, -sn * sy, cs * sy, x + w / 2, y + h / 2};
        return true;
    }
    // Either tx or c marks the newer form, since the old one has neither. The choice matters
    // because d is the fourth coefficient here but the third in the old form, where e is the
    // fourth.
    if (!m.Get(v, m.Intern("tx")).IsUndefined() || !m.Get(v, m.Intern("c")).IsUndefined()) {
        out =
            Matrix{get("a", 1), get("b", 0), get("c", 0), get("d", 1), get("tx", 0), get("ty", 0)};
        return true;
    }
    out = Matrix{get("a", 1), get("b", 0), get("d", 0), get("e", 1), get("g", 0), get("h", 0)};
    return true;
}

// Pixels to twips on both sides of the matrix's translation.
Matrix Twips(Matrix px) {
    // The other four coefficients are ratios of lengths in one unit and hold for twips unchanged.
    // Only the offset carries a unit: 60 pixels become 1200 twips.
    px.tx *= 20;
    px.ty *= 20;
    return px;
}

// Reads the gradient's arguments from index `first` on. Every false return comes before the first
// write to `f`, so a refused gradient leaves the style untouched; each caller decides what a
// refusal means.
bool GradientArgs(CallArgs& c, size_t first, FillStyle& f) {
    Machine& m = c.m;
    Str type = m.ToString(c.Arg(first));
    bool radial = type.View() == "radial";
    if (!radial && type.View() != "linear") return false;
    auto array = [&](size_t i) -> ArrayObject* {
        // The kind has to be checked before the static_cast, which does no check of its own.
        Object* o = c.Arg(first + i).ToObjectOrNull();
        return o && o->Kind() == ObjectKind::Array ? static_cast<ArrayObject*>(o) : nullptr;
    };
    ArrayObject *colors = array(1), *alphas = array(2), *ratios = array(3);
    if (!colors || !alphas || !ratios) return false;
    // The shortest of the three lists decides, with 15 as the ceiling: three colours, three alphas
    // and two ratios give two records.
    size_t n = std::min({colors->Count(), alphas->Count(), ratios->Count(), size_t{15}});
    if (n == 0) return false;
    Matrix mx;
    if (!MatrixArg(m, c.Arg(first + 4), mx)) return false;
    f.matrix = Twips(mx);
    f.type = radial ? FillType::RadialGradient : FillType::LinearGradient;
    for (size_t i = 0; i < n; ++i) {
        GradientRecord r;
        r.color = Colour(m, colors->At(m, i), alphas->At(m, i));
        // Clamping comes before the cast because converting an out-of-range double to a byte is
        // undefined in C++. The fraction is dropped, so 127.9 is stored as 127.
        r.ratio = static_cast<uint8_t>(std::clamp(Num(m, ratios->At(m, i), 0), 0.0, 255.0));
        f.gradient.records.push_back(r);
    }
    Str spread = m.ToString(c.Arg(first + 5));
    f.gradient.spread = spread.View() == "reflect"  ? SpreadMode::Reflect
                        : spread.View() == "repeat" ? SpreadMode::Repeat
                                                    : SpreadMode::Pad;
    if (m.ToString(c.Arg(first + 6)).View() == "linearRGB")
        f.gradient.interpolation = InterpolationMode::LinearRgb;
    // The focal point is read for radial gradients alone, and a value of 0 leaves the type a plain
    // radial gradient.
    if (radial && c.Count() > first + 7) {
        f.gradient.focalPoint = std::clamp(Num(m, c.Arg(first + 7), 0), -1.0, 1.0);
        if (f.gradient.focalPoint != 0) f.type = FillType::FocalRadialGradient;
    }
    return true;
}

Value LineStyle(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    Machine& m = c.m;
    // An undefined thickness passes a null style, which is not the same as 0: that passes a style
    // of width 0.
    if (c.Arg(0).IsUndefined()) {
        t->DrawingLineStyle(nullptr);
        return Value();
    }
    swf::LineStyle l;
    double px = std::clamp(Num(m, c.Arg(0), 0), 0.0, 255.0);
    // The clamp to 255 pixels bounds this at 5100 twips, well inside 16 bits. Half a pixel gives
    // 10.
    l.width = static_cast<uint16_t>(std::lround(px * 20));
    l.color = Colour(m, c.Arg(1), c.Arg(2));
    l.pixelHinting = m.ToBoolean(c.Arg(3));
    std::string scale = c.Count() > 4 ? m.ToString(c.Arg(4)).String() : "normal";
    // "none" sets both flags; a text that is none of the three names leaves both false.
    l.noHScale = scale == "none" || scale == "horizontal";
    l.noVScale = scale == "none" || scale == "vertical";
    std::string caps = c.Count() > 5 ? m.ToString(c.Arg(5)).String() : "";
    l.startCap = l.endCap = caps == "none"     ? CapStyle::None
                            : caps == "square" ? CapStyle::Square
                                               : CapStyle::Round;
    std::string joints = c.Count() > 6 ? m.ToString(c.Arg(6)).String() : "";
    l.join = joints == "bevel"   ? JoinStyle::Bevel
             : joints == "miter" ? JoinStyle::Miter
                                 : JoinStyle::Round;
    l.miterLimit = std::clamp(Num(m, c.Arg(7), 3), 1.0, 255.0);
    // The style is a local, so its address is good only for the length of this call.
    t->DrawingLineStyle(&l);
    return Value();
}

Value BeginFill(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    if (c.Arg(0).IsUndefined()) {
        t->DrawingBeginFill(nullptr, nullptr);
        return Value();
    }
    FillStyle f;
    f.color = Colour(c.m, c.Arg(0), c.Arg(1));
    t->DrawingBeginFill(&f, nullptr);
    return Value();
}

Value BeginGradientFill(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    FillStyle f;
    if (!GradientArgs(c, 0, f)) {
        t->DrawingBeginFill(nullptr, nullptr);
        return Value();
    }
    t->DrawingBeginFill(&f, nullptr);
    return Value();
}

Value BeginBitmapFill(CallArgs& c) {
    ActionTarget* t = Self(c);
    if (!t) return Value();
    // dynamic_cast yields null for a null pointer and for another kind of object, so one test of
    // `b` covers both.
    auto* b = dynamic_cast<BitmapDataObject*>(c.Arg(0).ToObjectOrNull());
    // An id of 0 stands for every reason not to fill, and `b` is dereferenced further down only
    // once the id is known to be nonzero.
    uint16_t id = b && b->Valid() && c.m.Stage() ? c.m.Stage()->ScriptBitmapId(b->pixels) : 0;
    if (!id) {
        t->DrawingBeginFill(nullptr, nullptr);
        return Value();
    }
    FillStyle f;
    Matrix mx;
    if (!MatrixArg(c.m, c.Arg(1), mx)) mx = Matrix{};
    // Texels to twips: a texel is a pixel, 20 twips.
    f.matrix = Matrix{mx.a * 20, mx.b * 20, mx.c * 20, mx.d * 20, mx.tx * 20, mx.ty * 20};
    // An omitted repeat argument means true, while an omitted smoothing argument converts to
    // false. Repeat goes by the argument count, so an undefined passed explicitly is converted
    // instead.
    bool repeat = c.Count() < 3 || c.m.ToBoolean(c.Arg(2));
    bool smooth = c.m.ToBoolean(c.Arg(3));
    f.type = repeat ? (smooth ? FillType::RepeatingBitmap : FillType::NonSmoothedRepeatingBitmap)
                    : (smooth ? FillType::ClippedBitmap : FillType::NonSmoothedClippedBitmap);
    f.bitmapId = id;
    t->DrawingBeginFill(&f, b->pixels);
    return Value();
}

Value LineGradientStyle(CallArgs& c) {
    // A gradient for the line in force: a line style of its own that
    // strokes with the gradient.
    ActionTarget* t = Self(c);
    if (!t) return Value();
    FillStyle f;
    // A refused gradient leaves the current line style alone, whereas BeginGradientFill passes on
    // a null fill.
    if (!GradientArgs(c, 0, f)) return Value();
    swf::LineStyle l;
    l.width = 20;
    l.hasFill = true;
    l.fill = f;
    t->DrawingLineStyle(&l);
    return Value();
}

Value EndFill(CallArgs& c) {
    if (ActionTarget* t = Self(c)) t->DrawingEndFill();
    return Value();
}

// On false the outputs stay unset, so callers must test the result before using them. Fractions of
// a twip are kept: 1.52 pixels give 30.4.
bool Point(CallArgs& c, size_t i, double& x, double& y) {
    double a = c.m.ToNumber(c.Arg(i)), b = c.m.ToNumber(c.Arg(i + 1));
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    x = a * 20;
    y = b * 20;
    return true;
}

Value MoveTo(CallArgs& c) {
    ActionTarget* t = Self(c);
    double x, y;
    // The argument count is tested before Point runs, so a call with too few arguments converts
    // nothing.
    if (t && c.Count() >= 2 && Point(c, 0, x, y)) t->DrawingMoveTo(x, y);
    return Value();
}

Value LineTo(CallArgs& c) {
    ActionTarget* t = Self(c);
    double x, y;
    if (t && c.Count() >= 2 && Point(c, 0, x, y)) t->DrawingLineTo(x, y);
    return Value();
}

Value CurveTo(CallArgs& c) {
    ActionTarget* t = Self(c);
    double cx, cy, x, y;
    // Both points must be finite, the control point first and then the end point; otherwise no
    // curve is added.
    if (t && c.Count() >= 4 && Point(c, 0, cx, cy) && Point(c, 2, x, y))
        t->DrawingCurveTo(cx, cy, x, y);
    return Value();
}

Value Clear(CallArgs& c) {
    if (ActionTarget* t = Self(c)) t->DrawingClear();
    return Value();
}

Value AttachBitmap(CallArgs& c) {
    ActionTarget* t = Self(c);
    auto* b = dynamic_cast<BitmapDataObject*>(c.Arg(0).ToObjectOrNull());
    if (!t || !b || !b->Valid() || c.Count() < 2) return Value();
    int32_t depth = Machine::ToInt32(c.m.ToNumber(c.Arg(1)));
    bool smoothing = c.m.ToBoolean(c.Arg(3));
    t->AttachBitmap(b->pixels, depth, smoothing);
    return Value();
}

}  // namespace

void InstallDrawing(Machine& m) {
    Object* p = m.Prototype("MovieClip");
    if (!p) return;
    // Both sets hide the methods from enumeration; the bitmap methods and lineGradientStyle carry
    // the version 8 flag, the others version 6.
    uint16_t v6 = prop::kHidden | prop::kVersion6;
    uint16_t v8 = prop::kHidden | prop::kVersion8;
    m.Method(p, "lineStyle", LineStyle, v6);
    m.Method(p, "beginFill", BeginFill, v6);
    m.Method(p, "beginGradientFill", BeginGradientFill, v6);
    m.Method(p, "beginBitmapFill", BeginBitmapFill, v8);
    m.Method(p, "lineGradientStyle", LineGradientStyle, v8);
    m.Method(p, "endFill", EndFill, v6);
    m.Method(p, "moveTo", MoveTo, v6);
    m.Method(p, "lineTo", LineTo, v6);
    m.Method(p, "curveTo", CurveTo, v6);
    m.Method(p, "clear", Clear, v6);
    m.Method(p, "attachBitmap", AttachBitmap, v8);
}

}  // namespace zel::swf::avm1
