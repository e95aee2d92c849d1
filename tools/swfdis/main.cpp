// swfdis IN.swf: prints the movie's header, its tags (sprites indented) and
// every script (frame actions, init actions, clip actions) in the writer's
// assembler language. Exit status 1 on a file it cannot read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "swf/actions/disassembler.h"
#include "swf/format/error.h"
#include "swf/format/file.h"
#include "swf/format/reader.h"
#include "swf/format/records.h"
#include "swf/format/tags.h"

namespace {

using namespace zel::swf;

// Prints a script line by line behind indent * 2 + 4 spaces, which is four more than the line of a
// tag at the same indent. A final newline adds no blank line, since pos then equals the text's
// size, and empty text prints nothing.
void Indented(const std::string& text, int indent) {
    std::string pad(static_cast<size_t>(indent) * 2 + 4, ' ');
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::printf("%s%.*s\n", pad.c_str(), static_cast<int>(end - pos), text.data() + pos);
        pos = end + 1;
    }
}

// Walks one list of tags and calls itself for the list inside a sprite, with indent one higher.
// The frame counter is local to the call, so a sprite's frames count from 1 without disturbing the
// outer count. The version is the file's and goes down unchanged, because ReadPlaceObject needs it
// at every depth.
void Tags(std::span<const uint8_t> data, int version, int indent) {
    TagReader tr(data);
    Tag tag;
    int frame = 0;
    std::string pad(static_cast<size_t>(indent) * 2, ' ');
    while (tr.Next(tag)) {
        auto code = static_cast<TagCode>(tag.code);
        Reader r(tag.body);
        // The try sits inside the loop, so a FormatError from one tag's body ends that tag only
        // and the walk goes on with the next. One raised by tr.Next would not be caught here: it
        // would pass to the catch around the enclosing DefineSprite, or to main at the top level.
        try {
            switch (code) {
                case TagCode::ShowFrame:
                    std::printf("%sShowFrame (end of frame %d)\n", pad.c_str(), ++frame);
                    break;
                case TagCode::DoAction:
                    std::printf("%sDoAction\n", pad.c_str());
                    Indented(Disassemble(tag.body), indent);
                    break;
                case TagCode::DoInitAction: {
                    uint16_t id = r.U16();
                    std::printf("%sDoInitAction sprite %u\n", pad.c_str(), id);
                    // U16 has moved the reader past the sprite id, so Rest is the script alone;
                    // DoAction has no such prefix and hands over its whole body.
                    Indented(Disassemble(r.Rest()), indent);
                    break;
                }
                case TagCode::DefineSprite: {
                    uint16_t id = r.U16();
                    uint16_t frames = r.U16();
                    std::printf("%sDefineSprite %u (%u frames)\n", pad.c_str(), id, frames);
                    Tags(r.Rest(), version, indent + 1);
                    break;
                }
                case TagCode::PlaceObject:
                case TagCode::PlaceObject2:
                case TagCode::PlaceObject3: {
                    int v = code == TagCode::PlaceObject    ? 1
                            : code == TagCode::PlaceObject2 ? 2
                                                            : 3;
                    PlaceObject p = ReadPlaceObject(r, v, version);
                    std::printf("%s%s depth %u%s", pad.c_str(), TagName(tag.code).c_str(), p.depth,
                                p.move ? " move" : "");
                    // These tests ask whether a field is present, not whether it is nonzero, so a
                    // ratio of 0 is still printed.
                    if (p.characterId) std::printf(" id %u", *p.characterId);
                    if (p.name) std::printf(" name \"%s\"", p.name->c_str());
                    if (p.className) std::printf(" class \"%s\"", p.className->c_str());
                    if (p.clipDepth) std::printf(" clipDepth %u", *p.clipDepth);
                    if (p.ratio) std::printf(" ratio %u", *p.ratio);
                    if (p.matrix)
                        std::printf(" matrix [%g %g %g %g %g %g]", p.matrix->a, p.matrix->b,
                                    p.matrix->c, p.matrix->d, p.matrix->tx, p.matrix->ty);
                    std::printf("\n");
                    // The event line stands two spaces inside the tag's line and its script four
                    // deeper: at indent 0, behind 2 and 6 spaces.
                    for (const ClipAction& a : p.clipActions) {
                        std::printf("%s  onClipEvent 0x%X key %u\n", pad.c_str(), a.events,
                                    a.keyCode);
                        Indented(Disassemble(a.actions), indent + 1);
                    }
                    break;
                }
                case TagCode::RemoveObject:
                case TagCode::RemoveObject2: {
                    RemoveObject ro = ReadRemoveObject(r, code == TagCode::RemoveObject ? 1 : 2);
                    std::printf("%s%s depth %u\n", pad.c_str(), TagName(tag.code).c_str(),
                                ro.depth);
                    break;
                }
                case TagCode::FrameLabel:
                    std::printf("%sFrameLabel \"%s\"\n", pad.c_str(),
                                ReadFrameLabel(r).name.c_str());
                    break;
                case TagCode::ExportAssets: {
                    uint16_t n = r.U16();
                    std::printf("%sExportAssets", pad.c_str());
                    for (uint16_t i = 0; i < n; ++i) {
                        uint16_t id = r.U16();
                        std::string name = r.String();
                        std::printf(" %u=\"%s\"", id, name.c_str());
                    }
                    std::printf("\n");
                    break;
                }
                default: {
                    std::printf("%s%s (%zu bytes)", pad.c_str(), TagName(tag.code).c_str(),
                                tag.body.size());
                    // Shows the first two bytes as a little-endian id: 0x2C 0x01 gives 44 + 256 =
                    // 300. The size test comes first because the body is indexed directly, not
                    // through the Reader. The tags named here are left out since their bodies
                    // begin with a colour, flags, a limit or text instead of an id.
                    if (tag.body.size() >= 2 && code != TagCode::SetBackgroundColor &&
                        code != TagCode::FileAttributes && code != TagCode::ScriptLimits &&
                        code != TagCode::Metadata)
                        std::printf(" id %u", tag.body[0] | (tag.body[1] << 8));
                    std::printf("\n");
                }
            }
        } catch (const FormatError& e) {
            // Goes to stdout, at the tag's place in the listing, and leaves the exit status at 0.
            std::printf("%s%s: %s\n", pad.c_str(), TagName(tag.code).c_str(), e.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swfdis IN.swf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The inner parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which goes on to ReadSwfFile.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    try {
        SwfFile f = ReadSwfFile(data);
        // A twip is a twentieth of a pixel: a stage of 0..11000 is 550 pixels wide.
        std::printf("SWF %d, %d frames at %g fps, stage %d..%d x %d..%d twips\n", f.header.version,
                    f.header.frameCount, f.header.FrameRate(), f.header.stage.xMin,
                    f.header.stage.xMax, f.header.stage.yMin, f.header.stage.yMax);
        Tags(f.Tags(), f.header.version, 0);
    } catch (const FormatError& e) {
        std::fprintf(stderr, "swfdis: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
