// Edit text (DefineEditText): a text field as placed, with its initial
// text, plain or in the HTML subset, laid out with word wrap, alignment,
// margins, indents, leading, tab stops, bullets, auto-size and password
// masking, over its border and background. A script reaches a field through
// EditText's members (the text and HTML text, formats, scrolling, size and
// the field's flags); every change lays the field out again when it is next
// drawn and tells the owner through the change callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "swf/core/text_drawing.h"
#include "swf/core/types.h"
#include "swf/format/reader.h"
#include "swf/text/html.h"
#include "swf/text/text_format.h"

namespace zel::swf::text {

class TextLibrary;
class DeviceFonts;
struct CsmSettings;

struct EditTextDefinition {
    uint16_t id = 0;
    Rect bounds;
    bool wordWrap = false;
    bool multiline = false;
    bool password = false;
    bool readOnly = false;
    bool autoSize = false;
    bool noSelect = false;
    bool border = false;
    bool wasStatic = false;
    bool html = false;
    bool useOutlines = false;
    bool hasText = false;
    bool hasTextColor = false;
    bool hasMaxLength = false;
    bool hasFont = false;
    bool hasFontClass = false;
    bool hasLayout = false;
    uint16_t fontId = 0;
    std::string fontClass;
    uint16_t fontHeight = 0;  // twips
    Rgba textColor{0, 0, 0, 255};
    uint16_t maxLength = 0;
    uint8_t align = 0;        // TextAlign
    uint16_t leftMargin = 0;  // twips
    uint16_t rightMargin = 0;
    uint16_t indent = 0;
    int16_t leading = 0;
    std::string variableName;  // as stored
    std::string initialText;   // as stored
    friend bool operator==(const EditTextDefinition&, const EditTextDefinition&) = default;
};

EditTextDefinition ReadDefineEditText(Reader& r);

// The definition of a field a script creates (createTextField): the
// runtime's defaults, an empty single-line field in the device font Times
// New Roman at 12 px, black, selectable, without border or background.
EditTextDefinition ScriptFieldDefinition(Rect bounds);

// What a field needs of the movie and the system.
struct TextEnvironment {
    const TextLibrary* library = nullptr;  // the movie's embedded fonts
    DeviceFonts* device = nullptr;         // nullptr: device text draws nothing
    int swfVersion = 10;
};

enum class AutoSize : uint8_t { None, Left, Center, Right };

class EditText {
  public:
    EditText(std::shared_ptr<const EditTextDefinition> def, TextEnvironment env);
    ~EditText();
    EditText(const EditText&) = delete;
    EditText& operator=(const EditText&) = delete;

    const EditTextDefinition& Definition() const { return *def_; }
    // The CSMTextSettings the movie gave the field's character, if any.
    const CsmSettings* Csm() const;
    const TextEnvironment& Environment() const { return env_; }
    // The variable the field shows (UTF-8), empty when none.
    const std::string& Variable() const { return variable_; }

    // Text in UTF-8; paragraphs are separated by '\r' ("\n" and "\r\n" given
    // to SetText read as '\r').
    std::string Text() const;
    void SetText(std::string_view utf8);
    std::string HtmlText() const;
    // Plain text when the field is not an HTML field, as the runtime does.
    void SetHtmlText(std::string_view utf8);
    // Characters (code points) of the text.
    size_t Length() const { return text_.size(); }
    // Replaces characters [begin, end) with text in the new-text format.
    void ReplaceText(size_t begin, size_t end, std::string_view utf8);

    // The fields shared by every character of [begin, end) (the character at
    // begin when the range is empty).
    TextFormat GetTextFormat(size_t begin, size_t end) const;
    // Paragraph fields apply to whole paragraphs touched by the range.
    void SetTextFormat(size_t begin, size_t end, const TextFormat& format);
    TextFormat GetNewTextFormat() const { return newFormat_.ToTextFormat(); }
    void SetNewTextFormat(const TextFormat& format);

