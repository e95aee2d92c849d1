// flash.display.BitmapData: pixels kept as the runtime keeps them, its
// answers to wrong arguments, and its limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

// `name = new flash.display.BitmapData(w, h, transparent, fill)`.
std::string NewBitmap(const std::string& name, const std::string& w, const std::string& h,
                      const std::string& transparent, const std::string& fill) {
    // The constructor's arguments are pushed last to first, then their count of 4, then the object
    // that holds the class. The new bitmap ends up on top of the stack, but SetVariable wants the
    // name beneath the value, hence the StackSwap. The parameters are pasted in as assembler text,
    // so "0xFFFF0000" becomes a number and "true" a boolean.
    return "Push " + fill + ", " + transparent + ", " + h + ", " + w +
           ", 4, \"flash\"\nGetVariable\nPush \"display\"\nGetMember\nPush \"BitmapData\"\n"
           "NewMethod\nPush \"" +
           name + "\"\nStackSwap\nSetVariable\n";
}

struct PixelCase {
    const char* name;
    const char* transparent;
    const char* set;   // setPixel32's colour
    const char* read;  // getPixel32 then, as a signed number
};

class Pixels : public ::testing::TestWithParam<PixelCase> {};

// Storage multiplies each colour by the alpha, and the rounding shows on the way back. In
// HalfAlpha the blue 221 at alpha 170 is stored as about 221 * 170 / 255 = 147, and 147 * 255 /
// 170 = 220.5 is read as 220 (0xDC). At alpha 0 every colour becomes 0. The opaque bitmap keeps
// the colour as given and its own alpha of 0xFF: -13347208 is 0xFF345678.
TEST_P(Pixels, ReadBackThroughPremultipliedStorage) {
    const PixelCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    m.frames = {NewBitmap("b", "3", "3", c.transparent, "0") +
                CallOn("b", "setPixel32", {"1", "1", c.set}) + "Pop\n" +
                CallOn("b", "getPixel32", {"1", "1"}) + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    BitmapData, Pixels,
    ::testing::Values(
        // 0xAABBCCDD reads back 0xAABBCCDC, 0x12345678 as 0x12395571.
        PixelCase{"HalfAlpha", "true", "0xAABBCCDD", "-1430532900"},
        PixelCase{"LowAlpha", "true", "0x12345678", "305747313"},
        PixelCase{"Opaque", "true", "0xFF102030", "-15720400"},
        PixelCase{"ClearIsBlack", "true", "0x00FFFFFF", "0"},
        PixelCase{"OpaqueBitmapKeepsAlpha", "false", "0x12345678", "-13347208"}),
    [](const ::testing::TestParamInfo<PixelCase>& p) { return std::string(p.param.name); });

struct AnswerCase {
    const char* name;
    // May hold several statements as long as each earlier result is popped, because the test adds
    // a single Trace at the end.
    std::string call;  // assembler leaving the answer on the stack
    const char* answer;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

// Every call finds the same variables: b, 3 x 3 and opaque red; gone, already disposed of; r, the
// rectangle (0, 0, 2, 2); and p, the point (0, 0). So r covers four of b's nine pixels, which is
// where the 4 of the threshold cases comes from. Changing any of these changes the expected
// answers below.
TEST_P(Answers, AsTheRuntimeGivesThem) {
    const AnswerCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    m.frames = {NewBitmap("b", "3", "3", "true", "0xFFFF0000") +
                NewBitmap("gone", "3", "3", "true", "0") + CallOn("gone", "dispose") + "Pop\n" +
                "Push 2, 2, 0, 0, 4, \"flash\"\nGetVariable\nPush \"geom\"\nGetMember\n"
                "Push \"Rectangle\"\nNewMethod\nPush \"r\"\nStackSwap\nSetVariable\n"
                "Push 0, 0, 2, \"flash\"\nGetVariable\nPush \"geom\"\nGetMember\n"
                "Push \"Point\"\nNewMethod\nPush \"p\"\nStackSwap\nSetVariable\n" +
                c.call + "Trace\n"};
    EXPECT_EQ(Joined(Play(m)), c.answer);
}

// Negative answers tell what was refused. For copyChannel a missing source gives -2, a disposed
// one -3 and a missing rectangle -4, while calls on a disposed bitmap give -1. Pixels are traced
// as signed numbers: -16777216 is 0xFF000000, -65536 is 0xFFFF0000, the red that b was filled
// with, and -8421505 is 0xFF7F7F7F. An entry that first changes b does not affect the others,
// since each is played in its own movie.
const std::vector<AnswerCase> kAnswers = {
    {"GetPixelWithoutY", CallOn("b", "getPixel", {"1"}), "-1"},
    {"GetPixelOutside", CallOn("b", "getPixel", {"3", "0"}), "0"},
    {"GetPixelOfDisposed", CallOn("gone", "getPixel", {"0", "0"}), "-1"},
    {"FillRectDone", CallOn("b", "fillRect", {"@r", "0"}), "0"},
    {"FillRectWithoutRect", CallOn("b", "fillRect", {"null", "0"}), "-1"},
    {"CopyChannelNoSource", CallOn("b", "copyChannel", {"null", "@r", "@p", "1", "2"}), "-2"},
    {"CopyChannelDisposedSource", CallOn("b", "copyChannel", {"@gone", "@r", "@p", "1", "2"}),
     "-3"},
    {"CopyChannelNoRect", CallOn("b", "copyChannel", {"@b", "null", "@p", "1", "2"}), "-4"},
    // A source channel that is none reads as 0: the red goes.
    {"CopyChannelFromNoChannel",
     CallOn("b", "copyChannel", {"@b", "@r", "@p", "0", "1"}) + "Pop\n" +
         CallOn("b", "getPixel32", {"0", "0"}),
     "-16777216"},
    {"FloodFillInside", CallOn("b", "floodFill", {"1", "1", "0"}), "1"},
    {"FloodFillOutside", CallOn("b", "floodFill", {"9", "1", "0"}), "0"},
    {"FloodFillWithItsOwnColour", CallOn("b", "floodFill", {"1", "1", "0xFFFF0000"}), "0"},
    // The four pixels of the rectangle are red.
    {"ThresholdCounts",
     CallOn("b", "threshold",
            {"@b", "@r", "@p", "\"==\"", "0xFFFF0000", "0xFF0000FF", "0xFFFFFFFF"}),
     "4"},
    // An operation it does not know is "<": all four are below.
    {"ThresholdUnknownOperation",
     CallOn("b", "threshold",
            {"@b", "@r", "@p", "\"=<\"", "0xFFFF0001", "0xFF0000FF", "0xFFFFFFFF"}),
     "4"},
    // Its colour keeps its alpha in an opaque bitmap, and reads back
    // premultiplied: 0x80FF0000 as 0x80800000.
    {"ThresholdIntoOpaque",
     NewBitmap("o", "3", "3", "false", "0") +
         CallOn("o", "threshold",
                {"@o", "@r", "@p", "\"==\"", "0xFF000000", "0x80FF0000", "0xFFFFFFFF"}) +
         "Pop\n" + CallOn("o", "getPixel32", {"0", "0"}),
     "-2139095040"},
    // The far corner at (0, 0) means nothing found.
    {"ColorBoundsOfLoneTopLeft",
     CallOn("b", "setPixel32", {"0", "0", "0xFF00FF00"}) + "Pop\n" +
         CallOn("b", "getColorBoundsRect", {"0xFFFFFFFF", "0xFF00FF00"}),
     "(x=0, y=0, w=0, h=0)"},
    {"ColorBoundsOfLoneMiddle",
     CallOn("b", "setPixel32", {"1", "1", "0xFF00FF00"}) + "Pop\n" +
         CallOn("b", "getColorBoundsRect", {"0xFFFFFFFF", "0xFF00FF00"}),
     "(x=1, y=1, w=1, h=1)"},
    // An opaque bitmap compares colour only, with the colour unmasked.
    {"ColorBoundsOpaqueIgnoresAlpha",
     NewBitmap("o", "3", "3", "false", "0xAABBCCDD") +
         CallOn("o", "getColorBoundsRect", {"0xFF000000", "0xAA000000"}),
     "(x=0, y=0, w=3, h=3)"},
    {"ColorBoundsOpaqueUnmaskedColour",
     NewBitmap("o", "3", "3", "false", "0xAABBCCDD") +
         CallOn("o", "getColorBoundsRect", {"0", "0xFF0000"}),
     "(x=0, y=0, w=0, h=0)"},
    {"HitTestWithoutFirstPoint", CallOn("b", "hitTest", {"null", "0", "@b"}), "-2"},
    {"HitTestAgainstNothing", CallOn("b", "hitTest", {"@p", "0", "1"}), "-3"},
    {"HitTestDisposedBitmap", CallOn("b", "hitTest", {"@p", "0", "@gone", "@p"}), "-3"},
    {"HitTestBitmapWithoutItsPoint", CallOn("b", "hitTest", {"@p", "0", "@b", "null"}), "-4"},
    // Against a threshold of 0, a clear pixel hits as part of a rectangle
    // but not as a lone point.
    {"HitTestClearPoint",
     CallOn("b", "fillRect", {"@r", "0"}) + "Pop\n" + CallOn("b", "hitTest", {"@p", "0", "@p"}),
     "false"},
    {"HitTestClearRectangle",
     CallOn("b", "fillRect", {"@r", "0"}) + "Pop\n" + CallOn("b", "hitTest", {"@p", "0", "@r"}),
     "true"},
    {"PixelDissolveIntoOpaque",
     NewBitmap("o", "3", "3", "false", "0") + NewBitmap("t", "3", "3", "true", "0x80FF0000") +
         CallOn("o", "pixelDissolve", {"@t", "@r", "@p", "0", "4"}) + "Pop\n" +
         CallOn("o", "getPixel32", {"0", "0"}),
     "-2139095040"},
    {"CompareSame", CallOn("b", "compare", {"@b"}), "0"},
    {"CompareDisposed", CallOn("b", "compare", {"@gone"}), "-2"},
    {"PerlinNoiseWithoutFractalFlag",
     CallOn("b", "perlinNoise", {"3", "3", "1", "1", "false"}) + "Pop\n" +
         CallOn("b", "getPixel32", {"0", "0"}),
     "-65536"},
    {"PerlinNoiseDone", CallOn("b", "perlinNoise", {"3", "3", "1", "1", "false", "false"}), "0"},
    {"PerlinNoiseOfDisposed", CallOn("gone", "perlinNoise", {"3", "3", "1", "1", "false", "false"}),
     "-1"},
    // No octave leaves fractal noise at its middle level.
    {"PerlinNoiseWithoutOctaves",
     CallOn("b", "perlinNoise", {"3", "3", "0", "1", "false", "true", "7", "true"}) + "Pop\n" +
         CallOn("b", "getPixel32", {"1", "1"}),
     "-8421505"},
    // A base that is no number gives no level at all, fractal or not.
    {"PerlinNoiseWithoutBase",
     CallOn("b", "perlinNoise", {"null", "3", "2", "1", "false", "true", "7", "true"}) + "Pop\n" +
         CallOn("b", "getPixel32", {"1", "1"}),
     "-16777216"},
};

INSTANTIATE_TEST_SUITE_P(BitmapData, Answers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& p) {
                             // gtest builds the test's name from this, so entries need names that
                             // differ and hold only letters, digits and underscores.
                             return std::string(p.param.name);
                         });

struct SizeCase {
    const char* name;
    uint8_t version;
    const char* w;
    const char* h;
    // A refused size raises no error in the script: the variable just ends up undefined.
    const char* made;  // typeof the new BitmapData
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

// Each limit is tried on its own. A height of 10 keeps the pixel count small, so 2881 and 8192 can
// fail only by their width. In Swf10TooMany both sides are well below 8191, and it is the product,
// 4096 * 4097 = 16781312 pixels, that is too large.
TEST_P(Sizes, FollowTheMoviesVersion) {
    const SizeCase& c = GetParam();
    DisplayMovie m;
    m.version = c.version;
    m.frames = {NewBitmap("b", c.w, c.h, "true", "0") + "Push \"b\"\nGetVariable\nTypeOf\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), c.made);
}

INSTANTIATE_TEST_SUITE_P(
    BitmapData, Sizes,
    ::testing::Values(SizeCase{"Swf8Largest", 8, "2880", "10", "object"},
                      SizeCase{"Swf8TooWide", 8, "2881", "10", "undefined"},
                      SizeCase{"Swf10Wide", 10, "8191", "10", "object"},
                      SizeCase{"Swf10TooWide", 10, "8192", "10", "undefined"},
                      SizeCase{"Swf10TooMany", 10, "4096", "4097", "undefined"},
                      SizeCase{"Empty", 10, "0", "10", "undefined"}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.name); });

TEST(BitmapData, AllTogetherStayWithinTheCap) {
    // Bitmaps of 64 MiB kept in an array: the cap refuses the third.
    DisplayMovie m;
    // Version 10 is needed here, since version 8 refuses sides over 2880. At four bytes a pixel,
    // 4096 x 4095 takes 67092480 bytes, just below 64 MiB, and one row fewer than a square keeps
    // each bitmap within the limit for a single one.
    m.version = 10;
    // b is overwritten on each of the three rounds, so the array is what keeps the earlier bitmaps
    // alive. Without the push they could be freed, and the third would then fit.
    m.frames = {
        "Push 0\nInitArray\nPush \"all\"\nStackSwap\nSetVariable\n"
        "Push \"i\", 0\nSetVariable\n"
        "loop:\n" +
        NewBitmap("b", "4096", "4095", "true", "0") + CallOn("all", "push", {"@b"}) +
        "Pop\nPush \"b\"\nGetVariable\nTypeOf\nTrace\n"
        "Push \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\n"
        "Push \"i\"\nGetVariable\nPush 3\nLess2\nIf loop\n"};
    EXPECT_EQ(Joined(Play(m)), "object|object|undefined");
}

// ---- perlinNoise -------------------------------------------------------------------

// Assembler tracing every pixel of bitmap `name` (w x h), row by row.
std::string TracePixels(const std::string& name, int w, int h) {
    // Both loops test at their end, so w and h must be at least 1. The script's variables x and y
    // are taken over as counters. In Push "x", "x" the upper name is used up by GetVariable and
    // the lower one waits for SetVariable. The result is one traced line per pixel, w * h in all,
    // in the order in which Picture stores them.
    return "Push \"y\", 0\nSetVariable\nrows:\nPush \"x\", 0\nSetVariable\ncols:\n" +
           CallOn(name, "getPixel32", {"@x", "@y"}) +
           "Trace\nPush \"x\", \"x\"\nGetVariable\nIncrement\nSetVariable\n"
           "Push \"x\"\nGetVariable\nPush " +
           std::to_string(w) +
           "\nLess2\nIf cols\nPush \"y\", \"y\"\nGetVariable\nIncrement\nSetVariable\n"
           "Push \"y\"\nGetVariable\nPush " +
           std::to_string(h) + "\nLess2\nIf rows\n";
}

// A picture as getPixel32 reads it back.
struct Picture {
    int w = 0, h = 0;
    // Row after row from the top, w * h values; Perlin makes sure of the size.
    std::vector<uint32_t> argb;
    // There is no range check, so callers keep x below w and y below h. In a picture 16 wide, (3,
    // 2) is entry 2 * 16 + 3 = 35.
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * w + x]; }
    // shift picks the channel: 24 for alpha, 16 for red, 8 for green and 0 for blue.
    int Channel(int x, int y, int shift) const {
        return static_cast<int>((At(x, y) >> shift) & 0xFF);
    }
};

