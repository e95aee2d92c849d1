// The order of a clip's construction, frame scripts and events.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

// `Name` traces "Name <_name> <typeof this.inner> <this.speed>" when it
// constructs a clip, and is registered for `exportName`.
std::string ClassFor(const std::string& name, const std::string& exportName) {
    return "DefineFunction \"" + name +
           "\" () {\n"
           "  Push \"" +
           name +
           " \"\n"
           "  Push \"this\"\n GetVariable\n Push \"_name\"\n GetMember\n Add2\n"
           "  Push \" \"\n Add2\n"
           "  Push \"this\"\n GetVariable\n Push \"inner\"\n GetMember\n TypeOf\n Add2\n"
           "  Push \" \"\n Add2\n"
           "  Push \"this\"\n GetVariable\n Push \"speed\"\n GetMember\n Add2\n"
           "  Trace\n"
           "}\n"
           "Push \"" +
           name + "\"\n GetVariable\n Push \"" + exportName +
           "\", 2, \"Object\"\n"
           "GetVariable\n Push \"registerClass\"\n CallMethod\n Pop\n";
}

TEST(ClipConstruction, TimelineClipsAreConstructedBeforeTheFrameScripts) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {"Push \"box frame\"\nTrace"});
        DefineParentSprite(w, 3, 2, "inner", "Push \"outer frame\"\nTrace", "outer");
        InitActions(w, 3, ClassFor("Outer", "outer"));
        // The root's script comes before the placement among the frame's tags.
        w.Actions(writer::ActionWriter().Asm("Push \"root frame\"\nTrace"));
        PlaceNamed(w, 1, 3, "o");
    };
    m.frames = {""};
    // The child exists when the constructor runs; the scripts keep the
    // order of their tags.
    EXPECT_EQ(Joined(Play(m)), "Outer o movieclip undefined|root frame|box frame|outer frame");
}

TEST(ClipConstruction, AttachMovieConstructsBeforeItReturns) {
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {"Push \"inner frame\"\nTrace"}, "kid");
        DefineParentSprite(w, 3, 2, "inner", "Push \"outer frame\"\nTrace", "outer");
    };
    m.frames = {ClassFor("Outer", "outer") + ClassFor("Kid", "kid") +
                "Push \"speed\", 5, 1\n InitObject\n Push 1, \"o\", \"outer\", 4\n"
                "Push \"this\"\n GetVariable\n Push \"attachMovie\"\n CallMethod\n Pop\n"
                "Push \"after\"\n Trace\n"};
    // The init object's properties come first, the clips placed with it
    // after it; their frame scripts after the script that made them.
    EXPECT_EQ(Joined(Play(m)),
              "Outer o movieclip 5|Kid inner undefined undefined|after|inner frame|outer frame");
}

TEST(ClipConstruction, AThrowInOnConstructIsReportedAndTheCallerGoesOn) {
    DisplayMovie m;
    m.frames = {
        "Push \"MovieClip\"\n GetVariable\n Push \"prototype\"\n GetMember\n"
        "Push \"onConstruct\"\n"
        "DefineFunction \"\" () {\n Push \"constructing\"\n Trace\n Push \"bad\"\n Throw\n}\n"
        "SetMember\n"
        "Try catch \"e\" {\n"
        "  Push 3, \"c\", 2\n Push \"this\"\n GetVariable\n Push \"createEmptyMovieClip\"\n"
        "  CallMethod\n Pop\n Push \"made\"\n Trace\n"
        "} catch {\n Push \"caught\"\n Trace\n}\n"};
    EXPECT_EQ(Joined(Play(m)), "constructing|Warning: Uncaught exception, bad|made");
}

TEST(ClipConstruction, RegisteredNamesFollowTheMoviesCase) {
    for (uint8_t version : {6, 7}) {
        DisplayMovie m;
        m.version = version;
        m.define = [](writer::MovieWriter& w) { DefineSprite(w, 2, {""}, "Thing"); };
        m.frames = {ClassFor("C", "THING") +
                    "Push 1, \"t\", \"Thing\", 3\n Push \"this\"\n GetVariable\n"
                    "Push \"attachMovie\"\n CallMethod\n Pop\n"};
        // SWF 6 adds undefined as "".
        std::string expected = version < 7 ? "C t undefined " : "";
        EXPECT_EQ(Joined(Play(m)), expected) << "SWF " << int{version};
    }
}

