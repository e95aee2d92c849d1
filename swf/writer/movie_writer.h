// Building whole movies: tag streams, timelines (the main one and sprites),
// frame actions, and the file with its header, plain or compressed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/actions/action_set.h"
#include "swf/core/shape.h"
#include "swf/core/types.h"
#include "swf/format/button.h"
#include "swf/format/file.h"
#include "swf/format/records.h"
#include "swf/format/tags.h"

namespace zel::swf::writer {

// Appends one tag: a short header for bodies under 63 bytes unless `forceLong`.
void AppendTag(std::vector<uint8_t>& out, uint16_t code, std::span<const uint8_t> body,
               bool forceLong = false);

// The whole file: header fields from `h` (its fileLength is computed), then
// the tag stream, compressed as `h.compression` says.
std::vector<uint8_t> WriteSwfFile(const SwfHeader& h, std::span<const uint8_t> tags);

// Frame actions (ACTIONRECORDs); Bytes() ends them with ActionEnd.
class ActionWriter {
  public:
    ActionWriter& Stop() { return Raw(Action::Stop); }
    ActionWriter& Play() { return Raw(Action::Play); }
    ActionWriter& NextFrame() { return Raw(Action::NextFrame); }
    ActionWriter& PrevFrame() { return Raw(Action::PreviousFrame); }
    ActionWriter& GotoFrame(uint16_t frame0);
    ActionWriter& GotoLabel(const std::string& label);
    ActionWriter& SetTarget(const std::string& path);
    ActionWriter& PushString(const std::string& s);
    ActionWriter& PushNumber(double v);
    ActionWriter& PushInt(int32_t v);
    ActionWriter& PushBool(bool v);
    ActionWriter& GotoFrame2(bool play);
    ActionWriter& Jump(int16_t offset);
    ActionWriter& If(int16_t offset);
    ActionWriter& Raw(uint8_t code, std::span<const uint8_t> payload = {});
    ActionWriter& Raw(Action code, std::span<const uint8_t> payload = {}) {
        return Raw(static_cast<uint8_t>(code), payload);
    }
    // Appends a script in the assembler's language (swf/writer/actions.h).
    ActionWriter& Asm(std::string_view source);
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t> Bytes() const;

  private:
    std::vector<uint8_t> bytes_;
};

// The tags of one timeline, frame by frame.
class TimelineWriter {
  public:
    TimelineWriter& Tag(TagCode code, std::span<const uint8_t> body, bool forceLong = false);
    TimelineWriter& Place(const PlaceObject& p);
    // PlaceObject2 of a new character at `depth`.
    TimelineWriter& Place(uint16_t depth, uint16_t id, const Matrix& m = {});
    // PlaceObject2 that moves the object at `depth`.
    TimelineWriter& Move(uint16_t depth, const Matrix& m);
    TimelineWriter& Remove(uint16_t depth);
    TimelineWriter& Label(const std::string& name);
    TimelineWriter& Actions(const ActionWriter& a);
    TimelineWriter& Background(Rgba c);
    TimelineWriter& ShowFrame();
    int Frames() const { return frames_; }
    // The tag stream so far, ended by an End tag.
    std::vector<uint8_t> Tags() const;

  protected:
    std::vector<uint8_t> tags_;
    int frames_ = 0;
};

// The main timeline with the definitions.
class MovieWriter : public TimelineWriter {
  public:
    explicit MovieWriter(Rect stage = {0, 11000, 0, 8000}, double frameRate = 24,
                         uint8_t version = 10);
    // DefineShape1..4 after s.version.
    MovieWriter& DefineShape(const Shape& s);
    // DefineMorphShape or DefineMorphShape2 after m.version.
    MovieWriter& DefineMorph(const MorphShape& m);
    MovieWriter& DefineSprite(uint16_t id, const TimelineWriter& t);
    // DefineButton or DefineButton2 after b.version.
    MovieWriter& DefineButton(const ButtonDefinition& b);
    MovieWriter& DefineButtonCxform(uint16_t id, const ColorTransform& cx);
    MovieWriter& DefineScalingGrid(uint16_t id, const Rect& splitter);
    // The file; the header's frame count is the number of ShowFrame tags
    // unless `frameCount` is given.
    std::vector<uint8_t> Build(Compression c = Compression::None, int frameCount = -1) const;

  private:
    Rect stage_;
    double frameRate_;
    uint8_t version_;
};

}  // namespace zel::swf::writer
