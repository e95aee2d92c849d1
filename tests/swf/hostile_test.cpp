// Hostile and broken files fail cleanly: a FormatError with a message, or a
// movie that loads; never a crash, a hang or unbounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "fixtures.h"
#include "swf/format/error.h"
#include "swf/format/limits.h"
#include "swf/player/player.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"
#include "swf/writer/bit_writer.h"
#include "swf/writer/hostile.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "test_util.h"

namespace zel::swf {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace zel::swf::writer;

// Loads, plays a few frames; returns the error text ("" when it loaded).
std::string TryLoad(const Bytes& b) {
    try {
        auto movie = Movie::Load(b);
        MovieInstance mi(movie);
        mi.RunActions();
        for (int i = 0; i < 5; ++i)
            mi.Tick(true);
        return "";
    } catch (const FormatError& e) {
        std::string msg = e.what();
        EXPECT_FALSE(msg.empty());
        return msg.empty() ? "?" : msg;
    }
}

Bytes Header(const char* sig, uint32_t length) {
    Bytes b = {static_cast<uint8_t>(sig[0]), static_cast<uint8_t>(sig[1]),
               static_cast<uint8_t>(sig[2]), 10};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(length >> (8 * i)));
    return b;
}

// A movie whose one tag has the given code and body.
Bytes WithTag(TagCode code, const Bytes& body, Compression c = Compression::None) {
    MovieWriter m({0, 4000, 0, 2000}, 24);
    m.Tag(code, body);
    m.ShowFrame();
    return m.Build(c);
}

// The display list of every frame, in order ("depth:id@tx,ty ...").
std::vector<std::string> FrameLists(const Bytes& b) {
    MovieInstance mi(Movie::Load(b));
    std::vector<std::string> out;
    for (int32_t f = 0; f < mi.Root().Definition().FrameCount(); ++f) {
        mi.Goto(f);
        out.push_back(test::ListOf(mi.Root()));
    }
    return out;
}

// A file cut anywhere plays the frames it holds whole, as the full file shows
// them, or fails with a message when nothing playable is left.
TEST(Hostile, TruncatedAtEveryOffset) {
    const Bytes plain = fixtures::DisplayListSteps();
    const std::vector<std::string> full = FrameLists(plain);
    ASSERT_EQ(full.size(), 6u);
    // Where the first place tag and each ShowFrame end, in the plain file.
    SwfFile pf = ReadSwfFile(plain);
    size_t firstPlaceEnd = 0;
    std::vector<size_t> frameEnds;
    {
        TagReader tr(pf.Tags(), 8 + pf.tagsOffset);
        Tag t;
        while (tr.Next(t)) {
            size_t end = t.offset + t.headerLength + t.body.size();
            if (t.code == static_cast<uint16_t>(TagCode::PlaceObject2) && firstPlaceEnd == 0)
                firstPlaceEnd = end;
            if (t.code == static_cast<uint16_t>(TagCode::ShowFrame)) frameEnds.push_back(end);
        }
    }
    for (auto c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
        SCOPED_TRACE(static_cast<int>(c));
        SwfHeader h = pf.header;
        h.compression = c;
        const Bytes whole = WriteSwfFile(h, pf.Tags());
        EXPECT_EQ(TryLoad(whole), "");
        for (size_t n = 0; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            std::string err = TryLoad(cut);
            if (c == Compression::None) {
                size_t complete = static_cast<size_t>(std::count_if(
                    frameEnds.begin(), frameEnds.end(), [n](size_t e) { return e <= n; }));
                EXPECT_EQ(err.empty(), n >= firstPlaceEnd) << "cut at " << n << ": " << err;
                if (!err.empty()) continue;
                std::vector<std::string> got = FrameLists(cut);
                EXPECT_EQ(got.size(), std::max<size_t>(complete, 1)) << n;
                for (size_t f = 0; f < complete && f < got.size(); ++f)
                    EXPECT_EQ(got[f], full[f]) << "cut at " << n << ", frame " << f;
            } else {
                if (!err.empty()) continue;
                // Compressed: where the cut falls in the tags is not known;
                // whole frames are the full file's, a lone cut frame a part
                // of the first one.
                std::vector<std::string> got = FrameLists(cut);
                ASSERT_LE(got.size(), full.size()) << n;
                if (got.size() == 1)
                    EXPECT_EQ(full[0].rfind(got[0], 0), 0u) << n << ": " << got[0];
                else
                    for (size_t f = 0; f < got.size(); ++f)
                        EXPECT_EQ(got[f], full[f]) << "cut at " << n << ", frame " << f;
            }
        }
    }
}

