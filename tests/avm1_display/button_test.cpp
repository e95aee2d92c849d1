// Buttons as scripts see them: objects of their own from SWF 6 on, whose
// children are those of the state they show.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

// A button (id 3) whose states hold sprite 2, a 100 px square that traces
// `this` and `_parent`, placed at depth 1 as "b".
void DefineButtonMovie(writer::MovieWriter& w) {
    w.DefineShape(Square(1, 2000));
    writer::TimelineWriter inner;
    inner.Place(1, 1);
    inner.Actions(writer::ActionWriter().Asm(
        "Push \"this\"\nGetVariable\nTrace\nPush \"_parent\"\nGetVariable\nTrace\n"));
    inner.ShowFrame();
    w.DefineSprite(2, inner);
    ButtonDefinition b;
    b.id = 3;
    ButtonRecord r;
    r.up = r.over = r.down = r.hitTest = true;
    r.characterId = 2;
    r.depth = 1;
    b.records.push_back(r);
    w.DefineButton(b);
    PlaceNamed(w, 1, 3, "b");
}

TEST(Button, IsAnObjectWhoseChildrenAreItsStates) {
    DisplayMovie m;
    m.version = 6;
    m.define = DefineButtonMovie;
    // The sprite in the button's state is named by the runtime's counter.
    m.frames = {"Push \"b\"\nGetVariable\nTypeOf\nTrace\n" + TraceMember("b", "_width") +
                "Push \"b\"\nGetVariable\nPush \"instance1\"\nGetMember\nPush \"_parent\"\n"
                "GetMember\nTrace\n" +
                CallOn("b", "getDepth") + "Trace\n"};
    // The sprite's script runs first: it was placed before the root's.
    EXPECT_EQ(Joined(Play(m)), "_level0.b.instance1|_level0.b|object|100|_level0.b|-16383");
}

TEST(Button, InSwf5IsNoObject) {
    DisplayMovie m;
    m.version = 5;
    m.define = DefineButtonMovie;
    // Its name stands for its timeline; what it shows has that timeline for
    // its parent.
    m.frames = {"Push \"b\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "_level0.b.instance1|_level0|_level0");
}

}  // namespace
}  // namespace zel::swf::test
