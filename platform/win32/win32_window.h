// Top-level windows and their native controls.
//
// All controls are children of the window's client area, whatever their
// parent in the interface: a frame is a group box that is drawn around its
// contents, not a container. So the focus order (Tab) is the creation order,
// which the dialog manager follows through IsDialogMessageW, and positions
// given relative to a frame are added to the frame's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace zel::win32 {

class Win32Platform;
class Win32Window;

// Runs an event handler of the app layer. Nothing may unwind through the
// system's window procedures; a handler's failure ends that handler only.
template <typename Handler>
void Guard(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
    }
}

// What every native control shares.
class ControlBase {
  public:
    ControlBase(Win32Window& form, ControlBase* parent, const ControlPlace& place, int id);
    virtual ~ControlBase() = default;
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    HWND Handle() const { return hwnd_; }
    ControlBase* ParentControl() const { return parent_; }
    int Id() const { return id_; }
    const ControlPlace& Place() const { return place_; }

    // Twips from the window's client corner.
    double AbsoluteLeft() const;
    double AbsoluteTop() const;
    bool ShownWithParents() const;
    bool EnabledWithParents() const;

    virtual void OnCommand(WORD code) { (void)code; }
    virtual void OnDrawItem(const DRAWITEMSTRUCT& item) { (void)item; }
    virtual bool IsPushButton() const { return false; }
    virtual bool IsFrame() const { return false; }
    // The smallest size in pixels: a line is at least one pixel thick.
    virtual int MinimumPixels() const { return 0; }

    // The native place, enabled and visible states from the interface's.
    virtual void ApplyPlace();
    void ApplyState();
    void NativeDestroyed() { hwnd_ = nullptr; }
    const std::wstring& ToolTip() const { return toolTip_; }

  protected:
    void Create(const wchar_t* windowClass, const std::wstring& text, DWORD style, DWORD exStyle);
    std::wstring NativeText() const;

    Win32Window& form_;
    ControlBase* parent_;
    ControlPlace place_;
    int id_;
    HWND hwnd_ = nullptr;
    bool enabled_ = true;
    bool visible_ = true;
    std::wstring toolTip_;

    friend class Win32Window;
};

// The members of Control on a ControlBase.
template <typename Interface>
class Win32Control : public Interface, public ControlBase {
  public:
    using ControlBase::ControlBase;
    void SetEnabled(bool on) override;
    bool Enabled() const override { return enabled_; }
    void SetVisible(bool on) override;
    bool Visible() const override { return visible_; }
    void Move(double left, double top, double width, double height) override;
    double Left() const override { return place_.left; }
    double Top() const override { return place_.top; }
    double Width() const override { return place_.width; }
    double Height() const override { return place_.height; }
    void SetToolTipText(const std::string& text) override;
    void SetFocus() override {
        if (hwnd_) ::SetFocus(hwnd_);
    }
};

class Win32Timer;
class Win32CommonDialog;

class Win32Window : public Window {
  public:
    Win32Window(Win32Platform& platform, const FormDesign& design, WindowEvents& events);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void SetWindowState(WindowState state) override;
    WindowState GetWindowState() const override;
    void SetVisible(bool visible) override;
    bool Visible() const override;
    double Width() const override;
    double Height() const override;
    intptr_t hWnd() const override { return reinterpret_cast<intptr_t>(hwnd_); }
    void Close() override;

    Frame* AddFrame(const std::string& name, Control* parent, const ControlPlace& place,
                    const std::string& caption) override;
    Label* AddLabel(const std::string& name, Control* parent, const ControlPlace& place,
                    const std::string& caption, const FontSpec& font, bool wordWrap) override;
    TextBox* AddTextBox(const std::string& name, Control* parent,
                        const ControlPlace& place) override;
    OptionButton* AddOptionButton(const std::string& name, Control* parent,
                                  const ControlPlace& place, const std::string& caption) override;
    ListBox* AddListBox(const std::string& name, Control* parent,
                        const ControlPlace& place) override;
    CommandButton* AddCommandButton(const std::string& name, Control* parent,
                                    const ControlPlace& place, const std::string& caption,
                                    bool isDefault, bool isCancel) override;
    Line* AddLine(const std::string& name, Control* parent, double x1, double y1, double x2,
                  double y2) override;
    PictureBox* AddPictureBox(const std::string& name, Control* parent, const ControlPlace& place,
                              const std::vector<uint8_t>& image, bool autoSize) override;
    MovieHost* AddMovieHost(const std::string& name, const ControlPlace& place) override;
    Timer* AddTimer(const std::string& name, int interval, bool enabled) override;
    CommonDialog* AddCommonDialog(const std::string& name) override;

    // --- for the backend
    HWND Handle() const { return hwnd_; }
    void AttachNative(HWND hwnd) { hwnd_ = hwnd; }
    // True once the window has controls that take the focus: its keyboard
    // then works as a dialog's (Tab, Enter, Esc, arrows).
    bool NavigatesLikeDialog() const { return navigatesLikeDialog_; }
    COLORREF BackColor() const { return backColor_; }
    HBRUSH BackBrush() const { return backBrush_; }
    // A control's native place and state follow its own and its frame's.
    void PlaceTree(ControlBase* root);
    void StateTree(ControlBase* root);
    void SetToolTip(ControlBase& control, std::wstring text);
    void OptionChosen(ControlBase* option);
    void UpdateOptionTabStops(ControlBase* parent);
    // WS_GROUP for a new control: option buttons of one parent form one group.
    DWORD GroupStyleFor(bool isOption, ControlBase* parent) const;
    const std::vector<std::unique_ptr<ControlBase>>& Controls() const { return controls_; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    ControlBase* ParentOf(Control* parent) const;
    ControlBase* ControlOf(HWND hwnd) const;
    int NextId() const { return kFirstControlId + static_cast<int>(controls_.size()); }
    template <typename T>
    T* Adopt(std::unique_ptr<T> control);
    void PostResize();
    void PressCancel();
    LRESULT DefaultButtonId() const;
    void FocusFirstControl();
    void CoverMonitor();
    void CoverOtherMonitors();
    void DestroyCovers();

    static constexpr int kFirstControlId = 1000;

    Win32Platform& platform_;
    FormDesign design_;
    WindowEvents& events_;
    HWND hwnd_ = nullptr;
    HWND toolTips_ = nullptr;
    HWND lastFocus_ = nullptr;
    COLORREF backColor_ = 0;
    HBRUSH backBrush_ = nullptr;
    WindowState state_;
    bool created_ = false;
    bool shownOnce_ = false;
    bool closing_ = false;
    bool resizePending_ = false;
    bool navigatesLikeDialog_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<HWND> covers_;  // black, over the monitors but the primary
    std::vector<std::unique_ptr<ControlBase>> controls_;
    std::vector<std::unique_ptr<Win32Timer>> timers_;
    std::vector<std::unique_ptr<Win32CommonDialog>> dialogs_;
};

// Registers the window classes of the backend; once per process.
void RegisterWindowClasses();

}  // namespace zel::win32