// What comes before a tag that runs past the end of its file or sprite plays.
TEST(Hostile, CutTagsEndTheirTimeline) {
    Bytes good = fixtures::SingleRect();
    Bytes longer = good;
    longer[4] = static_cast<uint8_t>(longer[4] + 10);  // the header claims 10 bytes more

    MovieWriter m({0, 4000, 0, 2000}, 24);
    m.Background({0, 0, 255, 255});
    ShapeBuilder rect(1, 3);
    rect.Rect(0, 0, 400, 400, rect.AddFill(SolidFill({255, 0, 0, 255})));
    m.DefineShape(rect.Build());
    m.Place(1, 1).ShowFrame();
    // A sprite whose second tag claims more bytes than the sprite holds.
    TimelineWriter sprite;
    sprite.Place(1, 1).ShowFrame();
    Bytes spriteBody = {0x05, 0x00, 0x01, 0x00};
    Bytes inner = sprite.Tags();
    inner.pop_back();  // the End tag's two bytes
    inner.pop_back();
    spriteBody.insert(spriteBody.end(), inner.begin(), inner.end());
    spriteBody.insert(spriteBody.end(), {0x3F, 0x00, 0x10, 0x00, 0x00, 0x00});
    m.Tag(TagCode::DefineSprite, spriteBody);
    m.Place(2, 5, Matrix::Translate(1000, 0)).ShowFrame();
    Bytes withSprite = m.Build();
    // And a last tag that claims more bytes than the file holds.
    Bytes tags = m.Tags();
    tags.resize(tags.size() - 2);  // the End tag
    tags.insert(tags.end(), {0x3F, 0x03, 0x00, 0x01, 0x00, 0x00});
    Bytes tailCut = WriteSwfFile(ReadSwfFile(withSprite).header, tags);

    struct Case {
        const char* name;
        Bytes bytes;
        size_t frames;
        const char* lastFrame;  // its display list
    };
    for (const Case& c : {Case{"header claims more than the file", longer, 1, "1:1@0,0"},
                          Case{"sprite tag past the sprite", withSprite, 2, "1:1@0,0 2:5@1000,0"},
                          Case{"tag past the end of the file", tailCut, 2, "1:1@0,0 2:5@1000,0"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryLoad(c.bytes), "");
        std::vector<std::string> lists = FrameLists(c.bytes);
        ASSERT_EQ(lists.size(), c.frames);
        EXPECT_EQ(lists.back(), c.lastFrame);
        Player p;
        ASSERT_TRUE(p.LoadMovieData(c.bytes));
        Surface s;
        p.RenderStage(s, 1);
        EXPECT_EQ(s.pixels[0], 255);  // the red rectangle at the top left
    }
    // The sprite kept its frame before the cut: it shows the rectangle.
    auto movie = Movie::Load(withSprite);
    MovieInstance mi(movie);
    mi.Goto(1);
    EXPECT_EQ(test::DrawOf(mi.Root()), "1 1");
}

// Errors inside a sprite name the offset of the tag in the file, also when
// the sprite's header is the long form for a short body.
TEST(Hostile, ErrorsInsideSpritesNameTheirOffset) {
    MovieWriter m({0, 4000, 0, 2000}, 24);
    Bytes spriteBody = {0x05, 0x00, 0x01, 0x00};
    AppendTag(spriteBody, static_cast<uint16_t>(TagCode::PlaceObject2), Bytes{0xFF});
    m.Tag(TagCode::DefineSprite, spriteBody, true);
    m.ShowFrame();
    Bytes b = m.Build();
    size_t spriteAt = 8 + ReadSwfFile(b).tagsOffset;
    std::string err = TryLoad(b);
    EXPECT_NE(err.find("DefineSprite at offset " + std::to_string(spriteAt)), std::string::npos)
        << err;
    EXPECT_NE(err.find("PlaceObject2 at offset " + std::to_string(spriteAt + 6 + 4)),
              std::string::npos)
        << err;
}

TEST(Hostile, Table) {
    Bytes good = fixtures::SingleRect();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;  // part of the message
    };
    Bytes zlibBody = fixtures::SingleRect(Compression::Zlib);
    Bytes corruptZlib = zlibBody;
    for (size_t i = 12; i < corruptZlib.size(); ++i)
        corruptZlib[i] ^= 0xA5;
    Bytes lzmaBody = fixtures::SingleRect(Compression::Lzma);
    Bytes corruptLzma = lzmaBody;
    corruptLzma[17] = 0x33;  // the range coder's first byte must be 0
    Bytes badProps = lzmaBody;
    badProps[12] = 0xFF;
    Bytes huge = Header("CWS", 0xFFFFFFF0u);
    huge.insert(huge.end(), zlibBody.begin() + 8, zlibBody.end());
    Bytes tagTooLong = good;
    // The first tag after the header (SetBackgroundColor, short header) claims 62 bytes.
    SwfFile f = ReadSwfFile(good);
    size_t tagAt = 8 + f.tagsOffset;
    tagTooLong[tagAt] = static_cast<uint8_t>((tagTooLong[tagAt] & 0xC0) | 0x3E);

    // Absurd counts: a fill style array of 65535 entries in a 10-byte tag.
    Bytes absurdFills = {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00};
    // A gradient that claims 15 stops but has 1.
    Bytes shortGradient = {0x01, 0x00, 0x00, 0x01, 0x10, 0x00, 0x0F, 0x00, 0xFF, 0x00, 0x00, 0xFF};
    // A shape whose edges run past the tag.
    Bytes endlessEdges = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    // PlaceObject2 with every flag and no data.
    Bytes emptyPlace = {0xFF};
    // PlaceObject3 with an unknown filter.
    Bytes badFilter = {0x02, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x42};
    // DefineSprite whose frame count is cut off.
    Bytes spriteBroken = {0x05, 0x00, 0x01};

    std::vector<Case> cases = {
        {"empty file", {}, "not a SWF file"},
        {"no signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a SWF file"},
        {"header only", Header("FWS", 8), "file length"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 10), "truncated file"},
        {"length absurd", huge, "movie too large"},
        {"corrupt zlib", corruptZlib, "zlib"},
        {"truncated zlib", Bytes(zlibBody.begin(), zlibBody.begin() + 20), "zlib body ends early"},
        {"corrupt lzma", corruptLzma, "LZMA"},
        {"bad lzma properties", badProps, "LZMA"},
        {"truncated lzma", Bytes(lzmaBody.begin(), lzmaBody.begin() + 25),
         "truncated file: LZMA body"},
        {"tag length past the data", tagTooLong, "remain"},
        {"absurd fill style count", WithTag(TagCode::DefineShape2, absurdFills),
         "DefineShape2 at offset"},
        {"gradient stops missing", WithTag(TagCode::DefineShape, shortGradient),
         "unexpected end of data"},
        {"edges past the tag", WithTag(TagCode::DefineShape, endlessEdges),
         "unexpected end of data"},
        {"place with no data", WithTag(TagCode::PlaceObject2, emptyPlace), "PlaceObject2"},
        {"unknown filter", WithTag(TagCode::PlaceObject3, badFilter), "unknown filter"},
        {"broken sprite", WithTag(TagCode::DefineSprite, spriteBroken), "DefineSprite"},
        {"unknown fill type", WithTag(TagCode::DefineShape, {0x01, 0x00, 0x00, 0x01, 0x77}),
         "unknown fill style type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err = TryLoad(c.bytes);
        EXPECT_NE(err.find(c.error), std::string::npos) << "got: " << err;
        Player p;
        std::string why;
        EXPECT_FALSE(p.LoadMovieData(c.bytes, &why));
        EXPECT_TRUE(p.IsEmpty());
        EXPECT_EQ(why, err);
    }
}

