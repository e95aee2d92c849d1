// Names of table-driven test cases, for the test list: made from what a case
// is about, so that they read the same in every build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zel::tests {

// Letters and digits stay, brackets go, and every other character is
// spelled out between underscores, a character beyond ASCII by its code
// point: "/c:1234" is "Slash_c_Colon_1234", "txtHeight(0)" "txtHeight0", ""
// "Empty".
inline std::string CaseName(std::string_view text) {
    if (text.empty()) return "Empty";
    std::string name;
    auto word = [&](const std::string& w) {
        if (!name.empty() && name.back() != '_') name += '_';
        name += w;
        name += '_';
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
            case ' ':
                word("Blank");
                break;
            case '\t':
                word("Tab");
                break;
            case '\r':
                word("Cr");
                break;
            case '\n':
                word("Lf");
                break;
            case '/':
                word("Slash");
                break;
            case '\\':
                word("Backslash");
                break;
            case ':':
                word("Colon");
                break;
            case '.':
                word("Dot");
                break;
            case ',':
                word("Comma");
                break;
            case '+':
                word("Plus");
                break;
            case '-':
                word("Minus");
                break;
            case '"':
                word("Quote");
                break;
            case '_':
                word("Underscore");
                break;
            case '(':
            case ')':
                break;
            default: {
                // A UTF-8 sequence as one code point; a stray byte as itself.
                uint32_t code = c;
                size_t length = 1;
                if (c >= 0xF0)
                    code = c & 0x07, length = 4;
                else if (c >= 0xE0)
                    code = c & 0x0F, length = 3;
                else if (c >= 0xC0)
                    code = c & 0x1F, length = 2;
                if (i + length > text.size()) length = 1, code = c;
                for (size_t k = 1; k < length; ++k)
                    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
                char hex[16];
                std::snprintf(hex, sizeof hex, "U%04X", static_cast<unsigned>(code));
                word(hex);
                i += length;
                continue;
            }
        }
        ++i;
    }
    if (name.back() == '_') name.pop_back();
    return name;
}

// A number as a name: "-5" is "Minus5", "0.3334" is "0_3334".
inline std::string NumberName(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    std::string name;
    for (const char* p = text; *p; ++p) {
        if (*p == '-') {
            name += "Minus";
        } else if (*p == '.') {
            name += '_';
        } else {
            name += *p;
        }
    }
    return name;
}

}  // namespace zel::tests
