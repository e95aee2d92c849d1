// flash.display.BitmapData: pixels a script owns, kept premultiplied as the
// runtime keeps them (so that a colour read back loses what the runtime's
// loses), in a surface the renderer can draw once the bitmap is attached to
// a clip or fills a drawing. A method that cannot work (too few arguments,
// a disposed bitmap, an argument that is no bitmap) answers -1.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "swf/avm1/bitmap_data.h"
#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {

// ---- Pixels --------------------------------------------------------------------------

uint32_t BitmapDataObject::Get(int x, int y) const {
    // Pixels lie row by row, four bytes each in the order R, G, B, A, and are returned as one ARGB
    // word. There is no bounds check: callers test Inside or clip first, and the bitmap must not
    // be disposed. The alpha byte is widened before the shift so that it cannot reach an int's
    // sign bit.
    const uint8_t* p = pixels->pixels.data() + (static_cast<size_t>(y) * pixels->width + x) * 4;
    return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Stores a word that is already premultiplied. An opaque bitmap gets alpha 255 whatever the word
// says. Nobody is told of the change here: methods that alter a bitmap call Changed once after
// their loop.
void BitmapDataObject::Put(int x, int y, uint32_t premultiplied) {
    uint8_t* p = pixels->pixels.data() + (static_cast<size_t>(y) * pixels->width + x) * 4;
    p[0] = static_cast<uint8_t>(premultiplied >> 16);
    p[1] = static_cast<uint8_t>(premultiplied >> 8);
    p[2] = static_cast<uint8_t>(premultiplied);
    p[3] = transparent ? static_cast<uint8_t>(premultiplied >> 24) : 255;
}

// Like Put, but the alpha is stored as given even in an opaque bitmap. Threshold and PixelDissolve
// need this.
void BitmapDataObject::PutRaw(int x, int y, uint32_t premultiplied) {
    uint8_t* p = pixels->pixels.data() + (static_cast<size_t>(y) * pixels->width + x) * 4;
    p[0] = static_cast<uint8_t>(premultiplied >> 16);
    p[1] = static_cast<uint8_t>(premultiplied >> 8);
    p[2] = static_cast<uint8_t>(premultiplied);
    p[3] = static_cast<uint8_t>(premultiplied >> 24);
}

uint32_t BitmapDataObject::Read(int x, int y) const {
    // An opaque bitmap reads back its words as they are, alpha and all.
    return transparent ? Unpremultiply(Get(x, y)) : Get(x, y);
}

// Multiplies each colour by alpha with rounding. 0x80FF8040 becomes 0x80804020: for green, (128 *
// 128 + 127) / 255 is 64. At alpha 0 the colour is lost for good.
uint32_t Premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto ch = [&](int shift) {
        uint32_t c = (argb >> shift) & 0xFF;
        return ((c * a + 127) / 255) << shift;
    };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Reverses Premultiply as far as the stored bytes allow. 0x80804020 gives 0x80FF7F40: green is (64
// * 255 + 63) / 128 = 127, one less than the 128 it started from.
uint32_t Unpremultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255 || a == 0) return a == 0 ? 0 : argb;
    auto ch = [&](int shift) {
        uint32_t c = (argb >> shift) & 0xFF;
        // The cap matters when a stored colour exceeds its alpha: 200 at alpha 100 would give 510
        // and spill into the neighbouring channel's bits.
        return std::min<uint32_t>(255, (c * 255 + (a - 1) / 2) / a) << shift;
    };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

namespace {

// A disposed bitmap gives null just like a foreign object. Code that must tell the two apart does
// its own dynamic_cast.
BitmapDataObject* AsBitmap(const Value& v) {
    auto* b = dynamic_cast<BitmapDataObject*>(v.ToObjectOrNull());
    return b && b->Valid() ? b : nullptr;
}

BitmapDataObject* Self(CallArgs& c) {
    return AsBitmap(c.thisValue);
}

int32_t Int(Machine& m, const Value& v) {
    return Machine::ToInt32(m.ToNumber(v));
}

uint32_t Color(Machine& m, const Value& v) {
    return Machine::ToUint32(m.ToNumber(v));
}

// A rectangle argument: an object with x, y, width and height.
struct IRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// All four properties are fetched and tested before any is converted, and r is assigned only on
// success. Width and height may still be negative or zero; clipping deals with that.
bool RectArg(Machine& m, const Value& v, IRect& r) {
    Object* o = v.ToObjectOrNull();
    if (!o) return false;
    Value f[4];
    const char* names[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        f[i] = m.Get(v, m.Intern(names[i]));
        if (f[i].IsUndefined()) return false;
    }
    r = {Int(m, f[0]), Int(m, f[1]), Int(m, f[2]), Int(m, f[3])};
    return true;
}

// On failure x and y keep their values. CopyPixels relies on this for its alpha point, which it
// sets to (0, 0) beforehand.
bool PointArg(Machine& m, const Value& v, int32_t& x, int32_t& y) {
    Object* o = v.ToObjectOrNull();
    if (!o) return false;
    Value vx = m.Get(v, m.Intern("x")), vy = m.Get(v, m.Intern("y"));
    if (vx.IsUndefined() || vy.IsUndefined()) return false;
    x = Int(m, vx);
    y = Int(m, vy);
    return true;
}

// `r` clipped to a w x h bitmap; false when nothing is left.
bool Clip(IRect& r, int w, int h) {
    // The sums are taken in 64 bits because x + w can exceed 32. {-5, 0, 10, 10} on an 8 x 8
    // bitmap becomes {0, 0, 5, 8}. A negative width puts x1 at or below x0 and returns false.
    int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{r.x} + r.w, w),
            y1 = std::min<int64_t>(int64_t{r.y} + r.h, h);
    if (x1 <= x0 || y1 <= y0) return false;
    r = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
         static_cast<int32_t>(y1 - y0)};
    return true;
}

// A copy of a source rectangle to a destination point, clipped to both
// bitmaps: calls f(sx, sy, dx, dy) for each pixel.
template <typename F>
void ForCopy(const BitmapDataObject& src, IRect r, const BitmapDataObject& dst, int32_t dx,
             int32_t dy, F f) {
    // Clip the source rectangle to the source, moving the destination with it.
    int64_t sx0 = r.x, sy0 = r.y, sx1 = int64_t{r.x} + r.w, sy1 = int64_t{r.y} + r.h;
    // The fixed distance from a source pixel to its destination. It comes from the unclipped
    // rectangle, so cutting off the left or top does not shift the picture.
    int64_t ox = int64_t{dx} - r.x, oy = int64_t{dy} - r.y;
    sx0 = std::max<int64_t>(sx0, 0);
    sy0 = std::max<int64_t>(sy0, 0);
    sx1 = std::min<int64_t>(sx1, src.Width());
    sy1 = std::min<int64_t>(sy1, src.Height());
    // Then to the destination.
    sx0 = std::max<int64_t>(sx0, -ox);
    sy0 = std::max<int64_t>(sy0, -oy);
    // The destination's limits are expressed in source coordinates. With x -2, w 6, dx 1, a source
    // 10 wide and a destination 5 wide, ox is 3, the source leaves 0..4 and this line cuts it to
    // 0..2, so columns 0 and 1 land on 3 and 4.
    sx1 = std::min<int64_t>(sx1, dst.Width() - ox);
    sy1 = std::min<int64_t>(sy1, dst.Height() - oy);
    // Pixels are visited from top left to bottom right whatever the direction of the move, so a
    // caller whose source and destination may be the same bitmap has to pass a copy as the source.
    for (int64_t y = sy0; y < sy1; ++y)
        for (int64_t x = sx0; x < sx1; ++x)
            f(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + ox),
              static_cast<int>(y + oy));
}

