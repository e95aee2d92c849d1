// The input events of a conformance case (input.json): a JSON array of
// objects, each with a "type": "MouseMove", "MouseDown" and "MouseUp" with
// "pos": [x, y] in pixels of the picture (and an optional "btn"), "Wait" for
// one frame; other types (keys, text) are read and ignored.
#pragma once

#include <string>
#include <vector>

namespace zel::tools {

struct InputEvent {
    enum class Kind { Move, Down, Up, Wait, Other };
    Kind kind = Kind::Other;
    double x = 0;
    double y = 0;
};

// False, with `error` set, for text that is not such an array.
bool ParseInputEvents(const std::string& json, std::vector<InputEvent>& out, std::string& error);

}  // namespace zel::tools
