// Encodings through iconv; the ANSI code page from the locale's language.
#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "swf/text/encoding.h"
#include "swf/text/encoding_system.h"

namespace zel::swf::text {

int SystemAnsiCodePage() {
    if (const char* v = std::getenv("ZEL_ANSI_CODEPAGE"); v && *v) {
        int cp = 0;
        std::string_view s(v);
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), cp);
        // The whole value must be a positive number: "932x" or "0" is ignored and the locale
        // decides.
        if (ec == std::errc() && end == s.data() + s.size() && cp > 0) return cp;
    }
    // The first variable that is not empty settles it, even when it is "C" and a later one names a
    // language.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) return AnsiCodePageForLocale(v);
    }
    return 1252;
}

bool SystemCodePageToUtf8(std::string_view bytes, int codePage, std::string& out) {
    std::string from = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // Leaves out untouched, so the caller can still fall back.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) continue;
        // The buffer is full. iconv has already moved in and inLeft past what it converted, so the
        // next round carries on from there.
        if (errno == E2BIG) continue;
        // An invalid or cut-off sequence: one replacement, one byte on.
        out.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        // Puts the converter back in its initial state, so the broken sequence does not affect the
        // bytes after it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return true;
}

}  // namespace zel::swf::text
