/*
 * Turns HTML markup into runs of styled text, and such runs back into markup. ParseHtml cuts its
 * input into text and tags; decoded text goes to Parser::Text, and ReadTag splits a tag before
 * Open or Close takes it. The Parser holds one current format, which Open saves on a stack before
 * changing it and Close restores. Line breaks wait in a queue with their formats until the next
 * character or Finish writes them, so a closing paragraph can still change the format of its own
 * break. WriteHtml goes the other way without the Parser: it splits runs at '\r' into paragraphs,
 * then nests FONT tags inside them.
 */
#include "swf/text/html.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "swf/text/encoding.h"

namespace zel::swf::text {
namespace {

// Tags open at once that still change the format; deeper ones only pass
// their text through.
constexpr size_t kMaxNesting = 256;
// HTML font sizes beyond this read as it.
constexpr double kMaxFontSize = 127;

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Takes whole code points, for which std::isspace is not defined. U+00A0 is not in the list, so a
// no-break space written as an entity survives condensing.
bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the number at the front and ignores what follows it: "12px" gives 12. On failure `out`
// keeps its value, which lets callers leave the inherited setting alone.
bool ParseNumber(std::string_view s, double& out) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    // std::from_chars accepts neither leading white space nor a plus sign, so both are removed by
    // hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // std::from_chars also accepts "inf" and "nan", which must not reach sizes and margins.
    if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Needs a '#' or "0x" prefix and leaves `out` unchanged without one, or without a hex digit after
// it. Fewer than six digits fill the value from its low end: "#F00" is 0x000F00, so red 0, green
// 15, blue 0.
bool ParseColor(std::string_view s, Rgba& out) {
    if (!s.empty() && s.front() == '#')
        s.remove_prefix(1);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    else
        return false;
    uint32_t v = 0;
    size_t n = 0;
    for (char c : s) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
        // Digits past the sixth are ignored, as is everything from the first character that is no
        // hex digit.
        if (d < 0 || ++n > 6) break;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    if (n == 0) return false;
    out = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
           255};
    return true;
}

bool ParseBool(std::string_view s) {
    std::string l = Lower(s);
    return l == "1" || l == "true" || l == "yes";
}

// The entity at `s[i]` ('&'): its character and length; false when none.
bool Entity(std::string_view s, size_t i, char32_t& c, size_t& len) {
    size_t semi = s.find(';', i);
    // The length limit keeps a lone '&' from being paired with a semicolon far along in the text.
    if (semi == std::string_view::npos || semi - i > 12) return false;
    // In lower case one comparison serves both spellings of a name, and of the 'x' before hex
    // digits.
    std::string name = Lower(s.substr(i + 1, semi - i - 1));
    len = semi - i + 1;
    if (name == "lt") return c = '<', true;
    if (name == "gt") return c = '>', true;
    if (name == "amp") return c = '&', true;
    if (name == "quot") return c = '"', true;
    if (name == "apos") return c = '\'', true;
    if (name == "nbsp") return c = 0xA0, true;
    if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x';
        // For "&#x41;" the name is "#x41", the digits are "41" in base 16, and the result is 'A'
        // with a length of 6.
        std::string_view digits = std::string_view(name).substr(hex ? 2 : 1);
        uint32_t v = 0;
        auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
        // The digits must be read to their end and fit 32 bits; otherwise the sequence is no
        // entity and stays as text.
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
            return false;
        // Surrogates and values above the Unicode range have no character, so they become the
        // replacement character.
        c = v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) ? v : 0xFFFD;
        return true;
    }
    return false;
}

// Text with its entities decoded.
std::u32string Decode(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t amp = s.find('&', i);
        std::u32string part =
            Utf8ToUtf32(s.substr(i, amp == std::string_view::npos ? amp : amp - i));
        out += part;
        if (amp == std::string_view::npos) break;
        char32_t c;
        size_t len;
        if (Entity(s, amp, c, len)) {
            out.push_back(c);
            i = amp + len;
        } else {
            // An '&' that starts no entity is kept, and the scan goes on right behind it. In "& b
            // &lt;" the first '&' finds the only semicolon but no known name, and the second still
            // decodes to '<'.
            out.push_back('&');
            i = amp + 1;
        }
    }
    return out;
}

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, values decoded
    // The first of several attributes with the same name counts. The result points into `attrs`,
    // so it must not outlive the tag; `n` has to be in lower case to match.
    const std::string* Attr(std::string_view n) const {
        for (const auto& [k, v] : attrs)
            if (k == n) return &v;
        return nullptr;
    }
};