TEST(Hostile, UnknownAndSkippedTagsAreHarmless) {
    MovieWriter m({0, 4000, 0, 2000}, 24);
    Bytes junk(300, 0xEE);
    m.Tag(static_cast<TagCode>(1000), junk);                      // unknown tag, long header
    m.Tag(TagCode::DefineBitsLossless, Bytes{0x05, 0x00, 0x01});  // kept for the image module
    m.Tag(TagCode::DoAbc, junk);
    m.Tag(TagCode::SoundStreamBlock, junk);
    m.Place(1, 5);   // a bitmap: renders nothing yet
    m.Place(2, 77);  // no such character
    m.ShowFrame();
    Bytes b = m.Build();
    auto movie = Movie::Load(b);
    ASSERT_NE(movie->Find(5), nullptr);
    EXPECT_EQ(movie->Find(5)->kind, CharacterKind::Bitmap);
    MovieInstance mi(movie);
    EXPECT_EQ(mi.Root().DisplayList().size(), 2u);
}

TEST(Hostile, SelfNestingClipStopsAtTheCap) {
    auto movie = Movie::Load(fixtures::SelfNesting());
    MovieInstance mi(movie);
    for (int i = 0; i < 10; ++i)
        mi.Tick(true);
    // Walk down: nesting is bounded.
    int depth = 0;
    const TimelineInstance* t = &mi.Root();
    while (t) {
        const TimelineInstance* next = nullptr;
        for (const auto& [d, o] : t->DisplayList()) {
            if (o.clip) next = o.clip.get();
        }
        t = next;
        ++depth;
    }
    EXPECT_LE(depth, limits::kMaxClipNesting);
    Player p;
    ASSERT_TRUE(p.LoadMovieData(fixtures::SelfNesting()));
    p.Play();
    EXPECT_NO_THROW(p.AdvanceClock(1e12));
}