// The runtime's generator for noise and pixelDissolve (Park and Miller's).
struct Lcg {
    // Brings any seed into 1..2147483646. A state of 0 would yield 0 forever, so 0 and 2147483647
    // both start at 1. The 64-bit negation also covers the lowest int32 value, which has no
    // positive int32 counterpart. A negative seed acts as its absolute value.
    explicit Lcg(int32_t seed) {
        int64_t s = seed;
        if (s < 0) s = -s;
        s %= 2147483647;
        state = s == 0 ? 1 : s;
    }
    int64_t state;
    // The product stays below 2 to the 46th, so it fits the 64-bit state. From state 1 the results
    // are 16807, then 282475249.
    int32_t Next() {
        state = state * 16807 % 2147483647;
        return static_cast<int32_t>(state);
    }
};

Ref<BitmapDataObject> NewBitmap(Machine& m, int w, int h, bool transparent) {
    Ref<BitmapDataObject> b = m.GetHeap().New<BitmapDataObject>();
    Object* proto = m.Prototype("BitmapData");
    b->SetProto(proto ? Value(proto) : Value(m.ObjectPrototype()));
    // The memory is claimed before bytes and machine are set, so when the claim fails the
    // destructor has nothing to give back. Callers must handle the null result and check the size
    // beforehand.
    if (!m.ReserveBitmap(static_cast<size_t>(w) * h * 4)) return nullptr;
    b->bytes = static_cast<size_t>(w) * h * 4;
    b->machine = &m;
    b->transparent = transparent;
    b->pixels = std::make_shared<Surface>();
    b->pixels->Resize(w, h);
    return b;
}

// The largest bitmap a movie of `version` may make.
bool SizeAllowed(int version, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return false;
    if (version < 10) return w <= 2880 && h <= 2880;
    // From version 10 on the area is limited as well as the sides: 8191 x 2048 passes, while 4096
    // x 4096 is one pixel too many.
    return w <= 8191 && h <= 8191 && w * h <= 16777215;
}

// ---- Construction and properties --------------------------------------------------

Value BitmapCtor(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() < 2) return Value();
    double w = m.ToNumber(c.Arg(0)), h = m.ToNumber(c.Arg(1));
    if (!std::isfinite(w) || !std::isfinite(h)) return Value();
    auto iw = static_cast<int64_t>(w), ih = static_cast<int64_t>(h);
    if (!SizeAllowed(m.Version(), iw, ih)) return Value();
    // With two arguments the bitmap is transparent and filled with opaque white.
    bool transparent = c.Count() < 3 || m.ToBoolean(c.Arg(2));
    uint32_t fill = c.Count() < 4 ? 0xFFFFFFFF : Color(m, c.Arg(3));
    Ref<BitmapDataObject> b = NewBitmap(m, static_cast<int>(iw), static_cast<int>(ih), transparent);
    if (!b) return Value();
    // Alpha has to be forced before premultiplying: 0x00FF0000 would otherwise become 0 and the
    // red would be lost.
    if (!transparent) fill |= 0xFF000000;
    uint32_t p = Premultiply(fill);
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x)
            b->Put(x, y, p);
    return Value(b);
}

Value Width(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    return Value(b ? static_cast<double>(b->Width()) : -1.0);
}

Value Height(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    return Value(b ? static_cast<double>(b->Height()) : -1.0);
}

Value Transparent(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    return b ? Value(b->transparent) : Value(-1.0);
}

Value Rectangle(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b) return Value(-1.0);
    Machine& m = c.m;
    // The constructor is looked up through the globals at each call, so the result is built by
    // whatever flash.geom.Rectangle is at that moment.
    Value geom = m.Get(Value(m.Global()), m.Intern("flash"));
    geom = m.Get(geom, m.Intern("geom"));
    Value ctor = m.Get(geom, m.Intern("Rectangle"));
    Value args[4] = {Value(0.0), Value(0.0), Value(static_cast<double>(b->Width())),
                     Value(static_cast<double>(b->Height()))};
    return m.Construct(ctor, args);
}

// ---- Single pixels ------------------------------------------------------------------

Value GetPixel(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 2) return Value(-1.0);
    int32_t x = Int(c.m, c.Arg(0)), y = Int(c.m, c.Arg(1));
    // Inside must be tested before Read, which does not check. A point outside the bitmap answers
    // 0, not the -1 of a failed call.
    if (!b->Inside(x, y)) return Value(0.0);
    return Value(static_cast<double>(b->Read(x, y) & 0xFFFFFF));
}

Value GetPixel32(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 2) return Value(-1.0);
    int32_t x = Int(c.m, c.Arg(0)), y = Int(c.m, c.Arg(1));
    if (!b->Inside(x, y)) return Value(0.0);
    // The word is returned as a signed number, so opaque white reads as -1, the same answer a
    // disposed bitmap gives.
    return Value(static_cast<double>(static_cast<int32_t>(b->Read(x, y))));
}

Value SetPixel(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 3) return Value(-1.0);
    int32_t x = Int(c.m, c.Arg(0)), y = Int(c.m, c.Arg(1));
    uint32_t color = Color(c.m, c.Arg(2));
    if (b->Inside(x, y)) {
        // The pixel keeps its alpha.
        uint32_t old = Unpremultiply(b->Get(x, y));
        // Alpha and colour are joined unpremultiplied and then premultiplied together. On a fully
        // clear pixel the alpha stays 0, so the new colour vanishes.
        b->Put(x, y, Premultiply((old & 0xFF000000) | (color & 0xFFFFFF)));
        b->Changed();
    }
    return Value(0.0);
}

Value SetPixel32(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 3) return Value(-1.0);
    int32_t x = Int(c.m, c.Arg(0)), y = Int(c.m, c.Arg(1));
    uint32_t color = Color(c.m, c.Arg(2));
    if (b->Inside(x, y)) {
        if (!b->transparent) color |= 0xFF000000;
        b->Put(x, y, Premultiply(color));
        b->Changed();
    }
    return Value(0.0);
}

// ---- Regions ------------------------------------------------------------------------

Value FillRect(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    IRect r;
    if (!b || c.Count() < 2 || !RectArg(c.m, c.Arg(0), r)) return Value(-1.0);
    uint32_t color = Color(c.m, c.Arg(1));
    if (!b->transparent) color |= 0xFF000000;
    uint32_t p = Premultiply(color);
    // The charge follows the size of the whole bitmap, not of the rectangle, and is made even when
    // clipping leaves nothing.
    c.m.Charge(static_cast<int64_t>(b->Width()) * b->Height() / 64);
    if (Clip(r, b->Width(), b->Height())) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                b->Put(x, y, p);
        b->Changed();
    }
    return Value(0.0);
}

Value FloodFill(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 3) return Value(-1.0);
    int32_t x0 = Int(c.m, c.Arg(0)), y0 = Int(c.m, c.Arg(1));
    uint32_t color = Color(c.m, c.Arg(2));
    if (!b->Inside(x0, y0)) return Value(0.0);
    if (!b->transparent) color |= 0xFF000000;
    uint32_t p = Premultiply(color);
    // Matching uses stored premultiplied words, so two clear pixels match whatever colours were
    // once written to them through Premultiply.
    uint32_t from = b->Get(x0, y0);
    // Filling with the colour already there does nothing and answers 0.
    if (from == p) return Value(0.0);
    c.m.Charge(static_cast<int64_t>(b->Width()) * b->Height() / 16);
    // An explicit stack replaces recursion, which could go as deep as the bitmap has pixels.
    // Points may be pushed outside the bitmap or more than once; the test after popping discards
    // them. The fill ends because a written pixel holds p, which differs from from.
    std::vector<std::pair<int, int>> todo{{x0, y0}};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (!b->Inside(x, y) || b->Get(x, y) != from) continue;
        b->Put(x, y, p);
        todo.emplace_back(x + 1, y);
        todo.emplace_back(x - 1, y);
        todo.emplace_back(x, y + 1);
        todo.emplace_back(x, y - 1);
    }
    b->Changed();
    return Value(1.0);
}

