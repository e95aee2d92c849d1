// Top-level windows and their controls on Qt Widgets.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

class QIcon;
class QPushButton;
class QScreen;
class QWindow;

namespace zel::qt {

class QtPlatform;

// The native widget of a form. A dialog underneath, so that the default
// button takes Enter and the cancel button Esc as in any dialog.
class FormWidget : public QDialog {
  public:
    FormWidget(WindowEvents& events, std::function<void()> onCloseRequest);
    void SetCancelButton(QPushButton* button) { cancelButton_ = button; }
    void reject() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    WindowEvents& events_;
    std::function<void()> onCloseRequest_;
    QPushButton* cancelButton_ = nullptr;
};

class QtWindow : public Window {
  public:
    QtWindow(QtPlatform& platform, const FormDesign& design, WindowEvents& events, intptr_t handle);
    ~QtWindow() override;

    void SetWindowState(WindowState state) override;
    WindowState GetWindowState() const override { return state_; }
    void SetVisible(bool visible) override;
    bool Visible() const override;
    double Width() const override;
    double Height() const override;
    intptr_t hWnd() const override { return handle_; }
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

    void SetTopmost(bool on);
    bool Closed() const { return closed_; }
    FormWidget* Widget() const { return widget_; }
    // The black windows over the screens other than the primary (tests).
    std::vector<QWidget*> Covers() const;

  private:
    QWidget* ParentWidget(Control* parent) const;
    void ApplyGeometry();
    // Hack mode: the form becomes a child of the host window and fills it.
    void EmbedInHost();
    void FillHost();
    // Names a control's widget and, for a control that takes the focus,
    // appends it to the window's focus order.
    void Adopt(QWidget* widget, const std::string& name, bool tabStop);

    QtPlatform& platform_;
    FormDesign design_;
    WindowEvents& events_;
    intptr_t handle_;
    WindowState state_;
    bool closed_ = false;
    bool closing_ = false;
    // The saver's screens: the form on the primary, a black cover on each
    // other, following screens that come, go or change.
    void CoverScreens(const QScreen* changed = nullptr, const QRect& changedArea = {});
    void FollowScreens();
    void PrefaultBackingStore();
    void WatchScreenGeometry();
    bool followsScreens_ = false;
    bool prefaulted_ = false;
    std::vector<std::unique_ptr<QWidget>> covers_;
    std::vector<QMetaObject::Connection> screenWatch_;
    uint32_t host_ = 0;  // the window the saver draws into, 0 for none
    QWindow* hostHandle_ = nullptr;
    QSize hostSize_;  // device pixels
    FormWidget* widget_;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<CommonDialog>> dialogs_;
    std::vector<QWidget*> tabStops_;  // in focus order
};

// The Open dialog's answer: full path and file name, or nothing when the user
// gave up. Tests replace the real dialog with a hook.
struct OpenAnswer {
    std::string fileName;
    std::string fileTitle;
};
using OpenDialogHook = std::function<std::optional<OpenAnswer>(
    QWidget* parent, const QString& title, const QString& qtFilter)>;
void SetOpenDialogHook(OpenDialogHook hook);

// The screens in logical pixels, the primary first: QScreens, or the heads
// of a Xinerama server without RandR, which Qt sees as one screen.
// `changed` is taken to have `changedArea`, as its change signal tells.
std::vector<QRect> SaverScreens(const QScreen* changed = nullptr, const QRect& changedArea = {});

// The program's icon, shared by its windows and message boxes.
QIcon AppIcon();

// "description | pattern" to Qt's "description (pattern)".
QString QtFilterOf(const std::string& filter);

}  // namespace zel::qt
