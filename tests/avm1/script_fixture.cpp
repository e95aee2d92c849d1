/*
 * Builds a movie in memory from assembled scripts, plays it in a real Player and returns what it
 * reported. Traces wraps one script as a single frame and goes through Play, which sets its
 * handlers before loading so that no early report is lost. The fixed start date keeps scripts that
 * read the clock repeatable.
 */
#include "script_fixture.h"

#include "swf/format/tags.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf::test {

std::vector<uint8_t> BuildScriptMovie(const ScriptMovie& m) {
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, m.version);
    if (m.withClip) {
        writer::ShapeBuilder sb(1);
        sb.Rect(0, 0, 200, 100, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
        w.DefineShape(sb.Build());
        writer::TimelineWriter s;
        s.Place(1, 1);
        for (int i = 0; i < m.spriteFrames; ++i)
            s.ShowFrame();
        // The sprite places shape 1, so the shape must be defined first; the export and the
        // placement then refer to sprite 2.
        w.DefineSprite(2, s);
        writer::BitWriter e;
        e.U16(1);
        e.U16(2);
        e.String("clip");
        w.Tag(TagCode::ExportAssets, e.Take());
        PlaceObject p;
        p.depth = 1;
        p.characterId = 2;
        p.name = "mc";
        w.Place(p);
    }
    for (const std::string& f : m.frames) {
        if (!f.empty()) w.Actions(writer::ActionWriter().Asm(f));
        w.ShowFrame();
    }
    return w.Build();
}

Played Play(const ScriptMovie& m, int frames) {
    Played out;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { out.traces.emplace_back(l); });
    p.SetNoticeHandler([&](std::string_view l) { out.notices.emplace_back(l); });
    p.SetStartDate(981152406000.0);
    if (!p.LoadMovieData(BuildScriptMovie(m))) return out;
    p.Play();
    // This stands for the first frame, so the loop starts at 1: three frames take two steps.
    p.AdvanceClock(0);
    for (int i = 1; i < frames; ++i)
        p.StepFrame();
    return out;
}

std::vector<std::string> Traces(const std::string& script, uint8_t version) {
    ScriptMovie m;
    m.frames = {script};
    m.version = version;
    return Play(m).traces;
}

}  // namespace zel::swf::test