// The arguments (source, rect, point, ...) most methods begin with, and the
// runtime's answers when they are wrong: -1 too few, -2 no bitmap, -3 a
// disposed one, -4 no rectangle. A point that is none is (0, 0).
int SourceArgs(CallArgs& c, size_t minArgs, BitmapDataObject*& src, IRect& r, int32_t& dx,
               int32_t& dy) {
    // Once this returns 0, the this value is known to be a live bitmap, so callers use Self
    // without testing it again. src is set only on success.
    if (!Self(c) || c.Count() < minArgs) return -1;
    // Cast directly instead of through AsBitmap, because a disposed bitmap needs its own answer,
    // -3.
    auto* any = dynamic_cast<BitmapDataObject*>(c.Arg(0).ToObjectOrNull());
    if (!any) return -2;
    if (!any->Valid()) return -3;
    if (!RectArg(c.m, c.Arg(1), r)) return -4;
    if (!PointArg(c.m, c.Arg(2), dx, dy)) dx = dy = 0;
    src = any;
    return 0;
}

Value CopyPixels(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = c.Count() > 0 ? AsBitmap(c.Arg(0)) : nullptr;
    IRect r;
    int32_t dx, dy;
    if (!b || c.Count() < 3 || !src || !RectArg(m, c.Arg(1), r) || !PointArg(m, c.Arg(2), dx, dy))
        return Value(-1.0);
    BitmapDataObject* alpha = c.Count() > 3 ? AsBitmap(c.Arg(3)) : nullptr;
    int32_t ax = 0, ay = 0;
    // A missing or unusable alpha point leaves (0, 0).
    if (alpha && c.Count() > 4) PointArg(m, c.Arg(4), ax, ay);
    bool merge = c.Count() > 5 && m.ToBoolean(c.Arg(5));
    // From a copy, so that a bitmap copied onto itself reads what it held.
    Surface copy = *src->pixels;
    BitmapDataObject from;
    // The wrapper lets ForCopy and Get work on the local surface. Its deleter does nothing because
    // the surface is a local variable that is destroyed on return anyway.
    from.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    from.transparent = src->transparent;
    // Both sides are tested for being positive because two negative ones would multiply to a
    // positive area. The cap of 1 << 26 limits the charge to 1048576.
    m.Charge(static_cast<int64_t>(
                 r.w > 0 && r.h > 0 ? std::min<int64_t>(int64_t{r.w} * r.h, 1 << 26) : 0) /
             64);
    ForCopy(from, r, *b, dx, dy, [&](int sx, int sy, int tx, int ty) {
        uint32_t s = from.Get(sx, sy);
        if (alpha) {
            // The corner of the unclipped source rectangle lines up with the alpha point. With r.x
            // 10 and ax 3, source column 12 takes its alpha from column 5. Outside the alpha
            // bitmap the alpha is 0.
            int axp = sx - r.x + ax, ayp = sy - r.y + ay;
            uint32_t am = alpha->Inside(axp, ayp) ? alpha->Get(axp, ayp) >> 24 : 0;
            auto scale = [&](uint32_t v, int shift) {
                return ((((v >> shift) & 0xFF) * am + 127) / 255) << shift;
            };
            // The colours are scaled along with the alpha because they are premultiplied; scaling
            // alpha alone would leave colours larger than their alpha.
            s = scale(s, 24) | scale(s, 16) | scale(s, 8) | scale(s, 0);
        }
        // An opaque target skips the blend even when merging: the word replaces the pixel and Put
        // sets its alpha to 255.
        if ((merge || alpha) && b->transparent) {
            // Source over destination, premultiplied, the destination's
            // share rounded down as the runtime's is.
            uint32_t d = b->Get(tx, ty);
            uint32_t sa = s >> 24;
            auto over = [&](int shift) {
                uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // With source 64 at alpha 128 over 200, the destination's share is 200 * 127 /
                // 255, rounded down to 99, and the sum is 163.
                return std::min<uint32_t>(255, sc + dc * (255 - sa) / 255) << shift;
            };
            s = over(24) | over(16) | over(8) | over(0);
        }
        b->Put(tx, ty, s);
    });
    b->Changed();
    return Value(0.0);
}

// Maps a single channel bit to its place in an ARGB word. A combination such as 3 is no channel
// and gives -1.
int ChannelShift(int32_t channel) {
    switch (channel) {
        case 1:
            return 16;
        case 2:
            return 8;
        case 4:
            return 0;
        case 8:
            return 24;
        default:
            return -1;
    }
}

Value CopyChannel(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = nullptr;
    IRect r;
    int32_t dx, dy;
    // Five arguments are required, and any nonzero code is passed straight to the script.
    if (int e = SourceArgs(c, 5, src, r, dx, dy)) return Value(static_cast<double>(e));
    // Done, the runtime answers -1 as well.
    // A source channel it does not know reads as 0; an unknown target
    // changes nothing.
    int from = ChannelShift(Int(m, c.Arg(3))), to = ChannelShift(Int(m, c.Arg(4)));
    if (to < 0) return Value(-1.0);
    // An opaque bitmap's alpha is not to be written, so the call ends before any copying.
    if (to == 24 && !b->transparent) return Value(-1.0);
    Surface copy = *src->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = src->transparent;
    ForCopy(s, r, *b, dx, dy, [&](int sx, int sy, int tx, int ty) {
        uint32_t sv = from < 0 ? 0 : (Unpremultiply(s.Get(sx, sy)) >> from) & 0xFF;
        uint32_t d = Unpremultiply(b->Get(tx, ty));
        // The channel is swapped in the unpremultiplied word, so the other channels keep their
        // values apart from rounding. A colour copied onto a fully clear pixel is lost again in
        // Premultiply, while an alpha copied there gives black at that alpha.
        d = (d & ~(0xFFu << to)) | (sv << to);
        b->Put(tx, ty, Premultiply(d));
    });
    b->Changed();
    return Value(-1.0);
}

Value Clone(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b) return Value(-1.0);
    Ref<BitmapDataObject> n = NewBitmap(c.m, b->Width(), b->Height(), b->transparent);
    if (!n) return Value();
    // The bytes are copied as stored, with no conversion, into a surface of the same size, so the
    // clone starts identical and is independent from then on.
    n->pixels->pixels = b->pixels->pixels;
    return Value(n);
}

Value Dispose(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b) return Value(-1.0);
    // Afterwards Self finds this object invalid, so later method calls answer -1, including a
    // second dispose.
    b->Dispose();
    return Value(0.0);
}