// A w x h bitmap (filled 0x80FF0000) after perlinNoise(args); `before`
// runs first, to make what the arguments name.
Picture Perlin(int w, int h, bool transparent, const std::vector<std::string>& args,
               const std::string& before = {}) {
    // The fill is red at half alpha, so a channel that perlinNoise left untouched would show up in
    // the checks instead of passing for black.
    DisplayMovie m;
    m.version = 8;
    m.frames = {before +
                NewBitmap("b", std::to_string(w), std::to_string(h), transparent ? "true" : "false",
                          "0x80FF0000") +
                CallOn("b", "perlinNoise", args) + "Pop\n" + TracePixels("b", w, h)};
    Picture p{w, h, {}};
    // The traces are signed decimal numbers, and the cast wraps them back to the pixel's bits:
    // -65536 becomes 0xFFFF0000.
    for (const std::string& line : Play(m))
        p.argb.push_back(static_cast<uint32_t>(std::stoll(line)));
    // ASSERT cannot be used in a function that returns a value. The failure is recorded here, and
    // the resize below pads a short picture so that At stays within the vector afterwards.
    EXPECT_EQ(p.argb.size(), static_cast<size_t>(w) * h);
    p.argb.resize(static_cast<size_t>(w) * h);
    return p;
}

// Assembler making `name`, an array of `count` Points all at (x, y).
std::string Offsets(const std::string& name, int count, int x, int y) {
    // y is pushed before x because arguments go last to first. Each Point stays on the stack until
    // InitArray gathers all count of them. The noise takes one offset per octave, so with the
    // three octaves of Args the tests pass a count of 3; equal points move all octaves together.
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "Push " + std::to_string(y) + ", " + std::to_string(x) +
             ", 2, \"flash\"\nGetVariable\nPush \"geom\"\nGetMember\nPush \"Point\"\nNewMethod\n";
    return s + "Push " + std::to_string(count) + "\nInitArray\nPush \"" + name +
           "\"\nStackSwap\nSetVariable\n";
}

