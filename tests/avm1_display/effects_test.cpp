// blendMode, filters and cacheAsBitmap of clips: the effects module's
// values behind the script properties, drawn by the renderer.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace zel::swf::test {
namespace {

// The clip goes by the name "mc" in the scripts; the returned reference is popped because they
// reach it by that name.
const std::string kClip = CallOn("this", "createEmptyMovieClip", {"\"mc\"", "1"}) + "Pop\n";

// `name = new flash.filters.<cls>(args...)` (Push operands, last first).
std::string NewFilter(const std::string& name, const std::string& cls, const std::string& args,
                      int count) {
    // The argument count goes above the arguments and beneath the object whose constructor is
    // called. With no arguments the separating comma is dropped too, leaving "Push 0, "flash"".
    // For "3, 2, 8" and 3 the script runs new BlurFilter(8, 2, 3), that is blurX 8, blurY 2 and
    // quality 3.
    return "Push " + args + (args.empty() ? "" : ", ") + std::to_string(count) +
           ", \"flash\"\nGetVariable\nPush \"filters\"\nGetMember\nPush \"" + cls +
           "\"\nNewMethod\nPush \"" + name + "\"\nStackSwap\nSetVariable\n";
}

TEST(Effects, FiltersGoOntoClipsAndComeBackAsCopies) {
    DisplayMovie m;
    m.version = 8;
    // The order matters: the filter is put on the clip first, then f.blurX becomes 30, and only
    // then is mc.filters[0] read into "g". A shared object would trace 30 instead of 8. No script
    // sets cacheAsBitmap; it reads true because the clip has a filter. The last trace checks that
    // what comes back is still an instance of BlurFilter.
    m.frames = {kClip + NewFilter("f", "BlurFilter", "3, 2, 8", 3) +
                "Push \"f\"\nGetVariable\nPush 1\nInitArray\nPush \"list\"\nStackSwap\n"
                "SetVariable\n" +
                SetMember("mc", "filters", "0") +  // replaced just below
                "Push \"mc\"\nGetVariable\nPush \"filters\", \"list\"\nGetVariable\nSetMember\n" +
                SetMember("f", "blurX", "30") +
                "Push \"mc\"\nGetVariable\nPush \"filters\"\nGetMember\nPush 0\nGetMember\n"
                "Push \"g\"\nStackSwap\nSetVariable\n" +
                TraceMember("g", "blurX") + TraceMember("g", "blurY") +
                TraceMember("g", "quality") + TraceMember("mc", "cacheAsBitmap") +
                "Push \"g\"\nGetVariable\nPush \"flash\"\nGetVariable\nPush \"filters\"\n"
                "GetMember\nPush \"BlurFilter\"\nGetMember\nInstanceOf\nTrace\n"};
    // The clip took the filter as it was; changing it later changes nothing.
    EXPECT_EQ(Joined(Play(m)), "8|2|3|true|true");
}

struct FieldCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    const char* cls;
    const char* field;
    // Push operands, so a string value needs its own quotes; `read` is plain trace text and has
    // none.
    const char* value;
    const char* read;
};

class FilterFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FilterFields, KeepTheirRanges) {
    const FieldCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    // The filter is built without arguments and never put on a clip, so the value is corrected by
    // the property itself and not by the clip taking it.
    m.frames = {NewFilter("f", c.cls, "", 0) + SetMember("f", c.field, c.value) +
                TraceMember("f", c.field)};
    EXPECT_EQ(Joined(Play(m)), c.read);
}

// Numbers are limited or cut to whole ones: 300 reads 255, 2.7 reads 2 and an alpha of 3 reads 1.
// A colour keeps its low 24 bits: 0x12345678 becomes 0x345678, which traces in decimal as 3430008.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterFields,
    ::testing::Values(FieldCase{"BlurAbove", "BlurFilter", "blurX", "300", "255"},
                      FieldCase{"QualityWhole", "BlurFilter", "quality", "2.7", "2"},
                      FieldCase{"ColorMasked", "GlowFilter", "color", "0x12345678", "3430008"},
                      FieldCase{"AlphaAbove", "GlowFilter", "alpha", "3", "1"},
                      FieldCase{"BevelType", "BevelFilter", "type", "\"full\"", "full"},
                      FieldCase{"BevelTypeInvalid", "BevelFilter", "type", "\"x\"", "inner"}),
    [](const ::testing::TestParamInfo<FieldCase>& p) { return std::string(p.param.name); });

