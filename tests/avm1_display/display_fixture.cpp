/*
 * Assembles small SWF movies in memory from action-assembler scripts, plays them in a fresh
 * `Player` and returns the traced lines for a test to compare. `Build` turns a `DisplayMovie` into
 * bytes, which `Play` and `Render` load directly and `PlayInFolder` loads from disk beside other
 * files. The tag helpers are meant for the movie's `define` callback, while the string helpers
 * return script text to be concatenated into its frames.
 */
#include "display_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "swf/writer/shape_builder.h"

namespace zel::swf::test {

// The stage is in twips, 20 to a pixel, so 11000 by 8000 is 550 by 400 px. Whatever `define`
// writes comes before the first ShowFrame, so its placements and actions belong to frame 1 and
// precede that frame's script.
std::vector<uint8_t> Build(const DisplayMovie& m) {
    writer::MovieWriter w({0, 11000, 0, 8000}, 24, m.version);
    if (m.define) m.define(w);
    for (const std::string& script : m.frames) {
        if (!script.empty()) w.Actions(writer::ActionWriter().Asm(script));
        w.ShowFrame();
    }
    // Without this, tags from `define` would have no frame to be shown in.
    if (m.frames.empty()) w.ShowFrame();
    return w.Build();
}

std::vector<std::string> Play(const DisplayMovie& m, int frames) {
    std::vector<std::string> lines;
    Player p;
    // The handler keeps a reference to `lines`, which is declared before the player so that it
    // outlives it.
    p.SetTraceHandler([&](std::string_view l) { lines.emplace_back(l); });
    std::string error;
    if (!p.LoadMovieData(Build(m), &error)) return {"load failed: " + error};
    p.Play();
    p.AdvanceClock(0);
    // The first frame needs no step: `frames` = 3 makes two steps, 1 or less makes none.
    for (int f = 1; f < frames; ++f)
        p.StepFrame();
    return lines;
}

std::vector<std::string> Render(const DisplayMovie& m, int frames, Surface& out) {
    std::vector<std::string> lines;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { lines.emplace_back(l); });
    std::string error;
    if (!p.LoadMovieData(Build(m), &error)) return {"load failed: " + error};
    p.Play();
    p.AdvanceClock(0);
    for (int f = 1; f < frames; ++f)
        p.StepFrame();
    p.RenderStage(out, 1);
    return lines;
}

uint32_t RgbAt(const Surface& s, int x, int y) {
    // No pixel can yield this value, since the packing below leaves the top byte zero; white is
    // 0x00FFFFFF.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0xFFFFFFFF;
    const uint8_t* p = s.Row(y) + static_cast<size_t>(x) * 4;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

std::vector<std::string> PlayInFolder(const DisplayMovie& m, int frames,
                                      const std::vector<std::pair<std::string, std::string>>& files,
                                      Surface* picture) {
    // Needs a running test, because gtest has no current test info outside one.
    auto dir = std::filesystem::temp_directory_path() /
               ("zel_sound_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // Each temporary stream closes at the end of its statement, so the data is on disk before the
    // player starts.
    for (const auto& [name, data] : files)
        std::ofstream(dir / name, std::ios::binary) << data;
    std::vector<uint8_t> movie = Build(m);
    std::ofstream(dir / "movie.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()),
               static_cast<std::streamsize>(movie.size()));
    std::vector<std::string> lines;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { lines.emplace_back(l); });
    p.PutMovie((dir / "movie.swf").string());
    p.Play();
    p.AdvanceClock(0);
    for (int f = 1; f < frames; ++f)
        p.StepFrame();
    if (picture) p.RenderStage(*picture, 1);
    // Waits for the last step and the picture, as a script may load a file in a later frame.
    std::filesystem::remove_all(dir);
    return lines;
}

// `size` is in twips: 2000 gives a 100 px square.
Shape Square(uint16_t id, int32_t size) {
    writer::ShapeBuilder b(id);
    FillStyle red;
    red.color = Rgba{255, 0, 0, 255};
    b.Rect(0, 0, size, size, b.AddFill(red));
    return b.Build();
}

namespace {

void Export(writer::MovieWriter& w, uint16_t id, const std::string& exportName) {
    if (!exportName.empty()) {
        // A count of one, then the id, both 16-bit with the low byte first, then the
        // zero-terminated name. Id 258 is written as 2, 1.
        std::vector<uint8_t> body{1, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
        body.insert(body.end(), exportName.begin(), exportName.end());
        body.push_back(0);
        w.Tag(TagCode::ExportAssets, body);
    }
}

}  // namespace

void DefineSprite(writer::MovieWriter& w, uint16_t id, const std::vector<std::string>& frames,
                  const std::string& exportName) {
    writer::TimelineWriter t;
    for (const std::string& script : frames) {
        if (!script.empty()) t.Actions(writer::ActionWriter().Asm(script));
        t.ShowFrame();
    }
    w.DefineSprite(id, t);
    Export(w, id, exportName);
}

void InitActions(writer::MovieWriter& w, uint16_t id, const std::string& script) {
    std::vector<uint8_t> body{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    std::vector<uint8_t> code = writer::ActionWriter().Asm(script).Bytes();
    body.insert(body.end(), code.begin(), code.end());
    w.Tag(TagCode::DoInitAction, body);
}

void PlaceNamed(writer::TimelineWriter& w, uint16_t depth, uint16_t id, const std::string& name) {
    PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    p.matrix = Matrix{};
    w.Place(p);
}

void DefineParentSprite(writer::MovieWriter& w, uint16_t id, uint16_t child,
                        const std::string& name, const std::string& script,
                        const std::string& exportName) {
    writer::TimelineWriter t;
    PlaceNamed(t, 1, child, name);
    if (!script.empty()) t.Actions(writer::ActionWriter().Asm(script));
    t.ShowFrame();
    w.DefineSprite(id, t);
    Export(w, id, exportName);
}

// Arguments are pushed last to first, so the first ends nearest the top, under the count. One
// starting with `@` names a variable to read; others are pasted as they are, so strings bring
// their own quotes. The result stays on the stack for the caller to pop or trace.
std::string CallOn(const std::string& object, const std::string& method,
                   const std::vector<std::string>& args) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (!it->empty() && it->front() == '@')
            out += "Push \"" + it->substr(1) + "\"\nGetVariable\n";
        else
            out += "Push " + *it + "\n";
    }
    out += "Push " + std::to_string(args.size()) + ", \"" + object + "\"\nGetVariable\n";
    out += "Push \"" + method + "\"\nCallMethod\n";
    return out;
}

std::string TraceMember(const std::string& object, const std::string& member) {
    return "Push \"" + object + "\"\nGetVariable\nPush \"" + member + "\"\nGetMember\nTrace\n";
}

std::string SetMember(const std::string& object, const std::string& member,
                      const std::string& value) {
    return "Push \"" + object + "\"\nGetVariable\nPush \"" + member + "\", " + value +
           "\nSetMember\n";
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        // Tests the output, not the position, so leading empty lines leave no separator: "", "a"
        // gives "a", but "a", "" gives "a|".
        if (!out.empty()) out += '|';
        out += l;
    }
    return out;
}

}  // namespace zel::swf::test
