// The classes of the player's surroundings as a saver has them: no
// container, no dialogs, no devices; and ExternalInterface's conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "script_fixture.h"
#include "script_text.h"
#include "swf/player/player.h"

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

Lines Traced(const Code& script, uint8_t version = 8) {
    return test::Traces(script, version);
}

// With no container, each entry point still answers without stopping the script: available is
// false, call gives null rather than undefined, and addCallback reports false.
TEST(ExternalInterface, HasNoContainer) {
    Code s = Trace(V("flash.external.ExternalInterface.available")) +
             Trace(Call("flash.external.ExternalInterface.call", {S("alert"), S("hi")})) +
             Trace(Call("flash.external.ExternalInterface.addCallback",
                        {S("f"), Null(), Function("", "")}));
    EXPECT_EQ(Traced(s), (Lines{"false", "null", "false"}));
}

// The array node holds just a property with id 1, so the list read back has length 2, with 2.5 at
// index 1 and a hole at index 0 whose type is "undefined". An arguments node turns into an array,
// which traces as its values joined by commas.
TEST(ExternalInterface, ReadsTheXmlOfItsCalls) {
    const char* xml =
        "<object><property id=\"list\"><array><property id=\"1\"><number>2.5</number>"
        "</property></array></property><property id=\"s\"><string>a b</string></property>"
        "</object>";
    Code s =
        Var("doc", New("XML", {S(xml)})) +
        Var("o", Call("flash.external.ExternalInterface._toAS", {V("doc.firstChild")})) +
        Trace(V("o.s")) + Trace(V("o.list.length")) + Trace(V("o.list.1")) +
        Trace(TypeOf(V("o.list.0"))) +
        // A call's arguments, each a value node.
        Var("args", New("XML", {S("<arguments><true/><null/><number>7</number></arguments>")})) +
        Trace(Call("flash.external.ExternalInterface._argumentsToAS", {V("args.firstChild")}));
    EXPECT_EQ(Traced(s), (Lines{"a b", "2", "2.5", "undefined", "true,null,7"}));
}

// A round trip through _toXML, the XML parser and _toAS. The object is written with its newest
// property first, so t comes before n although n was set first. The markup characters in t are
// escaped on the way out and restored on the way back.
TEST(ExternalInterface, WritesWhatItReadsBack) {
    Code s = Var("o", Obj({})) + SetMember(V("o"), "n", N(3)) + SetMember(V("o"), "t", S("<&>")) +
             Var("x", Call("flash.external.ExternalInterface._toXML", {V("o")})) + Trace(V("x")) +
             Var("back", Call("flash.external.ExternalInterface._toAS",
                              {Member(New("XML", {V("x")}), "firstChild")})) +
             Trace(Add(V("back.n"), V("back.t")));
    EXPECT_EQ(Traced(s),
              (Lines{"<object><property id=\"t\"><string>&lt;&amp;&gt;</string></property>"
                     "<property id=\"n\"><number>3</number></property></object>",
                     "3<&>"}));
}

TEST(ExternalInterface, AValueThatHoldsItselfStopsTheScript) {
    // Element 0 of the array is the array itself, so _toXML goes down into the same value again
    // and again without reaching an end.
    Code s = Var("a", Arr({})) + SetMember(V("a"), "0", V("a")) +
             Trace(Call("flash.external.ExternalInterface._toXML", {V("a")})) + Trace(S("after"));
    test::ScriptMovie m;
    // The second frame tells a stop of the whole movie's scripts from a stop of the one script: if
    // only the first script ended, "next frame" would be traced.
    m.frames = {s, Trace(S("next frame"))};
    m.version = 8;
    test::Played p = test::Play(m, 2);
    // As with any endless recursion, the movie's scripts end there.
    EXPECT_EQ(p.traces, Lines{});
    // An assertion that ends the test here, since back() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(p.notices.empty());
    EXPECT_NE(p.notices.back().find("recursion"), std::string::npos);
}