// Reads the tag in s[from..to) (between '<' and '>').
Tag ReadTag(std::string_view s) {
    Tag t;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    };
    skipSpace();
    if (i < s.size() && s[i] == '/') {
        t.closing = true;
        ++i;
    }
    size_t n0 = i;
    // The name also stops at '/', so "br/" reads as the name "br" followed by the self-closing
    // mark.
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '/')
        ++i;
    t.name = Lower(s.substr(n0, i - n0));
    while (i < s.size()) {
        skipSpace();
        if (i >= s.size()) break;
        if (s[i] == '/') {
            // A slash between attributes counts as well as one at the end.
            t.selfClosing = true;
            ++i;
            continue;
        }
        size_t k0 = i;
        while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i])) &&
               s[i] != '/')
            ++i;
        std::string key = Lower(s.substr(k0, i - k0));
        skipSpace();
        // Stays empty for an attribute without '=', which is still recorded.
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            skipSpace();
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                size_t v0 = i;
                while (i < s.size() && s[i] != q)
                    ++i;
                value = Utf32ToUtf8(Decode(s.substr(v0, i - v0)));
                // Steps over the closing quote, which is absent when the value runs to the end of
                // the tag.
                if (i < s.size()) ++i;
            } else {
                size_t v0 = i;
                // A slash belongs to an unquoted value, so that addresses stay whole. In "size=3/"
                // the value is therefore "3/" and the tag does not count as self-closing.
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
                    ++i;
                value = Utf32ToUtf8(Decode(s.substr(v0, i - v0)));
            }
        }
        if (key.empty()) {
            ++i;
            continue;
        }
        t.attrs.emplace_back(std::move(key), std::move(value));
    }
    return t;
}

// `cur_` is the format the next character gets. An entry of `stack_` holds the format from before
// its tag, so restoring one undoes that tag together with those opened inside it.
class Parser {
  public:
    Parser(const CharFormat& base, const HtmlOptions& o) : base_(base), cur_(base), options_(o) {}

    void Text(const std::u32string& s) {
        if (options_.condenseWhite) {
            // Text between two tags that is all white space goes; in other
            // text each run of white space is one space (a run at each end
            // of it too, so two texts can meet in two spaces).
            if (std::all_of(s.begin(), s.end(), IsSpace)) return;
            bool space = false;
            for (char32_t c : s) {
                if (IsSpace(c)) {
                    space = true;
                    continue;
                }
                // The space is written when the run ends, not when it starts, so "a", three blanks
                // and "b" give a single space between the letters.
                if (space) Put(' ');
                space = false;
                Put(c);
            }
            if (space) Put(' ');
            return;
        }
        for (size_t i = 0; i < s.size(); ++i) {
            char32_t c = s[i];
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;  // one line end
            // Line ends in the source break lines in any field.
            if (c == '\n' || c == '\r') {
                Break(false);
                continue;
            }
            Put(c);
        }
    }

