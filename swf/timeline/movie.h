// A loaded movie: its header, the dictionary of characters and the main
// timeline, all decoded once at load. Immutable after Load; the timeline
// instances that play it only point into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/button.h"
#include "swf/format/file.h"
#include "swf/format/records.h"
#include "swf/images/bitmap_library.h"

namespace zel::swf {

struct SpriteDef;

enum class CharacterKind : uint8_t {
    Shape,
    Morph,
    Sprite,
    // Its data is in Movie::Bitmaps(), decoded when first drawn.
    Bitmap,
    // Kept undecoded for the modules that come next (text, buttons, sound,
    // video): they render nothing yet.
    Font,
    Text,
    EditText,
    Button,
    Sound,
    Video,
    BinaryData,
};

// The tag of a definition that a later module decodes.
struct PendingDefinition {
    uint16_t tagCode = 0;
    std::vector<uint8_t> body;
};

struct ButtonDef;

struct Character {
    CharacterKind kind = CharacterKind::Shape;
    std::shared_ptr<const Shape> shape;
    std::shared_ptr<const MorphShape> morph;
    std::shared_ptr<const SpriteDef> sprite;
    std::shared_ptr<const ButtonDef> button;
    std::shared_ptr<const PendingDefinition> pending;
    // DefineScalingGrid of a sprite or button: nine-slice scaling.
    std::optional<Rect> scalingGrid;
};

// One display-list operation of a frame.
struct FrameOp {
    enum class Kind : uint8_t { Place, Remove };
    Kind kind = Kind::Place;
    PlaceObject place;  // Place (its depth is the op's depth)
    uint16_t depth = 0;
};

struct FrameDef {
    std::vector<FrameOp> ops;
    std::vector<std::vector<uint8_t>> actions;  // DoAction blocks, in file order
};

struct TimelineDef {
    std::vector<FrameDef> frames;  // at least one
    std::vector<std::pair<std::string, int32_t>> labels;
    int32_t FrameCount() const { return static_cast<int32_t>(frames.size()); }
    // Exact match first, then ignoring ASCII case (as the original runtime does).
    std::optional<int32_t> FindLabel(std::string_view name) const;
};

struct SpriteDef {
    uint16_t id = 0;
    TimelineDef timeline;
};

enum class ButtonState : uint8_t { Up = 0, Over = 1, Down = 2, HitTest = 3 };

// A button: its records, and for each state the display list it shows as a
// timeline of one frame (the hit-test state is never drawn).
struct ButtonDef {
    ButtonDefinition definition;
    std::array<TimelineDef, 4> states;
    const TimelineDef& State(ButtonState s) const { return states[static_cast<size_t>(s)]; }
    // Builds `states` from the records.
    void BuildStates();
};

class Movie {
  public:
    // Decodes a whole SWF file. Throws FormatError with a clear message.
    static std::shared_ptr<const Movie> Load(std::span<const uint8_t> file);

    const SwfHeader& Header() const { return header_; }
    uint8_t Version() const { return header_.version; }
    // Frames per second; 12 when the header says 0 (the documented fallback).
    double FrameRate() const;
    // The first SetBackgroundColor of the main timeline; white without one.
    Rgba Background() const { return background_; }
    const TimelineDef& Root() const { return root_; }
    const Character* Find(uint16_t id) const;
    size_t CharacterCount() const { return dictionary_.size(); }
    // JPEGTables, kept for the image module.
    const std::vector<uint8_t>& JpegTables() const { return jpegTables_; }
    // The bitmap characters, decoded on demand (a cache: usable through a
    // const movie).
    images::BitmapLibrary& Bitmaps() const { return *bitmaps_; }

  private:
    // `truncated`: why the file's body is shorter than its header says, if it is.
    void ParseTimeline(std::span<const uint8_t> tags, size_t baseOffset, TimelineDef& tl,
                       bool isRoot, DecodeBudget& budget, const std::string& truncated = {});
    // False when the id is taken already.
    bool Define(uint16_t id, Character c);

    SwfHeader header_;
    Rgba background_{255, 255, 255, 255};
    bool hasBackground_ = false;
    TimelineDef root_;
    std::unordered_map<uint16_t, Character> dictionary_;
    std::vector<uint8_t> jpegTables_;
    std::shared_ptr<images::BitmapLibrary> bitmaps_ = std::make_shared<images::BitmapLibrary>();
};

}  // namespace zel::swf
