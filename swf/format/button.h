// Buttons (DefineButton, DefineButton2, DefineButtonCxform) and scaling
// grids (DefineScalingGrid), decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "swf/core/types.h"
#include "swf/format/filters.h"
#include "swf/format/reader.h"

namespace zel::swf {

// One character of a button in the states it shows in.
struct ButtonRecord {
    bool up = false;
    bool over = false;
    bool down = false;
    bool hitTest = false;
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;  // DefineButton2 only (DefineButtonCxform for the first)
    std::optional<std::vector<Filter>> filters;
    std::optional<uint8_t> blendMode;
    friend bool operator==(const ButtonRecord&, const ButtonRecord&) = default;
};

// The actions of a button for the pointer transitions (and key) in
// `conditions`: the two condition bytes of BUTTONCONDACTION, first byte high.
// DefineButton's actions run on release (OverDownToOverUp).
struct ButtonAction {
    static constexpr uint16_t kOverDownToOverUp = 0x0800;
    uint16_t conditions = 0;
    std::vector<uint8_t> actions;  // ACTIONRECORDs with their end
    friend bool operator==(const ButtonAction&, const ButtonAction&) = default;
};

struct ButtonDefinition {
    uint16_t id = 0;
    int version = 2;  // 1 or 2
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records;
    std::vector<ButtonAction> actions;
    friend bool operator==(const ButtonDefinition&, const ButtonDefinition&) = default;
};

// `version` 1 (DefineButton) or 2 (DefineButton2).
ButtonDefinition ReadDefineButton(Reader& r, int version);

struct ButtonCxform {
    uint16_t id = 0;
    ColorTransform colorTransform;
    friend bool operator==(const ButtonCxform&, const ButtonCxform&) = default;
};
ButtonCxform ReadDefineButtonCxform(Reader& r);

// The grid of nine-slice scaling of a sprite or button, in its own twips.
struct ScalingGrid {
    uint16_t id = 0;
    Rect splitter;
    friend bool operator==(const ScalingGrid&, const ScalingGrid&) = default;
};
ScalingGrid ReadDefineScalingGrid(Reader& r);

}  // namespace zel::swf
