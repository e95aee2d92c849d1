/*
 * Checks conversions between UTF-8, UTF-32 and Windows code pages, and the choice of page for a
 * movie's strings. Tables of cases cover the pure conversions and the mapping from locale to page.
 * The tests that depend on environment variables are built outside Windows only and change them
 * through EnvGuard, which puts the old values back. They build on each other: first the locale
 * picks the system page, then the override replaces it, and finally the movie's version decides
 * whether that page is used at all.
 */
#include "swf/text/encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace zel::swf::text {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesCodePointsOrOneReplacementPerBadByte) {
    EXPECT_EQ(Utf8ToUtf32(GetParam().bytes), GetParam().expected);
}

// A bad sequence is not swallowed whole. After 0xC3 the '(' is read afresh and survives, while the
// three bytes of an encoded surrogate give three replacements, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(Utf8Case{"Ascii", "Az", U"Az"},
                    Utf8Case{"TwoAndThreeBytes", "\xC3\xA9\xE6\x97\xA5", U"\u00E9\u65E5"},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
                    Utf8Case{"BadContinuation", "\xC3(", U"\uFFFD("},
                    Utf8Case{"Overlong", "\xC0\xAF", U"\uFFFD\uFFFD"},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"CutShort", "a\xE6\x97", U"a\uFFFD\uFFFD"},
                    Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"StrayContinuation", "\x80z", U"\uFFFDz"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Utf8, EncodesWhatItDecodes) {
    std::u32string s = U"a\u00E9\u65E5\U0001F600";
    EXPECT_EQ(Utf8ToUtf32(Utf32ToUtf8(s)), s);
    // A lone surrogate has no UTF-8 form, so it is written as U+FFFD, the bytes EF BF BD. The
    // round trip above therefore holds only for valid code points.
    EXPECT_EQ(Utf32ToUtf8(U"\xD800"), "\xEF\xBF\xBD");
}

struct LocaleCase {
    const char* locale;
    int codePage;
};

class LocaleCodePage : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleCodePage, IsWhatWindowsUsesForTheLanguage) {
    EXPECT_EQ(AnsiCodePageForLocale(GetParam().locale), GetParam().codePage);
}

// The language decides, in either letter case, and the encoding after the dot does not: KOI8-R
// still gives 1251. For Chinese the region matters too, with 936 for CN and 950 for TW and HK.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleCodePage,
    testing::Values(LocaleCase{"ja_JP.UTF-8", 932}, LocaleCase{"JA_jp", 932},
                    LocaleCase{"ko_KR.EUC-KR", 949}, LocaleCase{"zh_CN.GB18030", 936},
                    LocaleCase{"zh_TW.UTF-8", 950}, LocaleCase{"zh_HK", 950},
                    LocaleCase{"ru_RU.KOI8-R", 1251}, LocaleCase{"pl_PL", 1250},
                    LocaleCase{"el_GR", 1253}, LocaleCase{"tr_TR", 1254}, LocaleCase{"he_IL", 1255},
                    LocaleCase{"ar_EG", 1256}, LocaleCase{"lt_LT", 1257}, LocaleCase{"vi_VN", 1258},
                    LocaleCase{"th_TH", 874}, LocaleCase{"de_DE.UTF-8@euro", 1252},
                    LocaleCase{"en_US", 1252}, LocaleCase{"C", 1252}, LocaleCase{"POSIX", 1252},
                    LocaleCase{"", 1252}),
    [](const auto& p) {
        std::string n = p.param.locale;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n.empty() ? std::string("Empty") : n;
    });

struct PageCase {
    const char* name;
    int codePage;
    std::string bytes;
    std::string utf8;
};

class CodePageConversion : public testing::TestWithParam<PageCase> {};

TEST_P(CodePageConversion, ReadsTheBytesOfThatPage) {
    EXPECT_EQ(CodePageToUtf8(GetParam().bytes, GetParam().codePage), GetParam().utf8);
}

