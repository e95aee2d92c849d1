// The tag stream: a sequence of (code, length, body) records with short
// (6-bit length) or long (32-bit length) headers, ended by an End tag or by
// the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zel::swf {

enum class TagCode : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JpegTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJpeg2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    Protect = 24,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJpeg3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    DefineFont2 = 48,
    ExportAssets = 56,
    ImportAssets = 57,
    EnableDebugger = 58,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    SetTabIndex = 66,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DefineFontAlignZones = 73,
    CsmTextSettings = 74,
    DefineFont3 = 75,
    SymbolClass = 76,
    Metadata = 77,
    DefineScalingGrid = 78,
    DoAbc = 82,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87,
    DefineFontName = 88,
    StartSound2 = 89,
    DefineBitsJpeg4 = 90,
    DefineFont4 = 91,
};

// "DefineShape3" for known codes, "tag 123" otherwise.
std::string TagName(uint16_t code);

struct Tag {
    uint16_t code = 0;
    size_t offset = 0;        // of the tag header, from the start of the stream's data
    size_t headerLength = 2;  // 2 (short header) or 6 (long), whatever the body's length
    std::span<const uint8_t> body;
};

class TagReader {
  public:
    // `baseOffset` is added to offsets in error messages and Tag::offset.
    explicit TagReader(std::span<const uint8_t> data, size_t baseOffset = 0)
        : data_(data), base_(baseOffset) {}
    // The next tag; false at an End tag, at the end of the data, or at a tag
    // that is cut off (its header, or a length that runs past the data): the
    // tags before it stand, as the original runtime plays them, and Damage()
    // says what was wrong.
    bool Next(Tag& tag);
    // Empty unless the stream ended at a cut-off tag.
    const std::string& Damage() const { return damage_; }
    // Whether the stream ended with its End tag.
    bool SawEnd() const { return sawEnd_; }

  private:
    std::span<const uint8_t> data_;
    size_t base_;
    size_t pos_ = 0;
    bool done_ = false;
    bool sawEnd_ = false;
    std::string damage_;
};

}  // namespace zel::swf
