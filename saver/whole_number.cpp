/*
 * Converts text to a signed 32-bit number using decimal digits alone, with no floating point.
 * ParseWholeNumber narrows the text, trims blanks, then scans sign, digits, point and exponent
 * into a digit string and a point position, from which it builds and rounds the value. Text left
 * over after the scan makes the whole input fail. ToWholeNumber turns that empty result into an
 * exception.
 */
#include "saver/whole_number.h"

#include <stdexcept>
#include <string>

namespace zel {

namespace {

// Maps full-width forms (U+FF01..U+FF5E) of the characters a number uses to
// ASCII and the ideographic space (U+3000) to a space; other text is kept.
std::string Narrow(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0x80) {
            out += ' ';
            i += 3;
            continue;
        }
        if (b0 == 0xEF && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            // U+FF01..U+FF3F is EF BC 81..BF, U+FF40..U+FF5E is EF BD 80..9E.
            unsigned code = 0;
            // The last byte gives the low bits of the code: full-width 5 is EF BC 95, so code is
            // 0xFF15 and ascii becomes 0x15 + 0x20 = 0x35, which is '5'.
            if (b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) code = 0xFF00u + (b2 - 0x80u);
            if (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E) code = 0xFF40u + (b2 - 0x80u);
            const unsigned ascii = code ? code - 0xFF00u + 0x20u : 0;
            if ((ascii >= '0' && ascii <= '9') || ascii == '+' || ascii == '-' || ascii == '.' ||
                ascii == 'e' || ascii == 'E') {
                out += static_cast<char>(ascii);
                i += 3;
                continue;
            }
        }
        // Bytes of other characters are copied one at a time, so the later scan meets them and
        // refuses the text.
        out += text[i];
        ++i;
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int32_t> ParseWholeNumber(std::string_view input) {
    const std::string narrowed = Narrow(input);
    std::string_view text = narrowed;
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);

    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The significant digits, and where the decimal point stands among them.
    std::string digits;
    // The value is 0.DIGITS times ten to the power of point: "12.5" gives "125" and 2, while
    // "0.05" gives "5" and -1.
    long point = 0;
    bool anyDigit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        anyDigit = true;
        if (digits.empty() && text[i] == '0') continue;  // leading zeros say nothing
        digits += text[i];
        ++point;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            anyDigit = true;
            if (digits.empty() && text[i] == '0') {
                --point;
                continue;
            }
            digits += text[i];
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
        long exponent = 0;
        // The cap keeps the exponent at 999999 or less, so it fits a 32-bit long, while the
        // remaining digits are still consumed.
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            // Far beyond any whole number of 32 bits either way; stop growing.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        }
        point += expNegative ? -exponent : exponent;
    }
    if (i != text.size()) return std::nullopt;

    int64_t whole = 0;
    // With no significant digits the value is 0 whatever the exponent, so "0e999" converts.
    if (!digits.empty()) {
        // digits[0] is not 0, so the value is at least 10^(point - 1).
        if (point > 11) return std::nullopt;
        // At most eleven digits are taken, which fit in 64 bits. Places past the stored digits
        // count as zeros: "1e3" has digits "1" and point 4, giving 1000.
        for (long k = 0; k < point; ++k) {
            const char d =
                k < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
            whole = whole * 10 + (d - '0');
        }
        // The first dropped digit decides, the rest only break a tie.
        const long first = point < 0 ? -1 : point;
        // A negative point means a value below 0.1, so the next digit is taken as 0 and the result
        // is 0.
        const char next = first >= 0 && first < static_cast<long>(digits.size())
                              ? digits[static_cast<size_t>(first)]
                              : '0';
        bool restNonZero = false;
        if (first >= 0) {
            for (size_t k = static_cast<size_t>(first) + 1; k < digits.size(); ++k) {
                if (digits[k] != '0') restNonZero = true;
            }
        }
        // For 2.51 the next digit is 5 and a nonzero digit follows, so it rounds up to 3 although
        // 2 is even.
        const bool up = next > '5' || (next == '5' && (restNonZero || whole % 2 != 0));
        if (up) ++whole;
    }
    // Negating after rounding treats both signs alike, and checking the range last lets
    // -2147483648 through.
    if (negative) whole = -whole;
    if (whole < INT32_MIN || whole > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(whole);
}

int32_t ToWholeNumber(std::string_view text) {
    if (auto value = ParseWholeNumber(text)) return *value;
    throw std::invalid_argument("not a whole number: " + std::string(text));
}

}  // namespace zel
