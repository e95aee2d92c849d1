// Script strings: immutable UTF-8 text, counted, shared by reference. An
// empty string holds no memory at all. A long concatenation is kept as its
// two halves and joined at the first look at its text, so that a loop
// appending to a string costs what the appends do. Each string knows its length in
// UTF-16 units (what String.length counts) and a hash that ignores ASCII
// case, so that one property table serves the case-sensitive lookups of
// SWF 7 and the case-insensitive ones before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::swf::avm1 {

// The longest string the machine makes (in bytes); longer ones end the
// script that asks for them.
inline constexpr size_t kMaxStringBytes = size_t{16} << 20;
// All live strings together, in bytes, at most (the machine sets it to its
// memory cap); a string past it ends its script too.
void SetLiveStringCap(size_t bytes);

struct StringTooLong {};

// Bytes held by every live string of the process (the heap's cap counts them).
size_t LiveStringBytes();

class Str {
  public:
    Str() = default;
    Str(std::string_view s);  // NOLINT: converting on purpose
    Str(const char* s) : Str(std::string_view(s)) {}
    Str(const std::string& s) : Str(std::string_view(s)) {}
    Str(const Str& o) : d_(o.d_) {
        if (d_) ++d_->refs;
    }
    Str(Str&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    ~Str() { Drop(); }
    Str& operator=(const Str& o) {
        if (o.d_) ++o.d_->refs;
        Drop();
        d_ = o.d_;
        return *this;
    }
    Str& operator=(Str&& o) noexcept {
        if (this != &o) {
            Drop();
            d_ = o.d_;
            o.d_ = nullptr;
        }
        return *this;
    }

    // The text (joining a concatenation's halves first: StringTooLong when
    // that passes the cap of all strings).
    std::string_view View() const {
        if (!d_) return {};
        if (!d_->chars) Flatten(d_);
        return {d_->chars, d_->size};
    }
    const char* Data() const {
        if (!d_) return "";
        if (!d_->chars) Flatten(d_);
        return d_->chars;
    }
    size_t Size() const { return d_ ? d_->size : 0; }
    bool Empty() const { return !d_; }
    std::string String() const { return std::string(View()); }
    // Length in UTF-16 units.
    size_t Units() const { return d_ ? d_->units : 0; }
    bool IsAscii() const { return !d_ || d_->units == d_->size; }
    // FNV-1a of the ASCII-lowercased bytes; never 0.
    uint32_t FoldedHash() const;
    bool SameAs(const Str& o) const { return d_ == o.d_; }

    friend bool operator==(const Str& a, const Str& b) {
        return a.d_ == b.d_ || a.View() == b.View();
    }
    friend bool operator==(const Str& a, std::string_view b) { return a.View() == b; }

    // Equal under the rule of the version: exact from SWF 7, ignoring ASCII
    // case before.
    static bool Equal(const Str& a, const Str& b, bool caseSensitive);
    static bool EqualIgnoreCase(std::string_view a, std::string_view b);

    // a followed by b (StringTooLong past kMaxStringBytes).
    static Str Concat(const Str& a, const Str& b);

  private:
    struct Data_ {
        uint32_t refs;
        uint32_t size;
        uint32_t units;
        uint32_t hash;
        char* chars;  // null while a concatenation not yet joined
        Data_* left;  // its halves until then
        Data_* right;
        char own[1];  // the text of a string made flat
    };
    void Drop() {
        if (d_ && --d_->refs == 0) Free(d_);
    }
    static Data_* NewFlat(size_t size);
    static void Flatten(Data_* d);
    static void Free(Data_* d);
    Data_* d_ = nullptr;
};

// The small letter a case-insensitive comparison takes for a code point
// (the runtime's folding: Latin, Greek, Cyrillic, Armenian, full width).
uint32_t FoldCase(uint32_t cp);

// UTF-8 and UTF-16 helpers. Invalid UTF-8 bytes decode as the code point of
// the byte (as Latin-1), so that any input has a length and can be indexed.
size_t Utf16Length(std::string_view utf8);
std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view u);
// Appends the UTF-8 form of a code point; a lone surrogate takes the three
// bytes of its code, so that two halves put together again join.
void AppendUtf8(std::string& out, uint32_t cp);
// The text as strict UTF-8, for the world outside: lone surrogates as U+FFFD.
std::string PrintableUtf8(std::string_view s);

}  // namespace zel::swf::avm1
