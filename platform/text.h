// Text helpers the app layer shares. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace zel {

// Upper-cases the ASCII letters. The words compared against ("FALSE", "/C")
// are ASCII, so other characters can stay as they are.
inline std::string UCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The first `count` characters (not bytes) of the text.
inline std::string LeftChars(const std::string& text, size_t count) {
    size_t i = 0;
    for (size_t taken = 0; i < text.size() && taken < count; ++taken) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

}  // namespace zel