TEST(Hostile, ClipsReplacingThemselvesStayBounded) {
    // A clip whose frame places itself five times at one depth: each place
    // drops the subtree the one before built. Time stays bounded.
    MovieWriter m({0, 4000, 0, 2000}, 24);
    TimelineWriter s;
    for (int i = 0; i < 5; ++i)
        s.Place(1, 20);
    s.Place(2, 20).ShowFrame().ShowFrame();
    m.DefineSprite(20, s);
    m.Place(1, 20).ShowFrame().ShowFrame();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TryLoad(m.Build()), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

int CountClips(const TimelineInstance& t) {
    int n = 0;
    for (const auto& [depth, o] : t.DisplayList())
        if (o.clip) n += 1 + CountClips(*o.clip);
    return n;
}

TEST(Hostile, ATreeOfSelfPlacingClipsIsMadeOnlyAsFarAsAStepMayCreate) {
    // Each clip places itself twice; the tree is made on one frame and
    // dropped on the next, over and over.
    MovieInstance mi(Movie::Load(hostile::SelfPlacingTree(120)));
    mi.RunActions();
    for (int i = 0; i < 6; ++i) {
        mi.Tick(true);
        const int clips = CountClips(mi.Root());
        if (mi.Root().CurrentFrame() == 1) {
            EXPECT_EQ(clips, limits::kMaxClipCreationsPerStep);
            EXPECT_TRUE(mi.Overloaded());
        } else {
            EXPECT_EQ(clips, 0);
            EXPECT_FALSE(mi.Overloaded());
        }
    }
}

TEST(Hostile, GotoCyclesEndWithinTheFrameCap) {
    // Frame 0 jumps to 1, frame 1 jumps back to 0: the action queue of a
    // frame is capped, so a step ends.
    MovieWriter m({0, 4000, 0, 2000}, 24);
    m.Actions(ActionWriter().GotoFrame(1).Play()).ShowFrame();
    m.Actions(ActionWriter().GotoFrame(0).Play()).ShowFrame();
    // And a block that jumps back to itself forever.
    m.Actions(ActionWriter().Jump(-5)).ShowFrame();
    auto movie = Movie::Load(m.Build());
    MovieInstance mi(movie);
    mi.RunActions();
    for (int i = 0; i < 5; ++i)
        mi.Tick(true);
    mi.Goto(2);
    SUCCEED();
}

TEST(Hostile, HugeStageRendersWithinTheAreaCap) {
    MovieWriter m({0, 1 << 29, -(1 << 29), 1 << 28}, 24);
    m.ShowFrame();
    Player p;
    ASSERT_TRUE(p.LoadMovieData(m.Build()));
    Surface s;
    p.RenderStage(s, 1);
    EXPECT_GT(s.width, 0);
    EXPECT_LE(static_cast<double>(s.width) * s.height, 4096.0 * 4096.0 * 1.01);
    p.Render(s, 100000, 3);
    EXPECT_LE(s.width, 16384);
}

TEST(Hostile, DecodedDataBeyondItsCeilingIsRefusedBeforeItIsHeld) {
    // Small files that decode to far more than they weigh: place tags by the
    // hundred thousand, a shape of millions of edges.
    struct Case {
        const char* name;
        Bytes movie;
        bool loads;
    };
    const Case cases[] = {
        {"100,000 place tags", hostile::ManyFrameOps(100'000), true},
        {"400,000 place tags", hostile::ManyFrameOps(400'000), false},
        {"a shape of 3 million edges", hostile::ManyPlacements(3'000'000, 1), false},
    };
    for (const Case& c : cases) {
        const std::string error = TryLoad(c.movie);
        if (c.loads) {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_NE(error.find("movie too large to hold"), std::string::npos)
                << c.name << ": " << error;
        }
    }
}

TEST(Hostile, DeeplyNestedSpriteTagsAreIgnored) {
    // DefineSprite inside DefineSprite inside ...: only the outer one counts.
    Bytes inner;
    for (int level = 0; level < 200; ++level) {
        BitWriter w;
        w.U16(static_cast<uint16_t>(100 + level));
        w.U16(1);
        w.Bytes(inner);
        AppendTag(inner, 1, {});
        AppendTag(inner, 0, {});
        Bytes tag;
        AppendTag(tag, static_cast<uint16_t>(TagCode::DefineSprite), w.Take(), true);
        inner = tag;
    }
    MovieWriter m({0, 4000, 0, 2000}, 24);
    m.Tag(TagCode::DefineSprite, Bytes(inner.begin() + 6, inner.end()), true);
    m.ShowFrame();
    EXPECT_EQ(TryLoad(m.Build()), "");
}

}  // namespace
}  // namespace zel::swf
