/*
 * Decodes a filter list into Filter values. An entry is a type byte followed by fields whose
 * layout depends on that type, with no length stored, so the reads must follow the file's order
 * exactly and an unknown type cannot be skipped. The helpers read the field groups that several
 * filters share. Fields a type does not carry keep their defaults from Filter.
 */
#include "swf/format/filters.h"

#include <string>

#include "swf/format/error.h"
#include "swf/format/records.h"

namespace zel::swf {
namespace {

// Strength is 8.8 fixed point; read unsigned, as a negative strength means nothing.
double Strength(Reader& r) {
    // The bytes 80 01 give 0x0180, and 384 / 256 is 1.5.
    return r.U16() / 256.0;
}

// The flag byte of shadows and glows: inner, knockout, composite source,
// five bits of passes.
void ShadowFlags(Reader& r, Filter& f) {
    // 0xA3 sets inner and compositeSource, leaves knockout clear and gives 3 passes.
    uint8_t b = r.U8();
    f.inner = b & 0x80;
    f.knockout = b & 0x40;
    f.compositeSource = b & 0x20;
    f.passes = b & 0x1F;
}

// Bevels and gradient filters: the same with on-top and four bits of passes.
void BevelFlags(Reader& r, Filter& f) {
    // 0x10 is a flag here and not part of the count, so passes end at 15 instead of 31. 0x92 means
    // inner, onTop and 2 passes.
    uint8_t b = r.U8();
    f.inner = b & 0x80;
    f.knockout = b & 0x40;
    f.compositeSource = b & 0x20;
    f.onTop = b & 0x10;
    f.passes = b & 0x0F;
}

void BlurSize(Reader& r, Filter& f) {
    f.blurX = r.Fixed();
    f.blurY = r.Fixed();
}

}  // namespace

// The range is tested before the cast, so the result is one of the named modes.
BlendMode BlendModeFromByte(uint8_t v) {
    return v >= 1 && v <= 14 ? static_cast<BlendMode>(v) : BlendMode::Normal;
}

std::vector<Filter> ReadFilterList(Reader& r) {
    size_t count = r.U8();
    // Charged before the reserve, so that a movie over its budget is refused before the memory is
    // taken.
    r.Charge(count);
    std::vector<Filter> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Filter f;
        uint8_t id = r.U8();
        switch (id) {
            case 0:  // drop shadow
                f.type = Filter::Type::DropShadow;
                f.colors = {ReadRgba(r)};
                BlurSize(r, f);
                f.angle = r.Fixed();
                f.distance = r.Fixed();
                f.strength = Strength(r);
                ShadowFlags(r, f);
                break;
            case 1: {  // blur
                f.type = Filter::Type::Blur;
                BlurSize(r, f);
                // The count sits in the top five bits: 0x18 gives 3 passes. The low three bits are
                // dropped.
                f.passes = r.U8() >> 3;
                break;
            }
            case 2:  // glow
                f.type = Filter::Type::Glow;
                f.colors = {ReadRgba(r)};
                BlurSize(r, f);
                f.strength = Strength(r);
                ShadowFlags(r, f);
                break;
            case 3: {  // bevel: the highlight comes first in the files
                f.type = Filter::Type::Bevel;
                Rgba highlight = ReadRgba(r);
                Rgba shadow = ReadRgba(r);
                f.colors = {highlight, shadow};
                BlurSize(r, f);
                f.angle = r.Fixed();
                f.distance = r.Fixed();
                f.strength = Strength(r);
                BevelFlags(r, f);
                break;
            }
            // Both types share one layout: all n colours first, then all n ratios, not in pairs.
            // The two lists therefore end up equally long, and both empty when n is 0.
            case 4:    // gradient glow
            case 7: {  // gradient bevel
                f.type = id == 4 ? Filter::Type::GradientGlow : Filter::Type::GradientBevel;
                size_t n = r.U8();
                r.Charge(n);
                for (size_t k = 0; k < n; ++k)
                    f.colors.push_back(ReadRgba(r));
                for (size_t k = 0; k < n; ++k)
                    f.ratios.push_back(r.U8());
                BlurSize(r, f);
                f.angle = r.Fixed();
                f.distance = r.Fixed();
                f.strength = Strength(r);
                BevelFlags(r, f);
                break;
            }
            case 5: {  // convolution
                f.type = Filter::Type::Convolution;
                f.matrixX = r.U8();
                f.matrixY = r.U8();
                f.divisor = r.Float();
                f.bias = r.Float();
                // At most 255 * 255 = 65025 factors.
                size_t n = size_t{f.matrixX} * f.matrixY;
                // Four bytes per factor, four for the default colour and one for the flags; a 3 by
                // 3 matrix needs 41. Testing this first means a short record cannot cause a large
                // reserve.
                if (r.Remaining() < 4 * n + 5) throw FormatError("unexpected end of data");
                r.Charge(n);
                f.matrix.reserve(n);
                for (size_t k = 0; k < n; ++k)
                    f.matrix.push_back(r.Float());
                f.defaultColor = ReadRgba(r);
                uint8_t b = r.U8();
                f.clamp = b & 0x02;
                f.preserveAlpha = b & 0x01;
                break;
            }
            case 6:  // colour matrix
                f.type = Filter::Type::ColorMatrix;
                // Overwrites all 20 entries of the default identity matrix, in the file's row
                // order.
                for (float& v : f.colorMatrix)
                    v = r.Float();
                break;
            default:
                throw FormatError("unknown filter type " + std::to_string(id));
        }
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace zel::swf
