/*
 * Builds forms and their controls on native windows and turns window messages into the interface's
 * events. FormProc finds the Win32Window in the native window's user data; its HandleMessage calls
 * the form's events or passes commands and drawing to the control with that handle. Controls are
 * native children of the form even inside a frame, so place, visibility and enabled state are
 * worked out along the parent chain. The form owns its controls, timers and dialogs, which can
 * outlive the native window, so handles are checked before use. RegisterWindowClasses must run
 * before the first form is made.
 */
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwchar>
#include <initializer_list>
#include <iterator>

#include "platform/movie_host.h"
#include "platform/win32/wasapi_output.h"
#include "platform/win32/win32_image.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace zel::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"ZELForm";
constexpr wchar_t kMovieHostClass[] = L"ZELMovieHost";
// The black windows over the monitors other than the primary, beside the saver.
constexpr wchar_t kCoverClass[] = L"ZELCover";
// Resize is raised from the queue, as the other events are: a size change
// inside a call (maximise, show) reaches the app at its next yield.
constexpr UINT kResizeMessage = WM_APP + 1;
// The number of the icon resource in the program's own module; the Win32Window constructor loads
// it in the large and the small size.
constexpr int kAppIconId = 1;
constexpr int kDialogFontPoints = 9;

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

// A top byte of 0x80 marks a system colour whose index is the low byte: 0x80000005 gives
// GetSysColor(5). Another value is a colour by itself, already in the byte order of COLORREF, so
// 0x000000FF is pure red; its top byte is masked off.
COLORREF ColorOf(uint32_t color) {
    if ((color & 0xFF000000u) == 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFFu));
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

// Called once for each match; the first one answers the question, and returning 0 ends the
// enumeration.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// lfFaceName has room for LF_FACESIZE characters with the NUL, so a longer name is cut to 31
// characters.
void SetFace(LOGFONTW& font, const wchar_t* face) {
    const size_t n = std::min(wcslen(face), static_cast<size_t>(LF_FACESIZE - 1));
    std::copy(face, face + n, font.lfFaceName);
    font.lfFaceName[n] = L'\0';
}

// Asks by enumeration, because creating a font with an unknown face name does not fail: the system
// quietly picks another face.
bool FontInstalled(const wchar_t* face) {
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    SetFace(query, face);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &query, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// Filled by JapaneseFaceFound in the order of the enumeration; InstalledJapaneseFace tries all of
// sans before other.
struct JapaneseFaces {
    std::vector<std::wstring> sans;
    std::vector<std::wstring> other;
};

int CALLBACK JapaneseFaceFound(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
    auto* found = reinterpret_cast<JapaneseFaces*>(param);
    const std::wstring face = font->lfFaceName;
    if (face.empty() || face[0] == L'@') return 1;  // faces for vertical writing
    // The family is in the high four bits of lfPitchAndFamily and the pitch in the low ones, hence
    // the mask. Faces that are not roman, those of unknown family included, count as sans.
    auto& list = (font->lfPitchAndFamily & 0xF0) == FF_ROMAN ? found->other : found->sans;
    // The enumeration can report one face several times, for instance once per style, and testing
    // it again would only cost time.
    if (std::find(list.begin(), list.end(), face) == list.end()) list.push_back(face);
    return 1;
}

// True when the face itself draws Latin letters, digits and Japanese: some
// faces of the Japanese character set hold only the Japanese characters.
bool FaceDrawsDialogText(HDC dc, const std::wstring& face) {
    LOGFONTW query{};
    query.lfHeight = -12;
    query.lfCharSet = DEFAULT_CHARSET;
    SetFace(query, face.c_str());
    HFONT font = CreateFontIndirectW(&query);
    if (!font) return false;
    HGDIOBJ old = SelectObject(dc, font);
    const wchar_t sample[] = L"AZaz09\u30a2\u7e26";
    // The sample has eight characters and its array nine elements with the NUL, so glyphs gets
    // eight and the NUL is not looked up.
    WORD glyphs[std::size(sample) - 1] = {};
    // The lookup asks the selected face alone and does not follow font linking, which is what the
    // test needs. With this flag a missing character comes back as 0xFFFF instead of the face's
    // default glyph.
    const DWORD n = GetGlyphIndicesW(dc, sample, static_cast<int>(std::size(glyphs)), glyphs,
                                     GGI_MARK_NONEXISTING_GLYPHS);
    // The font must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    if (n != std::size(glyphs)) return false;
    return std::none_of(std::begin(glyphs), std::end(glyphs), [](WORD g) { return g == 0xFFFF; });
}

// An installed face that draws the dialog's texts, a sans-serif one first.
std::wstring InstalledJapaneseFace() {
    LOGFONTW query{};
    query.lfCharSet = SHIFTJIS_CHARSET;
    JapaneseFaces found;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &query, JapaneseFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    std::wstring chosen;
    for (const auto* list : {&found.sans, &found.other}) {
        for (const std::wstring& face : *list) {
            // Once a face is chosen, the empty test spares the remaining faces the costly check,
            // so the first suitable one stays.
            if (chosen.empty() && FaceDrawsDialogText(dc, face)) chosen = face;
        }
    }
    ReleaseDC(nullptr, dc);
    return chosen;
}

// The dialog font: a user-interface face that has the Japanese characters,
// else any face that has them, else the system's message font (which the
// system may link to one that has them).
HFONT DialogFont() {
    // Made once, at the first call, then shared by the controls and kept until the process ends,
    // so no caller may delete it. ScreenDpi must already give the final resolution by then, since
    // the height is not worked out again.
    static HFONT font = [] {
        LOGFONTW face{};
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            face = metrics.lfMessageFont;
        std::wstring japanese;
        for (const wchar_t* candidate : {L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"}) {
            if (FontInstalled(candidate)) {
                japanese = candidate;
                break;
            }
        }
        if (japanese.empty()) japanese = InstalledJapaneseFace();
        if (!japanese.empty()) {
            // The message font is dropped as a whole, so its weight, slant and size do not leak
            // into the chosen face.
            face = LOGFONTW{};
            // A negative height asks for the size of the characters without the internal leading,
            // which is what a point size means. Nine points at 96 dots per inch give 9 * 96 / 72 =
            // 12, so -12.
            face.lfHeight = -MulDiv(kDialogFontPoints, ScreenDpi().y, 72);
            face.lfWeight = FW_NORMAL;
            face.lfCharSet = DEFAULT_CHARSET;
            face.lfQuality = DEFAULT_QUALITY;
            SetFace(face, japanese.c_str());
        }
        HFONT created = CreateFontIndirectW(&face);
        // The fallback is a stock object, which needs no deletion, so both results can be treated
        // alike.
        return created ? created : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

// Starts from the dialog font's description and changes what the design sets, so a design with
// only the bold flag keeps the dialog's face and height. Twelve points at 96 dots per inch become
// a height of -16. The caller owns the new font and must delete it; the result can be null.
HFONT CreateFontOf(const FontSpec& design) {
    LOGFONTW face{};
    GetObjectW(DialogFont(), sizeof face, &face);
    if (design.points > 0)
        face.lfHeight = -static_cast<LONG>(std::lround(design.points * ScreenDpi().y / 72.0));
    face.lfWeight = design.bold ? FW_BOLD : FW_NORMAL;
    if (!design.name.empty()) {
        face.lfCharSet = DEFAULT_CHARSET;
        SetFace(face, Widen(design.name).c_str());
    }
    return CreateFontIndirectW(&face);
}

// Null before WM_NCCREATE has stored the pointer, and again after WM_NCDESTROY or the destructor
// has cleared it.
Win32Window* FormOf(HWND hwnd) {
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Window procedure of the form class. The constructor passes its object as the creation parameter,
// and WM_NCCREATE is the first message that carries it. Messages that come earlier, such as
// WM_GETMINMAXINFO, find no form and get the default handling.
LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        // CreateWindowExW has not returned yet, so the constructor's own assignment of the handle
        // comes too late for the messages sent during creation. The form is told its handle here,
        // before HandleMessage runs for the first time.
        form->AttachNative(hwnd);
    }
    Win32Window* form = FormOf(hwnd);
    if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

}  // namespace

// ---------------------------------------------------------------------------
// Controls

ControlBase::ControlBase(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id)
    : form_(form), parent_(parent), place_(place), id_(id) {}

// Designs give a control's place relative to its frame, while the native window is a child of the
// form, so the offsets of the chain are added up. A control at 120 in a frame at 300 lies at 420.
double ControlBase::AbsoluteLeft() const {
    return place_.left + (parent_ ? parent_->AbsoluteLeft() : 0.0);
}

double ControlBase::AbsoluteTop() const {
    return place_.top + (parent_ ? parent_->AbsoluteTop() : 0.0);
}

// Hiding a frame does not hide its controls natively, since they are its siblings there. A control
// is shown when it and each of its parents are visible; its own visible_ flag stays as set, so it
// comes back together with the frame.
bool ControlBase::ShownWithParents() const {
    return visible_ && (!parent_ || parent_->ShownWithParents());
}

bool ControlBase::EnabledWithParents() const {
    return enabled_ && (!parent_ || parent_->EnabledWithParents());
}

// Called from the constructor body of the concrete class, so the virtual calls in ApplyPlace
// already reach that class. The window starts without size and without WS_VISIBLE; font, place and
// state follow before the user can see it. The id becomes the native control id, which the dialog
// manager's default button lookup and the frame's tool tip rely on.
void ControlBase::Create(const wchar_t* windowClass, const std::wstring& text, DWORD style,
                         DWORD exStyle) {
    hwnd_ = CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | style, 0, 0, 0, 0,
                            form_.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                            Instance(), this);
    if (!hwnd_) throw PlatformError("the control cannot be created");
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), FALSE);
    ApplyPlace();
    ApplyState();
}