// A ColorTransform object's eight fields.
bool TransformArg(Machine& m, const Value& v, double out[8]) {
    if (!v.IsObject()) return false;
    const char* names[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                           "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
    for (int i = 0; i < 8; ++i) {
        out[i] = m.ToNumber(m.Get(v, m.Intern(names[i])));
        // A field that is no finite number falls back to the neutral value: 1 for the four
        // multipliers, 0 for the four offsets.
        if (!std::isfinite(out[i])) out[i] = i < 4 ? 1 : 0;
    }
    return true;
}

Value ColorTransformFn(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    IRect r;
    double t[8];
    if (!b || c.Count() < 2) return Value(-1.0);
    if (!RectArg(m, c.Arg(0), r)) return Value(-2.0);
    // Only a flash.geom.ColorTransform will do.
    Value ctor = m.Get(m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("geom")),
                       m.Intern("ColorTransform"));
    // The order matters: TransformArg fills t only after the type check has passed, and the loop
    // below reads it.
    if (!m.InstanceOf(c.Arg(1), ctor) || !TransformArg(m, c.Arg(1), t)) return Value(-3.0);
    if (Clip(r, b->Width(), b->Height())) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                uint32_t p = Unpremultiply(b->Get(x, y));
                auto ch = [&](int shift, int i) {
                    // Works on unpremultiplied values. 200 with multiplier 1.5 and offset 10 gives
                    // 310, clamped to 255; with 0.5 and -120 it gives -20, clamped to 0. A clear
                    // pixel starts from colour 0.
                    double v = ((p >> shift) & 0xFF) * t[i] + t[i + 4];
                    return static_cast<uint32_t>(std::clamp(std::floor(v), 0.0, 255.0)) << shift;
                };
                uint32_t q = ch(16, 0) | ch(8, 1) | ch(0, 2) | ch(24, 3);
                if (!b->transparent) q |= 0xFF000000;
                b->Put(x, y, Premultiply(q));
            }
        }
        b->Changed();
    }
    return Value(-1.0);
}

Value Compare(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b) return Value(-1.0);
    if (c.Count() < 1) return Value(-1.0);
    BitmapDataObject* o = AsBitmap(c.Arg(0));
    if (!o) return Value(-2.0);  // also a disposed one
    // Answered before the size checks and before memory is claimed for a difference bitmap.
    if (o == b) return Value(0.0);
    if (o->Width() != b->Width()) return Value(-3.0);
    if (o->Height() != b->Height()) return Value(-4.0);
    bool any = false;
    Ref<BitmapDataObject> d = NewBitmap(m, b->Width(), b->Height(), true);
    if (!d) return Value();
    for (int y = 0; y < b->Height(); ++y) {
        for (int x = 0; x < b->Width(); ++x) {
            uint32_t p = Unpremultiply(b->Get(x, y)), q = Unpremultiply(o->Get(x, y));
            uint32_t out = 0;
            if ((p & 0xFFFFFF) != (q & 0xFFFFFF)) {
                // The colour difference, opaque.
                auto diff = [&](int shift) {
                    // The difference wraps modulo 256 instead of going negative: 0x10 minus 0x20
                    // gives 0xF0.
                    return ((((p >> shift) & 0xFF) - ((q >> shift) & 0xFF)) & 0xFF) << shift;
                };
                out = 0xFF000000 | diff(16) | diff(8) | diff(0);
            } else if ((p >> 24) != (q >> 24)) {
                // Reached only when the colours agree. Alphas 0xFF and 0x80 give 0x7FFFFFFF:
                // white, with the wrapped difference as its alpha.
                out = ((((p >> 24) - (q >> 24)) & 0xFF) << 24) | 0xFFFFFF;
            }
            if (out) any = true;
            d->Put(x, y, Premultiply(out));
        }
    }
    // The difference bitmap is handed out only if some pixel differed; otherwise the answer is 0
    // and the bitmap is dropped.
    return any ? Value(d) : Value(0.0);
}

Value GetColorBoundsRect(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 2) return Value(-1.0);
    uint32_t mask = Color(m, c.Arg(0)), color = Color(m, c.Arg(1));
    bool find = c.Count() < 3 || m.ToBoolean(c.Arg(2));
    // The near corner starts at the far edge and the far corner at 0, so the first hit pulls both
    // to itself and later hits only widen the box.
    int x0 = b->Width(), y0 = b->Height(), x1 = 0, y1 = 0;
    for (int y = 0; y < b->Height(); ++y) {
        for (int x = 0; x < b->Width(); ++x) {
            // As the runtime compares: the premultiplied pixel; in an opaque
            // bitmap only its colour, against the colour as given, unmasked.
            bool match = b->transparent ? (b->Get(x, y) & mask) == (color & mask)
                                        : (b->Get(x, y) & mask & 0xFFFFFF) == (color & 0xFFFFFF);
            // With find false the box is put around the pixels that do not match.
            if (match != find) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    // The runtime takes its far corner still at (0, 0) for nothing found,
    // so a lone top-left pixel bounds nothing.
    bool any = x1 > 0 || y1 > 0;
    Value geom = m.Get(m.Get(Value(m.Global()), m.Intern("flash")), m.Intern("geom"));
    Value ctor = m.Get(geom, m.Intern("Rectangle"));
    Value args[4] = {Value(0.0), Value(0.0), Value(0.0), Value(0.0)};
    if (any) {
        args[0] = Value(static_cast<double>(x0));
        args[1] = Value(static_cast<double>(y0));
        // Both corners are inclusive, hence the + 1: hits in columns 2 to 4 give a width of 3.
        args[2] = Value(static_cast<double>(x1 - x0 + 1));
        args[3] = Value(static_cast<double>(y1 - y0 + 1));
    }
    return m.Construct(ctor, args);
}

Value Noise(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 1) return Value(-1.0);
    Lcg rng(Int(m, c.Arg(0)));
    int32_t low = c.Count() > 1 ? Int(m, c.Arg(1)) & 0xFF : 0;
    int32_t high = c.Count() > 2 ? Int(m, c.Arg(2)) & 0xFF : 255;
    int32_t channels = c.Count() > 3 ? Int(m, c.Arg(3)) : 7;
    bool gray = c.Count() > 4 && m.ToBoolean(c.Arg(4));
    // The number of possible levels: 10 to 20 gives 11. When high is below low this is zero or
    // negative, and value then answers low without drawing from the generator, which also avoids a
    // division by zero.
    int32_t range = high - low + 1;
    auto value = [&]() -> uint32_t {
        if (range <= 0) return static_cast<uint32_t>(low);
        return static_cast<uint32_t>(low + rng.Next() % range);
    };
    m.Charge(static_cast<int64_t>(b->Width()) * b->Height() / 16);
    for (int y = 0; y < b->Height(); ++y) {
        for (int x = 0; x < b->Width(); ++x) {
            uint32_t p = 0;
            if (gray) {
                // Gray takes one draw for the three colours and a second for alpha if its bit is
                // set. The colour bits of channels are not looked at here.
                uint32_t v = value();
                p = (v << 16) | (v << 8) | v;
                p |= (channels & 8) ? value() << 24 : 0xFF000000;
            } else {
                // The order of the draws is part of the result: red, green, blue, alpha, pixel by
                // pixel along the rows. Changing it would change the picture a given seed
                // produces.
                if (channels & 1) p |= value() << 16;
                if (channels & 2) p |= value() << 8;
                if (channels & 4) p |= value();
                p |= (channels & 8) ? value() << 24 : 0xFF000000;
            }
            if (!b->transparent) p |= 0xFF000000;
            b->Put(x, y, Premultiply(p));
        }
    }
    b->Changed();
    return Value(0.0);
}

Value Scroll(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 2) return Value(-1.0);
    int32_t dx = Int(c.m, c.Arg(0)), dy = Int(c.m, c.Arg(1));
    Surface copy = *b->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = b->transparent;
    // The strips uncovered by the move are not written and keep their old pixels. The copy is
    // needed because the areas overlap.
    ForCopy(s, IRect{0, 0, b->Width(), b->Height()}, *b, dx, dy,
            [&](int sx, int sy, int tx, int ty) { b->Put(tx, ty, s.Get(sx, sy)); });
    b->Changed();
    return Value(0.0);
}

// An operation the runtime does not know compares as "<".
bool Compares(std::string_view op, uint32_t a, uint32_t b) {
    // The comparison is unsigned, so with alpha in the mask the alpha byte decides first and
    // 0xFF000000 is greater than 0x7F000000.
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == ">=") return a >= b;
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    return a < b;
}

