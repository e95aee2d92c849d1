/*
 * Splits a movie's data into tags and names their codes. TagReader holds a position that Next
 * moves past one header and body per call, until an End tag, the end of the data or a cut-off tag
 * stops it for good. Tag bodies are views into the caller's data, not copies, so that data must
 * outlive them. TagName also serves the messages about damage.
 */
#include "swf/format/tags.h"

#include <utility>

namespace zel::swf {

std::string TagName(uint16_t code) {
    // The list reads best as a block of names.
    // clang-format off
    switch (static_cast<TagCode>(code)) {
// The enumerator's own spelling becomes the returned text. A code without a case leaves the switch
// and gets the numbered form.
#define ZEL_TAG(n) \
    case TagCode::n: return #n;
        ZEL_TAG(End) ZEL_TAG(ShowFrame) ZEL_TAG(DefineShape) ZEL_TAG(PlaceObject)
        ZEL_TAG(RemoveObject) ZEL_TAG(DefineBits) ZEL_TAG(DefineButton) ZEL_TAG(JpegTables)
        ZEL_TAG(SetBackgroundColor) ZEL_TAG(DefineFont) ZEL_TAG(DefineText) ZEL_TAG(DoAction)
        ZEL_TAG(DefineFontInfo) ZEL_TAG(DefineSound) ZEL_TAG(StartSound) ZEL_TAG(DefineButtonSound)
        ZEL_TAG(SoundStreamHead) ZEL_TAG(SoundStreamBlock) ZEL_TAG(DefineBitsLossless)
        ZEL_TAG(DefineBitsJpeg2) ZEL_TAG(DefineShape2) ZEL_TAG(DefineButtonCxform) ZEL_TAG(Protect)
        ZEL_TAG(PlaceObject2) ZEL_TAG(RemoveObject2) ZEL_TAG(DefineShape3) ZEL_TAG(DefineText2)
        ZEL_TAG(DefineButton2) ZEL_TAG(DefineBitsJpeg3) ZEL_TAG(DefineBitsLossless2)
        ZEL_TAG(DefineEditText) ZEL_TAG(DefineSprite) ZEL_TAG(FrameLabel) ZEL_TAG(SoundStreamHead2)
        ZEL_TAG(DefineMorphShape) ZEL_TAG(DefineFont2) ZEL_TAG(ExportAssets) ZEL_TAG(ImportAssets)
        ZEL_TAG(EnableDebugger) ZEL_TAG(DoInitAction) ZEL_TAG(DefineVideoStream) ZEL_TAG(VideoFrame)
        ZEL_TAG(DefineFontInfo2) ZEL_TAG(EnableDebugger2) ZEL_TAG(ScriptLimits) ZEL_TAG(SetTabIndex)
        ZEL_TAG(FileAttributes) ZEL_TAG(PlaceObject3) ZEL_TAG(ImportAssets2)
        ZEL_TAG(DefineFontAlignZones) ZEL_TAG(CsmTextSettings) ZEL_TAG(DefineFont3)
        ZEL_TAG(SymbolClass) ZEL_TAG(Metadata) ZEL_TAG(DefineScalingGrid) ZEL_TAG(DoAbc)
        ZEL_TAG(DefineShape4) ZEL_TAG(DefineMorphShape2) ZEL_TAG(DefineSceneAndFrameLabelData)
        ZEL_TAG(DefineBinaryData) ZEL_TAG(DefineFontName) ZEL_TAG(StartSound2)
        ZEL_TAG(DefineBitsJpeg4) ZEL_TAG(DefineFont4)
#undef ZEL_TAG
    }
    // clang-format on
    return "tag " + std::to_string(code);
}

bool TagReader::Next(Tag& tag) {
    if (done_ || pos_ >= data_.size()) return false;
    // Keeps the header's start, since `pos_` moves on before the messages and `tag.offset` need
    // it.
    size_t at = pos_;
    auto where = [&] { return " at offset " + std::to_string(base_ + at); };
    // Setting `done_` makes later calls return false at once, so the first damage message stays.
    auto cut = [&](std::string why) {
        damage_ = std::move(why);
        done_ = true;
        return false;
    };
    if (data_.size() - pos_ < 2) return cut("tag header cut off" + where());
    // The upper 10 bits are the code and the lower 6 the length: the bytes 85 00 make 133, which
    // is code 2 with a 5-byte body.
    uint16_t codeAndLength = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    uint16_t code = codeAndLength >> 6;
    size_t length = codeAndLength & 0x3F;
    // 63 is a marker, not a length, so a body of exactly 63 bytes needs the long form.
    if (length == 0x3F) {
        if (data_.size() - pos_ < 4) return cut("long tag header cut off" + where());
        length = static_cast<size_t>(data_[pos_]) | (static_cast<size_t>(data_[pos_ + 1]) << 8) |
                 (static_cast<size_t>(data_[pos_ + 2]) << 16) |
                 (static_cast<size_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
    }
    // Comparing with what remains avoids adding an unchecked length to `pos_`, a sum that could
    // wrap where size_t has 32 bits.
    if (length > data_.size() - pos_) {
        return cut(TagName(code) + where() + " claims " + std::to_string(length) +
                   " bytes, but only " + std::to_string(data_.size() - pos_) + " remain");
    }
    tag.code = code;
    tag.offset = base_ + at;
    tag.headerLength = pos_ - at;
    tag.body = data_.subspan(pos_, length);
    pos_ += length;
    // The tag is filled in before this test, so it describes the End tag although Next returns
    // false.
    if (code == static_cast<uint16_t>(TagCode::End)) {
        done_ = true;
        sawEnd_ = true;
        return false;
    }
    return true;
}

}  // namespace zel::swf