    void Open(const Tag& t) {
        const std::string& n = t.name;
        // A paragraph starts where the last one ended: only an item breaks
        // the line it opens on, and a paragraph within one is no tag at all.
        if (n == "li" && options_.multiline && hasContent_ && pending_.empty()) Break(true);
        // The inner P is not put on the stack, so the first closing P after it ends the outer
        // paragraph.
        if (n == "p" && std::any_of(stack_.begin(), stack_.end(),
                                    [](const OpenTag& o) { return o.name == "p"; }))
            return;
        // BR has no content to format, so it never goes on the stack.
        if (n == "br") {
            if (options_.multiline) Break(false);
            return;
        }
        if (t.selfClosing) return;
        if (stack_.size() >= kMaxNesting) {
            // Tags past the limit are only counted; Close uses up that count before it touches the
            // stack.
            ++ignored_;
            return;
        }
        // Saved before the changes below, which is what lets Close undo them. Unknown tags are
        // pushed too: while one is open, the end of a B opened outside it ends nothing.
        stack_.push_back({n, cur_});
        if (n == "p") {
            if (auto a = t.Attr("align")) {
                // An unknown alignment leaves the inherited one in place.
                std::string v = Lower(*a);
                if (v == "left") cur_.align = TextAlign::Left;
                if (v == "right") cur_.align = TextAlign::Right;
                if (v == "center") cur_.align = TextAlign::Center;
                if (v == "justify") cur_.align = TextAlign::Justify;
            }
        } else if (n == "li") {
            cur_.bullet = true;
        } else if (n == "b") {
            cur_.bold = true;
        } else if (n == "i") {
            cur_.italic = true;
        } else if (n == "u") {
            cur_.underline = true;
        } else if (n == "a") {
            if (auto a = t.Attr("href")) cur_.url = *a;
            if (auto a = t.Attr("target")) cur_.target = *a;
        } else if (n == "font") {
            if (auto a = t.Attr("face"); a && !a->empty()) cur_.font = *a;
            if (auto a = t.Attr("size")) {
                // Whole points only, what follows the digits ignored.
                std::string_view z = *a;
                while (!z.empty() && std::isspace(static_cast<unsigned char>(z.front())))
                    z.remove_prefix(1);
                // A sign makes the size relative to the enclosing one: within size 12, "+2" gives
                // 14 and "-20" is held at 1.
                bool relative = !z.empty() && (z.front() == '+' || z.front() == '-');
                bool minus = relative && z.front() == '-';
                if (relative) z.remove_prefix(1);
                double v = 0;
                size_t digits = 0;
                // The cap keeps a long row of digits from growing to infinity; the clamp below
                // sets the real limit.
                for (; digits < z.size() && z[digits] >= '0' && z[digits] <= '9'; ++digits)
                    v = std::min(v * 10 + (z[digits] - '0'), 1e6);
                // Without a digit the inherited size stays.
                if (digits > 0) {
                    if (minus) v = -v;
                    cur_.size = std::clamp(relative ? cur_.size + v : v, 1.0, kMaxFontSize);
                }
            }
            if (auto a = t.Attr("color")) ParseColor(*a, cur_.color);
            double v;
            if (auto a = t.Attr("letterspacing"); a && ParseNumber(*a, v))
                cur_.letterSpacing = std::clamp(v, -1000.0, 1000.0);
            if (auto a = t.Attr("kerning")) cur_.kerning = ParseBool(*a);
        } else if (n == "textformat") {
            double v;
            // A missing or unreadable attribute leaves the inherited field. `lo` is 0 for the
            // fields that may not be negative.
            auto num = [&](const char* name, double& field, double lo) {
                if (auto a = t.Attr(name); a && ParseNumber(*a, v))
                    field = std::clamp(v, lo, 10000.0);
            };
            num("blockindent", cur_.blockIndent, 0);
            num("indent", cur_.indent, -10000);
            num("leading", cur_.leading, -10000);
            num("leftmargin", cur_.leftMargin, 0);
            num("rightmargin", cur_.rightMargin, 0);
            if (auto a = t.Attr("tabstops")) {
                // The list replaces the inherited one, so an empty attribute removes the tab
                // stops. Unreadable entries are skipped: "10,x,30" gives 10 and 30. At most 64 are
                // kept.
                cur_.tabStops.clear();
                std::string_view s = *a;
                while (!s.empty() && cur_.tabStops.size() < 64) {
                    size_t comma = s.find(',');
                    if (ParseNumber(s.substr(0, comma), v))
                        cur_.tabStops.push_back(std::clamp(v, 0.0, 1e5));
                    if (comma == std::string_view::npos) break;
                    s.remove_prefix(comma + 1);
                }
            }
        }
    }