TEST(Effects, MapPointTakesBothCoordinatesOrNone) {
    // Beneath the new object the stack holds the filter and "mapPoint", which is the order
    // SetMember needs. `count` is the number of name and value pairs, not of operands.
    auto setPoint = [](const std::string& pairs, int count) {
        return "Push \"f\"\nGetVariable\nPush \"mapPoint\", " + pairs + ", " +
               std::to_string(count) + "\nInitObject\nSetMember\n" + TraceMember("f", "mapPoint");
    };
    DisplayMovie m;
    m.version = 8;
    // Both assignments go to the same filter. The first cuts 1.7 to 1; the second lacks y, and the
    // result is (0, 0) and not (1, -2) or (1, 0), so an incomplete point resets both coordinates.
    m.frames = {NewFilter("f", "DisplacementMapFilter", "", 0) +
                setPoint("\"x\", 1.7, \"y\", -2", 2) + setPoint("\"x\", 1", 1)};
    EXPECT_EQ(Joined(Play(m)), "(x=1, y=-2)|(x=0, y=0)");
}

struct BlendCase {
    const char* name;
    const char* value;
    const char* read;
};

class BlendModes : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendModes, ByNameOrNumber) {
    const BlendCase& c = GetParam();
    DisplayMovie m;
    m.version = 8;
    // "invert" is set first so that a refused value can be told from an accepted one: a case that
    // reads "invert" left the mode as it was, which the initial mode could not show as clearly for
    // null, which really sets "normal".
    m.frames = {kClip + SetMember("mc", "blendMode", "\"invert\"") +
                SetMember("mc", "blendMode", c.value) + TraceMember("mc", "blendMode")};
    EXPECT_EQ(Joined(Play(m)), c.read);
}

// Numbers are taken by their low byte: 259 is 256 + 3, so it reads as 3 does, "multiply". 15 fits
// in a byte but names no mode, so it is ignored.
INSTANTIATE_TEST_SUITE_P(MovieClip, BlendModes,
                         ::testing::Values(BlendCase{"Name", "\"layer\"", "layer"},
                                           BlendCase{"Number", "3", "multiply"},
                                           BlendCase{"NumberInAByte", "259", "multiply"},
                                           BlendCase{"NullIsNormal", "null", "normal"},
                                           BlendCase{"CaseMatters", "\"LAYER\"", "invert"},
                                           BlendCase{"OutOfRange", "15", "invert"},
                                           BlendCase{"NotANumberOrName", "true", "invert"}),
                         [](const ::testing::TestParamInfo<BlendCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(Effects, ABlurredClipDrawsSoftEdges) {
    DisplayMovie m;
    m.version = 8;
    std::string square =
        CallOn("mc", "beginFill", {"0x000000"}) + "Pop\n" + CallOn("mc", "moveTo", {"20", "20"}) +
        "Pop\n" + CallOn("mc", "lineTo", {"80", "20"}) + "Pop\n" +
        CallOn("mc", "lineTo", {"80", "80"}) + "Pop\n" + CallOn("mc", "lineTo", {"20", "80"}) +
        "Pop\n" + CallOn("mc", "endFill") + "Pop\n";
    // The filter is new BlurFilter(10, 10, 1), and the array holding it is built on the stack,
    // straight into the assignment.
    m.frames = {kClip + square + NewFilter("f", "BlurFilter", "1, 10, 10", 3) +
                "Push \"mc\"\nGetVariable\nPush \"filters\", \"f\"\nGetVariable\nPush 1\n"
                "InitArray\nSetMember\n"};
    Surface s;
    Render(m, 1, s);
    // Black, white and the greys between have equal channels, so the low byte is enough. The
    // square spans 20 to 80: x = 17 is 3 pixels outside it, within the roughly 5 pixels a blur of
    // 10 reaches to each side, while the centre is 30 pixels from any edge and stays black.
    uint32_t outside = RgbAt(s, 17, 50) & 0xFF, inside = RgbAt(s, 50, 50) & 0xFF;
    EXPECT_LT(outside, 0xF0u);  // grey beside the edge, white without the blur
    EXPECT_EQ(inside, 0u);
}

}  // namespace
}  // namespace zel::swf::test