void ControlBase::ApplyPlace() {
    if (!hwnd_) return;
    const double left = AbsoluteLeft();
    const double top = AbsoluteTop();
    const int x = PixelsX(left);
    const int y = PixelsY(top);
    // The width is the distance between the two converted edges, not the converted width. Controls
    // that touch in twips therefore also touch in pixels, without a gap or an overlap from
    // rounding. MinimumPixels keeps thin controls from vanishing.
    const int width = std::max(MinimumPixels(), PixelsX(left + place_.width) - x);
    const int height = std::max(MinimumPixels(), PixelsY(top + place_.height) - y);
    ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ControlBase::ApplyState() {
    if (!hwnd_) return;
    EnableWindow(hwnd_, EnabledWithParents());
    // SW_SHOWNA shows the control without activating it, so changing its state does not move the
    // activation.
    ShowWindow(hwnd_, ShownWithParents() ? SW_SHOWNA : SW_HIDE);
}

std::wstring ControlBase::NativeText() const {
    if (!hwnd_) return {};
    const int length = GetWindowTextLengthW(hwnd_);
    if (length <= 0) return {};
    // One element more than the length, because GetWindowTextW writes a closing NUL. The reported
    // length may be larger than the real one, so the string is cut to the count that was copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hwnd_, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

// These setters store the wish first and then let the form apply it to this control and to those
// below it. The stored value thus survives even when the native window is already gone.
template <typename Interface>
void Win32Control<Interface>::SetEnabled(bool on) {
    enabled_ = on;
    form_.StateTree(this);
}

template <typename Interface>
void Win32Control<Interface>::SetVisible(bool on) {
    visible_ = on;
    form_.StateTree(this);
}

template <typename Interface>
void Win32Control<Interface>::Move(double left, double top, double width, double height) {
    place_ = {left, top, width, height};
    form_.PlaceTree(this);
}

template <typename Interface>
void Win32Control<Interface>::SetToolTipText(const std::string& text) {
    form_.SetToolTip(*this, Widen(text));
}

namespace {

class Win32Frame : public Win32Control<Frame> {
  public:
    Win32Frame(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id,
               const std::string& caption)
        : Win32Control(form, parent, place, id) {
        // The arguments of Create are evaluated while the frame is not yet in the form's list, so
        // GroupStyleFor sees the control added before this one. The same holds for the other
        // controls.
        Create(WC_BUTTONW, Widen(caption), BS_GROUPBOX | form.GroupStyleFor(false, parent), 0);
    }
    void SetCaption(const std::string& caption) override {
        if (hwnd_) SetWindowTextW(hwnd_, Widen(caption).c_str());
    }
    bool IsFrame() const override { return true; }
};

class Win32Label : public Win32Control<Label> {
  public:
    Win32Label(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id,
               const std::string& caption, const FontSpec& font)
        : Win32Control(form, parent, place, id), caption_(caption) {
        // A label wraps its text at its own width, whatever `wordWrap` says:
        // that flag only matters to a label that sizes itself to its text.
        Create(WC_STATICW, Widen(caption), SS_LEFT | form.GroupStyleFor(false, parent), 0);
        // A label without a font of its own keeps the shared dialog font that Create set, and
        // font_ stays null.
        if (!font.name.empty() || font.points > 0 || font.bold) {
            font_ = CreateFontOf(font);
            if (font_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        }
    }
    // The native window may outlive this object, so it lets go of the font before the font is
    // deleted. The shared dialog font is not touched.
    ~Win32Label() override {
        if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, 0, FALSE);
        if (font_) DeleteObject(font_);
    }
    void SetCaption(const std::string& caption) override {
        caption_ = caption;
        if (hwnd_) SetWindowTextW(hwnd_, Widen(caption).c_str());
    }
    // Answers from the stored copy, which is also there when the native window is gone.
    std::string Caption() const override { return caption_; }

  private:
    std::string caption_;
    HFONT font_ = nullptr;
};

class Win32TextBox : public Win32Control<TextBox> {
  public:
    Win32TextBox(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id)
        : Win32Control(form, parent, place, id) {
        Create(WC_EDITW, L"",
               ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | form.GroupStyleFor(false, parent),
               WS_EX_CLIENTEDGE);
    }
    void SetText(const std::string& text) override {
        if (hwnd_) SetWindowTextW(hwnd_, Widen(text).c_str());
    }
    std::string Text() const override { return Narrow(NativeText()); }
};

class Win32CommandButton : public Win32Control<CommandButton> {
  public:
    Win32CommandButton(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id,
                       const std::string& caption, bool isDefault, bool isCancel)
        : Win32Control(form, parent, place, id), isDefault_(isDefault), isCancel_(isCancel) {
        Create(WC_BUTTONW, Widen(caption),
               (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP |
                   form.GroupStyleFor(false, parent),
               0);
    }
    // Reached by a mouse click, by the space bar and by the dialog manager's Enter, whose command
    // also carries the button's handle.
    void OnCommand(WORD code) override {
        if (code == BN_CLICKED) Press();
    }
    // A press as the user makes it: only an enabled, visible button reacts.
    void Press() {
        // PressCancel comes here without a click on the native button, so the state must be tested
        // by hand. The handler is the last step, because it may let go of the window and this
        // button with it.
        if (enabled_ && ShownWithParents() && Click) Guard(Click);
    }
    bool IsPushButton() const override { return true; }
    bool IsDefault() const { return isDefault_; }
    bool IsCancel() const { return isCancel_; }

  private:
    bool isDefault_;
    bool isCancel_;
};

class Win32OptionButton : public Win32Control<OptionButton> {
  public:
    Win32OptionButton(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id,
                      const std::string& caption)
        : Win32Control(form, parent, place, id) {
        // Checked by the backend, not by the button itself, so that the group
        // is the interface's (same parent), not the dialog manager's guess.
        Create(WC_BUTTONW, Widen(caption),
               BS_RADIOBUTTON | WS_TABSTOP | form.GroupStyleFor(true, parent), 0);
    }
    // Selecting an option also clears the others of its group through OptionChosen, which calls
    // SetValue(false) on them. That call skips this branch, so the recursion ends there. The tab
    // stop is moved last, when the values are settled. Click is not raised here but in OnCommand,
    // so a change made by the app raises no event.
    void SetValue(bool selected) override {
        value_ = selected;
        if (hwnd_) SendMessageW(hwnd_, BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
        if (selected) form_.OptionChosen(this);
        form_.UpdateOptionTabStops(parent_);
    }
    bool Value() const override { return value_; }
    void OnCommand(WORD code) override {
        if (code != BN_CLICKED || !enabled_) return;
        SetValue(true);
        if (Click) Guard(Click);
    }

  private:
    bool value_ = false;
};

class Win32ListBox : public Win32Control<ListBox> {
  public:
    Win32ListBox(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id)
        : Win32Control(form, parent, place, id) {
        // The place is kept exactly: no shrinking to whole lines.
        Create(WC_LISTBOXW, L"",
               LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP |
                   form.GroupStyleFor(false, parent),
               WS_EX_CLIENTEDGE);
    }
    void AddItem(const std::string& item) override {
        const LRESULT at = Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
        if (at == LB_ERR || at == LB_ERRSPACE) throw PlatformError("AddItem failed");
    }
    // The selection is read before the deletion and then set again by hand. With item 4 selected,
    // removing item 2 selects 3, which is the same item; removing item 4 itself gives -1, which
    // clears the selection.
    void RemoveItem(int index) override {
        CheckIndex(index);
        const int selected = ListIndex();
        Send(LB_DELETESTRING, static_cast<WPARAM>(index), 0);
        const int after = selected == index ? -1 : selected > index ? selected - 1 : selected;
        Send(LB_SETCURSEL, static_cast<WPARAM>(after), 0);
    }
    int ListCount() const override {
        const LRESULT n = Send(LB_GETCOUNT, 0, 0);
        return n == LB_ERR ? 0 : static_cast<int>(n);
    }
    // An index out of range reads as an empty text, while the changing methods throw for it. The
    // length from LB_GETTEXTLEN leaves out the NUL that LB_GETTEXT writes, hence the extra
    // element.
    std::string List(int index) const override {
        if (index < 0 || index >= ListCount()) return {};
        const LRESULT length = Send(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length == LB_ERR || length <= 0) return {};
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT got =
            Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
        return Narrow(text);
    }
    // A list box has no message that replaces a text, so the item is deleted and inserted again at
    // the same index. Deleting the selected item drops the selection, so it is read first and
    // restored at the end.
    void SetList(int index, const std::string& item) override {
        CheckIndex(index);
        const int selected = ListIndex();
        Send(LB_DELETESTRING, static_cast<WPARAM>(index), 0);
        const LRESULT at = Send(LB_INSERTSTRING, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(Widen(item).c_str()));
        if (at == LB_ERR || at == LB_ERRSPACE) throw PlatformError("List failed");
        Send(LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    int ListIndex() const override {
        const LRESULT i = Send(LB_GETCURSEL, 0, 0);
        return i == LB_ERR ? -1 : static_cast<int>(i);
    }
    // The index -1 clears the selection and raises nothing.
    void SetListIndex(int index) override {
        if (index < -1 || index >= ListCount()) throw PlatformError("ListIndex: invalid index");
        Send(LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // The system sends no LBN_SELCHANGE for a selection made by LB_SETCURSEL, so Click is
        // raised here. OnCommand covers the user's choices, and the two do not meet for one
        // change.
        if (index >= 0 && Click) Click();
    }
    void OnCommand(WORD code) override {
        if (code == LBN_SELCHANGE && ListIndex() >= 0 && Click) Guard(Click);
    }

  private:
    // With the window gone the answer is LB_ERR, which ListCount reads as 0 and ListIndex as -1;
    // the index checks then refuse each index.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
        return hwnd_ ? SendMessageW(hwnd_, message, wParam, lParam) : LB_ERR;
    }
    void CheckIndex(int index) const {
        if (index < 0 || index >= ListCount()) throw PlatformError("invalid list index");
    }
};

// A line between two points, drawn by an owner-drawn static control that covers their bounding
// box. The box forgets which corners the line joined, so fallsLeft_ keeps that.
class Win32Line : public Win32Control<Line> {
  public:
    Win32Line(Win32Window& form, ControlBase* parent, int id, double x1, double y1, double x2,
              double y2)
        : Win32Control(form, parent,
                       {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)},
                       id),
          fallsLeft_((x2 < x1) != (y2 < y1)) {
        Create(WC_STATICW, L"", SS_OWNERDRAW | form.GroupStyleFor(false, parent), 0);
    }
    // A horizontal or vertical line has a box without height or width; one pixel keeps it visible.
    int MinimumPixels() const override { return 1; }
    // The form passes WM_DRAWITEM on to here. The background is filled first because the strokes
    // cover a small part of the box.
    void OnDrawItem(const DRAWITEMSTRUCT& item) override {
        const RECT& r = item.rcItem;
        FillRect(item.hDC, &r, form_.BackBrush());
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = SelectObject(item.hDC, pen);
        if (width <= 1 || height <= 1) {
            // Straight: fill the one-pixel strip, end points included.
            HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
            FillRect(item.hDC, &r, brush);
            DeleteObject(brush);
        } else if (fallsLeft_) {
            MoveToEx(item.hDC, r.right - 1, r.top, nullptr);
            // LineTo leaves out its end point, so it aims one step past the corner. In a box 10
            // wide and 5 high the line starts at (9, 0) and heads for (-1, 5), outside the box.
            LineTo(item.hDC, r.left - 1, r.bottom);
        } else {
            MoveToEx(item.hDC, r.left, r.top, nullptr);
            LineTo(item.hDC, r.right, r.bottom);
        }
        SelectObject(item.hDC, old);
        DeleteObject(pen);
    }

  private:
    bool fallsLeft_;  // from top right to bottom left
};

class Win32PictureBox : public Win32Control<PictureBox> {
  public:
    Win32PictureBox(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id,
                    const std::vector<uint8_t>& image, bool autoSize)
        : Win32Control(form, parent, place, id), image_(DecodeJpeg(image)) {
        // The new size must be in place_ before Create, which applies it. A picture 100 pixels
        // wide with an edge of 2 pixels gets 104, so the client area inside the border is again
        // 100. Without a decoded picture the designed size stays.
        if (autoSize && image_.width > 0) {
            // The picture's size plus the sunken border on each side.
            place_.width = TwipsX(image_.width + 2 * GetSystemMetrics(SM_CXEDGE));
            place_.height = TwipsY(image_.height + 2 * GetSystemMetrics(SM_CYEDGE));
        }
        Create(WC_STATICW, L"", SS_OWNERDRAW | form.GroupStyleFor(false, parent), WS_EX_CLIENTEDGE);
    }
    void OnDrawItem(const DRAWITEMSTRUCT& item) override {
        FillRect(item.hDC, &item.rcItem, form_.BackBrush());
        // Without a decoded picture the control remains an empty bordered box in the form's
        // background colour.
        if (image_.width <= 0) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = image_.width;
        info.bmiHeader.biHeight = -image_.height;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Copies pixel for pixel without scaling: a larger picture is cut off at the control's
        // edges, and a smaller one leaves the background visible.
        SetDIBitsToDevice(
            item.hDC, 0, 0, static_cast<DWORD>(image_.width), static_cast<DWORD>(image_.height), 0,
            0, 0, static_cast<UINT>(image_.height), image_.pixels.data(), &info, DIB_RGB_COLORS);
    }

  private:
    BgraImage image_;
};

// The movie player's container: shows the pictures of the shared movie host
// (platform/movie_host.h), which runs the movie on a thread of its own. The
// native window covers only the part of the area inside the form; each paint
// blits the picture the host finished last.
class Win32MovieHost : public Win32Control<MovieHost>, public MovieDisplay {
  public:
    Win32MovieHost(Win32Window& form, const ControlPlace& place, int id)
        : Win32Control(form, nullptr, place, id),
          core_(std::make_unique<MovieHostCore>(*this, SteadyMovieClock())) {
        // core_ exists by now, because members are initialised before the constructor body, so the
        // ApplyPlace inside Create can already hand it a view.
        Create(kMovieHostClass, L"", WS_CLIPSIBLINGS | form.GroupStyleFor(false, nullptr), 0);
        // The order matters: Proc needs the user data to handle kPictureReady, and target_ lets
        // the movie thread post that message. Until target_ is set, Wake posts nothing, so
        // ApplyPlace runs once more afterwards with both in place.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        target_.store(hwnd_);
        ApplyPlace();
    }
    ~Win32MovieHost() override {
        // The sound lets go of its source before the host lets go of it.
        if (audio_) audio_->SetSource(nullptr);
        // The host goes first, so that its thread never wakes a window that is gone.
        core_.reset();
        // A message that still reaches the native window now finds no host and gets the default
        // handling instead of a deleted object.
        if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    }
    // The sound is switched first, while the old source is still held by the core and the new one
    // by the parameter. The audio pointer is a plain one and is not owned here. A null source, or
    // one without sound, passes null to an existing output.
    void SetSource(std::shared_ptr<FrameSource> source) override {
        AudioSource* sound = source ? source->Audio() : nullptr;
        if (sound && !audio_) audio_ = CreateWasapiOutput();
        if (audio_) audio_->SetSource(sound);
        core_->SetSource(std::move(source));
    }
    void Post(std::function<void()> command, bool changesPicture) override {
        core_->Post(std::move(command), changesPicture);
    }
    void Call(std::function<void()> query, std::function<void()> whileWaiting) override {
        core_->Call(std::move(query), whileWaiting);
    }

    // MovieDisplay
    void Wake() override {
        // Runs on the movie thread. Posting does not wait for the window's thread, so the two
        // cannot block each other here; the window then fetches the picture itself when it handles
        // the message.
        if (HWND h = target_.load()) PostMessageW(h, kPictureReady, 0, 0);
    }
    // Keeps the program's messages moving while something is awaited. The wait ends after 50
    // milliseconds at the latest, so done is asked again even when no message arrives.
    // MWMO_INPUTAVAILABLE makes messages that were already seen but not removed end the wait too.
    void HandleEventsUntil(const std::function<bool()>& done) override {
        while (!done()) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            Sys().DoEvents();
        }
    }
    // The 32-bit bitmaps used in OnPaint store blue first.
    bool WantsBgra() const override { return true; }

    // The area in pixels of the form, and the window over its part inside.
    void ApplyPlace() override {
        if (!hwnd_ || !core_) return;
        const Dpi& dpi = ScreenDpi();
        auto px = [](double twips, double perInch) {
            // The limit of a thousand million keeps absurd places within the range of the integer
            // conversions that follow.
            return std::clamp(std::round(twips * perInch / 1440.0), -1.0e9, 1.0e9);
        };
        const double left = px(place_.left, dpi.x), top = px(place_.top, dpi.y);
        // Both edges are rounded and then subtracted. At 96 dots per inch a left of 100 twips is
        // 6.67 and becomes 7, a right of 200 is 13.33 and becomes 13, so the width is 6.
        const double width = std::max(0.0, px(place_.left + place_.width, dpi.x) - left);
        const double height = std::max(0.0, px(place_.top + place_.height, dpi.y) - top);
        RECT client{};
        GetClientRect(form_.Handle(), &client);
        MovieView view{left,
                       top,
                       width,
                       height,
                       static_cast<int>(client.right),
                       static_cast<int>(client.bottom)};
        // The core gets the whole area, even where it reaches beyond the form, together with the
        // form's client size. Only the native window below is cut to the visible part.
        core_->SetView(view);
        const double x0 = std::max(left, 0.0), y0 = std::max(top, 0.0);
        const double x1 = std::min(left + width, static_cast<double>(client.right));
        const double y1 = std::min(top + height, static_cast<double>(client.bottom));
        // An area from -100 to 500 in a client area 400 wide gives a window from 0 to 400 and an
        // origin of 0. Painting subtracts this origin from the picture's place in the form, so it
        // must be updated together with the window.
        origin_ = {static_cast<LONG>(x0), static_cast<LONG>(y0)};
        const int w = x1 > x0 ? static_cast<int>(x1 - x0) : 0;
        const int h = y1 > y0 ? static_cast<int>(y1 - y0) : 0;
        ::SetWindowPos(hwnd_, nullptr, origin_.x, origin_.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Window procedure of the movie host class. The user data is set after creation, so the
    // creation messages take the default path.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* host = reinterpret_cast<Win32MovieHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!host) return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
            case kPictureReady:
                // Runs on the window's thread, so the picture changes between two paints and not
                // during one.
                if (host->core_->TakePicture()) host->InvalidateChanged();
                return 0;
            case WM_ERASEBKGND:
                // Tells the system that the background is done: OnPaint fills what the picture
                // leaves free, and erasing first would flicker.
                return 1;
            case WM_PAINT:
                host->OnPaint();
                return 0;
            case WM_NCDESTROY:
                // The movie thread must stop posting to this handle before the object is told that
                // the window is gone.
                host->target_.store(nullptr);
                host->NativeDestroyed();
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                break;
            default:
                break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

  private:
    static constexpr UINT kPictureReady = WM_APP + 2;

    // Only what changed in the picture just taken is painted again.
    void InvalidateChanged() {
        const Picture& pic = core_->Shown();
        const PictureRequest& as = core_->ShownAs();
        // The list of changed parts is in the picture's own pixels, which match the window's
        // pixels only when the picture is shown at its own size.
        if (pic.width != as.shown.width || pic.height != as.shown.height) {
            InvalidateRect(hwnd_, nullptr, FALSE);  // scaled up: all of it
            return;
        }
        for (const PictureRequest::Rect& r : pic.changed) {
            // Moves the part from the picture to the form, then to this window. With the picture
            // at -100 and the origin at 0, a part that starts at 150 in the picture starts at 50
            // in the window.
            const RECT part{as.shown.left - origin_.x + r.left, as.shown.top - origin_.y + r.top,
                            as.shown.left - origin_.x + r.left + r.width,
                            as.shown.top - origin_.y + r.top + r.height};
            InvalidateRect(hwnd_, &part, FALSE);
        }
    }

    void OnPaint() {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd_, &paint);
        RECT client;
        GetClientRect(hwnd_, &client);
        const Picture& pic = core_->Shown();
        const PictureRequest& as = core_->ShownAs();
        // Four bytes per pixel must really be there, because the drawing calls read the full width
        // and height from the buffer without knowing its size.
        const bool valid = pic.width > 0 && pic.height > 0 && !as.Empty() &&
                           pic.pixels.size() >=
                               static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 4;
        // Where the picture goes, in this window.
        const RECT dest{as.shown.left - origin_.x, as.shown.top - origin_.y,
                        as.shown.left - origin_.x + as.shown.width,
                        as.shown.top - origin_.y + as.shown.height};
        // Black is painted only when the picture leaves part of the window free. Filling under a
        // picture that covers everything would show as a flash between the two steps.
        if (!valid || dest.left > 0 || dest.top > 0 || dest.right < client.right ||
            dest.bottom < client.bottom) {
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        if (valid) {
            // Premultiplied over the black area is the colour itself; the
            // host has put the bytes in the order the device takes.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = pic.width;
            info.bmiHeader.biHeight = -pic.height;  // rows from the top
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            if (pic.width == as.shown.width && pic.height == as.shown.height) {
                // The part to paint alone, one to one (rows of a top-down
                // picture count from its top).
                const LONG x0 = std::max(paint.rcPaint.left, dest.left);
                const LONG y0 = std::max(paint.rcPaint.top, dest.top);
                const LONG x1 = std::min(paint.rcPaint.right, dest.right);
                const LONG y1 = std::min(paint.rcPaint.bottom, dest.bottom);
                if (x1 > x0 && y1 > y0) {
                    // The source starts where the painted part lies inside the picture. With
                    // dest.left at -100 and a part from 20 to 60, it reads 40 pixels from column
                    // 120.
                    StretchDIBits(dc, x0, y0, x1 - x0, y1 - y0, x0 - dest.left, y0 - dest.top,
                                  x1 - x0, y1 - y0, pic.pixels.data(), &info, DIB_RGB_COLORS,
                                  SRCCOPY);
                }
            } else {
                // HALFTONE averages the source pixels when the size changes; the default mode
                // would drop rows and columns when shrinking.
                SetStretchBltMode(dc, HALFTONE);
                StretchDIBits(dc, dest.left, dest.top, as.shown.width, as.shown.height, 0, 0,
                              pic.width, pic.height, pic.pixels.data(), &info, DIB_RGB_COLORS,
                              SRCCOPY);
            }
        }
        EndPaint(hwnd_, &paint);
        // Told after EndPaint, and only when a picture was really put on the screen.
        if (valid) core_->Drawn();
    }

    std::unique_ptr<MovieHostCore> core_;
    std::unique_ptr<AudioOutput> audio_;  // made for the first source with sound
    std::atomic<HWND> target_{nullptr};   // read by the movie thread
    POINT origin_{0, 0};                  // the window's corner in the form
};

}  // namespace

// ---------------------------------------------------------------------------
// Timer and Open dialog

class Win32Timer : public Timer {
  public:
    Win32Timer(Win32Window& form, UINT_PTR id, int interval, bool enabled)
        : form_(form), id_(id), interval_(interval), enabled_(enabled) {
        Apply();
    }
    void SetEnabled(bool on) override {
        enabled_ = on;
        Apply();
    }
    bool Enabled() const override { return enabled_; }
    void SetInterval(int milliseconds) override {
        interval_ = milliseconds;
        Apply();
    }
    int Interval() const override { return interval_; }
    UINT_PTR Id() const { return id_; }

    // A tick that falls due while the handler runs (inside a yield) is
    // dropped, not nested.
    void Fire() {
        // Stopping a timer does not take back a WM_TIMER already in the queue, so a disabled timer
        // must still ignore a late one.
        if (!enabled_ || ticking_ || !Tick) return;
        ticking_ = true;
        // The handler may destroy the form and this timer with it. The weak pointer is a local, so
        // it can still be asked afterwards, and ticking_ is written only if the timer still
        // exists.
        std::weak_ptr<int> alive = alive_;
        Guard(Tick);
        if (!alive.expired()) ticking_ = false;
    }

  private:
    void Apply() {
        HWND hwnd = form_.Handle();
        if (!hwnd) return;
        // An interval of zero or less stops the timer even while it is enabled. SetTimer with an
        // id already in use replaces that timer instead of adding a second one.
        if (enabled_ && interval_ > 0) {
            SetTimer(hwnd, id_, static_cast<UINT>(interval_), nullptr);
        } else {
            KillTimer(hwnd, id_);
        }
    }

    Win32Window& form_;
    UINT_PTR id_;
    int interval_;
    bool enabled_;
    bool ticking_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The properties are collected by the setters and used by ShowOpen, which returns when the user
// has closed the dialog. The results stay in fileName_ and fileTitle_ until the next call.
class Win32CommonDialog : public CommonDialog {
  public:
    explicit Win32CommonDialog(Win32Window& form) : form_(form) {}
    void SetCancelError(bool on) override { cancelError_ = on; }
    void SetDialogTitle(const std::string& title) override { title_ = title; }
    void SetFilter(const std::string& filter) override { filter_ = filter; }
    std::string FileName() const override { return fileName_; }
    std::string FileTitle() const override { return fileTitle_; }

    void ShowOpen() override {
        // The dialog's structure holds pointers into these strings and the buffer, so they must
        // live until the call has returned.
        const std::wstring filter = OpenFilterOf(Widen(filter_));
        const std::wstring title = Widen(title_);
        std::vector<wchar_t> file(32768, L'\0');
        const std::wstring previous = Widen(fileName_);
        // The last file chosen is offered again. The strict comparison leaves at least one NUL at
        // the end of the buffer; a longer name is left out altogether.
        if (previous.size() < file.size())
            std::copy(previous.begin(), previous.end(), file.begin());

        OPENFILENAMEW open{};
        open.lStructSize = sizeof open;
        open.hwndOwner = form_.Handle();
        open.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
        open.nFilterIndex = 1;
        open.lpstrFile = file.data();
        open.nMaxFile = static_cast<DWORD>(file.size());
        open.lpstrTitle = title.empty() ? nullptr : title.c_str();
        // OFN_NOCHANGEDIR puts the current folder back after the user has browsed, so relative
        // paths of the program keep their meaning.
        open.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                     OFN_NOCHANGEDIR | OFN_ENABLESIZING;
        if (GetOpenFileNameW(&open)) {
            fileName_ = Narrow(file.data());
            // nFileOffset is the position of the file's name in the full path: for "C:\data\a.txt"
            // it is 8, and the title is "a.txt".
            fileTitle_ = Narrow(file.data() + open.nFileOffset);
            return;
        }
        // The dialog returns false both for a cancel and for a failure; an error code of 0 means
        // that the user cancelled.
        const DWORD error = CommDlgExtendedError();
        if (error != 0) throw PlatformError("the Open dialog cannot be shown");
        // With cancelError_ set the names of the last choice stay as they were; otherwise a cancel
        // empties them.
        if (cancelError_) throw CancelError();
        fileName_.clear();
        fileTitle_.clear();
    }

  private:
    Win32Window& form_;
    bool cancelError_ = false;
    std::string title_;
    std::string filter_;
    std::string fileName_;
    std::string fileTitle_;
};

// ---------------------------------------------------------------------------
// Window

Win32Window::Win32Window(Win32Platform& platform, const FormDesign& design, WindowEvents& events)
    : platform_(platform), design_(design), events_(events), state_(design.windowState) {
    // These are needed before the window exists, because messages sent during its creation may
    // already ask for the brush.
    backColor_ = ColorOf(design.backColor);
    backBrush_ = CreateSolidBrush(backColor_);

    DWORD style = WS_CLIPSIBLINGS;
    switch (design.borderStyle) {
        case BorderStyle::None:
            style |= WS_POPUP;
            break;
        case BorderStyle::FixedSingle:
        case BorderStyle::Sizable:
            style |= WS_OVERLAPPED | WS_CAPTION;
            if (design.borderStyle == BorderStyle::Sizable) style |= WS_THICKFRAME;
            // The minimise and maximise boxes need the system menu in the caption, so without a
            // control box both flags of the design are ignored.
            if (design.controlBox) {
                style |= WS_SYSMENU;
                if (design.minButton) style |= WS_MINIMIZEBOX;
                if (design.maxButton) style |= WS_MAXIMIZEBOX;
            }
            break;
    }
    // WS_EX_APPWINDOW puts the form on the taskbar, WS_EX_TOOLWINDOW keeps it off.
    const DWORD exStyle = design.showInTaskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;

    // The design gives the client area, while the system wants the outer size. The call widens the
    // rectangle on all sides, so left and top may turn negative and the size is taken as a
    // difference.
    RECT frame{0, 0, PixelsX(design.clientWidth), PixelsY(design.clientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    switch (design.startUpPosition) {
        case StartUpPosition::Manual:
            x = PixelsX(design.left);
            y = PixelsY(design.top);
            break;
        // The window is created without an owner, so both kinds of centring use the primary
        // screen.
        case StartUpPosition::CenterOwner:
        case StartUpPosition::CenterScreen:
            x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
            y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
            break;
        case StartUpPosition::WindowsDefault:
            if (design.borderStyle == BorderStyle::None)
                x = y = 0;  // a pop-up has no default place
            break;
    }

    hwnd_ = CreateWindowExW(exStyle, kFormClass, Widen(design.caption).c_str(), style, x, y, width,
                            height, nullptr, nullptr, Instance(), this);
    if (!hwnd_) {
        // An exception from a constructor skips the destructor, so the brush must be deleted by
        // hand.
        DeleteObject(backBrush_);
        throw PlatformError("the window cannot be created");
    }
    if (design.useAppIcon) {
        auto icon = [](int size) {
            return reinterpret_cast<LPARAM>(LoadImageW(Instance(), MAKEINTRESOURCEW(kAppIconId),
                                                       IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        };
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, icon(GetSystemMetrics(SM_CXICON)));
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, icon(GetSystemMetrics(SM_CXSMICON)));
    }
    // From here on WM_SIZE may raise Resize; size messages sent during creation are not reported.
    // The platform is told last, when nothing in the constructor can fail any more.
    created_ = true;
    platform_.FormOpened(this);
}

Win32Window::~Win32Window() {
    // Comes first, so that a Close further up the call stack sees that the object is going and
    // touches nothing more.
    alive_.reset();
    DestroyCovers();
    if (hwnd_) {
        // Destroyed without Unload, as an object that goes out of scope.
        HWND hwnd = hwnd_;
        // With the user data cleared, FormProc no longer reaches this object, so destroying the
        // window raises no event on a half-destroyed form. What WM_NCDESTROY would have done is
        // therefore done below.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
        for (auto& control : controls_)
            control->NativeDestroyed();
        platform_.FormDestroyed(this);
    }
    DeleteObject(backBrush_);
}

void Win32Window::SetWindowState(WindowState state) {
    state_ = state;
    // A hidden window only remembers the state; ShowWindow would make it visible at once.
    // SetVisible reads state_ when the form is shown.
    if (!hwnd_ || !IsWindowVisible(hwnd_)) return;  // applied when shown
    switch (state) {
        case WindowState::Normal:
            ShowWindow(hwnd_, SW_RESTORE);
            break;
        case WindowState::Minimized:
            ShowWindow(hwnd_, SW_MINIMIZE);
            break;
        case WindowState::Maximized:
            ShowWindow(hwnd_, SW_MAXIMIZE);
            CoverMonitor();
            break;
    }
}

void Win32Window::CoverMonitor() {
    // Not every window manager gives a frameless window the whole monitor
    // when it is maximised; Wine's even puts back the size the window had
    // when it was first shown. So the window takes the monitor's rectangle
    // before and after the maximise. It is the primary monitor's, the one
    // at (0, 0), whichever monitor the window was made on.
    if (design_.borderStyle != BorderStyle::None) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& r = monitor.rcMonitor;
    ::SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (!design_.showInTaskbar) CoverOtherMonitors();
}

namespace {

BOOL CALLBACK OtherMonitorFound(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The primary monitor is left out because the form itself covers it.
    if (GetMonitorInfoW(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY))
        reinterpret_cast<std::vector<RECT>*>(found)->push_back(info.rcMonitor);
    return TRUE;
}

}  // namespace

void Win32Window::CoverOtherMonitors() {
    // The saver blanks every monitor: a black window on each one but the
    // primary, made again whenever the monitors change.
    std::vector<RECT> others;
    EnumDisplayMonitors(nullptr, nullptr, OtherMonitorFound, reinterpret_cast<LPARAM>(&others));
    // Windows that already exist are used again, and only the difference is destroyed or made.
    // With three monitors there are two others; when one is unplugged, one cover goes and the
    // other is moved.
    while (covers_.size() > others.size()) {
        DestroyWindow(covers_.back());
        covers_.pop_back();
    }
    while (covers_.size() < others.size()) {
        HWND cover =
            CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kCoverClass, L"",
                            WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, Instance(), nullptr);
        // After a failure covers_ is shorter than others, never longer, so the loop below stays
        // within both lists.
        if (!cover) break;
        covers_.push_back(cover);
    }
    // The covers follow the form's visibility. SetVisible calls this before and after showing the
    // form, so they are placed while hidden first and appear with the second call.
    const bool shown = IsWindowVisible(hwnd_) != FALSE;
    for (size_t i = 0; i < covers_.size(); ++i) {
        const RECT& r = others[i];
        ::SetWindowPos(covers_[i], HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
}

void Win32Window::DestroyCovers() {
    for (HWND cover : covers_)
        DestroyWindow(cover);
    covers_.clear();
}

WindowState Win32Window::GetWindowState() const {
    return state_;
}

void Win32Window::SetVisible(bool visible) {
    if (!hwnd_) return;
    if (!visible) {
        ShowWindow(hwnd_, SW_HIDE);
        for (HWND cover : covers_)
            ShowWindow(cover, SW_HIDE);
        return;
    }
    // Showing a visible form again would apply the state once more, so it is left alone.
    if (IsWindowVisible(hwnd_)) return;
    int command = SW_SHOWNORMAL;
    if (state_ == WindowState::Maximized) command = SW_SHOWMAXIMIZED;
    if (state_ == WindowState::Minimized) command = SW_SHOWMINIMIZED;
    if (state_ == WindowState::Maximized) CoverMonitor();
    ShowWindow(hwnd_, command);
    if (state_ == WindowState::Maximized) CoverMonitor();
    // The first showing raises one Resize in any case, so the app can lay out its controls. If
    // WM_SIZE has already queued one, PostResize adds none.
    if (!shownOnce_) {
        shownOnce_ = true;
        PostResize();
        if (navigatesLikeDialog_) {
            HWND focus = GetFocus();
            if (!focus || !IsChild(hwnd_, focus)) FocusFirstControl();
        }
    }
}

bool Win32Window::Visible() const {
    return hwnd_ && IsWindowVisible(hwnd_);
}

// The outer width with borders, unlike clientWidth in the design. Once the window is gone the
// rectangle stays empty and the result is 0.
double Win32Window::Width() const {
    RECT r{};
    if (hwnd_) GetWindowRect(hwnd_, &r);
    return TwipsX(r.right - r.left);
}

double Win32Window::Height() const {
    RECT r{};
    if (hwnd_) GetWindowRect(hwnd_, &r);
    return TwipsY(r.bottom - r.top);
}

void Win32Window::Close() {
    if (!hwnd_ || closing_) return;
    // Set before the handler runs, so a Close called from Form_Unload, or a WM_CLOSE handled
    // meanwhile, returns at once and the event is raised a single time.
    closing_ = true;
    std::weak_ptr<int> alive = alive_;
    Guard([this] { events_.Form_Unload(); });
    if (alive.expired()) return;  // the handler let go of the window
    // The handler may have destroyed the native window while the object stayed, so the handle is
    // tested again.
    if (hwnd_) DestroyWindow(hwnd_);
}

// A null parent means the form itself. The pointer must belong to one of this form's controls: an
// object of another form, or one that is no ControlBase, matches nothing and ends in the
// exception.
ControlBase* Win32Window::ParentOf(Control* parent) const {
    if (!parent) return nullptr;
    auto* base = dynamic_cast<ControlBase*>(parent);
    for (auto& control : controls_) {
        if (control.get() == base) return base;
    }
    throw PlatformError("the parent is not a control of this window");
}

ControlBase* Win32Window::ControlOf(HWND hwnd) const {
    if (!hwnd) return nullptr;
    for (auto& control : controls_) {
        if (control->Handle() == hwnd) return control.get();
    }
    return nullptr;
}

// The list owns the control. The returned pointer stays good when the list grows, because only the
// unique_ptrs move. The order of the list is the order of creation, which GroupStyleFor,
// PressCancel and the option groups depend on.
template <typename T>
T* Win32Window::Adopt(std::unique_ptr<T> control) {
    T* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
}

// WS_GROUP starts a new group for the dialog manager's arrow keys. Of three options added in a row
// to one frame the first gets it and the next two get 0; whatever follows gets it again and so
// closes the group. An option under another parent starts a group of its own.
DWORD Win32Window::GroupStyleFor(bool isOption, ControlBase* parent) const {
    if (isOption && !controls_.empty()) {
        auto* previous = dynamic_cast<Win32OptionButton*>(controls_.back().get());
        if (previous && previous->ParentControl() == parent) return 0;
    }
    return WS_GROUP;
}

Frame* Win32Window::AddFrame(const std::string&, Control* parent, const ControlPlace& place,
                             const std::string& caption) {
    return Adopt(std::make_unique<Win32Frame>(*this, ParentOf(parent), place, NextId(), caption));
}

Label* Win32Window::AddLabel(const std::string&, Control* parent, const ControlPlace& place,
                             const std::string& caption, const FontSpec& font, bool) {
    return Adopt(
        std::make_unique<Win32Label>(*this, ParentOf(parent), place, NextId(), caption, font));
}

TextBox* Win32Window::AddTextBox(const std::string&, Control* parent, const ControlPlace& place) {
    // A form with a control that takes input gets keyboard handling as in a dialog: WM_ACTIVATE
    // and the first showing then look after the focus. Labels, lines, pictures and the movie do
    // not switch this on.
    navigatesLikeDialog_ = true;
    return Adopt(std::make_unique<Win32TextBox>(*this, ParentOf(parent), place, NextId()));
}

OptionButton* Win32Window::AddOptionButton(const std::string&, Control* parent,
                                           const ControlPlace& place, const std::string& caption) {
    navigatesLikeDialog_ = true;
    ControlBase* owner = ParentOf(parent);
    auto* option =
        Adopt(std::make_unique<Win32OptionButton>(*this, owner, place, NextId(), caption));
    // Must come after Adopt, since the group is collected from the form's list.
    UpdateOptionTabStops(owner);
    return option;
}

ListBox* Win32Window::AddListBox(const std::string&, Control* parent, const ControlPlace& place) {
    navigatesLikeDialog_ = true;
    return Adopt(std::make_unique<Win32ListBox>(*this, ParentOf(parent), place, NextId()));
}

CommandButton* Win32Window::AddCommandButton(const std::string&, Control* parent,
                                             const ControlPlace& place, const std::string& caption,
                                             bool isDefault, bool isCancel) {
    navigatesLikeDialog_ = true;
    return Adopt(std::make_unique<Win32CommandButton>(*this, ParentOf(parent), place, NextId(),
                                                      caption, isDefault, isCancel));
}

Line* Win32Window::AddLine(const std::string&, Control* parent, double x1, double y1, double x2,
                           double y2) {
    return Adopt(std::make_unique<Win32Line>(*this, ParentOf(parent), NextId(), x1, y1, x2, y2));
}

PictureBox* Win32Window::AddPictureBox(const std::string&, Control* parent,
                                       const ControlPlace& place, const std::vector<uint8_t>& image,
                                       bool autoSize) {
    return Adopt(std::make_unique<Win32PictureBox>(*this, ParentOf(parent), place, NextId(), image,
                                                   autoSize));
}

MovieHost* Win32Window::AddMovieHost(const std::string&, const ControlPlace& place) {
    // The movie is drawn over the window's background, never erased by it.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | WS_CLIPCHILDREN);
    return Adopt(std::make_unique<Win32MovieHost>(*this, place, NextId()));
}

Timer* Win32Window::AddTimer(const std::string&, int interval, bool enabled) {
    // Ids count from 1, because a timer id must not be zero, and each new timer gets the next
    // number.
    timers_.push_back(std::make_unique<Win32Timer>(*this, timers_.size() + 1, interval, enabled));
    return timers_.back().get();
}

CommonDialog* Win32Window::AddCommonDialog(const std::string&) {
    dialogs_.push_back(std::make_unique<Win32CommonDialog>(*this));
    return dialogs_.back().get();
}

// Moving a frame does not move its controls natively, so each control that has root somewhere
// above it is placed again. The inner loop climbs the parent chain, so controls in nested frames
// are found too.
void Win32Window::PlaceTree(ControlBase* root) {
    root->ApplyPlace();
    for (auto& control : controls_) {
        for (ControlBase* up = control->ParentControl(); up; up = up->ParentControl()) {
            if (up == root) {
                control->ApplyPlace();
                break;
            }
        }
    }
    // The tip of a frame is tied to a rectangle of the form that was fixed when it was registered,
    // so it has to be registered again at the new place.
    if (root->IsFrame() && !root->ToolTip().empty()) SetToolTip(*root, root->ToolTip());
}

// Walks the same tree as PlaceTree, because a control's native state also depends on the frames
// above it.
void Win32Window::StateTree(ControlBase* root) {
    root->ApplyState();
    for (auto& control : controls_) {
        for (ControlBase* up = control->ParentControl(); up; up = up->ParentControl()) {
            if (up == root) {
                control->ApplyState();
                break;
            }
        }
    }
}

// The group is formed by the common parent, wherever its options stand in the list. Options that
// are already off are skipped, which saves needless native calls.
void Win32Window::OptionChosen(ControlBase* option) {
    for (auto& control : controls_) {
        auto* other = dynamic_cast<Win32OptionButton*>(control.get());
        if (other && other != option && other->ParentControl() == option->ParentControl() &&
            other->Value())
            other->SetValue(false);
    }
}

void Win32Window::UpdateOptionTabStops(ControlBase* parent) {
    // One tab stop per group: the selected option, or the first when none is.
    std::vector<Win32OptionButton*> group;
    for (auto& control : controls_) {
        auto* option = dynamic_cast<Win32OptionButton*>(control.get());
        if (option && option->ParentControl() == parent) group.push_back(option);
    }
    Win32OptionButton* stop = group.empty() ? nullptr : group.front();
    for (auto* option : group) {
        if (option->Value()) stop = option;
    }
    for (auto* option : group) {
        HWND h = option->Handle();
        if (!h) continue;
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        style =
            option == stop ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
        SetWindowLongPtrW(h, GWL_STYLE, style);
    }
}

// The text is stored before the checks, so ToolTip answers with it even when the native part
// cannot be made. One tool tip window, created at first need, serves all controls of the form.
void Win32Window::SetToolTip(ControlBase& control, std::wstring text) {
    control.toolTip_ = std::move(text);
    if (!hwnd_ || !control.Handle()) return;
    if (!toolTips_) {
        toolTips_ =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, Instance(), nullptr);
        if (!toolTips_) return;
        // A maximum width makes the tip wrap long texts over several lines; 4320 twips are three
        // inches, or 288 pixels at 96 dots per inch.
        SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, PixelsX(4320));
    }
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd_;
    if (control.IsFrame()) {
        // A group box lets the pointer through to the window: the tip is
        // the window's, over the frame's rectangle.
        tool.uFlags = TTF_SUBCLASS;
        tool.uId = static_cast<UINT_PTR>(control.Id());
        GetWindowRect(control.Handle(), &tool.rect);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&tool.rect), 2);
    } else {
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.uId = reinterpret_cast<UINT_PTR>(control.Handle());
    }
    // The tool is known by the window and uId, so the old entry is removed before the new one is
    // added. An empty text stops after the removal, which takes the tip away.
    SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (control.toolTip_.empty()) return;
    tool.lpszText = control.toolTip_.data();
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Several size changes before the next yield lead to a single Resize, which then sees the final
// size.
void Win32Window::PostResize() {
    if (resizePending_ || !hwnd_) return;
    resizePending_ = true;
    PostMessageW(hwnd_, kResizeMessage, 0, 0);
}

// The first cancel button in order of creation is pressed. If it is disabled or hidden, nothing
// happens, and no later one is tried.
void Win32Window::PressCancel() {
    for (auto& control : controls_) {
        auto* button = dynamic_cast<Win32CommandButton*>(control.get());
        if (button && button->IsCancel()) {
            button->Press();
            return;
        }
    }
}

// Answers the dialog manager's question which button Enter presses. The id goes in the low word
// and DC_HASDEFID in the high word; 0 means that there is none.
LRESULT Win32Window::DefaultButtonId() const {
    // Enter presses the focused button, else the default one, as in a dialog.
    if (auto* focused = ControlOf(GetFocus()); focused && focused->IsPushButton())
        return MAKELRESULT(focused->Id(), DC_HASDEFID);
    for (auto& control : controls_) {
        auto* button = dynamic_cast<Win32CommandButton*>(control.get());
        if (button && button->IsDefault()) return MAKELRESULT(button->Id(), DC_HASDEFID);
    }
    return 0;
}

void Win32Window::FocusFirstControl() {
    HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (first) ::SetFocus(first);
}

// Handles the messages of the native form window. Handlers of the app may destroy the form, so the
// cases that call them return without touching a member afterwards. What is not handled here
// leaves through the default procedure at the end.
LRESULT Win32Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            // A control's notification carries its window in lParam. A command from elsewhere,
            // such as the dialog manager's for the Escape key, matches no control and is judged by
            // its id.
            if (ControlBase* control = ControlOf(reinterpret_cast<HWND>(lParam))) {
                control->OnCommand(HIWORD(wParam));
                return 0;
            }
            if (LOWORD(wParam) == IDCANCEL) PressCancel();
            return 0;
        }
        case DM_GETDEFID:
            return DefaultButtonId();
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (ControlBase* control = ControlOf(item->hwndItem)) control->OnDrawItem(*item);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, backColor_);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            // The system paints with this brush but does not own it, so the form keeps one brush
            // for its whole life and deletes it in its destructor.
            return reinterpret_cast<LRESULT>(backBrush_);
        }
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(hwnd_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, backBrush_);
            return 1;
        }
        case WM_SIZE:
            // A hidden window is also sized, for instance by CoverMonitor before the first
            // showing. Taking over the state then would overwrite the Maximized that SetVisible is
            // about to apply.
            if (IsWindowVisible(hwnd_)) {
                if (wParam == SIZE_MAXIMIZED) state_ = WindowState::Maximized;
                if (wParam == SIZE_MINIMIZED) state_ = WindowState::Minimized;
                if (wParam == SIZE_RESTORED) state_ = WindowState::Normal;
            }
            if (created_) PostResize();
            return 0;
        case kResizeMessage:
            // Cleared before the handler, so a size change made inside Form_Resize can queue
            // another event.
            resizePending_ = false;
            Guard([this] { events_.Form_Resize(); });
            return 0;
        case WM_MOUSEMOVE: {
            // Builds the interface's bit masks: 1, 2 and 4 for the left, right and middle button,
            // and 1, 2 and 4 for Shift, Ctrl and Alt. Dragging with the left button and Ctrl held
            // gives button 1 and shift 2. Alt is not part of wParam, so it is read from the key
            // state.
            int button = 0;
            if (wParam & MK_LBUTTON) button |= 1;
            if (wParam & MK_RBUTTON) button |= 2;
            if (wParam & MK_MBUTTON) button |= 4;
            int shift = 0;
            if (wParam & MK_SHIFT) shift |= 1;
            if (wParam & MK_CONTROL) shift |= 2;
            if (GetKeyState(VK_MENU) < 0) shift |= 4;
            const float x = static_cast<float>(TwipsX(GET_X_LPARAM(lParam)));
            const float y = static_cast<float>(TwipsY(GET_Y_LPARAM(lParam)));
            Guard([&] { events_.Form_MouseMove(button, shift, x, y); });
            return 0;
        }
        case WM_TIMER:
            for (auto& timer : timers_) {
                if (timer->Id() == wParam) {
                    timer->Fire();
                    // Returns without going on through the list, since the handler may have
                    // destroyed it.
                    return 0;
                }
            }
            break;
        case WM_ACTIVATE:
            if (!navigatesLikeDialog_) break;
            // When the form loses the activation it remembers the control that had the focus and
            // gives it back on return. If that control is gone or disabled by then, the first tab
            // stop gets it. The default handling would set the focus on the form itself, so the
            // case returns 0.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
            } else if (lastFocus_ && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)) {
                ::SetFocus(lastFocus_);
            } else {
                FocusFirstControl();
            }
            return 0;
        case WM_GETMINMAXINFO:
            if (design_.borderStyle == BorderStyle::None && hwnd_) {
                // Maximised without a frame, the window covers the whole
                // monitor, the taskbar's place included.
                MONITORINFO monitor{};
                monitor.cbSize = sizeof monitor;
                if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
                    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                    info->ptMaxPosition.x = monitor.rcMonitor.left - monitor.rcWork.left;
                    info->ptMaxPosition.y = monitor.rcMonitor.top - monitor.rcWork.top;
                    info->ptMaxSize.x = monitor.rcMonitor.right - monitor.rcMonitor.left;
                    info->ptMaxSize.y = monitor.rcMonitor.bottom - monitor.rcMonitor.top;
                    // The tracking size limits any sizing of the window, so it must be as large as
                    // the monitor too. With a monitor of 1920 by 1080 and a taskbar 40 high at the
                    // bottom, both sizes are 1920 by 1080 and not 1040 high.
                    info->ptMaxTrackSize = info->ptMaxSize;
                    return 0;
                }
            }
            break;
        case WM_DISPLAYCHANGE:
            // A new resolution: the maximised saver takes the new monitor size,
            // and its Resize lays the movie out again.
            if (IsZoomed(hwnd_)) CoverMonitor();
            break;
        case WM_CLOSE:
            // The default handling would destroy the window without Form_Unload, so the message
            // ends here.
            Close();
            return 0;
        case WM_NCDESTROY: {
            DestroyCovers();
            // The last message of the window. The handle is kept in a local because the member is
            // cleared, while the default procedure still needs it. The tool tip window is owned by
            // the form, so the system has already destroyed it and the pointer is just dropped.
            HWND hwnd = hwnd_;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            toolTips_ = nullptr;
            for (auto& control : controls_)
                control->NativeDestroyed();
            // The platform is told when the form and its controls have let go of their handles;
            // its message loop ends once no window is left.
            platform_.FormDestroyed(this);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void RegisterWindowClasses() {
    // The form class has no background brush, because each form fills its own colour at
    // WM_ERASEBKGND.
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormProc;
    form.hInstance = Instance();
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);

    WNDCLASSEXW cover{};
    cover.cbSize = sizeof cover;
    // A cover has no behaviour of its own: the default procedure erases it with the black brush of
    // the class.
    cover.lpfnWndProc = DefWindowProcW;
    cover.hInstance = Instance();
    cover.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cover.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cover.lpszClassName = kCoverClass;
    RegisterClassExW(&cover);

    WNDCLASSEXW host{};
    host.cbSize = sizeof host;
    host.lpfnWndProc = Win32MovieHost::Proc;
    host.hInstance = Instance();
    host.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    host.lpszClassName = kMovieHostClass;
    RegisterClassExW(&host);
}

}  // namespace zel::win32
