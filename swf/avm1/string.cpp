/*
 * Builds, joins and releases the reference-counted text that scripts handle, and measures, folds
 * and converts it between UTF-8 and UTF-16. New text is checked against the size limits and stored
 * flat, while a large concatenation becomes a node pointing at its two halves, which is flattened
 * in place when its text is first read. Flat text is charged to a process-wide byte total on
 * creation or flattening and credited back when freed. Length, hashing, case-insensitive
 * comparison and UTF-16 conversion share one decoder, so they agree on where characters begin,
 * even in malformed input.
 */
#include "swf/avm1/string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zel::swf::avm1 {
namespace {

// Counts text bytes only, without node headers or terminators. A concatenation adds nothing until
// it is flattened.
std::atomic<size_t> g_stringBytes{0};
std::atomic<size_t> g_stringCap{size_t{256} << 20};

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
    // A sequence of n continuation bytes needs n + 1 bytes from i. A shorter tail yields the lead
    // byte alone, which also keeps the loop below inside the view.
    if (n == 0 || s.size() - i <= static_cast<size_t>(n)) {
        ++i;
        return b;
    }
    // The mask keeps the payload of the lead byte: 0x1F for n = 1, 0x0F for n = 2, 0x07 for n = 3.
    uint32_t cp = b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and values past 0x10FFFF are refused. Surrogate codes are let through on
    // purpose, since lone halves are stored that way. Two-byte overlongs cannot get here because
    // lead bytes start at 0xC2.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
        ++i;
        return b;
    }
    i += static_cast<size_t>(n) + 1;
    return cp;
}