// Each call's return value is traced at once, while onCancel waits until the script has ended, so
// "end of script" comes before both cancels. The three calls that return false (browse with an
// empty filter list, download from a relative address, and upload) bring no event. The listener's
// argument traces as "object", which shows that it is handed a value and not called bare.
TEST(FileReference, DialogsAreCancelledAfterTheScripts) {
    Code listener =
        Var("l", Obj({})) +
        SetMember(V("l"), "onCancel", Function("f", Trace(Add(S("cancel "), TypeOf(V("f")))))) +
        SetMember(V("l"), "onSelect", Function("f", Trace(S("select"))));
    Code s = listener + Var("f", New("flash.net.FileReference")) +
             Do(Call("f.addListener", {V("l")})) + Trace(Call("f.browse")) +
             Trace(Call("f.browse", {Arr({})})) +
             Trace(Call("f.download", {S("http://example.com/a.txt"), S("a.txt")})) +
             Trace(Call("f.download", {S("a.txt")})) +
             Trace(Call("f.upload", {S("http://example.com/")})) + Trace(S("end of script"));
    // Two dialogs opened (browse, download), each cancelled.
    EXPECT_EQ(Traced(s), (Lines{"true", "false", "true", "false", "false", "end of script",
                                "cancel object", "cancel object"}));
}

// The handler set on the list object itself stays silent; just the listener added with addListener
// hears the cancel. The second browse has a filter without an extension, so it returns false and
// opens no dialog, which leaves one cancel in all.
TEST(FileReference, ListsAreCancelledToo) {
    Code s = Var("f", New("flash.net.FileReferenceList")) +
             SetMember(V("f"), "onCancel", Function("", Trace(S("not a listener")))) +
             Var("l", Obj({})) + SetMember(V("l"), "onCancel", Function("", Trace(S("cancel")))) +
             Do(Call("f.addListener", {V("l")})) +
             Trace(Call("f.browse",
                        {Arr({Obj({{"description", S("Images")}, {"extension", S("*.png")}})})})) +
             Trace(Call("f.browse", {Arr({Obj({{"description", S("Images")}})})}));
    EXPECT_EQ(Traced(s), (Lines{"true", "false", "cancel"}));
}

// The copy is made before the original is changed, so that order matters to the test. Hiding the
// built-in items turns zoom off in m and leaves it on in c, and c's item keeps the caption
// "About". A copy that shared either builtInItems or the item objects would fail here.
TEST(ContextMenu, CopiesAreIndependent) {
    Code s = Var("m", New("ContextMenu")) +
             Do(CallOn(V("m.customItems"), "push", {New("ContextMenuItem", {S("About")})})) +
             Var("c", Call("m.copy")) + Do(Call("m.hideBuiltInItems")) +
             SetMember(V("m.customItems.0"), "caption", S("Changed")) +
             Trace(V("m.builtInItems.zoom")) + Trace(V("c.builtInItems.zoom")) +
             Trace(V("c.customItems.0.caption")) + Trace(V("c.customItems.0.enabled"));
    EXPECT_EQ(Traced(s), (Lines{"false", "true", "About", "true"}));
}

// Camera.names is still a list, so its length reads 0 and not undefined. A missing camera or
// microphone is null, while the questions about accessibility, printing and the IME answer false.
TEST(Devices, AreMissing) {
    Code s = Trace(Call("Camera.get")) + Trace(V("Camera.names.length")) +
             Trace(Call("Microphone.get")) + Trace(Call("Accessibility.isActive")) +
             Var("p", New("PrintJob")) + Trace(Call("p.start")) +
             Trace(Call("System.IME.getEnabled"));
    EXPECT_EQ(Traced(s), (Lines{"null", "0", "null", "false", "false", "false"}));
}

}  // namespace
}  // namespace zel::swf

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

// Builds an onStatus handler that traces who, the level and the code with spaces between. An info
// object without a code shows as "undefined", as in "sent error undefined".
Code TraceStatus(const char* who) {
    return Function("info", Trace(Add(Add(S(std::string(who) + " "), V("info.level")),
                                      Add(S(" "), V("info.code")))));
}