    // Works from the innermost open tag outwards. P, LI and TEXTFORMAT may end over tags still
    // open inside them and close those too; other tags must be the innermost one.
    void Close(const Tag& t) {
        if (ignored_ > 0) {
            --ignored_;
            return;
        }
        bool paragraph = t.name == "p" || t.name == "li";
        // A style's end that meets another's open tag first ends nothing.
        if (!paragraph && t.name != "textformat" &&
            (stack_.empty() || stack_.back().name != t.name))
            return;
        auto it = std::find_if(stack_.rbegin(), stack_.rend(),
                               [&](const OpenTag& o) { return o.name == t.name; });
        if (it == stack_.rend()) return;
        // Paragraphs and items end apart: one ending inside the other leaves
        // the other open, in its format.
        const char* other = t.name == "p" ? "li" : "p";
        // Looks just at the tags opened after the matching one.
        bool inOther = paragraph && std::any_of(stack_.rbegin(), it,
                                                [&](const OpenTag& o) { return o.name == other; });
        if (paragraph && options_.multiline) {
            // The break has to be queued while `cur_` is still the paragraph's format; after the
            // restore below it would carry the alignment and bullet of the surroundings.
            Break(true);
            if (t.name == "p") {
                // A paragraph's end takes the font that was last closed (else
                // the field's own), in the paragraph's format.
                CharFormat f = hasLastFont_ ? lastFont_ : base_;
                f.TakeParagraph(cur_);
                // The last entry is the break queued just above, as nothing is flushed in between.
                pending_.back().format = f;
            }
        }
        if (t.name == "font") {
            hasLastFont_ = true;
            // Taken before the restore, while `cur_` still is the format inside the tag.
            lastFont_ = cur_;
        }
        if (inOther) {
            // Removes just the matched entry. For a reverse iterator, next(it).base() is the
            // forward iterator to that same element.
            stack_.erase(std::next(it).base());
            return;
        }
        // Goes back to the format from before the tag, then drops its entry and those above it.
        // With a B left open inside a P, the paragraph's end also ends the bold.
        cur_ = it->saved;
        stack_.erase(std::next(it).base(), stack_.end());
    }

    // Breaks still waiting are written here, so a paragraph that ends the input keeps its '\r'.
    // The runs are moved out, so this must be the last call on the parser.
    std::vector<StyledRun> Finish() {
        Flush();
        return std::move(out_);
    }

  private:
    struct OpenTag {
        std::string name;
        CharFormat saved;
    };
    // The format is a copy made at the break, since `cur_` may change before the break is written.
    struct PendingBreak {
        CharFormat format;
        bool fromParagraph;
    };

    void Break(bool fromParagraph) {
        pending_.push_back({cur_, fromParagraph});
        hasContent_ = false;
    }

    // Starts a new run just when the format differs from the last one, so neighbouring tags with
    // equal formats share a run.
    void Append(char32_t c, const CharFormat& f) {
        if (out_.empty() || !(out_.back().format == f)) out_.push_back({{}, f});
        out_.back().text.push_back(c);
    }

    void Flush() {
        for (const auto& b : pending_)
            Append('\r', b.format);
        pending_.clear();
    }

    // The flush must come first, or the line ends would follow the character they precede.
    void Put(char32_t c) {
        Flush();
        Append(c, cur_);
        hasContent_ = true;
    }

    CharFormat base_;
    CharFormat cur_;
    HtmlOptions options_;
    std::vector<OpenTag> stack_;
    // Open tags beyond kMaxNesting, which have no entry in `stack_`.
    size_t ignored_ = 0;
    std::vector<PendingBreak> pending_;
    // Whether text has followed the latest break. An LI that opens breaks the line just in that
    // case, so no blank line appears between a paragraph's end and the item.
    bool hasContent_ = false;
    bool hasLastFont_ = false;  // lastFont_: the format inside the last font tag closed
    CharFormat lastFont_;
    std::vector<StyledRun> out_;
};