TEST(ClipConstruction, UnregisteringByUndefinedOrNull) {
    for (const char* none : {"undefined", "null"}) {
        DisplayMovie m;
        m.define = [](writer::MovieWriter& w) { DefineSprite(w, 2, {""}, "thing"); };
        m.frames = {ClassFor("C", "thing") + "Push " + none +
                    ", \"thing\", 2, \"Object\"\n GetVariable\n Push \"registerClass\"\n"
                    "CallMethod\n Pop\n"
                    "Push 1, \"t\", \"thing\", 3\n Push \"this\"\n GetVariable\n"
                    "Push \"attachMovie\"\n CallMethod\n Pop\n Push \"done\"\n Trace\n"};
        EXPECT_EQ(Joined(Play(m)), "done") << none;
    }
}

// A sprite (id 2) of one shown frame and a script after it, its tags cut
// before End or not, placed at depth 1 for four frames of the root.
std::vector<std::string> PlayCutSprite(bool withEnd) {
    DisplayMovie m;
    m.define = [withEnd](writer::MovieWriter& w) {
        std::vector<uint8_t> body{2, 0, 1, 0};
        auto tag = [&](TagCode code, const std::vector<uint8_t>& b) {
            writer::AppendTag(body, static_cast<uint16_t>(code), b);
        };
        tag(TagCode::DoAction, writer::ActionWriter().Asm("Push \"one\"\nTrace").Bytes());
        tag(TagCode::ShowFrame, {});
        tag(TagCode::DoAction, writer::ActionWriter().Asm("Push \"two\"\nTrace").Bytes());
        if (withEnd) tag(TagCode::End, {});
        w.Tag(TagCode::DefineSprite, body);
        PlaceNamed(w, 1, 2, "s");
    };
    m.frames = {"", "", "", ""};
    return Play(m, 4);
}

TEST(ClipTimeline, ACutLastFramePlaysAndTheClipStaysThere) {
    // The script after the last ShowFrame is a frame of its own; the clip
    // does not loop back from it, with its End tag or without.
    EXPECT_EQ(Joined(PlayCutSprite(true)), "one|two");
    EXPECT_EQ(Joined(PlayCutSprite(false)), "one|two");
}

TEST(ClipTimeline, AMovieLoadedIntoAPlacedClipKeepsItsHandlersAndPlace) {
    // The child traces "child" on its first frame.
    DisplayMovie child;
    child.frames = {"Push \"child\"\nTrace\n"};
    std::vector<uint8_t> bytes = Build(child);
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {""});
        PlaceObject p;
        p.depth = 1;
        p.characterId = 2;
        p.name = "holder";
        p.hasClipActions = true;
        ClipAction load;
        load.events = clip_events::kLoad;
        load.actions = writer::ActionWriter().Asm("Push \"load\"\nTrace").Bytes();
        p.clipActions.push_back(load);
        w.Place(p);
    };
    // Frame 1 loads the child into the clip; frame 3 goes back to frame 2.
    m.frames = {CallOn("holder", "loadMovie", {"\"child.swf\""}) + "Pop\n", "",
                "Push \"back\"\nTrace\nGotoFrame 1\n"};
    // The clip's load handler runs again, before the child's first frame; the
    // jump back keeps the child there.
    EXPECT_EQ(Joined(PlayInFolder(m, 3, {{"child.swf", std::string(bytes.begin(), bytes.end())}})),
              "load|load|child|back");
}

TEST(ClipTimeline, MoviesOfSwf6AndOlderHaveTheirOwnGlobalsAndClasses) {
    struct Row {
        uint8_t childVersion;
        const char* traces;
    };
    // The child reads what the SWF 8 parent set, then sets _global.mark.
    const Row rows[] = {{6, "undefined|undefined|eight"}, {7, "eight|eight's|child"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.childVersion);
        DisplayMovie child;
        child.version = r.childVersion;
        child.frames = {TraceMember("_global", "mark") +
                        "Push 0\nInitObject\nPush \"tag\"\nGetMember\nTrace\n" +
                        SetMember("_global", "mark", "\"child\"")};
        std::vector<uint8_t> bytes = Build(child);
        DisplayMovie m;
        m.version = 8;
        m.define = [](writer::MovieWriter& w) {
            DefineSprite(w, 2, {""});
            PlaceObject p;
            p.depth = 1;
            p.characterId = 2;
            p.name = "holder";
            w.Place(p);
        };
        m.frames = {SetMember("_global", "mark", "\"eight\"") +
                        "Push \"Object\"\nGetVariable\nPush \"prototype\"\nGetMember\n"
                        "Push \"tag\", \"eight's\"\nSetMember\n" +
                        CallOn("holder", "loadMovie", {"\"child.swf\""}) + "Pop\n",
                    "", TraceMember("_global", "mark")};
        EXPECT_EQ(
            Joined(PlayInFolder(m, 3, {{"child.swf", std::string(bytes.begin(), bytes.end())}})),
            r.traces);
    }
}

