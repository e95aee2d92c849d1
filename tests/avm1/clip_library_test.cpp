// Library classes and functions that work on clips: Color's reading of a
// transform object, attachMovie's init object, exported names.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "script_text.h"
#include "swf/format/button.h"
#include "swf/format/tags.h"
#include "swf/player/player.h"
#include "swf/writer/actions.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

// Runs the script as the only frame of a movie that also holds a clip, which the scripts reach as
// `mc`.
Lines TracedWithClip(const Code& script) {
    test::ScriptMovie m;
    m.withClip = true;
    m.version = 8;
    m.frames = {script};
    return test::Play(m).traces;
}

// The first call sets ab to 25. The second object has only rb of its own, so ab must keep 25; if
// inherited values counted, the -66 on Object.prototype would replace it.
TEST(Color, SetTransformTakesOnlyTheObjectsOwnValues) {
    Code s = SetMember(V("Object.prototype"), "ab", N(-66)) + Var("c", New("Color", {V("mc")})) +
             Do(CallOn(V("c"), "setTransform", {Obj({{"ab", N(25)}})})) + Var("o", New("Object")) +
             SetMember(V("o"), "rb", N(7)) + Do(CallOn(V("c"), "setTransform", {V("o")})) +
             Var("t", CallOn(V("c"), "getTransform")) + Trace(Member(V("t"), "rb")) +
             Trace(Member(V("t"), "ab"));
    EXPECT_EQ(TracedWithClip(s), (Lines{"7", "25"}));
}

TEST(Color, AnEmptyTargetNamesNoClip) {
    // The last trace reads mc through a second Color: it is still 0, so the colour set through the
    // first one did not land there.
    Code s = Var("c", New("Color", {S("")})) + Do(CallOn(V("c"), "setRGB", {N(0x336699)})) +
             Trace(CallOn(V("c"), "getRGB")) + Trace(CallOn(New("Color", {V("mc")}), "getRGB"));
    EXPECT_EQ(TracedWithClip(s), (Lines{"undefined", "0"}));
}

TEST(AttachMovie, CopiesTheInitObjectInTheOrderItGotItsValues) {
    // Puts a setter on the prototype that traces its own name, so that each value attachMovie
    // copies reports itself. The setters must exist before the clip is attached.
    auto setter = [](const char* name) {
        return Do(CallOn(V("MovieClip.prototype"), "addProperty",
                         {S(name), Function("", ""), Function("v", Trace(S(name)))}));
    };
    // Setters are added as p, q, r but the values are given as q, r, p, so the expected order can
    // come neither from the setters nor from sorting the names.
    Code s = setter("p") + setter("q") + setter("r") + Var("init", New("Object")) +
             SetMember(V("init"), "q", N(1)) + SetMember(V("init"), "r", N(2)) +
             SetMember(V("init"), "p", N(3)) +
             Do(CallOn(V("_root"), "attachMovie", {S("clip"), S("a"), N(5), V("init")}));
    EXPECT_EQ(TracedWithClip(s), (Lines{"q", "r", "p"}));
}

TEST(ExportAssets, ANameExportedAgainNamesTheLaterCharacter) {
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 8);
    // Defines a sprite holding one rectangle of `width` pixels (20 twips each) and exports it as
    // "box". Both calls use that name with different ids and widths, so the width tells which
    // character was attached.
    auto sprite = [&](uint16_t shapeId, uint16_t spriteId, int width) {
        writer::ShapeBuilder sb(shapeId);
        sb.Rect(0, 0, width * 20, 100, sb.AddFill(writer::SolidFill({255, 0, 0, 255})));
        w.DefineShape(sb.Build());
        writer::TimelineWriter t;
        t.Place(1, shapeId);
        t.ShowFrame();
        w.DefineSprite(spriteId, t);
        writer::BitWriter e;
        // The tag's body is a count of exports, then an id and a name for each.
        e.U16(1);
        e.U16(spriteId);
        e.String("box");
        w.Tag(TagCode::ExportAssets, e.Take());
    };
    sprite(1, 2, 30);
    sprite(3, 4, 70);
    w.Actions(writer::ActionWriter().Asm(
        Do(CallOn(V("_root"), "attachMovie", {S("box"), S("b"), N(1)})) + Trace(V("b._width"))));
    w.ShowFrame();
    Lines traces;
    Player p;
    // Set before loading, so that no traced line can be missed.
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    ASSERT_TRUE(p.LoadMovieData(w.Build()));
    p.Play();
    p.AdvanceClock(0);
    EXPECT_EQ(traces, (Lines{"70"}));
}

TEST(AttachMovie, AnExportedButtonComesAsAButtonThatNoRegisteredClassTakes) {
    writer::MovieWriter w({0, 4000, 0, 3000}, 24, 8);
    ButtonDefinition b;
    b.id = 1;
    w.DefineButton(b);
    writer::BitWriter e;
    e.U16(1);
    e.U16(1);
    e.String("button");
    w.Tag(TagCode::ExportAssets, e.Take());
    // The class is registered under the export's name before attaching. Its constructor traces, so
    // if it were used a "constructed" line would come first.
    Code s = Var("Cls", Function("", Trace(S("constructed")))) +
             Do(Call("Object.registerClass", {S("button"), V("Cls")})) +
             Var("b", CallOn(V("_root"), "attachMovie", {S("button"), S("b"), N(1)})) +
             Trace(TypeOf(V("b"))) +
             Trace(Member(V("b"), "__proto__") + V("Button.prototype") + "StrictEquals\n") +
             Trace(V("b._name"));
    w.Actions(writer::ActionWriter().Asm(s));
    w.ShowFrame();
    Lines traces;
    Player p;
    p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
    ASSERT_TRUE(p.LoadMovieData(w.Build()));
    p.Play();
    p.AdvanceClock(0);
    // "object" rather than "movieclip" is the type expected of a button, and "b" is the instance
    // name given to attachMovie, not the export name.
    EXPECT_EQ(traces, (Lines{"object", "true", "b"}));
}

}  // namespace
}  // namespace zel::swf