// The sender renames o after sending, yet the receiver reads "before", so the arguments are copied
// during send and delivered after the script. The names "Box" and "box" meet, so case does not
// count.
TEST(LocalConnection, MessagesCarryCopiesMadeWhenSent) {
    // Reads each argument in a way that shows what survived the copy: o.self.self still leads back
    // to an object with the name, so the cycle is kept; the function arrives as a plain object
    // with its field; the Date still answers getTime with 5000.
    Code receive =
        Function("o, when, f", Trace(Add(Add(V("o.name"), S(" ")), V("o.self.self.name"))) +
                                   Trace(Add(TypeOf(V("f")), Add(S(" "), V("f.field")))) +
                                   Trace(Call("when.getTime")));
    Code s = Var("r", New("LocalConnection")) + SetMember(V("r"), "got", receive) +
             Trace(Call("r.connect", {S("Box")})) + Var("o", Obj({})) +
             SetMember(V("o"), "name", S("before")) + SetMember(V("o"), "self", V("o")) +
             Var("f", Function("", "")) + SetMember(V("f"), "field", N(1)) +
             Var("out", New("LocalConnection")) +
             Trace(Call("out.send", {S("box"), S("got"), V("o"), New("Date", {N(5000)}), V("f")})) +
             SetMember(V("o"), "name", S("after")) + Trace(S("sent"));
    EXPECT_EQ(test::Traces(s, 8),
              (Lines{"true", "true", "sent", "before before", "object 1", "5000"}));
}

// The return value of send tells only whether the message was accepted, so sending to a name
// nobody holds gives true and the failure comes later as an error status. The method name
// "connect" is refused at once and brings no status, hence two statuses for three sends. A second
// connect on a connected object returns false. The last send reports "status" although r has no
// method f: the status is about the connection, not the method.
TEST(LocalConnection, TellsTheSenderWhetherAnyoneListened) {
    Code s = Var("out", New("LocalConnection")) +
             SetMember(V("out"), "onStatus", TraceStatus("sent")) +
             Trace(Call("out.send", {S("nobody"), S("f")})) +
             Trace(Call("out.send", {S("x"), S("connect")})) + Var("r", New("LocalConnection")) +
             Trace(Call("r.connect", {S("_any")})) + Trace(Call("r.connect", {S("other")})) +
             Trace(Call("out.send", {S("_ANY"), S("f")}));
    EXPECT_EQ(test::Traces(s, 8), (Lines{"true", "false", "true", "false", "true",
                                         "sent error undefined", "sent status undefined"}));
}

// The socket's connect returns true although the connection then fails; the result arrives in
// onConnect after the script. The remote NetConnection reads as not connected straight away.
// Connecting to null is the local case: isConnected is true within the same script, and its
// success status follows later like the others.
TEST(Connections, FailAsOffline) {
    Code s = Var("x", New("XMLSocket")) +
             SetMember(V("x"), "onConnect", Function("ok", Trace(Add(S("connected "), V("ok"))))) +
             Trace(Call("x.connect", {S("example.com"), N(8080)})) +
             Var("nc", New("NetConnection")) + SetMember(V("nc"), "onStatus", TraceStatus("nc")) +
             Do(Call("nc.connect", {S("rtmp://example.com/app")})) + Trace(V("nc.isConnected")) +
             Var("local", New("NetConnection")) +
             SetMember(V("local"), "onStatus", TraceStatus("local")) +
             Do(Call("local.connect", {Null()})) + Trace(V("local.isConnected"));
    EXPECT_EQ(test::Traces(s, 8), (Lines{"true", "false", "true", "connected false",
                                         "nc error NetConnection.Connect.Failed",
                                         "local status NetConnection.Connect.Success"}));
}

}  // namespace
}  // namespace zel::swf

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// A folder with a movie and the files it may read.
class MovieFolder {
  public:
    // The folder is named after the running test, so tests running side by side do not share
    // files. GoogleTest has no current test info outside a test, so an object of this class must
    // be made inside a test's body.
    MovieFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                (std::string("zel_avm1_lib_") + info->test_suite_name() + "_" + info->name());
        fs::create_directories(path_);
    }
    ~MovieFolder() {
        // The error_code form of remove_all reports a failed removal through ec instead of
        // throwing, which from a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // The stream is a temporary, so it is closed at the end of the statement and the bytes are in
    // the file before the caller goes on. Binary mode keeps line-feed bytes from being translated.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Plays the movie from a file in this folder, so that names such as "clip.flv" in its scripts
    // resolve to the files beside it, and returns what it traced during the given number of
    // frames.
    Lines Play(const test::ScriptMovie& m, int frames) {
        Write("movie.swf", test::BuildScriptMovie(m));
        Lines traces;
        Player p;
        // Set before the movie is put in, so that the first frame's traces are caught. The handler
        // refers to the local list, which is declared before the player and so outlives it.
        p.SetTraceHandler([&](std::string_view l) { traces.emplace_back(l); });
        p.PutMovie((path_ / "movie.swf").string());
        p.Play();
        p.AdvanceClock(0);
        // AdvanceClock(0) has already run the first frame, so the count starts at 1: for 8 frames
        // there are 7 steps.
        for (int i = 1; i < frames; ++i)
            p.StepFrame();
        return traces;
    }

  private:
    fs::path path_;
};