TEST(ClipTimeline, TheClipsInsideARemovedOneRunTheirUnloadHandlers) {
    // p.c and p.c.d trace this when they unload; only p is removed.
    auto onUnload = [](const std::string& clip) {
        return "Push \"" + clip +
               "\"\nGetVariable\nPush \"onUnload\"\nDefineFunction \"\" () {\n"
               " Push \"this\"\n GetVariable\n Trace\n}\nSetMember\n";
    };
    DisplayMovie m;
    m.frames = {CallOn("this", "createEmptyMovieClip", {"\"p\"", "1"}) + "Pop\n" +
                    CallOn("p", "createEmptyMovieClip", {"\"c\"", "1"}) + "Pop\n" +
                    CallOn("p.c", "createEmptyMovieClip", {"\"d\"", "1"}) + "Pop\n" +
                    onUnload("p.c") + onUnload("p.c.d") + CallOn("p", "removeMovieClip") +
                    "Pop\nPush \"removed\"\nTrace\n",
                "Push \"p\"\nGetVariable\nTrace\n"};
    EXPECT_EQ(Joined(Play(m, 2)), "removed|_level0.p.c|_level0.p.c.d|undefined");
}

// setInterval(f, ms) whose f traces "tick <n>", runs `more` and clears the
// interval at tick `last`.
std::string CountingInterval(int ms, int last, const std::string& more = {}) {
    return "Push \"n\", 0\nSetVariable\n"
           "Push \"id\", " +
           std::to_string(ms) +
           "\nDefineFunction \"\" () {\n"
           " Push \"n\", \"n\"\n GetVariable\n Increment\n SetVariable\n"
           " Push \"tick \", \"n\"\n GetVariable\n Add2\n Trace\n" +
           more + " Push \"n\"\n GetVariable\n Push " + std::to_string(last) +
           "\n Equals2\n Not\n If go\n"
           " Push \"id\"\n GetVariable\n Push 1, \"clearInterval\"\n CallFunction\n Pop\n"
           " go:\n}\n"
           "Push 2, \"setInterval\"\nCallFunction\nSetVariable\n";
}

TEST(Timers, AnIntervalShorterThanAFrameRunsSeveralTimesInIt) {
    DisplayMovie m;
    m.frames = {CountingInterval(1, 3)};
    EXPECT_EQ(Joined(Play(m, 1)), "tick 1|tick 2|tick 3");
}

TEST(Timers, WhatATickQueuedRunsBeforeTheNextTick) {
    // Each tick attaches a clip whose first frame traces.
    DisplayMovie m;
    m.define = [](writer::MovieWriter& w) {
        DefineSprite(w, 2, {"Push \"frame\"\nTrace\n"}, "thing");
    };
    m.frames = {
        CountingInterval(1, 2,
                         " Push \"n\"\n GetVariable\n Push \"c\", \"n\"\n GetVariable\n Add2\n"
                         " Push \"thing\", 3, \"_root\"\n GetVariable\n"
                         " Push \"attachMovie\"\n CallMethod\n Pop\n")};
    EXPECT_EQ(Joined(Play(m, 1)), "tick 1|frame|tick 2|frame");
}

TEST(Timers, ThoseDueInAFramesTimeRunBeforeTheNextFrame) {
    // 30 ms: once in the first frame's 41.7 ms, once in the second's.
    DisplayMovie m;
    m.frames = {CountingInterval(30, 2), "Push \"frame 2\"\nTrace\n"};
    EXPECT_EQ(Joined(Play(m, 2)), "tick 1|frame 2|tick 2");
}

TEST(Stage, DisplayStateTellsTheListenersOfAChange) {
    DisplayMovie m;
    m.version = 9;
    m.frames = {
        "Push 0, \"Object\"\nNewObject\nPush \"l\"\nStackSwap\nSetVariable\n"
        "Push \"l\"\nGetVariable\nPush \"onFullScreen\"\nDefineFunction \"\" (full) {\n"
        "  Push \"full\"\nGetVariable\nTrace\n}\nSetMember\n" +
        CallOn("Stage", "addListener", {"@l"}) + "Pop\n" +
        SetMember("Stage", "displayState", "\"FULLSCREEN\"") +
        TraceMember("Stage", "displayState") +
        SetMember("Stage", "displayState", "\"fullScreen\"") +
        SetMember("Stage", "displayState", "\"other\"") +
        SetMember("Stage", "displayState", "\"normal\"") + TraceMember("Stage", "displayState")};
    // Only a change is told; a name it does not know changes nothing.
    EXPECT_EQ(Joined(Play(m)), "true|fullScreen|false|normal");
}

}  // namespace
}  // namespace zel::swf::test
