// Display-object effects as values: the blend mode and the filters of
// PlaceObject3 (and of button records), decoded from the FILTERLIST record.
// Scripts build the same values, so each filter is one plain struct whose
// fields a script property maps onto directly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "swf/core/types.h"
#include "swf/format/reader.h"

namespace zel::swf {

// The file's values; 0 and anything above 14 read as Normal.
enum class BlendMode : uint8_t {
    Normal = 1,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    HardLight = 14,
};

BlendMode BlendModeFromByte(uint8_t v);

struct Filter {
    enum class Type : uint8_t {
        DropShadow = 0,
        Blur = 1,
        Glow = 2,
        Bevel = 3,
        GradientGlow = 4,
        Convolution = 5,
        ColorMatrix = 6,
        GradientBevel = 7,
    };
    Type type = Type::Blur;

    // Blur, shadows, glows and bevels. Sizes and distance in pixels of the
    // stage at scale 1; the angle in radians, 0 pointing right, growing
    // clockwise (y down).
    double blurX = 0;
    double blurY = 0;
    double angle = 0;
    double distance = 0;
    double strength = 1;  // 8.8 fixed point in files
    uint8_t passes = 1;   // the filter's quality: box blur passes
    bool inner = false;
    bool knockout = false;
    bool compositeSource = true;  // false: hide the object (drop shadow)
    bool onTop = false;           // bevels: drawn over the object
    // Drop shadow and glow: colors[0]. Bevel: colors[0] the highlight (the
    // side facing away from `angle`), colors[1] the shadow. Gradient glow and
    // gradient bevel: the gradient, with `ratios` (0..255, one per colour).
    std::vector<Rgba> colors;
    std::vector<uint8_t> ratios;

    // Convolution: a matrixX by matrixY matrix of factors, row by row.
    uint8_t matrixX = 0;
    uint8_t matrixY = 0;
    float divisor = 1;
    float bias = 0;
    std::vector<float> matrix;
    Rgba defaultColor{0, 0, 0, 0};
    bool clamp = true;
    bool preserveAlpha = false;

    // Colour matrix: four rows (R, G, B, A) of five (the four channels and
    // an offset in colour units), on straight-alpha colours.
    std::array<float, 20> colorMatrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

    friend bool operator==(const Filter&, const Filter&) = default;
};

// FILTERLIST: a count and that many filters. Throws FormatError on an
// unknown filter type or cut-off data.
std::vector<Filter> ReadFilterList(Reader& r);

}  // namespace zel::swf
