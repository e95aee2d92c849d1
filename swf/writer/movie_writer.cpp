/*
 * Writes SWF files from tags collected in memory. TimelineWriter appends tags through AppendTag
 * and counts frames; ActionWriter gathers action bytecode that becomes the body of a DoAction tag.
 * MovieWriter adds definition tags, wraps a finished timeline as a sprite, and in Build hands the
 * tags and header values to WriteSwfFile, which compresses the body. Tags keep the order of the
 * calls, so a character should be defined before it is placed. Tags and Bytes add their
 * terminators to copies, so a writer can be extended after its output was taken.
 */
#include "swf/writer/movie_writer.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <stdexcept>

#include "swf/writer/actions.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/lzma_encoder.h"
#include "swf/writer/records.h"

namespace zel::swf::writer {

void AppendTag(std::vector<uint8_t>& out, uint16_t code, std::span<const uint8_t> body,
               bool forceLong) {
    BitWriter w;
    // The low six bits hold the length and 0x3F announces a 32-bit length instead, so 62 bytes is
    // the largest body for the short form. An empty tag with code 1 becomes 0x0040.
    if (body.size() < 0x3F && !forceLong) {
        w.U16(static_cast<uint16_t>((code << 6) | body.size()));
    } else {
        w.U16(static_cast<uint16_t>((code << 6) | 0x3F));
        w.U32(static_cast<uint32_t>(body.size()));
    }
    auto h = w.Take();
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> WriteSwfFile(const SwfHeader& h, std::span<const uint8_t> tags) {
    BitWriter body;
    WriteRect(body, h.stage);
    body.U16(h.frameRate88);
    body.U16(h.frameCount);
    body.Bytes(tags);
    std::vector<uint8_t> b = body.Take();
    // The length counts the uncompressed body plus the 8 bytes of signature, version and length,
    // whichever compression is used.
    uint32_t fileLength = static_cast<uint32_t>(b.size() + 8);
    BitWriter out;
    const char* sig = h.compression == Compression::Zlib   ? "CWS"
                      : h.compression == Compression::Lzma ? "ZWS"
                                                           : "FWS";
    out.U8(static_cast<uint8_t>(sig[0]));
    out.U8(static_cast<uint8_t>(sig[1]));
    out.U8(static_cast<uint8_t>(sig[2]));
    out.U8(h.version);
    out.U32(fileLength);
    switch (h.compression) {
        case Compression::None:
            out.Bytes(b);
            break;
        case Compression::Zlib: {
            // compressBound gives the worst-case size for the buffer; compress2 then sets len to
            // the real size, and the resize cuts off the rest.
            uLongf len = compressBound(static_cast<uLong>(b.size()));
            std::vector<uint8_t> z(len);
            if (compress2(z.data(), &len, b.data(), static_cast<uLong>(b.size()), 9) != Z_OK) {
                throw std::runtime_error("zlib compression failed");
            }
            z.resize(len);
            out.Bytes(z);
            break;
        }
        case Compression::Lzma: {
            LzmaEncoded e = LzmaEncode(b);
            // An LZMA file carries an extra field here with the size of the compressed stream. It
            // leaves out the five property bytes that follow it.
            out.U32(static_cast<uint32_t>(e.data.size()));
            out.Bytes(e.props);
            out.Bytes(e.data);
            break;
        }
    }
    return out.Take();
}

ActionWriter& ActionWriter::Raw(uint8_t code, std::span<const uint8_t> payload) {
    bytes_.push_back(code);
    // Action codes below 0x80 stand alone, so a payload passed with one is ignored. The others
    // carry a 16-bit length, lowest byte first, which limits a payload to 65535 bytes.
    if (code >= 0x80) {
        bytes_.push_back(static_cast<uint8_t>(payload.size()));
        bytes_.push_back(static_cast<uint8_t>(payload.size() >> 8));
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    }
    return *this;
}

ActionWriter& ActionWriter::GotoFrame(uint16_t frame0) {
    BitWriter w;
    w.U16(frame0);
    return Raw(Action::GotoFrame, w.Take());
}

ActionWriter& ActionWriter::GotoLabel(const std::string& label) {
    BitWriter w;
    w.String(label);
    return Raw(Action::GotoLabel, w.Take());
}

ActionWriter& ActionWriter::SetTarget(const std::string& path) {
    BitWriter w;
    w.String(path);
    return Raw(Action::SetTarget, w.Take());
}

ActionWriter& ActionWriter::PushString(const std::string& s) {
    BitWriter w;
    // The leading byte of a push is the type of its value: 0 for a string here, and 6, 7 and 5 for
    // a double, an integer and a boolean below.
    w.U8(0);
    w.String(s);
    return Raw(Action::Push, w.Take());
}

ActionWriter& ActionWriter::PushNumber(double v) {
    BitWriter w;
    w.U8(6);
    // For 1.0 the bits are 0x3FF0000000000000, so the payload after the type is 00 00 F0 3F 00 00
    // 00 00.
    uint64_t bits = std::bit_cast<uint64_t>(v);
    // Doubles in ActionPush: the high 32 bits first, each half little-endian.
    w.U32(static_cast<uint32_t>(bits >> 32));
    w.U32(static_cast<uint32_t>(bits));
    return Raw(Action::Push, w.Take());
}

ActionWriter& ActionWriter::PushInt(int32_t v) {
    BitWriter w;
    w.U8(7);
    w.U32(static_cast<uint32_t>(v));
    return Raw(Action::Push, w.Take());
}

ActionWriter& ActionWriter::PushBool(bool v) {
    BitWriter w;
    w.U8(5);
    w.U8(v ? 1 : 0);
    return Raw(Action::Push, w.Take());
}

ActionWriter& ActionWriter::GotoFrame2(bool play) {
    uint8_t flags = play ? 1 : 0;
    // The span points at a local variable, which is fine because Raw copies the bytes before it
    // returns.
    return Raw(Action::GotoFrame2, std::span<const uint8_t>(&flags, 1));
}

// The offset counts from the end of this action. The record is 5 bytes long, so Jump(-5) jumps to
// itself.
ActionWriter& ActionWriter::Jump(int16_t offset) {
    BitWriter w;
    w.S16(offset);
    return Raw(Action::Jump, w.Take());
}

ActionWriter& ActionWriter::If(int16_t offset) {
    BitWriter w;
    w.S16(offset);
    return Raw(Action::If, w.Take());
}

ActionWriter& ActionWriter::Asm(std::string_view source) {
    // The source is assembled on its own, so its labels cannot refer to code added by other calls.
    // Relative jumps stay valid wherever the result is appended.
    std::vector<uint8_t> code = Assemble(source);
    bytes_.insert(bytes_.end(), code.begin(), code.end());
    return *this;
}

std::vector<uint8_t> ActionWriter::Bytes() const {
    // The closing zero is the End action. It goes on a copy, so more actions can follow in this
    // writer.
    auto b = bytes_;
    b.push_back(0);
    return b;
}

TimelineWriter& TimelineWriter::Tag(TagCode code, std::span<const uint8_t> body, bool forceLong) {
    AppendTag(tags_, static_cast<uint16_t>(code), body, forceLong);
    return *this;
}

TimelineWriter& TimelineWriter::Place(const PlaceObject& p) {
    // Any version other than 1 or 3 is written as a PlaceObject2 tag.
    TagCode code = p.version == 1   ? TagCode::PlaceObject
                   : p.version == 3 ? TagCode::PlaceObject3
                                    : TagCode::PlaceObject2;
    return Tag(code, PlaceObjectBody(p));
}

TimelineWriter& TimelineWriter::Place(uint16_t depth, uint16_t id, const Matrix& m) {
    PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    return Place(p);
}

TimelineWriter& TimelineWriter::Move(uint16_t depth, const Matrix& m) {
    PlaceObject p;
    p.depth = depth;
    // The move flag makes the tag change what already sits at this depth instead of adding a
    // character, so something must have been placed there before.
    p.move = true;
    p.matrix = m;
    return Place(p);
}

TimelineWriter& TimelineWriter::Remove(uint16_t depth) {
    // RemoveObject2 identifies its target by depth alone, hence the 0 for the character id.
    return Tag(TagCode::RemoveObject2, RemoveObjectBody({2, 0, depth}));
}

TimelineWriter& TimelineWriter::Label(const std::string& name) {
    return Tag(TagCode::FrameLabel, FrameLabelBody({name, false}));
}

TimelineWriter& TimelineWriter::Actions(const ActionWriter& a) {
    return Tag(TagCode::DoAction, a.Bytes());
}

TimelineWriter& TimelineWriter::Background(Rgba c) {
    BitWriter w;
    WriteRgb(w, c);
    return Tag(TagCode::SetBackgroundColor, w.Take());
}

TimelineWriter& TimelineWriter::ShowFrame() {
    // This is where frames are counted; a ShowFrame tag written directly through Tag would be
    // missing from the count.
    ++frames_;
    return Tag(TagCode::ShowFrame, {});
}

std::vector<uint8_t> TimelineWriter::Tags() const {
    auto t = tags_;
    // Code 0 is the End tag. A sprite's tag list needs one of its own as well as the movie's, and
    // both get it here.
    AppendTag(t, 0, {});
    return t;
}

MovieWriter::MovieWriter(Rect stage, double frameRate, uint8_t version)
    : stage_(stage), frameRate_(frameRate), version_(version) {}

MovieWriter& MovieWriter::DefineShape(const Shape& s) {
    static constexpr TagCode codes[] = {TagCode::DefineShape, TagCode::DefineShape,
                                        TagCode::DefineShape2, TagCode::DefineShape3,
                                        TagCode::DefineShape4};
    // Versions are limited to 1 to 4, so 0 selects DefineShape and 7 selects DefineShape4. Entry 0
    // of the table only lets the version serve as the index.
    int v = s.version < 1 ? 1 : s.version > 4 ? 4 : s.version;
    Tag(codes[v], DefineShapeBody(s), true);
    // Returns the object itself instead of the result of Tag, which is a TimelineWriter, so that
    // further definitions can be chained.
    return *this;
}

MovieWriter& MovieWriter::DefineMorph(const MorphShape& m) {
    Tag(m.version >= 2 ? TagCode::DefineMorphShape2 : TagCode::DefineMorphShape,
        DefineMorphShapeBody(m), true);
    return *this;
}

MovieWriter& MovieWriter::DefineButton(const ButtonDefinition& b) {
    Tag(b.version >= 2 ? TagCode::DefineButton2 : TagCode::DefineButton, DefineButtonBody(b), true);
    return *this;
}

MovieWriter& MovieWriter::DefineButtonCxform(uint16_t id, const ColorTransform& cx) {
    Tag(TagCode::DefineButtonCxform, DefineButtonCxformBody({id, cx}));
    return *this;
}

MovieWriter& MovieWriter::DefineScalingGrid(uint16_t id, const Rect& splitter) {
    Tag(TagCode::DefineScalingGrid, DefineScalingGridBody({id, splitter}));
    return *this;
}

// The sprite's body is its id, its frame count and its full tag list including the End tag. The
// timeline is read at this moment, so later changes to t do not reach the movie.
MovieWriter& MovieWriter::DefineSprite(uint16_t id, const TimelineWriter& t) {
    BitWriter w;
    w.U16(id);
    w.U16(static_cast<uint16_t>(t.Frames()));
    w.Bytes(t.Tags());
    Tag(TagCode::DefineSprite, w.Take(), true);
    return *this;
}

std::vector<uint8_t> MovieWriter::Build(Compression c, int frameCount) const {
    SwfHeader h;
    h.compression = c;
    h.version = version_;
    h.stage = stage_;
    // The rate is stored in 8.8 fixed point: 24 becomes 6144 and 29.97 becomes 7672. It has to
    // stay below 256 to fit the 16 bits.
    h.frameRate88 = static_cast<uint16_t>(std::lround(frameRate_ * 256.0));
    // A negative frameCount means the number of ShowFrame calls; any other value is written as
    // given, even if it differs from the tags.
    h.frameCount = static_cast<uint16_t>(frameCount >= 0 ? frameCount : frames_);
    return WriteSwfFile(h, Tags());
}

}  // namespace zel::swf::writer