Value Threshold(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = nullptr;
    IRect r;
    int32_t dx, dy;
    if (int e = SourceArgs(c, 5, src, r, dx, dy)) return Value(static_cast<double>(e));
    Str op = m.ToString(c.Arg(3));
    uint32_t threshold = Color(m, c.Arg(4));
    uint32_t color = c.Count() > 5 ? Color(m, c.Arg(5)) : 0;
    uint32_t mask = c.Count() > 6 ? Color(m, c.Arg(6)) : 0xFFFFFFFF;
    bool copySource = c.Count() > 7 && m.ToBoolean(c.Arg(7));
    Surface copy = *src->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = src->transparent;
    double count = 0;
    ForCopy(s, r, *b, dx, dy, [&](int sx, int sy, int tx, int ty) {
        // The premultiplied pixel, as the runtime compares it. What it
        // writes keeps its alpha even in an opaque bitmap.
        uint32_t p = s.Get(sx, sy);
        // The mask applies to both sides. With mask 0x00FF0000, threshold 0x00800000 and the
        // operation ">", 0xFFC01020 passes because 0xC00000 is greater than 0x800000. Failing
        // pixels leave the destination alone unless copySource is set.
        if (Compares(op.View(), p & mask, threshold & mask)) {
            b->PutRaw(tx, ty, Premultiply(color));
            ++count;
        } else if (copySource) {
            b->PutRaw(tx, ty, p);
        }
    });
    b->Changed();
    // Counts the pixels that passed, and only among those left after clipping to both bitmaps.
    return Value(count);
}

Value PixelDissolve(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = nullptr;
    IRect r;
    int32_t dx, dy;
    if (int e = SourceArgs(c, 5, src, r, dx, dy)) return Value(static_cast<double>(e));
    int32_t seed = Int(m, c.Arg(3));
    IRect area = r;
    // With no source pixels to choose from, the seed is answered unchanged. This also keeps total
    // above 0 for the remainders below.
    if (!Clip(area, src->Width(), src->Height())) return Value(static_cast<double>(seed));
    int64_t total = int64_t{area.w} * area.h;
    int64_t n = c.Count() > 4 ? Int(m, c.Arg(4)) : 0;
    // The cap at total is what lets the search below finish: before each step fewer than total
    // positions are taken, so a free one exists.
    n = std::clamp<int64_t>(n, 0, total);
    uint32_t fill = c.Count() > 5 ? Color(m, c.Arg(5)) : 0;
    bool self = src == b;
    Lcg rng(seed);
    std::vector<bool> done(static_cast<size_t>(total), false);
    m.Charge(total / 16);
    for (int64_t i = 0; i < n; ++i) {
        // A drawn position that is already taken moves on to the next free one, wrapping at the
        // end: with total 4 and position 3 taken, 0 is tried next. So one call never picks a
        // position twice.
        int64_t k = rng.Next() % total;
        while (done[static_cast<size_t>(k)])
            k = (k + 1) % total;
        done[static_cast<size_t>(k)] = true;
        // Position k counts along the rows of the clipped area: with a width of 5, 7 is column 2
        // of row 1.
        int sx = area.x + static_cast<int>(k % area.w), sy = area.y + static_cast<int>(k / area.w);
        int tx = dx + (sx - r.x), ty = dy + (sy - r.y);
        // A pixel that falls outside the target still uses up one of the n steps.
        if (!b->Inside(tx, ty)) continue;
        // A source pixel comes across with its alpha, even into an opaque
        // bitmap.
        if (self)
            b->Put(tx, ty, Premultiply(b->transparent ? fill : fill | 0xFF000000));
        else
            b->PutRaw(tx, ty, src->Get(sx, sy));
    }
    b->Changed();
    // The generator's state goes back to the script. Passed as the next seed it continues the same
    // sequence, since Lcg leaves a value in this range as it is. Positions are remembered only
    // within one call, so the next may pick some again.
    return Value(static_cast<double>(rng.state));
}

Value Merge(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = c.Count() > 0 ? AsBitmap(c.Arg(0)) : nullptr;
    IRect r;
    int32_t dx, dy;
    if (!b || c.Count() < 7 || !src || !RectArg(m, c.Arg(1), r) || !PointArg(m, c.Arg(2), dx, dy))
        return Value(-1.0);
    uint32_t mul[4];
    for (int i = 0; i < 4; ++i)
        mul[i] = static_cast<uint32_t>(Int(m, c.Arg(3 + static_cast<size_t>(i))) & 0xFF);
    Surface copy = *src->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = src->transparent;
    ForCopy(s, r, *b, dx, dy, [&](int sx, int sy, int tx, int ty) {
        uint32_t p = Unpremultiply(s.Get(sx, sy)), q = Unpremultiply(b->Get(tx, ty));
        auto ch = [&](int shift, uint32_t k) {
            uint32_t sv = (p >> shift) & 0xFF, dv = (q >> shift) & 0xFF;
            // A weighted mean in 256ths: source 200 over 100 with k 128 gives (25600 + 12800) /
            // 256 = 150. With k 0 the destination's value is kept.
            return ((sv * k + dv * (256 - k)) / 256 & 0xFF) << shift;
        };
        b->Put(tx, ty,
               Premultiply(ch(16, mul[0]) | ch(8, mul[1]) | ch(0, mul[2]) | ch(24, mul[3])));
    });
    b->Changed();
    return Value(0.0);
}

Value PaletteMap(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = c.Count() > 0 ? AsBitmap(c.Arg(0)) : nullptr;
    IRect r;
    int32_t dx, dy;
    if (!b || c.Count() < 3 || !src || !RectArg(m, c.Arg(1), r) || !PointArg(m, c.Arg(2), dx, dy))
        return Value(-1.0);
    // Each channel through its array (256 entries), or as it is.
    std::vector<uint32_t> maps[4];
    // Arguments 3 to 6 are the maps for red, green, blue and alpha, in that order. An argument
    // that is no array leaves its channel as it is.
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        Object* o = c.Arg(3 + static_cast<size_t>(i)).ToObjectOrNull();
        if (!o || o->Kind() != ObjectKind::Array) continue;
        auto* a = static_cast<ArrayObject*>(o);
        maps[i].resize(256);
        for (size_t k = 0; k < 256; ++k)
            maps[i][k] = Color(m, a->At(m, k));
    }
    Surface copy = *src->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = src->transparent;
    ForCopy(s, r, *b, dx, dy, [&](int sx, int sy, int tx, int ty) {
        uint32_t p = Unpremultiply(s.Get(sx, sy));
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t v = (p >> shifts[i]) & 0xFF;
            // A map entry is a whole ARGB word, not a level, so one channel can feed another. If
            // red maps to 0x4000 and an unmapped green is 0x10, they add up to 0x5000, which is
            // green 0x50. The additions carry between channels.
            out += maps[i].empty() ? v << shifts[i] : maps[i][v];
        }
        b->Put(tx, ty, Premultiply(out));
    });
    b->Changed();
    return Value(0.0);
}