// Counts how many of the 256 levels a channel uses. The tests call it to make sure that a picture
// is not flat, since two flat pictures would agree without proving anything.
int Distinct(const Picture& p, int shift) {
    std::vector<bool> seen(256);
    int n = 0;
    for (uint32_t v : p.argb)
        if (!seen[(v >> shift) & 0xFF]) seen[(v >> shift) & 0xFF] = true, ++n;
    return n;
}

struct PerlinCase {
    const char* name;
    std::function<void()> check;
};

// gtest finds this by the type's namespace, so it has to stay beside PerlinCase. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const PerlinCase& c, std::ostream* os) {
    *os << c.name;
}

class PerlinNoise : public ::testing::TestWithParam<PerlinCase> {};

// The lambdas return void, as ASSERT_EQ requires. A failed ASSERT leaves only the lambda, but
// nothing follows it here.
TEST_P(PerlinNoise, Draws) {
    GetParam().check();
}

// baseX, baseY, octaves, seed, stitch, fractal, channels, gray (and offsets).
std::vector<std::string> Args(const char* seed, const char* stitch, const char* fractal,
                              const char* channels, const char* gray,
                              const char* offsets = nullptr) {
    // The base is 8 by 8 with three octaves. All values are strings because they are pasted into
    // assembler text.
    std::vector<std::string> a = {"8", "8", "3", seed, stitch, fractal, channels, gray};
    // Without offsets the argument is left out altogether, which is not the same as passing null.
    if (offsets) a.push_back(offsets);
    return a;
}

