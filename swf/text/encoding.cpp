/*
 * Turns the stored bytes of strings into UTF-8 and converts between UTF-8 and code points.
 * MovieStringToUtf8 picks the route by version: pure ASCII passes through, version 6 and later
 * take the checked UTF-8 decode, and older text goes to CodePageToUtf8, which asks the system
 * first and falls back to the table here. AppendUtf8 is the one encoder beneath the table decode
 * and Utf32ToUtf8, so its replacement rule holds for both. Nothing here keeps state between calls.
 */
#include "swf/text/encoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "swf/text/encoding_system.h"

namespace zel::swf::text {
namespace {

// Code page 1252 at 0x80..0x9F (0 where the page has no character); the
// rest of its upper half is Latin-1.
constexpr std::array<char16_t, 32> k1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// True for an empty string as well, so the callers return empty input at once and never hand it to
// the system's converter.
bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (static_cast<uint8_t>(c) & 0x80) == 0; });
}

// Entries are compared whole with a lower-case language and an upper-case territory, so new ones
// must be spelled that way.
struct LanguagePage {
    const char* language;  // ISO 639 code, or language_TERRITORY when that decides
    int codePage;
};

// The ANSI code pages of Windows by locale; the longer (territory) entries
// come first. Languages not listed use 1252.
constexpr LanguagePage kPages[] = {
    {"zh_TW", 950}, {"zh_HK", 950}, {"zh_MO", 950}, {"zh", 936},  {"ja", 932},  {"ko", 949},
    {"th", 874},    {"cs", 1250},   {"pl", 1250},   {"hu", 1250}, {"sk", 1250}, {"sl", 1250},
    {"hr", 1250},   {"ro", 1250},   {"sq", 1250},   {"bs", 1250}, {"ru", 1251}, {"uk", 1251},
    {"be", 1251},   {"bg", 1251},   {"mk", 1251},   {"sr", 1251}, {"kk", 1251}, {"ky", 1251},
    {"tt", 1251},   {"mn", 1251},   {"el", 1253},   {"tr", 1254}, {"az", 1254}, {"uz", 1254},
    {"he", 1255},   {"iw", 1255},   {"yi", 1255},   {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
    {"et", 1257},   {"lv", 1257},   {"lt", 1257},   {"vi", 1258},
};

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        char32_t c = b;
        // Byte 0x80 is entry 0 and gives U+20AC; byte 0x81 is entry 1, which holds 0, and gives
        // U+FFFD.
        if (b >= 0x80 && b < 0xA0) c = k1252High[b - 0x80] ? k1252High[b - 0x80] : 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

// The codeset plays no part: ru_RU.KOI8-R still gives 1251, because only language and territory
// are looked up.
int AnsiCodePageForLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    size_t end = locale.find_first_of(".@");
    std::string name(locale.substr(0, end));
    std::replace(name.begin(), name.end(), '-', '_');
    if (name.empty() || name == "C" || name == "POSIX") return 1252;
    size_t sep = name.find('_');
    std::string lang = name.substr(0, sep);
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string territory = sep == std::string::npos ? "" : name.substr(sep + 1);
    std::transform(territory.begin(), territory.end(), territory.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Without a territory this ends in an underscore ("ja_") and matches no entry, so the second
    // pass decides by language. zh_TW finds 950 in the first pass; zh_CN misses there and gets 936
    // from "zh".
    std::string full = lang + "_" + territory;
    for (const auto& p : kPages)
        if (full == p.language) return p.codePage;
    for (const auto& p : kPages)
        if (lang == p.language) return p.codePage;
    return 1252;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
    if (IsAscii(bytes)) return std::string(bytes);
    // Decoding and encoding again looks idle, but it is what replaces malformed sequences with
    // U+FFFD.
    if (codePage == kCodePageUtf8) return Utf32ToUtf8(Utf8ToUtf32(bytes));
    std::string out;
    if (SystemCodePageToUtf8(bytes, codePage, out)) return out;
    return Cp1252ToUtf8(bytes);
}

std::string MovieStringToUtf8(std::string_view bytes, int swfVersion) {
    if (IsAscii(bytes)) return std::string(bytes);
    if (swfVersion >= 6) return Utf32ToUtf8(Utf8ToUtf32(bytes));
    return CodePageToUtf8(bytes, SystemAnsiCodePage());
}

std::u32string Utf8ToUtf32(std::string_view s) {
    // The least code point that needs n continuation bytes, indexed by n. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // n counts the continuation bytes; 0 marks a byte that cannot start a sequence. E2 82 AC
        // has n = 2 and starts with c = 2; the loop makes that 0x82, then 0x20AC.
        size_t n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        char32_t c = b & (0x3Fu >> n);
        bool ok = n > 0 && i + n < s.size();
        for (size_t k = 1; ok && k <= n; ++k) {
            auto t = static_cast<uint8_t>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so decoding resumes at the next byte. The encoded
            // surrogate ED A0 80 thus gives three U+FFFD.
            ++i;
            continue;
        }
        out.push_back(c);
        i += n + 1;
    }
    return out;
}

// Surrogates and values past U+10FFFF are replaced first, so four bytes always suffice. U+00E9
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Utf32ToUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        AppendUtf8(out, c);
    return out;
}

}  // namespace zel::swf::text