Value HitTest(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 3) return Value(-1.0);
    // Wrong arguments answer -2 for the first point (its own x and y only,
    // none from a prototype), -3 for the second object, -4 for the second
    // bitmap's point.
    int32_t px, py;
    Object* first = c.Arg(0).ToObjectOrNull();
    if (!first || !m.HasOwn(first, m.Intern("x")) || !m.HasOwn(first, m.Intern("y")) ||
        !PointArg(m, c.Arg(0), px, py))
        return Value(-2.0);
    uint32_t alpha = static_cast<uint32_t>(Int(m, c.Arg(1)) & 0xFF);
    const Value& other = c.Arg(2);
    auto opaqueAt = [&](const BitmapDataObject& bmp, int x, int y, uint32_t threshold) {
        // Inside comes first because Get does not check its coordinates. A threshold of 0 makes
        // each pixel inside the bitmap count, clear or not.
        return bmp.Inside(x, y) && (bmp.Get(x, y) >> 24) >= threshold;
    };
    if (auto* o = dynamic_cast<BitmapDataObject*>(other.ToObjectOrNull())) {
        if (!o->Valid()) return Value(-3.0);
        int32_t qx, qy;
        if (!PointArg(m, c.Arg(3), qx, qy)) return Value(-4.0);
        // Without a second threshold, any pixel of the other bitmap that is not fully clear
        // counts.
        uint32_t alpha2 = c.Count() > 4 ? static_cast<uint32_t>(Int(m, c.Arg(4)) & 0xFF) : 1;
        for (int y = 0; y < b->Height(); ++y) {
            for (int x = 0; x < b->Width(); ++x) {
                if (!opaqueAt(*b, x, y, alpha)) continue;
                // Goes from this bitmap through the shared space into the other: with px 10 and qx
                // 4, column 1 here is column 7 there. The first overlapping pair ends the search.
                if (opaqueAt(*o, x + px - qx, y + py - qy, alpha2)) return Value(true);
            }
        }
        return Value(false);
    }
    int32_t ox, oy;
    if (!PointArg(m, other, ox, oy)) return Value(-3.0);
    // A width is what tells a rectangle from a point. An object with a width but no height then
    // answers false, not an error code.
    if (!m.Get(other, m.Intern("width")).IsUndefined()) {
        // A rectangle: any pixel of it.
        IRect r;
        if (!RectArg(m, other, r)) return Value(false);
        // Moves the rectangle into the bitmap's own coordinates, where it can be clipped and
        // scanned.
        r.x -= px;
        r.y -= py;
        if (!Clip(r, b->Width(), b->Height())) return Value(false);
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (opaqueAt(*b, x, y, alpha)) return Value(true);
        return Value(false);
    }
    // A single point's clear pixel never hits, even against a threshold
    // of 0 (a rectangle's does).
    return Value(opaqueAt(*b, ox - px, oy - py, std::max<uint32_t>(alpha, 1)));
}

Value GenerateFilterRect(CallArgs& c) {
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 2) return Value(-1.0);
    // Filters keep their source's rectangle here.
    return c.Arg(0);
}

Value ApplyFilter(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    BitmapDataObject* src = c.Count() > 0 ? AsBitmap(c.Arg(0)) : nullptr;
    IRect r;
    int32_t dx, dy;
    if (!b || c.Count() < 4 || !src || !RectArg(m, c.Arg(1), r) || !PointArg(m, c.Arg(2), dx, dy))
        return Value(-1.0);
    // The filter's effect is the effects module's; the source comes across.
    Surface copy = *src->pixels;
    BitmapDataObject s;
    s.pixels = std::shared_ptr<Surface>(&copy, [](Surface*) {});
    s.transparent = src->transparent;
    ForCopy(s, r, *b, dx, dy,
            [&](int sx, int sy, int tx, int ty) { b->Put(tx, ty, s.Get(sx, sy)); });
    b->Changed();
    return Value(0.0);
}

Value Draw(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 1) return Value(-1.0);
    const Value& source = c.Arg(0);
    if (BitmapDataObject* src = AsBitmap(source)) {
        // A bitmap onto a bitmap: its pixels over these, untransformed
        // unless a matrix says otherwise.
        Matrix mx;
        if (Object* o = c.Arg(1).ToObjectOrNull()) {
            const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
            double v[6];
            for (int i = 0; i < 6; ++i) {
                v[i] = m.ToNumber(m.Get(c.Arg(1), m.Intern(names[i])));
                // A coefficient that is no finite number takes its identity value: 1 for a and d,
                // 0 for the rest.
                if (!std::isfinite(v[i])) v[i] = (i == 0 || i == 3) ? 1 : 0;
            }
            (void)o;
            mx = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        // Calls Changed itself when it draws. Only the matrix argument is read on this path.
        m.DrawBitmapOnto(*b, *src, mx);
        return Value(0.0);
    }
    ActionTarget* t = m.ToClip(source);
    if (!t) return Value(-1.0);
    Matrix mx;
    if (c.Arg(1).IsObject()) {
        const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
        double v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = m.ToNumber(m.Get(c.Arg(1), m.Intern(names[i])));
            if (!std::isfinite(v[i])) v[i] = (i == 0 || i == 3) ? 1 : 0;
        }
        // The translation is given in pixels, while clip geometry is in twips, 20 to the pixel.
        // The bitmap path above works in pixels and has no such factor.
        mx = Matrix{v[0], v[1], v[2], v[3], v[4] * 20, v[5] * 20};
    }
    ColorTransform cx;
    double t8[8];
    if (TransformArg(m, c.Arg(2), t8))
        cx = ColorTransform{t8[0], t8[1], t8[2], t8[3], t8[4], t8[5], t8[6], t8[7]};
    // Without a stage nothing is drawn, but the call still answers 0.
    if (m.Stage()) m.Stage()->DrawClip(*t, *b->pixels, mx, cx, b->transparent);
    b->Changed();
    return Value(0.0);
}

Value LoadBitmap(CallArgs& c) {
    Machine& m = c.m;
    if (c.Count() < 1 || !m.Stage()) return Value();
    // The exported name is looked up from the clip whose code is running, or from level 0 when
    // there is none.
    ActionTarget* from = m.CurrentTarget();
    if (!from) from = m.Stage()->LevelRoot(0);
    std::shared_ptr<const Surface> s =
        from ? m.Stage()->ExportedBitmap(*from, m.ToString(c.Arg(0)).View()) : nullptr;
    // The version 10 limits apply here whatever the movie's own version is.
    if (!s || !SizeAllowed(10, s->width, s->height)) return Value();
    Ref<BitmapDataObject> b = NewBitmap(m, s->width, s->height, true);
    if (!b) return Value();
    // The pixels are copied, so a script that draws on the result does not alter the exported
    // surface.
    b->pixels->pixels = s->pixels;
    return Value(b);
}

// ---- perlinNoise ----------------------------------------------------------------------

// Gradient noise on a lattice: a shuffled index per lattice point, and for
// each channel written its own unit gradients, all from the seeded generator so
// that a seed gives the same picture every time.
struct Gradients {
    explicit Gradients(int32_t seed) {
        Lcg rng(seed);
        for (int i = 0; i < 256; ++i)
            perm[i] = static_cast<uint8_t>(i);
        // Shuffles from the top down, swapping each place with one at or below it, so perm still
        // holds each of 0..255 once. It takes the first 255 draws; the gradient angles follow.
        for (int i = 255; i > 0; --i)
            std::swap(perm[i], perm[rng.Next() % (i + 1)]);
        // All four tables are filled whichever channels will be written, so the choice of channels
        // does not alter the tables a seed gives.
        for (auto& channel : grad) {
            for (auto& g : channel) {
                double angle = rng.Next() * (2 * 3.14159265358979323846 / 2147483647.0);
                g[0] = static_cast<float>(std::cos(angle));
                g[1] = static_cast<float>(std::sin(angle));
            }
        }
    }
    uint8_t perm[256];
    float grad[4][256][2];
};

// Where one octave samples along an axis at one pixel: the lattice cells
// on either side (wrapped to the octave's period), the offset into the
// cell and its eased weight. Not `ok` when the coordinate is no number.
struct AxisSample {
    int64_t i0 = 0, i1 = 0;
    float t = 0, s = 0;
    bool ok = false;
};

