#include "swf/avm1/string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zel::swf::avm1 {
namespace {

std::atomic<size_t> g_stringBytes{0};

inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Decodes one code point at `i` (advancing it); invalid bytes stand for
// themselves.
uint32_t Decode(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int n = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (n == 0 || s.size() - i <= static_cast<size_t>(n)) {
        ++i;
        return b;
    }
    uint32_t cp = b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
        ++i;
        return b;
    }
    i += static_cast<size_t>(n) + 1;
    return cp;
}

}  // namespace

size_t LiveStringBytes() {
    return g_stringBytes.load(std::memory_order_relaxed);
}

Str::Str(std::string_view s) {
    if (s.empty()) return;
    if (s.size() > kMaxStringBytes) throw StringTooLong{};
    void* mem = std::malloc(offsetof(Data_, chars) + s.size() + 1);
    if (!mem) throw std::bad_alloc();
    d_ = static_cast<Data_*>(mem);
    d_->refs = 1;
    d_->size = static_cast<uint32_t>(s.size());
    d_->hash = 0;
    std::memcpy(d_->chars, s.data(), s.size());
    d_->chars[s.size()] = 0;
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    d_->units = static_cast<uint32_t>(ascii ? s.size() : Utf16Length(s));
    g_stringBytes.fetch_add(s.size(), std::memory_order_relaxed);
}

void Str::Free(Data_* d) {
    g_stringBytes.fetch_sub(d->size, std::memory_order_relaxed);
    std::free(d);
}

uint32_t Str::FoldedHash() const {
    if (!d_) return 0x811C9DC5u;
    if (d_->hash) return d_->hash;
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < d_->size; ++i) {
        h ^= static_cast<unsigned char>(Lower(d_->chars[i]));
        h *= 0x01000193u;
    }
    if (h == 0) h = 1;
    d_->hash = h;
    return h;
}

bool Str::EqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool Str::Equal(const Str& a, const Str& b, bool caseSensitive) {
    if (a.d_ == b.d_) return true;
    if (a.Size() != b.Size()) return false;
    return caseSensitive ? a.View() == b.View() : EqualIgnoreCase(a.View(), b.View());
}

size_t Utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = Decode(s, i);
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = Decode(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // A lone surrogate has no UTF-8 form: U+FFFD.
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string FromUtf16(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        uint32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace zel::swf::avm1