// channels is a sum of bits: 1 for red, 2 for green, 4 for blue and 8 for alpha. So 7 asks for all
// colours and 15 for alpha as well.
const PerlinCase kPerlinCases[] = {
    {"SameSeedSamePicture",
     [] {
         Picture a = Perlin(16, 16, true, Args("42", "false", "true", "15", "false"));
         Picture b = Perlin(16, 16, true, Args("42", "false", "true", "15", "false"));
         EXPECT_EQ(a.argb, b.argb);
         EXPECT_GT(Distinct(a, 16), 8);
     }},
    {"OtherSeedOtherPicture",
     [] {
         Picture a = Perlin(16, 16, false, Args("1", "false", "true", "7", "false"));
         Picture b = Perlin(16, 16, false, Args("2", "false", "true", "7", "false"));
         int differ = 0;
         for (size_t i = 0; i < a.argb.size(); ++i)
             differ += a.argb[i] != b.argb[i];
         // Of the 256 pixels some may agree by chance, so the test asks for more than 200
         // differences and not for all of them.
         EXPECT_GT(differ, 200);
     }},
    {"GrayScaleIsOneLevel",
     [] {
         // Only red is asked for, yet gray scale puts the one level into all three colours.
         Picture p = Perlin(16, 16, false, Args("7", "false", "true", "1", "true"));
         for (uint32_t v : p.argb) {
             EXPECT_EQ((v >> 16) & 0xFF, (v >> 8) & 0xFF);
             EXPECT_EQ((v >> 16) & 0xFF, v & 0xFF);
             EXPECT_EQ(v >> 24, 0xFFu);
         }
         EXPECT_GT(Distinct(p, 16), 8);
     }},
    {"OnlyTheChannelsAskedFor",
     [] {
         Picture p = Perlin(16, 16, true, Args("7", "false", "true", "2", "false"));
         for (uint32_t v : p.argb) {
             // The mask drops the green bits. What is left must be full alpha with no red and no
             // blue, although the bitmap was filled with red before.
             EXPECT_EQ(v & 0xFFFF00FFu, 0xFF000000u);
         }
         EXPECT_GT(Distinct(p, 8), 8);
     }},
    {"AlphaWhenAskedFor",
     [] {
         Picture p = Perlin(16, 16, true, Args("7", "false", "true", "8", "false"));
         EXPECT_GT(Distinct(p, 24), 8);
         // An opaque bitmap stays opaque.
         Picture o = Perlin(16, 16, false, Args("7", "false", "true", "8", "false"));
         // The alpha noise has nowhere to go in an opaque bitmap, and the colours were not asked
         // for, so each pixel is opaque black.
         for (uint32_t v : o.argb)
             EXPECT_EQ(v, 0xFF000000u);
     }},
    {"FractalAroundTheMiddleTurbulenceFromNothing",
     [] {
         // One octave: turbulence is how far fractal noise strays from the
         // middle, twice over; and 0 on the lattice.
         std::vector<std::string> f = {"8", "8", "1", "5", "false", "true", "1", "false"};
         // Differs from the arguments above in the fractal flag alone, so both pictures come from
         // the same underlying noise.
         std::vector<std::string> t = {"8", "8", "1", "5", "false", "false", "1", "false"};
         Picture a = Perlin(16, 16, false, f), b = Perlin(16, 16, false, t);
         int below = 0, above = 0;
         for (int y = 0; y < 16; ++y) {
             for (int x = 0; x < 16; ++x) {
                 int level = a.Channel(x, y, 16);
                 below += level < 120;
                 above += level > 135;
                 // The middle lies at 127.5, so a fractal level of 100 should give a turbulence of
                 // |200 - 255| = 55. Both levels are whole numbers and the doubling doubles the
                 // rounding error, hence the tolerance of 2.
                 EXPECT_NEAR(b.Channel(x, y, 16), std::abs(2 * level - 255), 2) << x << "," << y;
             }
         }
         // Levels on both sides of the middle are required; a flat picture at 127 would pass the
         // loop above if turbulence were flat too.
         EXPECT_GT(below, 10);
         EXPECT_GT(above, 10);
         // With a base of 8, the pixel (8, 8) lies on a lattice point, where the noise itself is
         // 0.
         EXPECT_EQ(a.Channel(8, 8, 16), 127);
         EXPECT_EQ(b.Channel(8, 8, 16), 0);
     }},
    {"StitchedTilesAtTheEdges",
     [] {
         // Shifted by half the bitmap, a stitched picture wraps round: what
         // leaves one edge comes in at the other.
         Picture a = Perlin(32, 32, false, Args("9", "true", "true", "7", "false", "@none"),
                            Offsets("none", 3, 0, 0));
         Picture b = Perlin(32, 32, false, Args("9", "true", "true", "7", "false", "@half"),
                            Offsets("half", 3, 16, 16));
         // With a shift of 16 in a picture 32 wide, b at (20, 5) has to equal a at (4, 21). ASSERT
         // stops at the first mismatch, where EXPECT could report all 1024 pixels.
         for (int y = 0; y < 32; ++y)
             for (int x = 0; x < 32; ++x)
                 ASSERT_EQ(b.At(x, y), a.At((x + 16) % 32, (y + 16) % 32)) << x << "," << y;
         EXPECT_GT(Distinct(a, 16), 16);
     }},
    {"UnstitchedDoesNotTile",
     [] {
         Picture a = Perlin(32, 32, false, Args("9", "false", "true", "7", "false", "@none"),
                            Offsets("none", 3, 0, 0));
         Picture b = Perlin(32, 32, false, Args("9", "false", "true", "7", "false", "@half"),
                            Offsets("half", 3, 16, 16));
         // Only the lower right quarter is compared, because that is where the shift reaches past
         // the bitmap's edge. Its 256 pixels would all equal the upper left quarter of a if the
         // noise wrapped round.
         int differ = 0;
         for (int y = 0; y < 16; ++y)
             for (int x = 0; x < 16; ++x)
                 differ += b.At(x + 16, y + 16) != a.At(x, y);
         EXPECT_GT(differ, 100);
     }},
    {"OffsetsShiftThePicture",
     [] {
         Picture a = Perlin(24, 24, false, Args("3", "false", "true", "7", "false"));
         Picture b = Perlin(24, 24, false, Args("3", "false", "true", "7", "false", "@by"),
                            Offsets("by", 3, 5, 3));
         // The offset (5, 3) brings a's pixel (5, 3) to b's (0, 0). The loops stop early because
         // without stitching there is nothing in a to compare beyond its edge.
         for (int y = 0; y + 3 < 24; ++y)
             for (int x = 0; x + 5 < 24; ++x)
                 ASSERT_EQ(b.At(x, y), a.At(x + 5, y + 3)) << x << "," << y;
     }},
};

