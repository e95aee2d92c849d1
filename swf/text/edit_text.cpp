/*
 * Reads the tag that defines a text field, keeps the live field's characters, formats, box and
 * scroll position, and turns them into lines and a drawing. The text is UTF-32 in text_, with a
 * parallel formatOf_ whose entries index the table formats_, so the two must stay equally long.
 * Edits end in Changed, which marks the layout stale and calls the listener. Getters that need
 * measurements call LayOut first; it rebuilds only when stale, so several edits in a row cost one
 * layout. Geometry is kept in twips, 20 to a pixel, while formats and the text measures handed out
 * are in pixels.
 */
#include "swf/text/edit_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "swf/format/error.h"
#include "swf/format/records.h"
#include "swf/text/device_fonts.h"
#include "swf/text/encoding.h"
#include "swf/text/library.h"

namespace zel::swf::text {
namespace {

// The space between a field's box and its text, on every side (2 px).
constexpr double kGutter = 40;
// The most characters a field holds; longer text is cut there.
constexpr size_t kMaxTextLength = size_t{1} << 20;
// Distinct formats a field keeps before it drops the unused ones.
constexpr size_t kMaxFormats = 1024;
// Tab stops where a format gives none: every four average characters, an
// average character taken as this share of the em.
constexpr double kAverageCharEms = 0.675;
// The slant of synthetic italics (x per unit of height).
constexpr double kSyntheticSlant = 0.21;
// Device font families one layout looks up; further names read as the
// field's own (a lookup asks the system and can take milliseconds).
constexpr size_t kMaxFamiliesPerLayout = 16;

// LayOut lets a line break before and after these characters, since such text has no spaces to
// break at.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Layout works in whole twips, a scaled metric cut towards zero, as the
// runtime measures (its glyphs then fall where its references show them).
double Twips(double v) {
    // 10.9 becomes 10 and -10.9 becomes -10, where a floor would give -11.
    return std::trunc(v);
}

// How far a synthetic bold glyph is drawn a second time (and widened).
double SyntheticBoldOffset(double sizeTwips) {
    // The offset is at least one pixel: a size of 240 twips gives 8 and is raised to 20, while
    // 1280 gives 40. LayOut adds the same value to the advance and to the second copy's position,
    // so both must use this function.
    return std::max(20.0, std::round(sizeTwips / 32));
}

// The no-break space U+00A0 is left out on purpose of this test's use: it then counts as a visible
// character and gives no chance to break.
bool IsBreakSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000;
}

// A unit square (0,0)-(1,1): underlines are this, scaled.
std::shared_ptr<const Shape> UnitSquare() {
    // Built on first use and shared from then on. One pointer for all underlines also lets LayOut
    // skip storing the outline again when it was the last one added.
    static std::shared_ptr<const Shape> square = [] {
        auto s = std::make_shared<Shape>();
        s->styles.resize(1);
        s->styles[0].fills.resize(1);
        s->usesFillWindingRule = true;
        ShapeRecord m;
        m.hasMove = true;
        m.hasFill1 = true;
        m.fill1 = 1;
        s->records.push_back(m);
        // The last of the four lines returns to (0,0), which closes the square.
        for (auto [x, y] : {std::pair{1, 0}, {1, 1}, {0, 1}, {0, 0}}) {
            ShapeRecord l;
            l.kind = ShapeRecord::Kind::Line;
            l.x = x;
            l.y = y;
            s->records.push_back(l);
        }
        s->bounds = s->edgeBounds = {0, 1, 0, 1};
        return s;
    }();
    return square;
}

// After this a line end is a '\r' and nothing else, so the code that looks for paragraphs tests
// for that one character. The result stops at kMaxTextLength, counted in characters and not in
// UTF-8 bytes.
std::u32string Normalise(std::string_view utf8) {
    std::u32string in = Utf8ToUtf32(utf8);
    std::u32string out;
    out.reserve(std::min(in.size(), kMaxTextLength));
    for (size_t i = 0; i < in.size() && out.size() < kMaxTextLength; ++i) {
        char32_t c = in[i];
        if (c == '\n' || c == '\r') {
            // Each is a line end, so "\r\n" is two, as the runtime reads it.
            out.push_back('\r');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Two flag bytes come first and decide which optional fields follow. The reads have to keep this
// order, because a field skipped or read twice would shift everything after it. Strings stay in
// the movie's own encoding here; the EditText constructor converts them.
EditTextDefinition ReadDefineEditText(Reader& r) {
    EditTextDefinition d;
    d.id = r.U16();
    d.bounds = ReadRect(r);
    uint8_t a = r.U8(), b = r.U8();
    d.hasText = a & 0x80;
    d.wordWrap = a & 0x40;
    d.multiline = a & 0x20;
    d.password = a & 0x10;
    d.readOnly = a & 0x08;
    d.hasTextColor = a & 0x04;
    d.hasMaxLength = a & 0x02;
    d.hasFont = a & 0x01;
    d.hasFontClass = b & 0x80;
    d.autoSize = b & 0x40;
    d.hasLayout = b & 0x20;
    d.noSelect = b & 0x10;
    d.border = b & 0x08;
    d.wasStatic = b & 0x04;
    d.html = b & 0x02;
    d.useOutlines = b & 0x01;
    if (d.hasFont) d.fontId = r.U16();
    if (d.hasFontClass) d.fontClass = r.String();
    // The height follows a font id as well as a font class, so either flag brings it in.
    if (d.hasFont || d.hasFontClass) d.fontHeight = r.U16();
    if (d.hasTextColor) d.textColor = ReadRgba(r);
    if (d.hasMaxLength) d.maxLength = r.U16();
    if (d.hasLayout) {
        d.align = r.U8();
        d.leftMargin = r.U16();
        d.rightMargin = r.U16();
        d.indent = r.U16();
        d.leading = r.S16();
    }
    d.variableName = r.String();
    if (d.hasText) d.initialText = r.String();
    return d;
}

// Stands in for a tag when a field has none: hasFontClass makes the constructor take the name
// below as the font, and the height of 240 twips becomes a size of 12 pixels.
EditTextDefinition ScriptFieldDefinition(Rect bounds) {
    EditTextDefinition d;
    d.bounds = bounds;
    d.hasFontClass = true;  // a font by name, no font character
    d.fontClass = "Times New Roman";
    d.fontHeight = 12 * 20;
    d.hasTextColor = true;
    return d;
}

// The result of one LayOut run, replaced as a whole and never patched. An entry of `lines` has the
// same index as the line span it was measured from.
struct EditText::Layout {
    TextDrawing drawing;
    struct Line {
        double top = 0;  // twips below the text's top
        double ascent = 0;
        double descent = 0;
        double leading = 0;
        double width = 0;  // of what shows (trailing spaces left out)
    };
    std::vector<Line> lines;
    double textWidth = 0;     // twips, margins and indents included
    double textHeight = 0;    // lines without the last one's leading
    double scriptHeight = 0;  // what scripts read: every line's leading in
    Rect box;
};

// The order matters: the flags and newFormat_ have to be set before the initial text goes in,
// because SetHtmlText reads html_ and multiline_, and inserted characters take their format from
// newFormat_.
EditText::EditText(std::shared_ptr<const EditTextDefinition> def, TextEnvironment env)
    : def_(std::move(def)), env_(env) {
    const EditTextDefinition& d = *def_;
    variable_ = MovieStringToUtf8(d.variableName, env_.swfVersion);
    html_ = d.html;
    multiline_ = d.multiline;
    wordWrap_ = d.wordWrap;
    password_ = d.password;
    selectable_ = !d.noSelect;
    embedFonts_ = d.useOutlines;
    border_ = d.border;
    background_ = d.border;
    // The tag has a single auto-size bit, which keeps the left edge in place; the other modes come
    // through SetAutoSize.
    autoSize_ = d.autoSize ? AutoSize::Left : AutoSize::None;
    maxChars_ = d.hasMaxLength ? d.maxLength : 0;
    box_ = d.bounds;
    // A font id that the library does not know leaves `font` null, and the font class is then
    // tried instead.
    const Font* font = env_.library && d.hasFont ? env_.library->FontById(d.fontId) : nullptr;
    if (font) {
        newFormat_.font = font->Name();
        // An HTML field's markup gives its styles; a plain one draws in its font's.
        newFormat_.bold = !html_ && font->IsBold();
        newFormat_.italic = !html_ && font->IsItalic();
    } else if (d.hasFontClass) {
        newFormat_.font = MovieStringToUtf8(d.fontClass, env_.swfVersion);
    }
    // Twips to pixels: a height of 240 gives a size of 12.
    if (d.hasFont || d.hasFontClass) newFormat_.size = d.fontHeight / 20.0;
    // Text colours are opaque; the alpha of the tag's colour is not used.
    if (d.hasTextColor) newFormat_.color = {d.textColor.r, d.textColor.g, d.textColor.b, 255};
    if (d.hasLayout) {
        // The mask keeps the value within 0 to 3 whatever the byte holds; 6, for instance, becomes
        // 2.
        newFormat_.align = static_cast<TextAlign>(d.align & 3);
        newFormat_.leftMargin = d.leftMargin / 20.0;
        newFormat_.rightMargin = d.rightMargin / 20.0;
        newFormat_.indent = d.indent / 20.0;
        newFormat_.leading = d.leading / 20.0;
    }
    if (d.hasText) {
        std::string initial = MovieStringToUtf8(d.initialText, env_.swfVersion);
        if (html_)
            SetHtmlText(initial);
        else
            SetText(initial);
    }
}

EditText::~EditText() = default;

// A definition with id 0 has no character in the library to look settings up by, so the answer is
// null.
const CsmSettings* EditText::Csm() const {
    return env_.library && def_->id ? env_.library->Csm(def_->id) : nullptr;
}

// The flag is set before the callback runs, so a listener that asks for a measurement at once gets
// the new layout and not the old one.
void EditText::Changed() {
    dirty_ = true;
    if (onChange_) onChange_();
}

// Searches by value, so equal formats share one entry and comparing two indices is a quick test
// for the same format. A full table is compacted before it grows, and that rewrites the indices in
// formatOf_.
uint32_t EditText::FormatIndex(const CharFormat& f) {
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == f) return static_cast<uint32_t>(i);
    if (formats_.size() >= kMaxFormats) CompactFormats();
    formats_.push_back(f);
    return static_cast<uint32_t>(formats_.size() - 1);
}

// Keeps the formats that characters still use, numbered in order of first use. With formatOf_
// holding 5, 2, 5, the new table is the old entries 5 and 2, and formatOf_ becomes 0, 1, 0.
void EditText::CompactFormats() {
    std::vector<CharFormat> kept;
    std::map<uint32_t, uint32_t> remap;
    for (uint32_t& i : formatOf_) {
        auto [it, added] = remap.try_emplace(i, static_cast<uint32_t>(kept.size()));
        if (added) kept.push_back(formats_[i]);
        i = it->second;
    }
    formats_ = std::move(kept);
    // Still full: every character keeps the first format.
    if (formats_.size() >= kMaxFormats) {
        formats_.resize(1);
        std::fill(formatOf_.begin(), formatOf_.end(), 0u);
    }
}

// Puts styled runs in at `at`, which is cut to the text's end. It does not call Changed; the
// callers do so once their whole edit is finished.
void EditText::Insert(size_t at, const std::vector<StyledRun>& runs) {
    at = std::min(at, text_.size());
    std::u32string add;
    std::vector<uint32_t> fmts;
    for (const StyledRun& r : runs) {
        // The inner minimum keeps the unsigned subtraction from wrapping when the text is already
        // full. With six characters of room and a run of ten, six go in, and the next run finds no
        // room and ends the loop.
        size_t room = kMaxTextLength - std::min(kMaxTextLength, text_.size() + add.size());
        size_t n = std::min(room, r.text.size());
        if (n == 0) break;
        uint32_t fi = FormatIndex(r.format);
        add.append(r.text, 0, n);
        fmts.insert(fmts.end(), n, fi);
    }
    text_.insert(at, add);
    // The indices go in at the same place and in the same number as the characters, which keeps
    // text_ and formatOf_ parallel.
    formatOf_.insert(formatOf_.begin() + static_cast<long>(at), fmts.begin(), fmts.end());
}

// Cuts the text wherever the format changes. It compares formats by value, so neighbours with
// equal formats end up in one run whatever their indices are.
std::vector<StyledRun> EditText::Runs() const {
    std::vector<StyledRun> runs;
    for (size_t i = 0; i < text_.size(); ++i) {
        const CharFormat& f = formats_[formatOf_[i]];
        if (runs.empty() || !(runs.back().format == f)) runs.push_back({{}, f});
        runs.back().text.push_back(text_[i]);
    }
    return runs;
}

std::string EditText::Text() const {
    return Utf32ToUtf8(text_);
}

// Drops the old formats along with the text, so everything takes newFormat_. formats_ may be
// cleared only because formatOf_ is emptied too; otherwise its indices would point at nothing.
void EditText::SetText(std::string_view utf8) {
    text_.clear();
    formatOf_.clear();
    formats_.clear();
    Insert(0, {{Normalise(utf8), newFormat_}});
    Changed();
}

// A field that is not HTML gives its bare characters, without markup.
std::string EditText::HtmlText() const {
    if (!html_) return Text();
    return WriteHtml(Runs());
}

// A field that is not HTML takes the string literally, tags included.
void EditText::SetHtmlText(std::string_view utf8) {
    if (!html_) {
        SetText(utf8);
        return;
    }
    text_.clear();
    formatOf_.clear();
    formats_.clear();
    HtmlOptions o;
    o.multiline = multiline_;
    o.condenseWhite = condenseWhite_;
    Insert(0, ParseHtml(utf8, newFormat_, o));
    // A paragraph has one paragraph format: its first character's.
    for (size_t p = 0; p < text_.size();) {
        // A copy and not a reference: FormatIndex below can grow formats_ and move its elements
        // while this value is still needed.
        const CharFormat first = formats_[formatOf_[p]];
        size_t i = p;
        for (; i < text_.size(); ++i) {
            const CharFormat& f = formats_[formatOf_[i]];
            if (!f.SameParagraph(first)) {
                CharFormat c = f;
                c.TakeParagraph(first);
                formatOf_[i] = FormatIndex(c);
            }
            if (text_[i] == '\r') break;
        }
        // The '\r' belongs to the paragraph it ends, so the next one starts right after it.
        p = i + 1;
    }
    Changed();
}

// Both ends are cut to the text, and an end before the start counts as equal to it: 10 and 3 in a
// text of six characters both become 6, which appends. The new characters take newFormat_, not the
// format of those they replace.
void EditText::ReplaceText(size_t begin, size_t end, std::string_view utf8) {
    begin = std::min(begin, text_.size());
    end = std::clamp(end, begin, text_.size());
    text_.erase(begin, end - begin);
    formatOf_.erase(formatOf_.begin() + static_cast<long>(begin),
                    formatOf_.begin() + static_cast<long>(end));
    Insert(begin, {{Normalise(utf8), newFormat_}});
    Changed();
}

TextFormat EditText::GetTextFormat(size_t begin, size_t end) const {
    // Without characters there is nothing to inspect, so the format that new text would get is the
    // answer. The return also protects the size() - 1 below from wrapping.
    if (text_.empty()) return newFormat_.ToTextFormat();
    begin = std::min(begin, text_.size() - 1);
    // An empty range is widened to one character: 3 to 3 reads as 3 to 4.
    end = std::clamp(end, begin + 1, text_.size());
    TextFormat f = formats_[formatOf_[begin]].ToTextFormat();
    // Characters with the same index as the one before cannot change the result, so the formats
    // are intersected only where the index changes.
    for (size_t i = begin + 1; i < end; ++i)
        if (formatOf_[i] != formatOf_[i - 1]) f.Intersect(formats_[formatOf_[i]].ToTextFormat());
    return f;
}

// Splits the format in two: character fields go to the given range, paragraph fields to the
// paragraphs that the range touches. An empty range changes nothing and does not call the
// listener.
void EditText::SetTextFormat(size_t begin, size_t end, const TextFormat& format) {
    begin = std::min(begin, text_.size());
    end = std::clamp(end, begin, text_.size());
    if (begin == end) return;
    // `paragraph` starts with no fields set, so each swap moves one field over and leaves it unset
    // in `chars`.
    TextFormat chars = format, paragraph;
    // Paragraph fields go to whole paragraphs.
    std::swap(paragraph.align, chars.align);
    std::swap(paragraph.leftMargin, chars.leftMargin);
    std::swap(paragraph.rightMargin, chars.rightMargin);
    std::swap(paragraph.indent, chars.indent);
    std::swap(paragraph.blockIndent, chars.blockIndent);
    std::swap(paragraph.leading, chars.leading);
    std::swap(paragraph.bullet, chars.bullet);
    std::swap(paragraph.tabStops, chars.tabStops);
    // Widens the range to whole paragraphs, the closing '\r' included. In "ab\rcd\ref" the range 3
    // to 4 covers only the 'c' and becomes 3 to 6.
    size_t pBegin = begin, pEnd = end;
    while (pBegin > 0 && text_[pBegin - 1] != '\r')
        --pBegin;
    // A range that ends just after a '\r' must not reach into the next paragraph. In "ab\rcd" the
    // range 0 to 3 steps back to 2, stops at the '\r' there and ends at 3 again; without the step
    // it would run on to 5.
    if (pEnd > 0 && text_[pEnd - 1] == '\r') --pEnd;
    while (pEnd < text_.size() && text_[pEnd] != '\r')
        ++pEnd;
    if (pEnd < text_.size()) ++pEnd;
    // Old index to new index, so that a format shared by many characters is worked out once. It is
    // cleared for the second pass, because the same index leads to another result there.
    std::map<uint32_t, uint32_t> done;
    auto apply = [&](size_t from, size_t to, const TextFormat& f) {
        done.clear();
        for (size_t i = from; i < to; ++i) {
            auto it = done.find(formatOf_[i]);
            if (it == done.end()) {
                CharFormat c = formats_[formatOf_[i]];
                c.Apply(f);
                it = done.emplace(formatOf_[i], FormatIndex(c)).first;
            }
            formatOf_[i] = it->second;
        }
    };
    apply(begin, end, chars);
    apply(pBegin, pEnd, paragraph);
    Changed();
}

// Characters already in the field keep their formats; only those inserted later take this one.
void EditText::SetNewTextFormat(const TextFormat& format) {
    newFormat_.Apply(format);
}

// Setting the value a field already has does nothing, which spares a new layout and a call to the
// listener.
#define ZEL_SETTER(Name, field)   \
    void EditText::Name(bool v) { \
        if (field == v) return;   \
        field = v;                \
        Changed();                \
    }
ZEL_SETTER(SetMultiline, multiline_)
ZEL_SETTER(SetWordWrap, wordWrap_)
ZEL_SETTER(SetPassword, password_)
ZEL_SETTER(SetEmbedFonts, embedFonts_)
ZEL_SETTER(SetBorder, border_)
ZEL_SETTER(SetBackground, background_)
#undef ZEL_SETTER

void EditText::SetHtml(bool v) {
    if (html_ == v) return;
    // A field that stops being HTML aligns what comes next to the left again
    // (its other paragraph settings stay).
    if (!v) newFormat_.align = TextAlign::Left;
    // Characters and formats stay as they are. From here on the flag decides whether SetHtmlText
    // parses its input and whether HtmlText writes markup.
    html_ = v;
    Changed();
}

void EditText::SetBorderColor(Rgba c) {
    borderColor_ = {c.r, c.g, c.b, 255};
    Changed();
}

void EditText::SetBackgroundColor(Rgba c) {
    backgroundColor_ = {c.r, c.g, c.b, 255};
    Changed();
}

// The colour goes to new text and to the characters present. SetTextFormat calls Changed itself,
// so only an empty field needs the call here, and the listener hears of the change once.
void EditText::SetTextColor(Rgba c) {
    TextFormat f;
    f.color = Rgba{c.r, c.g, c.b, 255};
    newFormat_.Apply(f);
    if (!text_.empty()) {
        SetTextFormat(0, text_.size(), f);
    } else {
        Changed();
    }
}

void EditText::SetAutoSize(AutoSize a) {
    if (autoSize_ == a) return;
    autoSize_ = a;
    Changed();
}

// Asks for a layout because auto-size sets the box there; box_ keeps the size from before
// auto-sizing.
Rect EditText::Bounds() const {
    LayOut();
    return layout_->box;
}

// How far auto-size moved the left edge from the definition's, in twips. A right-anchored field
// defined from 0 to 2000 whose text needs 3000 gets its left edge at -1000, so the shift is -1000.
int32_t EditText::AutoSizeShift() const {
    LayOut();
    return layout_->box.xMin - def_->bounds.xMin;
}

// Starts from the box as shown, auto-size included, so a dimension that is not given keeps its
// visible extent and not the stored one. Negative sizes count as 0.
void EditText::ResizeShown(std::optional<int32_t> width, std::optional<int32_t> height) {
    LayOut();
    box_ = layout_->box;
    if (width) box_.xMax = box_.xMin + std::max(0, *width);
    if (height) box_.yMax = box_.yMin + std::max(0, *height);
    Changed();
}

// Unlike ResizeShown this works from the stored box and sets both dimensions, with the top left
// corner fixed.
void EditText::SetSize(int32_t width, int32_t height) {
    box_.xMax = box_.xMin + std::max(0, width);
    box_.yMax = box_.yMin + std::max(0, height);
    Changed();
}

int32_t EditText::LineCount() const {
    LayOut();
    return static_cast<int32_t>(layout_->lines.size());
}

// Takes an index from 0 and gives empty metrics for one out of range; the values are in pixels.
EditText::LineMetrics EditText::Line(int32_t index) const {
    LayOut();
    if (index < 0 || static_cast<size_t>(index) >= layout_->lines.size()) return {};
    const Layout::Line& l = layout_->lines[static_cast<size_t>(index)];
    return {l.ascent / 20, l.descent / 20, l.leading / 20, l.width / 20};
}

// One style of the family is enough, so a movie with only the bold face still counts as having the
// font.
bool EditText::HasEmbeddedFont(const std::string& name) const {
    if (!env_.library) return false;
    for (bool bold : {false, true})
        for (bool italic : {false, true})
            if (env_.library->FontByName(name, bold, italic)) return true;
    return false;
}

// Clamped on reading as well, because scroll_ may come from a longer text or a smaller box than
// the field has now. Lines count from 1.
int32_t EditText::Scroll() const {
    return std::clamp(scroll_, 1, MaxScroll());
}

void EditText::SetScroll(int32_t line) {
    int32_t s = std::clamp(line, 1, MaxScroll());
    if (s == scroll_) return;
    scroll_ = s;
    Changed();
}

int32_t EditText::MaxScroll() const {
    LayOut();
    const auto& lines = layout_->lines;
    if (lines.empty()) return 1;
    // The first line from which the rest fits the box.
    double room = layout_->box.Height() - 2 * kGutter;
    // The last line's leading is left out, since there is no line under it to hold apart.
    double bottom = lines.back().top + lines.back().ascent + lines.back().descent;
    for (size_t i = 0; i < lines.size(); ++i)
        if (bottom - lines[i].top <= room + 1e-6) return static_cast<int32_t>(i) + 1;
    return static_cast<int32_t>(lines.size());
}

// The last line that fits, counted from 1, when the current scroll line is at the top.
int32_t EditText::BottomScroll() const {
    LayOut();
    const auto& lines = layout_->lines;
    int32_t first = Scroll() - 1;
    if (lines.empty()) return 1;
    double room = layout_->box.Height() - 2 * kGutter;
    double top = lines[static_cast<size_t>(first)].top;
    int32_t last = first;
    for (size_t i = static_cast<size_t>(first); i < lines.size(); ++i) {
        // The first line is accepted even if it is higher than the box, so the result is never
        // before the scroll position. The small tolerance keeps a rounding error from rejecting an
        // exact fit.
        if (lines[i].top + lines[i].ascent + lines[i].descent - top > room + 1e-6 &&
            static_cast<int32_t>(i) > first)
            break;
        last = static_cast<int32_t>(i);
    }
    return last + 1;
}

void EditText::SetHScroll(double px) {
    double h = std::clamp(px, 0.0, MaxHScroll());
    if (h == hscroll_) return;
    hscroll_ = h;
    Changed();
}

// Whole pixels, rounded down: a text of 3050 twips in a box of 2080 exceeds its room of 2000 by
// 1050, which is 52.5 pixels and gives 52. A text that fits gives 0.
double EditText::MaxHScroll() const {
    LayOut();
    double room = layout_->box.Width() - 2 * kGutter;
    return std::max(0.0, std::floor((layout_->textWidth - room) / 20));
}

double EditText::TextWidth() const {
    LayOut();
    return layout_->textWidth / 20;
}

double EditText::TextHeight() const {
    LayOut();
    return layout_->scriptHeight / 20;
}

// The reference holds only until a later change causes a new layout, which frees the old one.
const TextDrawing& EditText::Drawing() const {
    LayOut();
    return layout_->drawing;
}

// Works in passes, each on the results of the one before: faces and advances per character, line
// breaks, line heights, auto-size, then the placed glyphs of the lines from the scroll position
// down. It is const because it only fills a cache.
void EditText::LayOut() const {
    if (!dirty_ && layout_) return;
    dirty_ = false;
    auto L = std::make_unique<Layout>();

    // What each character draws with.
    struct Shaped {
        const Typeface* face = nullptr;
        int32_t glyph = -1;
        double scale = 0;  // twips per face unit
        double advance = 0;
        double ascent = 0, descent = 0;
        bool bold = false, italic = false;  // synthetic
    };
    // At most one of the two is set, depending on embedFonts_; both are null when no font was
    // found.
    struct FaceOf {
        const Font* embedded = nullptr;
        std::shared_ptr<const DeviceTypeface> device;
    };
    std::vector<FaceOf> faces(formats_.size() + 1);
    // Tells a format not looked up yet from one whose lookup found nothing, so a failed lookup is
    // not repeated for each character.
    std::vector<bool> resolved(formats_.size() + 1, false);
    std::map<std::tuple<std::string, bool, bool>, std::shared_ptr<const DeviceTypeface>> families;
    // A field with embedded fonts does not fall back to device fonts: a font the library lacks
    // leaves the entry empty.
    auto faceOf = [&](uint32_t fi, const CharFormat& f) -> const FaceOf& {
        if (!resolved[fi]) {
            resolved[fi] = true;
            if (embedFonts_) {
                if (env_.library)
                    faces[fi].embedded = env_.library->FontByName(f.font, f.bold, f.italic);
            } else if (env_.device) {
                auto key = std::make_tuple(f.font, f.bold, f.italic);
                // The limit counts name and style together, so a family in regular and bold uses
                // two places. Past it the field's own font is used, which can add at most its four
                // styles to the map.
                if (families.size() >= kMaxFamiliesPerLayout && !families.contains(key))
                    std::get<0>(key) = newFormat_.font;
                auto& family = families[key];
                if (!family) family = env_.device->Get(std::get<0>(key), f.bold, f.italic);
                faces[fi].device = family;
            }
        }
        return faces[fi];
    };
    // A line's height comes from the primary face even for a character drawn by a fallback face,
    // so one odd character does not change the line's height.
    auto metricsFace = [&](const FaceOf& fo) -> const Typeface* {
        if (fo.embedded) return fo.embedded;
        if (fo.device) return &fo.device->Primary();
        return nullptr;
    };

    const size_t n = text_.size();
    std::vector<Shaped> shaped(n);
    std::vector<char32_t> shown(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text_[i];
        // The '\r' is kept, so a password field breaks into the same paragraphs as its text while
        // stars are what gets measured and drawn.
        shown[i] = password_ && c != '\r' ? U'*' : c;
        const CharFormat& f = formats_[formatOf_[i]];
        const FaceOf& fo = faceOf(formatOf_[i], f);
        Shaped& s = shaped[i];
        const Typeface* mf = metricsFace(fo);
        // The size is rounded to whole twips before scaling: 12.34 pixels are 246.8 twips and
        // become 247.
        double size = std::round(f.size * 20);
        if (mf) {
            double k = size / mf->UnitsPerEm();
            // With an ascent of 1900 in an em of 2048 units at 240 twips, the product is 222.66
            // and 222 is kept.
            s.ascent = Twips(mf->Ascent() * k);
            s.descent = Twips(mf->Descent() * k);
        } else if (embedFonts_) {
            // Embedded fonts the movie lacks give text of no height at all.
            s.ascent = s.descent = 0;
        } else {
            // No face at all: fixed shares of the size serve instead, so 240 twips give an ascent
            // of 216 and a descent of 52.
            s.ascent = Twips(size * 0.9);
            s.descent = Twips(size * 0.22);
        }
        // A line end has no glyph and no width, but it has its metrics by now; they give a
        // paragraph that holds nothing else its height.
        if (shown[i] == '\r') continue;
        if (fo.embedded) {
            s.face = fo.embedded;
            s.glyph = fo.embedded->GlyphFor(shown[i]);
        } else if (fo.device) {
            DeviceTypeface::Glyph g = fo.device->Find(shown[i]);
            s.face = g.face;
            s.glyph = g.glyph;
            s.bold = g.syntheticBold;
            s.italic = g.syntheticItalic;
        }
        // Such a character takes no room and draws nothing. A tab gets its width later, when its
        // place in the line is known.
        if (!s.face || s.glyph < 0) {
            s.glyph = -1;
            if (shown[i] == '\t') s.advance = 0;
            continue;
        }
        s.scale = size / s.face->UnitsPerEm();
        // The glyph's own width is cut and the letter spacing rounded, each apart, so the sum
        // stays in whole twips.
        s.advance = Twips(s.face->Advance(s.glyph) * s.scale) + std::round(f.letterSpacing * 20);
        if (s.bold) s.advance += SyntheticBoldOffset(size);
        // Kerning changes the advance of the glyph before, as that is the gap between the two.
        // Both must come from the same face, because a glyph number means something only in its
        // own font.
        if (f.kerning && i > 0 && shaped[i - 1].face == s.face && shaped[i - 1].glyph >= 0)
            shaped[i - 1].advance += Twips(s.face->Kerning(shaped[i - 1].glyph, s.glyph) * s.scale);
    }

    // The box, as auto-size will leave it.
    Rect box = box_;
    // Taken before auto-size changes the box, so wrapping goes by the width that was set.
    const double boxWidth = box.Width();

    // Lines: [first, end) of characters, the paragraph's format.
    struct LineSpan {
        size_t first, end;  // end includes the paragraph's '\r' when it ends the line
        size_t paragraph;   // first character of its paragraph
        bool firstOfParagraph;
        bool lastOfParagraph;
        double x0;       // start of the text, twips from the box's left edge
        double width;    // without trailing spaces (from SWF 8)
        double withAll;  // with them
        double room;
    };
    std::vector<LineSpan> spans;
    // `first` equals n for an empty field and for the empty paragraph after a final '\r'; neither
    // has a character to take a format from.
    auto paragraphFormat = [&](size_t first) -> const CharFormat& {
        if (first < n) return formats_[formatOf_[first]];
        return newFormat_;
    };
    const bool trailingSpacesCount = env_.swfVersion <= 7;
    size_t p = 0;
    // Runs at least once, so an empty field still has one line. For "a\r" the next start is 2,
    // which equals n, so a second, empty line follows; for "a" it is 2 with n at 1, and the loop
    // ends.
    do {
        size_t pEnd = p;
        while (pEnd < n && shown[pEnd] != '\r')
            ++pEnd;
        const CharFormat& pf = paragraphFormat(p);
        // A bullet pushes the text in by one and a half ems, 360 twips at size 12.
        double bullet = pf.bullet ? pf.size * 20 * 1.5 : 0;
        double left = (pf.blockIndent + pf.leftMargin) * 20 + bullet;
        double right = pf.rightMargin * 20;
        size_t i = p;
        bool first = true;
        // An empty paragraph gets its line from the first pass. Later passes make progress,
        // because a break needs at least one character on the line.
        do {
            double indent = first ? pf.indent * 20 : 0;
            double x0 = kGutter + left + indent;
            // In a box 2000 wide without margins, an indent of 200 puts the text's start at 240
            // and leaves a room of 1720.
            double room = boxWidth - 2 * kGutter - left - right - indent;
            // `x` counts everything on the line; `visible` stops at the last character that is not
            // a space, unless the movie's version counts those too.
            double x = 0, visible = 0;
            size_t lineStart = i, lastBreak = SIZE_MAX;
            double widthAtBreak = 0, allAtBreak = 0;
            size_t j = i;
            for (; j < pEnd; ++j) {
                char32_t c = shown[j];
                double adv = shaped[j].advance;
                if (c == '\t') {
                    // Tab stops are measured from the inside of the left gutter, so margins and
                    // indent count towards the position.
                    double at = x0 + x - kGutter;
                    // Past a format's last stop a tab moves nothing.
                    double next = at;
                    if (pf.tabStops.empty()) {
                        // At size 12 the stops are 648 twips apart. A tab at 700 goes to 1296 and
                        // is 596 wide; one exactly at 648 also moves on to 1296.
                        double every = std::max(20.0, std::round(formats_[formatOf_[j]].size * 20 *
                                                                 4 * kAverageCharEms));
                        next = (std::floor(at / every) + 1) * every;
                    }
                    // Stops are in pixels and tried in the order of the list; the first one beyond
                    // the current position is taken.
                    for (double stop : pf.tabStops)
                        if (stop * 20 > at + 1e-6) {
                            next = stop * 20;
                            break;
                        }
                    adv = next - at;
                    // Stored so that the drawing pass below moves by the same width.
                    shaped[j].advance = adv;
                }
                bool space = IsBreakSpace(c);
                // A space never starts a new line itself, and the first character of a line stays
                // there even if it is too wide, since otherwise no line could take it.
                if (wordWrap_ && !space && j > lineStart && x + adv > room + 1e-6) {
                    // Break at the last chance, else before this character.
                    if (lastBreak != SIZE_MAX) {
                        // Going back to the break needs both widths of that point. In a room of
                        // 1000, letters of 300 and a space of 200 make "ab cd" overflow at the
                        // 'c'; the line then ends after the space with 800 in all, 600 of it
                        // visible from SWF 8.
                        j = lastBreak;
                        visible = widthAtBreak;
                        x = allAtBreak;
                    }
                    break;
                }
                // Allows a break between a letter and the character after it. After a space there
                // is no need, as the space has already recorded the same place.
                if (IsCjk(c) && j > lineStart && !IsBreakSpace(shown[j - 1])) {
                    lastBreak = j;
                    widthAtBreak = visible;
                    allAtBreak = x;
                }
                x += adv;
                // Up to SWF 7 a line's spaces at its end count too.
                if (!space || trailingSpacesCount) visible = x;
                if (space || IsCjk(c)) {
                    // A break after this character (spaces stay on this line).
                    lastBreak = j + 1;
                    widthAtBreak = visible;
                    allAtBreak = x;
                }
            }
            // Spaces after a break hang at the end of the line.
            while (j < pEnd && IsBreakSpace(shown[j]) && j > lineStart && wordWrap_)
                ++j;
            bool last = j >= pEnd;
            // The paragraph's last line takes in its '\r' too, so the spans cover the text without
            // gaps and in order.
            spans.push_back(
                {lineStart, last && pEnd < n ? pEnd + 1 : j, p, first, last, x0, visible, x, room});
            i = j;
            first = false;
        } while (i < pEnd);
        p = pEnd + 1;
    } while (p <= n);

    // Vertical metrics.
    double y = 0;
    // One line is added for each span, so both lists share an index; the drawing pass relies on
    // it.
    for (const LineSpan& ls : spans) {
        Layout::Line line;
        const CharFormat& pf = paragraphFormat(ls.paragraph);
        for (size_t k = ls.first; k < ls.end; ++k) {
            line.ascent = std::max(line.ascent, shaped[k].ascent);
            line.descent = std::max(line.descent, shaped[k].descent);
        }
        // Only the empty paragraph after a final '\r' and an empty field get here; the first
        // borrows the metrics of that '\r'.
        if (ls.first == ls.end) {
            // An empty line takes the height of its paragraph's format.
            size_t at = std::min(ls.first, n ? n - 1 : 0);
            if (n) {
                line.ascent = shaped[at].ascent;
                line.descent = shaped[at].descent;
            }
        }
        // A field without text has no height at all.
        line.leading = n ? pf.leading * 20 : 0;
        line.top = y;
        // A line the box shows measures its spaces at the end too; one below
        // it (where auto-size leaves the box as it is) does not from SWF 8.
        bool inBox = autoSize_ != AutoSize::None || y < box_.Height() - 2 * kGutter;
        // Measured from the inside of the gutter, so the left margin, bullet and indent are part
        // of the width.
        line.width = ls.x0 - kGutter + (inBox ? ls.withAll : ls.width);
        y += line.ascent + line.descent + line.leading;
        L->textWidth = std::max(L->textWidth, line.width + pf.rightMargin * 20);
        L->lines.push_back(line);
    }
    if (!L->lines.empty()) L->textHeight = y - L->lines.back().leading;
    // A single line counts its leading, more lines all but the last one's.
    L->scriptHeight = L->lines.size() == 1 ? y : L->textHeight;

    // Auto-size.
    if (autoSize_ != AutoSize::None) {
        // With word wrap the width is what the lines were broken to, so only the height follows
        // the text.
        if (!wordWrap_) {
            int32_t w = static_cast<int32_t>(std::ceil(L->textWidth + 2 * kGutter));
            // The middle is taken before an edge moves. A box from 0 to 2000 with a needed width
            // of 1081 has its middle at 1000 and becomes 460 to 1541.
            int32_t cx = box.xMin + box.Width() / 2;
            if (autoSize_ == AutoSize::Left) box.xMax = box.xMin + w;
            if (autoSize_ == AutoSize::Right) box.xMin = box.xMax - w;
            if (autoSize_ == AutoSize::Center) {
                box.xMin = cx - w / 2;
                box.xMax = box.xMin + w;
            }
        }
        // The top edge stays and the bottom moves, whichever side the width is anchored to.
        box.yMax = box.yMin + static_cast<int32_t>(std::ceil(L->scriptHeight + 2 * kGutter));
    }
    L->box = box;

    // Glyphs.
    TextDrawing& d = L->drawing;
    d.id = NewTextDrawingId();
    d.box = box;
    d.clip = true;
    d.hasBorder = border_;
    d.border = borderColor_;
    d.hasBackground = background_;
    d.background = backgroundColor_;
    // MaxScroll cannot be called here: it reads layout_, which until the end of this function
    // holds the previous layout or nothing.
    int32_t firstLine =
        std::clamp(scroll_, 1, std::max<int32_t>(1, static_cast<int32_t>(spans.size()))) - 1;
    // Subtracted from each line's top, which brings the first shown line to the upper gutter.
    double scrollY = spans.empty() ? 0 : L->lines[static_cast<size_t>(firstLine)].top;
    double bottomLimit = box.Height();
    // Neighbouring glyphs of one colour share a run. A colour that returns later starts a new run,
    // which keeps the drawing order.
    auto runFor = [&](Rgba color) -> GlyphRun& {
        if (d.runs.empty() || !(d.runs.back().color == color)) d.runs.push_back({color, {}});
        return d.runs.back();
    };
    // A run holds bare pointers, so the drawing also keeps the shared pointer that owns each
    // shape. Only the last entry is compared, so a shape can be listed more than once.
    auto place = [&](const std::shared_ptr<const Shape>& outline, const Matrix& m, Rgba color) {
        runFor(color).glyphs.push_back({outline.get(), m});
        if (d.outlines.empty() || d.outlines.back() != outline) d.outlines.push_back(outline);
    };
    for (size_t li = static_cast<size_t>(firstLine); li < spans.size(); ++li) {
        const LineSpan& ls = spans[li];
        const Layout::Line& line = L->lines[li];
        double top = kGutter + line.top - scrollY;
        // Tops grow from line to line, so once one lies below the box the rest do too.
        if (top > bottomLimit) break;
        const CharFormat& pf = paragraphFormat(ls.paragraph);
        double baseline = box.yMin + top + line.ascent;
        // Negative when an unwrapped line is wider than its room; the alignments below then treat
        // it as 0, so the line's start stays in view.
        double slack = ls.room - ls.width;
        double x = box.xMin + ls.x0 - hscroll_ * 20;
        double extraPerSpace = 0;
        switch (pf.align) {
            case TextAlign::Right:
                x += std::max(0.0, slack);
                break;
            case TextAlign::Center:
                x += std::max(0.0, slack) / 2;
                break;
            case TextAlign::Justify:
                // A paragraph's last line is not stretched, nor is text without word wrap, whose
                // lines end only where paragraphs do.
                if (!ls.lastOfParagraph && wordWrap_ && slack > 0) {
                    int spaces = 0;
                    size_t endVisible = ls.end;
                    // Spaces at the end of the line are not counted, as widening them would not
                    // bring the last word to the right edge.
                    while (endVisible > ls.first && IsBreakSpace(shown[endVisible - 1]))
                        --endVisible;
                    for (size_t k = ls.first; k < endVisible; ++k)
                        spaces += shown[k] == ' ';
                    // With a slack of 300 and three spaces, each grows by 100 twips.
                    if (spaces > 0) extraPerSpace = slack / spaces;
                }
                break;
            case TextAlign::Left:
                break;
        }
        if (pf.bullet && ls.firstOfParagraph && ls.first < n) {
            // The bullet: a round dot of the first character's font.
            const Shaped& s0 = shaped[ls.first];
            double r = pf.size * 20 * 0.12;
            // The bullet's centre lies half an em into the one and a half ems kept for it, so one
            // em before the text's start.
            double bx = box.xMin + ls.x0 - pf.size * 20 * 1.5 + pf.size * 20 * 0.5;
            Matrix m{2 * r, 0, 0, 2 * r, bx - r, baseline - s0.ascent * 0.35 - r};
            place(UnitSquare(), m, formats_[formatOf_[ls.first]].color);
        }
        double underlineStart = 0;
        bool underlining = false;
        Rgba underlineColor{};
        double underlineY = 0, underlineH = 0;
        // Draws the pending underline as one rectangle up to xEnd. Calling it with none pending
        // does nothing, and one without width is dropped.
        auto endUnderline = [&](double xEnd) {
            if (!underlining) return;
            underlining = false;
            if (xEnd > underlineStart)
                place(UnitSquare(),
                      Matrix{xEnd - underlineStart, 0, 0, underlineH, underlineStart, underlineY},
                      underlineColor);
        };
        const double visibleRight = box.xMax + kGutter;
        for (size_t k = ls.first; k < ls.end; ++k) {
            const Shaped& s = shaped[k];
            const CharFormat& f = formats_[formatOf_[k]];
            if (shown[k] == '\r') break;
            // Past the box's right edge nothing more of the line shows.
            if (x > visibleRight) break;
            // A space that is the span's last character gets no underline of its own.
            bool wantUnderline = f.underline && !(k + 1 == ls.end && IsBreakSpace(shown[k]));
            // Closing comes before opening, so at a change of colour the old line ends and the new
            // one starts at the same x.
            if (underlining && (!wantUnderline || !(f.color == underlineColor))) endUnderline(x);
            if (wantUnderline && !underlining) {
                underlining = true;
                underlineStart = x;
                underlineColor = f.color;
                // The first underlined character sets thickness and depth for the whole stretch.
                // At size 12 the thickness is 13 and is raised to 20, and the line lies 24 twips
                // under the baseline.
                underlineH = std::max(20.0, std::round(f.size * 20 / 18));
                underlineY = baseline + std::max(20.0, std::round(f.size * 20 / 10));
            }
            if (s.glyph >= 0 && s.face) {
                std::shared_ptr<const Shape> outline = s.face->Outline(s.glyph);
                if (outline) {
                    // The slant is negative because y grows downwards: a point 1000 units above
                    // the baseline has y -1000 and moves 210 units to the right.
                    Matrix m{s.scale, 0, s.italic ? -kSyntheticSlant * s.scale : 0,
                             s.scale, x, baseline};
                    place(outline, m, f.color);
                    if (s.bold) {
                        // The second copy lies beside the first; the advance was widened by the
                        // same offset, so it does not run into the next glyph.
                        m.tx += SyntheticBoldOffset(std::round(f.size * 20));
                        place(outline, m, f.color);
                    }
                }
            }
            // Characters without a glyph move the position as well, which is how a tab makes its
            // gap.
            x += s.advance;
            if (shown[k] == ' ') x += extraPerSpace;
        }
        // Closes an underline that runs to the end of the line, since its state does not carry
        // over to the next one.
        endUnderline(x);
    }
    std::erase_if(d.runs, [](const GlyphRun& r) { return r.glyphs.empty(); });
    // Stored only when complete; this frees the previous layout and with it any drawing handed out
    // earlier.
    layout_ = std::move(L);
}

}  // namespace zel::swf::text