// An FLV of one script tag (onMetaData with a duration) and one video tag
// at `lastMs`.
std::vector<uint8_t> Flv(double duration, uint32_t lastMs) {
    // The FLV header: signature, version 1, a flag for video without audio, and the header's
    // length of 9 as four bytes, then a zero size standing for the tag before the first.
    std::vector<uint8_t> out = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    // Appends one tag: an 11-byte header, the body, then the tag's size. Numbers are big-endian,
    // but the time is split: its low 24 bits come first and its top 8 bits follow in a byte of
    // their own. A time of 250 gives 0, 0, 250, 0.
    auto tag = [&](uint8_t type, uint32_t time, const std::vector<uint8_t>& body) {
        auto n = static_cast<uint32_t>(body.size());
        out.insert(out.end(), {type, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n), static_cast<uint8_t>(time >> 16),
                               static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time),
                               static_cast<uint8_t>(time >> 24), 0, 0, 0});
        out.insert(out.end(), body.begin(), body.end());
        // The trailing size counts header and body but not itself: the 3-byte video body gives 14.
        uint32_t size = n + 11;
        out.insert(out.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    };
    // A string marker and a two-byte length. The 10 must match the length of "onMetaData" below,
    // as the 8 further on must match "duration".
    std::vector<uint8_t> meta = {2, 0, 10};
    for (char c : std::string("onMetaData"))
        meta.push_back(static_cast<uint8_t>(c));
    meta.insert(meta.end(), {3, 0, 8});
    for (char c : std::string("duration"))
        meta.push_back(static_cast<uint8_t>(c));
    // The marker for a number, whose eight bytes follow with the highest first. The bits are
    // copied out with memcpy and shifted, so the result does not depend on the machine's byte
    // order.
    meta.push_back(0);
    uint64_t bits;
    std::memcpy(&bits, &duration, 8);
    for (int i = 7; i >= 0; --i)
        meta.push_back(static_cast<uint8_t>(bits >> (i * 8)));
    // An empty key and the end marker close the object.
    meta.insert(meta.end(), {0, 0, 9});
    tag(18, 0, meta);
    // The first body byte marks a key frame and its codec. What the tests need from this tag is
    // its time, which sets where the stream ends.
    tag(9, lastMs, {0x12, 0, 0});
    return out;
}

// A script that opens a local connection and plays the file on it. The handlers are set before
// play is called, and "asked" is traced straight after it, so a status sent during the call would
// show up ahead of "asked". The variables nc and ns stay for scripts on later frames.
Code PlayStream(const char* file) {
    return Var("nc", New("NetConnection")) + Do(Call("nc.connect", {Null()})) +
           Var("ns", New("NetStream", {V("nc")})) +
           SetMember(V("ns"), "onStatus", Function("info", Trace(V("info.code")))) +
           SetMember(V("ns"), "onMetaData",
                     Function("info", Trace(Add(S("duration "), V("info.duration"))))) +
           Do(Call("ns.play", {S(file)})) + Trace(S("asked"));
}