INSTANTIATE_TEST_SUITE_P(BitmapData, PerlinNoise, ::testing::ValuesIn(kPerlinCases),
                         [](const ::testing::TestParamInfo<PerlinCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(BitmapData, PerlinNoiseIsDrawnOnceAttached) {
    // A bitmap on the stage shows the noise the frame after it was blue.
    DisplayMovie m;
    // The bitmap is attached while still blue and drawn on one frame later, so the second picture
    // is right only if a change after attachBitmap reaches the stage.
    m.version = 8;
    m.frames = {NewBitmap("b", "8", "8", "false", "0xFF0000FF") +
                    CallOn("this", "attachBitmap", {"@b", "1"}) + "Pop\n",
                CallOn("b", "perlinNoise", {"4", "4", "2", "11", "false", "true"}) + "Pop\n" +
                    CallOn("b", "getPixel", {"3", "2"}) + "Trace\n"};
    Surface one, two;
    Render(m, 1, one);
    EXPECT_EQ(RgbAt(one, 3, 2), 0x0000FFu);
    std::vector<std::string> traces = Render(m, 2, two);
    // An ASSERT, since traces[0] is read below.
    ASSERT_EQ(traces.size(), 1u);
    // Without this check, noise that happened to be blue at this pixel would hide a stage that was
    // never redrawn.
    EXPECT_NE(RgbAt(two, 3, 2), 0x0000FFu);
    // getPixel leaves the alpha out, so its number can be compared directly with the colour on the
    // stage.
    EXPECT_EQ(RgbAt(two, 3, 2), static_cast<uint32_t>(std::stoll(traces[0])));
}

TEST(BitmapData, PerlinNoiseTooDearForAFrameStopsTheScript) {
    // The largest bitmap, every channel and as many octaves as show: more
    // than a frame's steps, so the script stops before the work is done.
    DisplayMovie m;
    // 2880 * 2880 is 8294400 pixels; four channels and twelve octaves make that 398131200 noise
    // values. Tracing before and after the call shows where the script ended: "before" alone means
    // that it stopped inside perlinNoise.
    m.version = 8;
    m.frames = {
        NewBitmap("b", "2880", "2880", "true", "0") + "Push \"before\"\nTrace\n" +
        CallOn("b", "perlinNoise", {"2000", "2000", "12", "1", "false", "true", "15", "false"}) +
        "Pop\nPush \"after\"\nTrace\n"};
    EXPECT_EQ(Joined(Play(m)), "before");
}

TEST(BitmapData, PerlinNoiseOfABitmapDisposedByItsArguments) {
    // A base whose valueOf disposes of the bitmap: nothing is left to draw.
    DisplayMovie m;
    // valueOf runs when perlinNoise turns its base into a number, by which time the call on b has
    // already begun. It returns 4, a usable base, so the -1 comes from the bitmap being gone and
    // not from a bad argument. The second -1 is the width of the disposed bitmap, which shows that
    // valueOf did run.
    m.version = 8;
    m.frames = {NewBitmap("b", "8", "8", "true", "0") +
                "Push \"base\", 0\nInitObject\nSetVariable\n"
                "Push \"base\"\nGetVariable\nPush \"valueOf\"\n"
                "DefineFunction \"\" () {\n" +
                CallOn("b", "dispose") + "Pop\nPush 4\nReturn\n}\nSetMember\n" +
                CallOn("b", "perlinNoise", {"@base", "4", "2", "1", "false", "true"}) + "Trace\n" +
                TraceMember("b", "width")};
    EXPECT_EQ(Joined(Play(m)), "-1|-1");
}

}  // namespace
}  // namespace zel::swf::test