AxisSample SampleAxis(double coord, int64_t cells) {
    AxisSample a;
    if (!std::isfinite(coord)) return a;
    double cell = std::floor(coord);
    double wrapped = std::fmod(cell, static_cast<double>(cells));
    // fmod keeps the sign of its argument, so cell -1 of 256 gives -1 and is moved up to 255. The
    // noise thus continues across zero.
    if (wrapped < 0) wrapped += static_cast<double>(cells);
    a.i0 = std::min<int64_t>(static_cast<int64_t>(wrapped), cells - 1);
    // The last cell's right neighbour is cell 0, which makes the pattern repeat without a seam
    // after cells steps.
    a.i1 = a.i0 + 1 == cells ? 0 : a.i0 + 1;
    a.t = static_cast<float>(coord - cell);
    // Eases the offset so that the slope is 0 at both ends of a cell and neighbouring cells join
    // smoothly. A coordinate of 2.25 has t 0.25 and s 0.0625 * 2.5 = 0.15625.
    a.s = a.t * a.t * (3 - 2 * a.t);
    a.ok = true;
    return a;
}

// One octave of the `stream`th channel written at a pixel: about -0.7..0.7, 0 on the lattice.
float Gradient(const Gradients& g, int stream, const AxisSample& x, const AxisSample& y) {
    auto dot = [&](int64_t i, int64_t j, float dx, float dy) {
        // Hashes the two lattice indices through perm one after the other, so that (i, j) and (j,
        // i) generally pick different gradients. The masks keep each lookup within 256 entries
        // even when stitching uses a longer period.
        const float* v = g.grad[stream][g.perm[(g.perm[i & 255] + j) & 255]];
        return v[0] * dx + v[1] * dy;
    };
    // Each corner's gradient is multiplied with the vector from that corner to the sample, hence
    // the - 1 for the right and lower corners. The four results are blended along x, then along y.
    float n00 = dot(x.i0, y.i0, x.t, y.t), n10 = dot(x.i1, y.i0, x.t - 1, y.t);
    float n01 = dot(x.i0, y.i1, x.t, y.t - 1), n11 = dot(x.i1, y.i1, x.t - 1, y.t - 1);
    float top = n00 + x.s * (n10 - n00), bottom = n01 + x.s * (n11 - n01);
    return top + y.s * (bottom - top);
}

// An octave's lattice along one axis: cells per pixel, and the period (in
// cells) its indices wrap at.
struct AxisOctave {
    double frequency;
    int64_t cells;
};

Value PerlinNoise(CallArgs& c) {
    Machine& m = c.m;
    BitmapDataObject* b = Self(c);
    if (!b || c.Count() < 6) return Value(-1.0);
    double baseX = std::fabs(m.ToNumber(c.Arg(0))), baseY = std::fabs(m.ToNumber(c.Arg(1)));
    int32_t octaves = Int(m, c.Arg(2));
    Gradients g(Int(m, c.Arg(3)));
    bool stitch = m.ToBoolean(c.Arg(4));
    bool fractal = m.ToBoolean(c.Arg(5));
    int32_t channels = c.Count() > 6 ? Int(m, c.Arg(6)) : 7;
    bool gray = c.Count() > 7 && m.ToBoolean(c.Arg(7));
    auto* offsets = c.Count() > 8 ? dynamic_cast<ArrayObject*>(c.Arg(8).ToObjectOrNull()) : nullptr;
    constexpr int kMostOctaves = 24;
    // Octaves without a usable entry in the offsets array keep an offset of 0.
    double offX[kMostOctaves] = {}, offY[kMostOctaves] = {};
    for (int k = 0; offsets && k < kMostOctaves && k < offsets->Length(); ++k) {
        Value p = offsets->At(m, static_cast<size_t>(k));
        if (!p.IsObject()) continue;
        offX[k] = m.ToNumber(m.Get(p, m.Intern("x")));
        offY[k] = m.ToNumber(m.Get(p, m.Intern("y")));
    }
    // A valueOf or getter among the arguments may have disposed of it.
    if (!b->Valid()) return Value(-1.0);
    const int w = b->Width(), h = b->Height();

    // The first octave's lattice; stitching rounds it to whole cells across
    // the bitmap so that its indices wrap exactly at the edges.
    auto first = [&](double base, int size) {
        // A base of 0 gives an infinite frequency. The coordinates are then infinite or NaN,
        // SampleAxis reports them as not ok, and the channels written come out as 0.
        AxisOctave a{1 / base, 256};
        if (!stitch || !std::isfinite(a.frequency)) return a;
        // For a size of 100 and a base of 30, 3.33 cells round to 3 and the frequency becomes
        // 0.03, so pixel 100 would fall exactly on cell 3, which wraps to 0. At least one cell is
        // kept.
        double across = std::clamp(std::round(size * a.frequency), 1.0, 1073741824.0);
        return AxisOctave{across / size, static_cast<int64_t>(across)};
    };
    auto finer = [&](AxisOctave a) {
        // Doubling the period along with the frequency keeps each stitched octave repeating over
        // the same width in pixels.
        return AxisOctave{a.frequency * 2, stitch ? a.cells * 2 : 256};
    };
    // Octaves after the first whose cells are smaller than a pixel both ways
    // only add grain below what a pixel shows, and each halves its weight:
    // past kMostOctaves nothing reaches a channel's last bit.
    std::vector<AxisOctave> ax, ay;
    AxisOctave nextX = first(baseX, w), nextY = first(baseY, h);
    for (int k = 0; k < std::min(octaves, kMostOctaves); ++k) {
        // Both axes must be finer than a pixel to stop. The negated tests also hold for NaN. The
        // first octave is exempt, so a positive count leaves at least one.
        if (k > 0 && !(nextX.frequency <= 1) && !(nextY.frequency <= 1)) break;
        ax.push_back(nextX);
        ay.push_back(nextY);
        nextX = finer(nextX);
        nextY = finer(nextY);
    }
    const int count = static_cast<int>(ax.size());

    // The channels written take the gradient tables in turn, red first and
    // alpha last; gray is one channel.
    int used[4], nUsed = 0;
    for (int ch = 0; ch < 3; ++ch)
        if (gray ? ch == 0 : (channels >> ch) & 1) used[nUsed++] = ch;
    // Tables go by position in used, not by channel number: with channels 10, green takes table 0
    // and alpha table 1. Alpha is skipped in an opaque bitmap.
    if ((channels & 8) && b->transparent) used[nUsed++] = 3;
    // A step for about two octaves of a channel at a pixel, which take as
    // long as a step of a script (zel_script_bench's PerlinNoise).
    m.Charge(static_cast<int64_t>(w) * h * (count * nUsed + 1) / 2);

    // Each octave's columns, worked out once for every row.
    std::vector<AxisSample> columns(static_cast<size_t>(count) * w);
    for (int k = 0; k < count; ++k)
        for (int x = 0; x < w; ++x)
            columns[static_cast<size_t>(k) * w + x] =
                SampleAxis((x + offX[k]) * ax[k].frequency, ax[k].cells);
    std::vector<AxisSample> rows(count);
    for (int y = 0; y < h; ++y) {
        // The vertical samples are the same along a whole row, so they are worked out once per row
        // and shared by its pixels.
        for (int k = 0; k < count; ++k)
            rows[k] = SampleAxis((y + offY[k]) * ay[k].frequency, ay[k].cells);
        for (int x = 0; x < w; ++x) {
            // Channels that are not written stay 0, and alpha stays 255.
            uint32_t value[4] = {0, 0, 0, 255};
            for (int u = 0; u < nUsed; ++u) {
                int ch = used[u];
                float sum = 0, weight = 1;
                bool ok = true;
                // Each octave counts half as much as the one before. One bad coordinate in any
                // octave makes the whole channel 0. With no octaves the sum stays 0, which gives
                // 127 for fractal noise and 0 for turbulence.
                for (int k = 0; k < count; ++k, weight *= 0.5f) {
                    const AxisSample& col = columns[static_cast<size_t>(k) * w + x];
                    ok = col.ok && rows[k].ok;
                    if (!ok) break;
                    float n = Gradient(g, u, col, rows[k]);
                    sum += (fractal ? n : std::fabs(n)) * weight;
                }
                // Fractal noise sits around the middle, turbulence rises from 0.
                float level = fractal ? (sum + 1) * 127.5f : sum * 255;
                value[ch] = ok ? static_cast<uint32_t>(std::clamp(level, 0.0f, 255.0f)) : 0;
            }
            if (gray) value[1] = value[2] = value[0];
            // The levels go in as stored words, so a clear pixel keeps colour
            // only up to its alpha.
            uint32_t a = b->transparent ? value[3] : 255;
            // Colours are capped by alpha, not multiplied by it: a level of 200 at alpha 80 is
            // stored as 80.
            uint32_t p = (a << 24) | (std::min(value[0], a) << 16) | (std::min(value[1], a) << 8) |
                         std::min(value[2], a);
            b->Put(x, y, p);
        }
    }
    b->Changed();
    return Value(0.0);
}

}  // namespace