// A lone UTF-16 half is kept as the three bytes its code would take, so that
// halves cut apart by indexing make one character again when put side by side.
inline bool IsHalf(const char* p, unsigned char lo, unsigned char hi) {
    // Reads p[0] to p[2], so callers must first make sure that three bytes are there.
    auto b1 = static_cast<unsigned char>(p[1]);
    return static_cast<unsigned char>(p[0]) == 0xED && b1 >= lo && b1 <= hi &&
           (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80;
}
inline bool IsLeadHalf(const char* p) {
    return IsHalf(p, 0xA0, 0xAF);
}
inline bool IsTrailHalf(const char* p) {
    return IsHalf(p, 0xB0, 0xBF);
}

bool HasHalfPair(std::string_view s) {
    for (size_t i = 0; i + 6 <= s.size(); ++i)
        if (IsLeadHalf(s.data() + i) && IsTrailHalf(s.data() + i + 3)) return true;
    return false;
}

// The text with each lead half followed by a trail half made one character.
std::string JoinHalves(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (i + 6 <= s.size() && IsLeadHalf(s.data() + i) && IsTrailHalf(s.data() + i + 3)) {
            // Each half carries ten payload bits. ED A0 BD ED B8 80 gives hi = 0x3D and lo =
            // 0x200, hence 0x10000 + 0xF400 + 0x200 = U+1F600, and six bytes become four.
            uint32_t hi = ((static_cast<unsigned char>(s[i + 1]) & 0x0F) << 6) |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            uint32_t lo = ((static_cast<unsigned char>(s[i + 4]) & 0x0F) << 6) |
                          (static_cast<unsigned char>(s[i + 5]) & 0x3F);
            AppendUtf8(out, 0x10000 + (hi << 10) + lo);
            i += 6;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

}  // namespace

void SetLiveStringCap(size_t bytes) {
    // Lowering the cap below the current total frees nothing; it makes later flat allocations and
    // flattenings throw until enough text is released.
    g_stringCap.store(bytes, std::memory_order_relaxed);
}

size_t LiveStringBytes() {
    return g_stringBytes.load(std::memory_order_relaxed);
}

// Returns a node with one reference, owned by the caller, and a terminator already in place. The
// caller must still fill in the characters and `units`, which is not set here.
Str::Data_* Str::NewFlat(size_t size) {
    if (size > kMaxStringBytes) throw StringTooLong{};
    if (LiveStringBytes() + size > g_stringCap.load(std::memory_order_relaxed))
        throw StringTooLong{};
    // Header and text share one block, with the text starting at `own`. The maximum keeps room for
    // a whole Data_ when the text is short enough to fit in the struct's tail padding.
    void* mem = std::malloc(std::max(sizeof(Data_), offsetof(Data_, own) + size + 1));
    if (!mem) throw std::bad_alloc();
    auto* d = static_cast<Data_*>(mem);
    d->refs = 1;
    d->size = static_cast<uint32_t>(size);
    d->hash = 0;
    d->chars = d->own;
    d->left = d->right = nullptr;
    d->chars[size] = 0;
    g_stringBytes.fetch_add(size, std::memory_order_relaxed);
    return d;
}

Str::Str(std::string_view s) {
    if (s.empty()) return;
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string joined;
    // Pure ASCII cannot contain halves, so the search is skipped for it. `joined` is declared
    // outside this block because `s` goes on pointing into it until the copy below.
    if (!ascii && HasHalfPair(s)) {
        joined = JoinHalves(s);
        s = joined;
    }
    d_ = NewFlat(s.size());
    std::memcpy(d_->chars, s.data(), s.size());
    d_->units = static_cast<uint32_t>(ascii ? s.size() : Utf16Length(s));
}

Str Str::Concat(const Str& a, const Str& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    size_t size = a.Size() + b.Size();
    if (size > kMaxStringBytes) throw StringTooLong{};
    // Halves whose seam could join bytes into one character are joined now:
    // the lengths in UTF-16 units only add up when it cannot.
    const Data_* l = a.d_;
    while (!l->chars)
        l = l->right;
    const Data_* r = b.d_;
    while (!r->chars)
        r = r->left;
    // Nodes are never empty, so both neighbours of the seam exist. If the left side ends in a
    // non-ASCII byte and the right begins with a continuation byte, they may form one character:
    // C3 and A9 count one unit each apart, but one unit together.
    auto last = static_cast<unsigned char>(l->chars[l->size - 1]);
    bool seamSafe = last < 0x80 || (static_cast<unsigned char>(r->chars[0]) & 0xC0) != 0x80;
    // This needs its own test, as a trail half starts with ED and so passes as a safe seam. The
    // constructor does the joining, and the result is two bytes shorter than `size`.
    if (l->size >= 3 && r->size >= 3 && IsLeadHalf(l->chars + l->size - 3) &&
        IsTrailHalf(r->chars)) {
        std::string joined(a.View());
        joined += b.View();
        return Str(joined);
    }
    constexpr size_t kRope = 256;
    Str out;
    // Short results are cheaper to copy than to keep as a node. An unsafe seam is copied at any
    // size, because its units must be recounted over the joined text.
    if (size < kRope || !seamSafe) {
        std::string_view av = a.View(), bv = b.View();
        out.d_ = NewFlat(size);
        std::memcpy(out.d_->chars, av.data(), av.size());
        std::memcpy(out.d_->chars + av.size(), bv.data(), bv.size());
        out.d_->units =
            seamSafe ? a.d_->units + b.d_->units
                     : static_cast<uint32_t>(Utf16Length(std::string_view(out.d_->chars, size)));
        return out;
    }
    void* mem = std::malloc(sizeof(Data_));
    if (!mem) throw std::bad_alloc();
    out.d_ = static_cast<Data_*>(mem);
    out.d_->refs = 1;
    out.d_->size = static_cast<uint32_t>(size);
    out.d_->units = a.d_->units + b.d_->units;
    out.d_->hash = 0;
    out.d_->chars = nullptr;
    out.d_->left = a.d_;
    out.d_->right = b.d_;
    // The new node holds a reference to both halves; joining a string to itself adds two to the
    // same count. The counts are plain integers, unlike the atomic byte totals, so strings sharing
    // nodes must stay on one thread.
    ++a.d_->refs;
    ++b.d_->refs;
    return out;
}

void Str::Flatten(Data_* d) {
    // Checked before the node is touched, so a throw leaves the concatenation intact. The halves
    // are still counted at this point, so the cap must have room for them and the joined copy
    // together.
    if (LiveStringBytes() + d->size > g_stringCap.load(std::memory_order_relaxed))
        throw StringTooLong{};
    auto* buf = static_cast<char*>(std::malloc(size_t{d->size} + 1));
    if (!buf) throw std::bad_alloc();
    // Left to right without recursion: a string built by appends is a long
    // chain of left halves.
    std::vector<const Data_*> work{d->right, d->left};
    size_t at = 0;
    while (!work.empty()) {
        const Data_* p = work.back();
        work.pop_back();
        if (p->chars) {
            std::memcpy(buf + at, p->chars, p->size);
            at += p->size;
        } else {
            // The right half goes in first so that the left one is popped, and copied, first.
            work.push_back(p->right);
            work.push_back(p->left);
        }
    }
    buf[at] = 0;
    // The node is changed in place, so every string sharing it sees the flat text and the work is
    // done once.
    d->chars = buf;
    g_stringBytes.fetch_add(d->size, std::memory_order_relaxed);
    Data_* l = d->left;
    Data_* r = d->right;
    d->left = d->right = nullptr;
    if (--l->refs == 0) Free(l);
    if (--r->refs == 0) Free(r);
}

void Str::Free(Data_* d) {
    // Without recursion too, for the same chains.
    std::vector<Data_*> work;
    for (;;) {
        // A half is queued only when its last reference goes. If both halves are the same node,
        // its count drops twice and it is queued at most once.
        if (d->left) {
            if (--d->left->refs == 0) work.push_back(d->left);
            if (--d->right->refs == 0) work.push_back(d->right);
        }
        if (d->chars) {
            g_stringBytes.fetch_sub(d->size, std::memory_order_relaxed);
            // Text outside `own` is the separate buffer made by Flatten; text inside it goes with
            // the node.
            if (d->chars != d->own) std::free(d->chars);
        }
        std::free(d);
        if (work.empty()) return;
        d = work.back();
        work.pop_back();
    }
}

uint32_t FoldCase(uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    auto pair = [&](uint32_t lo, uint32_t hi) {  // upper case even, lower odd
        return c >= lo && c <= hi && (c - lo) % 2 == 0 ? c + 1 : c;
    };
    if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
    if (c < 0x180) {
        // These have no partner in this folding. 0x138 and 0x149 also shift the alternation:
        // capitals are even below 0x138, odd from 0x139 to 0x147, and even again from 0x14A.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (c == 0x178) return 0xFF;
        if (c < 0x138) return pair(0x100, 0x137);
        if (c < 0x149) return (c - 0x139) % 2 == 0 ? c + 1 : c;
        if (c < 0x178) return pair(0x14A, 0x177);
        return (c - 0x179) % 2 == 0 ? c + 1 : c;
    }
    // The digraphs: capital and title case fold to the small one.
    if (c >= 0x1C4 && c <= 0x1CC) return c - (c - 0x1C4) % 3 + 2;
    if (c >= 0x1F1 && c <= 0x1F3) return 0x1F3;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x460 && c <= 0x481) return pair(0x460, 0x481);
    if (c >= 0x48A && c <= 0x4BF) return pair(0x48A, 0x4BF);
    if (c >= 0x4C1 && c <= 0x4CE) return (c - 0x4C1) % 2 == 0 ? c + 1 : c;
    if (c >= 0x4D0 && c <= 0x52F) return pair(0x4D0, 0x52F);
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if (c >= 0x1E00 && c <= 0x1EFF) return pair(0x1E00, 0x1EFF);
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}

uint32_t Str::FoldedHash() const {
    if (!d_) return 0x811C9DC5u;
    // Zero means not yet computed, which is why a computed zero is stored as 1 below. The cached
    // value sits in the node, so copies of the string share it.
    if (d_->hash) return d_->hash;
    uint32_t h = 0x811C9DC5u;
    std::string_view v = View();
    for (size_t i = 0; i < v.size();) {
        uint32_t cp;
        if (static_cast<unsigned char>(v[i]) < 0x80) {
            cp = static_cast<unsigned char>(Lower(v[i++]));
        } else {
            // Folding matches EqualIgnoreCase, so texts it calls equal hash alike; change the two
            // together. A non-ASCII code point is mixed in two steps, high part first: U+00C9
            // folds to 0xE9 and mixes 0x00, then 0xE9.
            cp = FoldCase(Decode(v, i));
            h ^= cp >> 8;
            h *= 0x01000193u;
        }
        h ^= cp & 0xFF;
        h *= 0x01000193u;
    }
    if (h == 0) h = 1;
    d_->hash = h;
    return h;
}

bool Str::EqualIgnoreCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if (x < 0x80 && y < 0x80) {
            if (Lower(a[i]) != Lower(b[j])) return false;
            ++i;
            ++j;
            continue;
        }
        if (FoldCase(Decode(a, i)) != FoldCase(Decode(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

bool Str::Equal(const Str& a, const Str& b, bool caseSensitive) {
    if (a.d_ == b.d_) return true;
    // Sizes are compared without flattening either side. This holds for the case-insensitive rule
    // too because FoldCase never changes the UTF-8 length of a character; a new folding pair must
    // keep to that.
    if (a.Size() != b.Size()) return false;
    return caseSensitive ? a.View() == b.View() : EqualIgnoreCase(a.View(), b.View());
}

size_t Utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = Decode(s, i);
        // A lone half decodes below 0x10000 and counts as one unit. The seven bytes of "a", U+00E9
        // and U+1F600 give 1 + 1 + 2 = 4.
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
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200, giving D83D and DE00.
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
        // Only a lead unit directly followed by a trail unit is combined. An unpaired one goes on
        // as it is and is written in three bytes, D83D as ED A0 BD, the form IsLeadHalf
        // recognises.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string PrintableUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The range A0 to BF covers lead and trail halves alike. The replacement is also three
        // bytes long, so the text keeps its size.
        if (i + 3 <= s.size() && IsHalf(s.data() + i, 0xA0, 0xBF)) {
            out += "\xEF\xBF\xBD";
            i += 3;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

}  // namespace zel::swf::avm1