TEST(NetStream, PlaysALocalFileByTheClock) {
    MovieFolder folder;
    folder.Write("clip.flv", Flv(0.25, 250));
    test::ScriptMovie m;
    m.version = 8;
    // 24 frames a second: the stream ends in its 7th frame.
    m.frames = {PlayStream("clip.flv"), Trace(Add(S("time "), V("ns.time")))};
    // Ten empty frames make the movie 12 frames long, as many as are played, so it does not loop
    // back to the first frame and start the stream again.
    for (int i = 0; i < 10; ++i)
        m.frames.push_back("");
    EXPECT_EQ(
        folder.Play(m, 12),
        (Lines{"asked", "NetStream.Play.Start", "time 0", "NetStream.Buffer.Full", "duration 0.25",
               "NetStream.Buffer.Flush", "NetStream.Play.Stop", "NetStream.Buffer.Empty"}));
}

// The clip lasts 100 ms, under three frames at 24 a second, so unpaused it would be over well
// before the eighth frame. Paused in the second, it still reports its full buffer and its
// metadata, but its time stays 0 and no stop follows. The missing file fails on a second stream
// that shares the same connection.
TEST(NetStream, APausedStreamWaitsAndAMissingOneIsNotFound) {
    MovieFolder folder;
    folder.Write("clip.flv", Flv(0.1, 100));
    test::ScriptMovie m;
    m.version = 8;
    m.frames = {PlayStream("clip.flv") + Var("gone", New("NetStream", {V("nc")})) +
                    SetMember(V("gone"), "onStatus", Function("info", Trace(V("info.code")))) +
                    Do(Call("gone.play", {S("missing.flv")})),
                Do(Call("ns.pause")),
                "",
                "",
                "",
                "",
                "",
                Trace(V("ns.time"))};
    EXPECT_EQ(folder.Play(m, 8),
              (Lines{"asked", "NetStream.Play.Start", "NetStream.Play.StreamNotFound",
                     "NetStream.Buffer.Full", "duration 0.1", "0"}));
}

}  // namespace
}  // namespace zel::swf

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

// The second h1 rule replaces the first instead of adding to it, so h1 has a colour and its
// fontSize is undefined, while .note keeps what the shared rule gave it. Hyphenated names become
// camel case, as font-size does fontSize. The names are sorted so that the test does not hang on
// their order.
TEST(StyleSheet, ParsesRulesIntoStylesByName) {
    Code s = Var("css", New("TextField.StyleSheet")) +
             Trace(Call("css.parseCSS", {S("h1, .note { font-size: 12px; text-align:left }\n"
                                           "h1 { color: #FF0000 }")})) +
             Var("names", Call("css.getStyleNames")) + Do(CallOn(V("names"), "sort")) +
             Trace(V("names")) + Trace(Member(Call("css.getStyle", {S("h1")}), "color")) +
             Trace(Member(Call("css.getStyle", {S("h1")}), "fontSize")) +
             Trace(Member(Call("css.getStyle", {S(".note")}), "fontSize")) +
             Trace(Member(Call("css.getStyle", {S(".note")}), "textAlign")) +
             // One bad rule and nothing of the text is taken.
             Trace(Call("css.parseCSS", {S("h2 { color: blue } h3 { color }")})) +
             Trace(Call("css.getStyle", {S("h2")}));
    EXPECT_EQ(
        test::Traces(s, 8),
        // A value that the block's end closes keeps its trailing spaces.
        (Lines{"true", ".note,h1", "#FF0000 ", "undefined", "12px", "left ", "false", "null"}));
}

// A remote sheet is accepted by load, which returns true, and fails afterwards through onLoad with
// false. Without an argument load returns false and onLoad is not called, hence a single "loaded
// false".
TEST(StyleSheet, LoadsOnlyWhatTheMovieMayRead) {
    Code s = Var("css", New("TextField.StyleSheet")) +
             SetMember(V("css"), "onLoad", Function("ok", Trace(Add(S("loaded "), V("ok"))))) +
             Trace(Call("css.load", {S("http://example.com/site.css")})) + Trace(Call("css.load"));
    EXPECT_EQ(test::Traces(s, 8), (Lines{"true", "false", "loaded false"}));
}

}  // namespace
}  // namespace zel::swf