BitmapDataObject::~BitmapDataObject() {
    // Dispose sets bytes to 0, so a bitmap disposed of earlier is not released a second time.
    if (machine && bytes) machine->ReleaseBitmap(bytes);
}

void BitmapDataObject::Changed() {
    // A new version number marks the pixels as altered, and the stage, if there is one, is
    // notified too.
    ++version;
    if (machine && machine->Stage()) machine->Stage()->BitmapsChanged();
}

void BitmapDataObject::Dispose() {
    if (!pixels) return;
    // What was drawn from it draws nothing from now on.
    pixels->Resize(0, 0);
    // The surface was emptied before this reference is dropped because others may share it through
    // their own shared_ptr; they now hold an empty surface instead of the old pixels.
    pixels.reset();
    if (machine && bytes) machine->ReleaseBitmap(bytes);
    bytes = 0;
    Changed();
}

void Machine::DrawBitmapOnto(BitmapDataObject& dst, const BitmapDataObject& src, const Matrix& m) {
    // Nearest pixels of the source under the inverse matrix, source over.
    double det = m.a * m.d - m.b * m.c;
    // A matrix with no inverse squeezes the source to a line or a point, so nothing is drawn.
    if (det == 0 || !std::isfinite(det)) return;
    Matrix inv{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    // The inverse translation must be computed from the inverse's own coefficients. For scale 2
    // and tx 10, inv.a is 0.5 and inv.tx is -5, so target column 13, sampled at its centre 13.5,
    // gives 1.75 and reads source column 1.
    inv.tx = -(inv.a * m.tx + inv.c * m.ty);
    inv.ty = -(inv.b * m.tx + inv.d * m.ty);
    Charge(static_cast<int64_t>(dst.Width()) * dst.Height() / 16);
    for (int y = 0; y < dst.Height(); ++y) {
        for (int x = 0; x < dst.Width(); ++x) {
            PointD p = inv.Apply(x + 0.5, y + 0.5);
            // floor is needed rather than a plain cast: -0.3 must become -1 and be rejected, while
            // a cast would give 0 and draw an extra edge.
            int sx = static_cast<int>(std::floor(p.x)), sy = static_cast<int>(std::floor(p.y));
            if (!src.Inside(sx, sy)) continue;
            uint32_t s = src.Get(sx, sy), d = dst.Get(x, y);
            uint32_t sa = s >> 24;
            auto over = [&](int shift) {
                uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // Here the destination's share is rounded to nearest, unlike in CopyPixels: 200
                // under alpha 128 contributes 100, not 99.
                return std::min<uint32_t>(255, sc + (dc * (255 - sa) + 127) / 255) << shift;
            };
            dst.Put(x, y, over(24) | over(16) | over(8) | over(0));
        }
    }
    dst.Changed();
}

bool Machine::ReserveBitmap(size_t bytes) {
    // The limit covers the bitmaps of this Machine together. A refused claim leaves the total
    // unchanged, and an accepted one has to be returned through ReleaseBitmap with the same size.
    if (bitmapBytes_ + bytes > kMaxBitmapBytes) return false;
    bitmapBytes_ += bytes;
    return true;
}

void Machine::ReleaseBitmap(size_t bytes) {
    // The min keeps the unsigned total from wrapping below 0.
    bitmapBytes_ -= std::min(bytes, bitmapBytes_);
}

void InstallBitmapData(Machine& m) {
    Value flash = m.Get(Value(m.Global()), m.Intern("flash"));
    Object* fo = flash.ToObjectOrNull();
    // The global flash object has to exist by now; without it the class is not installed.
    if (!fo) return;
    Value display = m.Get(flash, m.Intern("display"));
    // An existing display object is kept and extended; one is created only when there is none.
    if (!display.IsObject()) {
        display = Value(m.NewObject());
        fo->Put(m.Intern("display"), display);
    }
    Ref<Object> proto = m.NewObject();
    Ref<FunctionObject> ctor =
        m.DefineClass(display.AsObject(), "BitmapData", BitmapCtor, BitmapCtor, proto);
    Object* p = proto.Get();
    auto accessor = [&](const char* name, NativeFn get) {
        // An undefined setter is passed, so these properties are defined with a getter alone.
        p->PutAccessor(m.Intern(name), Value(m.NewNative(get)), Value(), 0);
    };
    // In the order a for-in lists them, the last defined first.
    accessor("rectangle", Rectangle);
    accessor("transparent", Transparent);
    accessor("height", Height);
    accessor("width", Width);
    m.Method(p, "getPixel", GetPixel);
    m.Method(p, "getPixel32", GetPixel32);
    m.Method(p, "setPixel", SetPixel);
    m.Method(p, "setPixel32", SetPixel32);
    m.Method(p, "fillRect", FillRect);
    m.Method(p, "floodFill", FloodFill);
    m.Method(p, "copyPixels", CopyPixels);
    m.Method(p, "copyChannel", CopyChannel);
    m.Method(p, "clone", Clone);
    m.Method(p, "dispose", Dispose);
    m.Method(p, "colorTransform", ColorTransformFn);
    m.Method(p, "compare", Compare);
    m.Method(p, "getColorBoundsRect", GetColorBoundsRect);
    m.Method(p, "noise", Noise);
    m.Method(p, "scroll", Scroll);
    m.Method(p, "threshold", Threshold);
    m.Method(p, "pixelDissolve", PixelDissolve);
    m.Method(p, "merge", Merge);
    m.Method(p, "paletteMap", PaletteMap);
    m.Method(p, "hitTest", HitTest);
    m.Method(p, "generateFilterRect", GenerateFilterRect);
    m.Method(p, "applyFilter", ApplyFilter);
    m.Method(p, "draw", Draw);
    m.Method(p, "perlinNoise", PerlinNoise);
    // Goes on the constructor, not the prototype: scripts call it on the class, and it makes a new
    // bitmap without needing one.
    m.Method(ctor.Get(), "loadBitmap", LoadBitmap);
    // The channel numbers, as plain properties a script may change.
    const std::pair<const char*, double> channels[] = {
        {"RED_CHANNEL", 1}, {"GREEN_CHANNEL", 2}, {"BLUE_CHANNEL", 4}, {"ALPHA_CHANNEL", 8}};
    for (const auto& [name, value] : channels)
        ctor->Put(m.Intern(name), Value(value));
}

}  // namespace zel::swf::avm1