// A lead byte without its second byte, as in "a\x93", gives one replacement character, and an
// unknown page number falls back to 1252, where 0x80 is the euro sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageConversion,
    testing::Values(PageCase{"Japanese", 932, "\x93\xfa\x96\x7b", "日本"},
                    PageCase{"JapaneseHalfWidthKana", 932, "\xB1", "ｱ"},
                    PageCase{"JapaneseCutShort", 932, "a\x93", "a\xEF\xBF\xBD"},
                    PageCase{"Korean", 949, "\xB0\xA1", "가"},
                    PageCase{"SimplifiedChinese", 936, "\xC4\xE3", "你"},
                    PageCase{"TraditionalChinese", 950, "\xA4\xA4", "中"},
                    PageCase{"Western", 1252, "\x80\xE9", "€é"},
                    PageCase{"Cyrillic", 1251, "\xC0", "А"}, PageCase{"Greek", 1253, "\xC1", "Α"},
                    PageCase{"AsciiUnchanged", 932, "plain", "plain"},
                    PageCase{"UnknownPageReadsAsWestern", 12345, "\x80", "€"}),
    [](const auto& p) { return std::string(p.param.name); });

#ifndef _WIN32
// Sets environment variables for a test, restoring them after it.
class EnvGuard {
  public:
    void Set(const char* name, const char* value) {
        // Only the first call for a name saves its value; a later one would store what the test
        // itself had set. The string is copied because the pointer from getenv may not outlive the
        // next change.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    // An empty optional means the variable was not set, which is different from being set to an
    // empty string; the destructor then removes it again.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SystemCodePage, FollowsTheLocaleLanguageInOrderOfPrecedence) {
    EnvGuard env;
    // Clears all four variables first, so the settings of the machine cannot leak in. Each one set
    // afterwards outranks those before it: LANG, then LC_CTYPE, then LC_ALL.
    env.Set("ZEL_ANSI_CODEPAGE", nullptr);
    env.Set("LC_ALL", nullptr);
    env.Set("LC_CTYPE", nullptr);
    env.Set("LANG", nullptr);
    EXPECT_EQ(SystemAnsiCodePage(), 1252);
    env.Set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(SystemAnsiCodePage(), 932);
    env.Set("LC_CTYPE", "ru_RU.UTF-8");
    EXPECT_EQ(SystemAnsiCodePage(), 1251);
    env.Set("LC_ALL", "ko_KR.UTF-8");
    EXPECT_EQ(SystemAnsiCodePage(), 949);
}

TEST(SystemCodePage, TheOverrideWinsWhenItIsANumber) {
    EnvGuard env;
    env.Set("LC_ALL", "ru_RU.UTF-8");
    env.Set("ZEL_ANSI_CODEPAGE", "932");
    EXPECT_EQ(SystemAnsiCodePage(), 932);
    env.Set("ZEL_ANSI_CODEPAGE", "japanese");
    // Text that is not a number counts as no override, so the Russian locale decides again.
    EXPECT_EQ(SystemAnsiCodePage(), 1251);
}

TEST(MovieStrings, OldMoviesReadInTheSystemCodePageNewOnesAsUtf8) {
    EnvGuard env;
    env.Set("ZEL_ANSI_CODEPAGE", "932");
    const std::string sjis = "\x93\xfa\x96\x7b";
    EXPECT_EQ(MovieStringToUtf8(sjis, 5), "日本");
    EXPECT_EQ(MovieStringToUtf8("日本", 6), "日本");
    // Up to SWF 5 the system page applies, from 6 on UTF-8. Read as UTF-8, the first three bytes
    // are bad and become replacements, and 0x7B stays '{'.
    EXPECT_EQ(MovieStringToUtf8(sjis, 6), Utf32ToUtf8(Utf8ToUtf32(sjis)));
    env.Set("ZEL_ANSI_CODEPAGE", "1252");
    EXPECT_EQ(MovieStringToUtf8("\xE9", 5), "é");
}
#endif

}  // namespace
}  // namespace zel::swf::text
