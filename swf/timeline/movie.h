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

#include "swf/audio/sound.h"
#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/button.h"
#include "swf/format/file.h"
#include "swf/format/limits.h"
#include "swf/format/records.h"
#include "swf/format/tags.h"
#include "swf/images/bitmap_library.h"
#include "swf/text/library.h"

namespace zel::swf {

struct SpriteDef;

enum class CharacterKind : uint8_t {
    Shape,
    Morph,
    Sprite,
    // Its data is in Movie::Bitmaps(), decoded when first drawn.
    Bitmap,
    Font,
    Text,
    EditText,
    // Kept undecoded for the modules that come next (buttons, sound,
    // video): they render nothing yet.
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
    std::shared_ptr<const text::Font> font;
    std::shared_ptr<const text::StaticText> staticText;
    std::shared_ptr<const text::EditTextDefinition> editText;
    std::shared_ptr<const audio::SoundDef> sound;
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

// A DoInitAction block: run once, before the frame's actions, the first time
// the frame is reached.
struct InitActions {
    uint16_t spriteId = 0;
    std::vector<uint8_t> actions;
};

// An ImportAssets tag: another movie's exported characters, by the ids this
// movie gives them.
struct ImportDef {
    std::string url;
    std::vector<std::pair<uint16_t, std::string>> assets;
};

struct FrameDef {
    std::vector<FrameOp> ops;
    std::vector<std::vector<uint8_t>> actions;  // DoAction blocks, in file order
    std::vector<audio::StartSound> sounds;      // StartSound tags, in file order
    // For each DoAction block, how many ops come before it in the file (the
    // block is queued at that point of the frame's display-list changes).
    std::vector<uint32_t> actionAt;
    std::vector<InitActions> initActions;  // main timeline only
    std::vector<ImportDef> imports;        // main timeline only
};

struct TimelineDef {
    std::vector<FrameDef> frames;  // at least one
    uint32_t bytes = 0;            // a sprite's tag data (getBytesTotal)
    std::vector<std::pair<std::string, int32_t>> labels;
    // All its frames came: its tags end with a shown frame and the End tag.
    // A clip whose last frame is cut short (no ShowFrame, or no End) plays
    // up to it and stays there, as the runtime's waits for the rest.
    bool complete = true;
    std::shared_ptr<const audio::StreamData> stream;  // null without stream sound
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
    // At most `decodedLimit` bytes of decoded data (limits::kMaxDecodedBytes).
    static std::shared_ptr<const Movie> Load(std::span<const uint8_t> file,
                                             size_t decodedLimit = limits::kMaxDecodedBytes);
    // The same, letting go of the file's bytes as soon as its body is out:
    // a large file and its decoded data are not held at once.
    static std::shared_ptr<const Movie> Load(std::vector<uint8_t>&& file,
                                             size_t decodedLimit = limits::kMaxDecodedBytes);

    const SwfHeader& Header() const { return header_; }
    uint8_t Version() const { return header_.version; }
    // Frames per second; 12 when the header says 0 (the documented fallback).
    double FrameRate() const;
    // The first SetBackgroundColor of the main timeline; white without one.
    Rgba Background() const { return background_; }
    const TimelineDef& Root() const { return root_; }
    const Character* Find(uint16_t id) const;
    size_t CharacterCount() const { return dictionary_.size(); }
    // Fonts, texts and their settings.
    const text::TextLibrary& Text() const { return *text_; }
    // JPEGTables, kept for the image module.
    const std::vector<uint8_t>& JpegTables() const { return jpegTables_; }
    // The character a linkage name (ExportAssets) or, failing that, a class
    // name (SymbolClass) gives: exact match first, then ignoring ASCII case.
    std::optional<uint16_t> ExportedId(std::string_view name) const;
    // DefineButtonSound of that button, if any.
    const audio::ButtonSounds* ButtonSounds(uint16_t buttonId) const;
    // The character exported (ExportAssets) under that name: exact match
    // first, then ignoring ASCII case; 0 when none.
    uint16_t FindExport(std::string_view name) const;
    // The export name of a character; empty when it has none.
    std::string ExportName(uint16_t id) const;
    // ScriptLimits: the deepest recursion and the script time-out in seconds
    // the movie asks for (256 and 15 without the tag).
    uint16_t MaxRecursion() const { return maxRecursion_; }
    uint16_t ScriptTimeoutSeconds() const { return scriptTimeout_; }
    // The bitmap characters, decoded on demand (a cache: usable through a
    // const movie).
    images::BitmapLibrary& Bitmaps() const { return *bitmaps_; }

  private:
    static std::shared_ptr<const Movie> Parse(SwfFile file, size_t decodedLimit);
    // `truncated`: why the file's body is shorter than its header says, if it is.
    void ParseTimeline(std::span<const uint8_t> tags, size_t baseOffset, TimelineDef& tl,
                       bool isRoot, DecodeBudget& budget, const std::string& truncated = {});
    // False when the id is taken already.
    bool Define(uint16_t id, Character c);
    // The sound tags; a broken one is dropped, never failing the load.
    void ParseSoundTag(const Tag& tag, TimelineDef& tl, FrameDef& cur, bool isRoot,
                       DecodeBudget& budget, std::shared_ptr<audio::StreamData>& stream);

    SwfHeader header_;
    Rgba background_{255, 255, 255, 255};
    bool hasBackground_ = false;
    TimelineDef root_;
    std::unordered_map<uint16_t, Character> dictionary_;
    std::vector<uint8_t> jpegTables_;
    std::vector<std::pair<std::string, uint16_t>> exports_;
    uint16_t maxRecursion_ = 256;
    uint16_t scriptTimeout_ = 15;
    std::unique_ptr<text::TextLibrary> text_;
    std::vector<std::pair<std::string, uint16_t>> classes_;  // SymbolClass
    std::unordered_map<uint16_t, audio::ButtonSounds> buttonSounds_;
    std::shared_ptr<images::BitmapLibrary> bitmaps_ = std::make_shared<images::BitmapLibrary>();
};

}  // namespace zel::swf