std::string Number(double v) {
    char buf[32];
    // Whole numbers avoid "%g", which would write 1000000 as "1e+06". The bound keeps the digits
    // within the buffer. Other values get six significant digits, so 12.3456789 becomes "12.3457".
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Double quotes need escaping just inside attributes, because WriteHtml delimits its values with
// them.
std::string Escape(std::u32string_view s, bool attribute) {
    std::string out;
    for (char32_t c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string EscapeUtf8(const std::string& s) {
    return Escape(Utf8ToUtf32(s), true);
}

}  // namespace

std::vector<StyledRun> ParseHtml(std::string_view s, const CharFormat& base,
                                 const HtmlOptions& options) {
    Parser p(base, options);
    size_t i = 0;
    while (i < s.size()) {
        size_t lt = s.find('<', i);
        // Entities are decoded after the text is cut at '<', so an escaped '<' stays text and
        // cannot open a tag.
        p.Text(Decode(s.substr(i, lt == std::string_view::npos ? lt : lt - i)));
        if (lt == std::string_view::npos) break;
        if (s.substr(lt, 4) == "<!--") {
            // The search starts behind the opening mark, so its own dashes cannot close the
            // comment. A comment that is never closed ends the text.
            size_t end = s.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        // The tag ends at the first '>' outside quotes.
        size_t j = lt + 1;
        // Holds the open quote character, so the other kind may stand inside a value, as may '>'.
        char quote = 0;
        while (j < s.size() && (quote || s[j] != '>')) {
            if (quote && s[j] == quote)
                quote = 0;
            else if (!quote && (s[j] == '"' || s[j] == '\''))
                quote = s[j];
            ++j;
        }
        if (j >= s.size()) break;  // an unclosed tag ends the text
        Tag t = ReadTag(s.substr(lt + 1, j - lt - 1));
        if (t.closing)
            p.Close(t);
        else if (!t.name.empty() && t.name[0] != '!' && t.name[0] != '?')
            p.Open(t);
        i = j + 1;
    }
    return p.Finish();
}

std::string WriteHtml(const std::vector<StyledRun>& runs) {
    // No text at all is no paragraph either.
    if (std::all_of(runs.begin(), runs.end(), [](const StyledRun& r) { return r.text.empty(); }))
        return {};
    // Split into paragraphs of (text, format) pieces; a paragraph's end in a
    // format of its own is an empty piece.
    struct Piece {
        // Pieces view the text and formats in `runs` without copying, so `runs` must stay
        // unchanged while they are in use.
        std::u32string_view text;
        const CharFormat* format;
    };
    std::vector<std::vector<Piece>> paragraphs(1);
    // Grows and shrinks in step with `paragraphs`. An entry is the format of the first run that
    // reaches its paragraph.
    std::vector<const CharFormat*> paragraphFormat(1, nullptr);
    for (const StyledRun& r : runs) {
        std::u32string_view t = r.text;
        while (!t.empty()) {
            size_t cr = t.find(U'\r');
            std::u32string_view part = t.substr(0, cr);
            // This reference ends with emplace_back below, which may move the vectors.
            std::vector<Piece>& pieces = paragraphs.back();
            if (!part.empty()) pieces.push_back({part, &r.format});
            if (!paragraphFormat.back()) paragraphFormat.back() = &r.format;
            if (cr == std::u32string_view::npos) break;
            // Keeps the format of a line end that differs from the text before it: "ab" in one
            // format and '\r' in another give the pieces "ab" and an empty one. A blank line gets
            // an empty piece as well, so after the loop just the last paragraph can have none.
            if (part.empty() && (pieces.empty() || !(*pieces.back().format == r.format)))
                pieces.push_back({part, &r.format});
            paragraphs.emplace_back();
            paragraphFormat.push_back(nullptr);
            t.remove_prefix(cr + 1);
        }
    }
    // The paragraph after a last line end is not written.
    if (paragraphs.size() > 1 && paragraphs.back().empty()) {
        paragraphs.pop_back();
        paragraphFormat.pop_back();
    }
    static const CharFormat kDefault;
    // Compares what a FONT tag carries; bold, italic, underline and links are written around each
    // piece instead.
    auto sameFont = [](const CharFormat& a, const CharFormat& b) {
        return a.font == b.font && a.size == b.size && a.color == b.color &&
               a.letterSpacing == b.letterSpacing && a.kerning == b.kerning;
    };
    auto colorOf = [](const CharFormat& f) {
        char color[16];
        std::snprintf(color, sizeof color, "#%02X%02X%02X", f.color.r, f.color.g, f.color.b);
        return std::string(color);
    };
    std::string out;
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        if (paragraphs[p].empty() && runs.empty()) continue;
        const CharFormat& pf = paragraphFormat[p]       ? *paragraphFormat[p]
                               : !paragraphs[p].empty() ? *paragraphs[p][0].format
                               : runs.empty()           ? kDefault
                                                        : runs.back().format;
        std::string tf;
        auto field = [&](const char* name, double v) {
            // A zero is left out, and a paragraph with nothing but zeros and no tab stops gets no
            // TEXTFORMAT at all.
            if (v != 0) tf += std::string(" ") + name + "=\"" + Number(v) + "\"";
        };
        field("LEFTMARGIN", pf.leftMargin);
        field("RIGHTMARGIN", pf.rightMargin);
        field("INDENT", pf.indent);
        field("BLOCKINDENT", pf.blockIndent);
        field("LEADING", pf.leading);
        if (!pf.tabStops.empty()) {
            tf += " TABSTOPS=\"";
            for (size_t k = 0; k < pf.tabStops.size(); ++k)
                tf += (k ? "," : "") + Number(pf.tabStops[k]);
            tf += "\"";
        }
        if (!tf.empty()) out += "<TEXTFORMAT" + tf + ">";
        // Indexed by the numeric value of TextAlign, so the names must keep the order of that
        // enum.
        static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
        // An LI is written without its alignment.
        out += pf.bullet ? std::string("<LI>")
                         : std::string("<P ALIGN=\"") + kAlign[static_cast<int>(pf.align)] + "\">";
        // FONT tags nest: a piece goes back out to an open one of its font,
        // or opens one inside the last with what differs from it.
        std::vector<const CharFormat*> fonts;
        for (const Piece& piece : paragraphs[p]) {
            const CharFormat& f = *piece.format;
            size_t keep = fonts.size();
            // Searches outwards for the innermost open tag with the font of this piece. With A and
            // B open, a piece in A leaves `keep` at 1 and closes B; a piece in C leaves it at 0
            // and opens a tag inside B.
            while (keep > 0 && !sameFont(*fonts[keep - 1], f))
                --keep;
            if (keep > 0) {
                for (; fonts.size() > keep; fonts.pop_back())
                    out += "</FONT>";
            } else if (fonts.empty()) {
                out += "<FONT FACE=\"" + EscapeUtf8(f.font) + "\" SIZE=\"" + Number(f.size) +
                       "\" COLOR=\"" + colorOf(f) + "\" LETTERSPACING=\"" +
                       Number(f.letterSpacing) + "\" KERNING=\"" + (f.kerning ? "1" : "0") + "\">";
                fonts.push_back(&f);
            } else {
                // A nested tag inherits from the one around it, so it needs to state just the
                // differences.
                const CharFormat& top = *fonts.back();
                out += "<FONT";
                if (f.font != top.font) out += " FACE=\"" + EscapeUtf8(f.font) + "\"";
                if (f.size != top.size) out += " SIZE=\"" + Number(f.size) + "\"";
                if (!(f.color == top.color)) out += " COLOR=\"" + colorOf(f) + "\"";
                if (f.letterSpacing != top.letterSpacing)
                    out += " LETTERSPACING=\"" + Number(f.letterSpacing) + "\"";
                if (f.kerning != top.kerning)
                    out += std::string(" KERNING=\"") + (f.kerning ? "1" : "0") + "\"";
                out += ">";
                fonts.push_back(&f);
            }
            if (!f.url.empty())
                out += "<A HREF=\"" + EscapeUtf8(f.url) + "\" TARGET=\"" + EscapeUtf8(f.target) +
                       "\">";
            if (f.bold) out += "<B>";
            if (f.italic) out += "<I>";
            if (f.underline) out += "<U>";
            out += Escape(piece.text, false);
            // The ends come in the reverse order of the starts, since Parser::Close ignores a
            // style's end that is not the innermost tag.
            if (f.underline) out += "</U>";
            if (f.italic) out += "</I>";
            if (f.bold) out += "</B>";
            if (!f.url.empty()) out += "</A>";
        }
        for (; !fonts.empty(); fonts.pop_back())
            out += "</FONT>";
        out += pf.bullet ? "</LI>" : "</P>";
        if (!tf.empty()) out += "</TEXTFORMAT>";
    }
    return out;
}

}  // namespace zel::swf::text