    bool Html() const { return html_; }
    void SetHtml(bool v);
    bool Multiline() const { return multiline_; }
    void SetMultiline(bool v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool Password() const { return password_; }
    void SetPassword(bool v);
    bool Selectable() const { return selectable_; }
    void SetSelectable(bool v) { selectable_ = v; }
    bool EmbedFonts() const { return embedFonts_; }
    void SetEmbedFonts(bool v);
    bool CondenseWhite() const { return condenseWhite_; }
    void SetCondenseWhite(bool v) { condenseWhite_ = v; }
    bool Border() const { return border_; }
    void SetBorder(bool v);
    bool Background() const { return background_; }
    void SetBackground(bool v);
    Rgba BorderColor() const { return borderColor_; }
    void SetBorderColor(Rgba c);
    Rgba BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(Rgba c);
    // The colour of all text and of new text.
    Rgba TextColor() const { return newFormat_.color; }
    void SetTextColor(Rgba c);
    AutoSize GetAutoSize() const { return autoSize_; }
    void SetAutoSize(AutoSize a);
    int32_t MaxChars() const { return maxChars_; }
    void SetMaxChars(int32_t n) { maxChars_ = n < 0 ? 0 : n; }

    // The field's box in its own twips (as auto-size leaves it).
    Rect Bounds() const;
    // How far the box's left edge moved from where the definition put it
    // (twips; auto-size moves it): scripts see the field's _x move with it.
    int32_t AutoSizeShift() const;
    // A new width and height in twips (the box keeps its top left corner).
    void SetSize(int32_t width, int32_t height);
    // A script's _width or _height: the box as auto-size left it takes the
    // new width or height (twips) at its left or top edge, and auto-size
    // applies again from there.
    void ResizeShown(std::optional<int32_t> width, std::optional<int32_t> height);

    // Scrolling, in lines (1-based) and pixels, as scripts see it.
    int32_t Scroll() const;
    void SetScroll(int32_t line);
    int32_t MaxScroll() const;
    int32_t BottomScroll() const;
    double HScroll() const { return hscroll_; }
    void SetHScroll(double px);
    double MaxHScroll() const;
    // The laid-out text's extent in pixels.
    double TextWidth() const;
    double TextHeight() const;
    int32_t LineCount() const;
    // A line's metrics in pixels (0-based; zeros past the last line).
    struct LineMetrics {
        double ascent = 0, descent = 0, leading = 0, width = 0;
    };
    LineMetrics Line(int32_t index) const;
    // Whether the movie embeds a font of this name (any style).
    bool HasEmbeddedFont(const std::string& name) const;

    // What the renderer draws, laid out on demand.
    const TextDrawing& Drawing() const;
    // Called after every change that alters what the field shows.
    void SetOnChange(std::function<void()> f) { onChange_ = std::move(f); }

  private:
    struct Layout;
    void Changed();
    void Insert(size_t at, const std::vector<StyledRun>& runs);
    std::vector<StyledRun> Runs() const;
    uint32_t FormatIndex(const CharFormat& f);
    void CompactFormats();
    void LayOut() const;

    std::shared_ptr<const EditTextDefinition> def_;
    TextEnvironment env_;
    std::string variable_;
    std::u32string text_;
    std::vector<uint32_t> formatOf_;  // per character, into formats_
    std::vector<CharFormat> formats_;
    CharFormat newFormat_;
    bool html_, multiline_, wordWrap_, password_, selectable_, embedFonts_;
    bool condenseWhite_ = false;
    bool border_, background_;
    Rgba borderColor_{0, 0, 0, 255};
    Rgba backgroundColor_{255, 255, 255, 255};
    AutoSize autoSize_;
    int32_t maxChars_;
    Rect box_;
    int32_t scroll_ = 1;
    double hscroll_ = 0;
    std::function<void()> onChange_;
    mutable bool dirty_ = true;
    mutable std::unique_ptr<Layout> layout_;
};

}  // namespace zel::swf::text
