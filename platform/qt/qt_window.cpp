/*
 * Builds a form and its controls out of Qt widgets, with positions in twips and rounding to pixels
 * only when a widget is placed. Each Add method creates a widget, wraps it in an object that
 * controls_ owns and hands out a plain pointer valid as long as the QtWindow. Input arrives at
 * FormWidget or a control and goes on to the WindowEvents or Click and Tick callbacks. The window
 * is free-standing, or fills a foreign X11 window when host_ is set; a maximised borderless one
 * also covers the other screens in black. Close runs the unload handler first, then hides
 * everything; the widgets live on until the destructor.
 */
#include "platform/qt/qt_window.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/qt/qt_movie.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/x11_host.h"
#include "platform/resources/icon_png.h"

namespace zel::qt {

namespace {

// Built on first use. While it is empty, ShowOpen uses the real file dialog.
OpenDialogHook& Hook() {
    static OpenDialogHook hook;
    return hook;
}

// Red sits in the lowest byte, then green, then blue: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor ColorOf(uint32_t vbColor) {
    return QColor(static_cast<int>(vbColor & 0xFF), static_cast<int>((vbColor >> 8) & 0xFF),
                  static_cast<int>((vbColor >> 16) & 0xFF));
}

// With the top bit set the low bits number a system colour and are no RGB value, so ColorOf must
// not be used on it.
bool IsSystemColor(uint32_t vbColor) {
    return (vbColor & 0x80000000u) != 0;
}

// The four values are rounded one by one, so the right edge can differ by a pixel from rounding
// the sum: at 15 twips per pixel, left 100 and width 100 give 7 + 7 = 14, although 200 twips alone
// give 13. Negative sizes become 0.
QRect PixelRect(const ControlPlace& place, const QWidget* w) {
    int left = TwipsToPixelsX(place.left, w);
    int top = TwipsToPixelsY(place.top, w);
    int width = TwipsToPixelsX(place.width, w);
    int height = TwipsToPixelsY(place.height, w);
    return QRect(left, top, std::max(width, 0), std::max(height, 0));
}

// The members every control shares, over a widget of type W.
template <typename Interface, typename W>
class QtControl : public Interface {
  public:
    explicit QtControl(W* widget) : w_(widget) {}
    void SetEnabled(bool on) override {
        // Kept apart from the widget, whose own isEnabled also turns false when only its parent is
        // disabled. The same holds for visible_: a Qt child counts as invisible until its window
        // is shown.
        enabled_ = on;
        w_->setEnabled(on);
    }
    bool Enabled() const override { return enabled_; }
    void SetVisible(bool on) override {
        visible_ = on;
        w_->setVisible(on);
    }
    bool Visible() const override { return visible_; }
    void Move(double left, double top, double width, double height) override {
        // The twips stay as given, so reading them back returns the exact values and not the
        // rounded pixels.
        place_ = {left, top, width, height};
        w_->setGeometry(PixelRect(place_, w_));
    }
    double Left() const override { return place_.left; }
    double Top() const override { return place_.top; }
    double Width() const override { return place_.width; }
    double Height() const override { return place_.height; }
    void SetToolTipText(const std::string& text) override { w_->setToolTip(ToQ(text)); }
    void SetFocus() override { w_->setFocus(Qt::OtherFocusReason); }
    W* widget() const { return w_; }

  protected:
    // Not owned: the widget belongs to its Qt parent and goes when the form widget is deleted.
    W* w_;
    ControlPlace place_;
    bool enabled_ = true;
    bool visible_ = true;
};

// Takes the concrete wrapper type because widget() is not part of the control interface. The
// explicit show matters for a control added to a form already on screen, which Qt would leave
// hidden.
template <typename C>
C* Placed(C* control, const ControlPlace& place) {
    control->Move(place.left, place.top, place.width, place.height);
    control->widget()->show();
    return control;
}

class QtFrame : public QtControl<Frame, QGroupBox> {
  public:
    using QtControl::QtControl;
    void SetCaption(const std::string& caption) override { w_->setTitle(ToQ(caption)); }
};

class QtLabel : public QtControl<Label, QLabel> {
  public:
    using QtControl::QtControl;
    void SetCaption(const std::string& caption) override { w_->setText(ToQ(caption)); }
    std::string Caption() const override { return FromQ(w_->text()); }
};

class QtTextBox : public QtControl<TextBox, QLineEdit> {
  public:
    using QtControl::QtControl;
    void SetText(const std::string& text) override { w_->setText(ToQ(text)); }
    std::string Text() const override { return FromQ(w_->text()); }
};

class QtCommandButton : public QtControl<CommandButton, QPushButton> {
  public:
    explicit QtCommandButton(QPushButton* b) : QtControl(b) {
        // clicked also fires for click(), which is how Esc in FormWidget::reject reaches this
        // callback. Click may be unset.
        QObject::connect(b, &QPushButton::clicked, [this] {
            if (Click) Click();
        });
    }
};

class QtOptionButton : public QtControl<OptionButton, QRadioButton> {
  public:
    explicit QtOptionButton(QRadioButton* b) : QtControl(b) {
        // clicked, not toggled: a change made through SetValue then does not call Click.
        QObject::connect(b, &QRadioButton::clicked, [this] {
            if (Click) Click();
        });
    }
    void SetValue(bool selected) override {
        if (selected) {
            // Buttons under the same parent exclude each other, so Qt clears the one that was
            // selected before.
            w_->setChecked(true);
        } else {
            // An exclusive button cannot be cleared directly.
            w_->setAutoExclusive(false);
            w_->setChecked(false);
            w_->setAutoExclusive(true);
        }
    }
    bool Value() const override { return w_->isChecked(); }
};

// Click is called once for each selection: by the signal when the user selects, and by
// SetListIndex itself when the program does. Changes made inside Quietly keep the signal from
// calling it as well.
class QtListBox : public QtControl<ListBox, QListWidget> {
  public:
    explicit QtListBox(QListWidget* list) : QtControl(list) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        // Click is for a line that becomes selected. The keyboard's current
        // line alone, which focus puts on the first line, selects nothing.
        QObject::connect(list, &QListWidget::itemSelectionChanged, [this] {
            // The signal also comes when the selection is cleared; ListIndex is then -1 and
            // nothing is reported.
            if (!quiet_ && ListIndex() >= 0 && Click) Click();
        });
    }
    void AddItem(const std::string& item) override {
        Quietly([&] { w_->addItem(ToQ(item)); });
    }
    void RemoveItem(int index) override {
        if (index < 0 || index >= ListCount()) throw PlatformError("RemoveItem: invalid index");
        // Read before the removal, which shifts the rows and may make Qt move its current line to
        // a neighbour.
        const bool wasSelected = ListIndex() == index;
        Quietly([&] {
            // takeItem only detaches the line from the list and leaves the item to the caller,
            // hence the delete.
            delete w_->takeItem(index);
            // Removing the selected line leaves no line selected.
            if (wasSelected) Unselect();
        });
    }
    int ListCount() const override { return w_->count(); }
    // An index out of range gives an empty string here, whereas SetList throws.
    std::string List(int index) const override {
        QListWidgetItem* item = w_->item(index);
        return item ? FromQ(item->text()) : std::string();
    }
    void SetList(int index, const std::string& text) override {
        QListWidgetItem* item = w_->item(index);
        if (!item) throw PlatformError("List: invalid index");
        item->setText(ToQ(text));
    }
    int ListIndex() const override {
        // Asks for the selected line and not for currentRow, which can name a line that merely has
        // the keyboard focus.
        const QList<QListWidgetItem*> selected = w_->selectedItems();
        return selected.isEmpty() ? -1 : w_->row(selected.front());
    }
    void SetListIndex(int index) override {
        // -1 is valid and means that no line is selected.
        if (index < -1 || index >= ListCount()) throw PlatformError("ListIndex: invalid index");
        Quietly([&] {
            if (index < 0) {
                Unselect();
            } else {
                w_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
            }
        });
        // Outside Quietly, and also when the line was selected already. By now the list shows the
        // new selection, so the handler can read ListIndex.
        if (index >= 0 && Click) Click();
    }

  private:
    void Unselect() {
        // Selection and current line are separate in Qt, so both are reset. NoUpdate keeps the
        // second step from touching the selection.
        w_->clearSelection();
        w_->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
    }
    template <typename F>
    void Quietly(F&& f) {
        // Calls must not be nested: the inner one would reset the flag while the outer one is
        // still at work.
        quiet_ = true;
        f();
        quiet_ = false;
    }
    bool quiet_ = false;
};

// Draws a line between two points given in the parent's pixels. The widget itself is only the box
// around them, placed later by Move.
class LineWidget : public QWidget {
  public:
    LineWidget(QWidget* parent, QPoint from, QPoint to) : QWidget(parent), from_(from), to_(to) {
        // The box of a slanted line covers much more than the line, so the mouse is passed through
        // to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        // From the parent's coordinates to the widget's own: with the widget at (10, 20), the
        // point (10, 20) is drawn at (0, 0).
        p.drawLine(from_ - pos(), to_ - pos());
    }

  private:
    QPoint from_, to_;
};

class QtLine : public QtControl<Line, LineWidget> {
  public:
    using QtControl::QtControl;
};

class QtPictureBox : public QtControl<PictureBox, QLabel> {
  public:
    using QtControl::QtControl;
};

class QtTimer : public Timer {
  public:
    QtTimer(int interval, bool enabled) {
        // Qt's default timer type may be off by about five percent; this one aims at a
        // millisecond.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (Tick) Tick();
        });
        SetEnabled(enabled);
    }
    void SetEnabled(bool on) override {
        enabled_ = on;
        // An interval of 0 means no ticks here, while a QTimer with 0 would fire on every pass of
        // the event loop. enabled_ still remembers the wish.
        if (on && timer_.interval() > 0) {
            timer_.start();
        } else {
            timer_.stop();
        }
    }
    bool Enabled() const override { return enabled_; }
    void SetInterval(int ms) override {
        timer_.setInterval(ms);
        // Applies the rule for 0 again: a new interval of 0 stops an enabled timer, and a positive
        // one starts it.
        SetEnabled(enabled_);
    }
    int Interval() const override { return timer_.interval(); }

  private:
    QTimer timer_;
    bool enabled_ = false;
};

class QtCommonDialog : public CommonDialog {
  public:
    explicit QtCommonDialog(QWidget* owner) : owner_(owner) {}
    void SetCancelError(bool on) override { cancelError_ = on; }
    void SetDialogTitle(const std::string& title) override { title_ = title; }
    void SetFilter(const std::string& filter) override { filter_ = filter; }
    void ShowOpen() override {
        std::optional<OpenAnswer> answer;
        const QString title = ToQ(title_);
        const QString filter = QtFilterOf(filter_);
        // A hook takes the place of the modal dialog and supplies the answer, or none for a
        // cancelled dialog.
        if (Hook()) {
            answer = Hook()(owner_, title, filter);
        } else {
            QString path = QFileDialog::getOpenFileName(owner_, title, QString(), filter);
            if (!path.isEmpty()) {
                answer = OpenAnswer{FromQ(QFileInfo(path).absoluteFilePath()),
                                    FromQ(QFileInfo(path).fileName())};
            }
        }
        if (!answer) {
            // On cancel the names of the last successful choice stay as they were, whether or not
            // the exception is thrown.
            if (cancelError_) throw CancelError();
            return;
        }
        fileName_ = answer->fileName;
        fileTitle_ = answer->fileTitle;
    }
    std::string FileName() const override { return fileName_; }
    std::string FileTitle() const override { return fileTitle_; }

  private:
    QWidget* owner_;
    bool cancelError_ = false;
    std::string title_, filter_, fileName_, fileTitle_;
};

}  // namespace

void SetOpenDialogHook(OpenDialogHook hook) {
    Hook() = std::move(hook);
}

// Turns pairs of description and pattern into Qt's list: "Text|*.txt|All (*.*)|*.*" becomes "Text
// (*.txt);;All (*.*)". A description that already ends with its pattern is not given it twice.
QString QtFilterOf(const std::string& filter) {
    QString text = ToQ(filter);
    QStringList parts = text.split('|');
    QString out;
    // Steps through whole pairs; a last part without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString pattern = parts[i + 1].trimmed();
        if (!out.isEmpty()) out += ";;";
        // Qt reads the patterns from the parentheses at the end.
        if (description.endsWith("(" + pattern + ")")) {
            out += description;
        } else {
            out += description + " (" + pattern + ")";
        }
    }
    return out;
}

// Needs a running application, since a QPixmap cannot be made before it. EnsureGui therefore calls
// this only after creating one.
QIcon AppIcon() {
    QPixmap pixmap;
    pixmap.loadFromData(resources::kIconPng, static_cast<uint>(resources::kIconPngSize), "PNG");
    return QIcon(pixmap);
}

// ---------------------------------------------------------------------------

FormWidget::FormWidget(WindowEvents& events, std::function<void()> onCloseRequest)
    : QDialog(nullptr), events_(events), onCloseRequest_(std::move(onCloseRequest)) {
    // Without tracking Qt reports moves only while a button is held, and Form_MouseMove would miss
    // the plain ones.
    setMouseTracking(true);
    setSizeGripEnabled(false);
}

void FormWidget::reject() {
    // Esc presses the cancel button; a window without one ignores Esc.
    if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible()) {
        // QDialog's own reject is not called, as it would hide the form without running the unload
        // handler.
        cancelButton_->click();
    }
}

void FormWidget::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    events_.Form_Resize();
}

// Buttons and modifiers are packed as bits: left and middle held together give 1 + 4 = 5, Shift
// with Alt also 5. The position is in twips of the client area: at 96 dots per inch, pixel 10 is
// reported as 150.
void FormWidget::mouseMoveEvent(QMouseEvent* event) {
    int button = 0;
    if (event->buttons() & Qt::LeftButton) button |= 1;
    if (event->buttons() & Qt::RightButton) button |= 2;
    if (event->buttons() & Qt::MiddleButton) button |= 4;
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (event->modifiers() & Qt::ControlModifier) shift |= 2;
    if (event->modifiers() & Qt::AltModifier) shift |= 4;
    const QPointF p = event->position();
    events_.Form_MouseMove(button, shift, static_cast<float>(p.x() * TwipsPerPixelX(this)),
                           static_cast<float>(p.y() * TwipsPerPixelY(this)));
}

void FormWidget::closeEvent(QCloseEvent* event) {
    // The system's close (close box, window menu) unloads the form.
    event->ignore();
    onCloseRequest_();
}

// ---------------------------------------------------------------------------

QtWindow::QtWindow(QtPlatform& platform, const FormDesign& design, WindowEvents& events,
                   intptr_t handle)
    : platform_(platform),
      design_(design),
      events_(events),
      handle_(handle),
      state_(design.windowState),
      widget_(new FormWidget(events, [this] { Close(); })) {
    Qt::WindowFlags flags = Qt::Window;
    if (design.borderStyle == BorderStyle::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint switches off the default title bar set, so only the buttons the
        // design asks for appear.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (design.controlBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (design.minButton) flags |= Qt::WindowMinimizeButtonHint;
        if (design.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (!design.showInTaskbar) flags |= Qt::Tool;
    if (design.borderStyle == BorderStyle::None && !design.showInTaskbar) {
        // A borderless window kept out of the taskbar is the saver's: past the
        // window manager it covers panels and docks too, and no task entry or
        // frame appears. It still takes the input focus when it is shown.
        flags |= Qt::X11BypassWindowManagerHint;
        // Zero unless the program was started to draw into another window; host_ then stays 0 and
        // the form gets screen geometry of its own.
        host_ = platform_.HostWindow();
    }
    // Set before a native window exists. EmbedInHost creates one, and changing the flags after
    // that would create it anew and lose the embedding.
    widget_->setWindowFlags(flags);
    widget_->setWindowTitle(ToQ(design.caption));
    // A system colour leaves the palette alone, so the form keeps the look of the desktop's theme.
    if (!IsSystemColor(design.backColor)) {
        QPalette pal = widget_->palette();
        pal.setColor(QPalette::Window, ColorOf(design.backColor));
        widget_->setPalette(pal);
        widget_->setAutoFillBackground(true);
    }
    if (design.useAppIcon) widget_->setWindowIcon(AppIcon());
    if (host_) {
        EmbedInHost();
    } else {
        ApplyGeometry();
    }
    platform_.Register(this);
}

QtWindow::~QtWindow() {
    // First of all, so that no resize or end of the host calls into a window that is being taken
    // apart.
    if (host_) x11::Unwatch(host_);
    platform_.Unregister(this);
    // The wrappers, timers and dialogs point at widget_ or its children, so they go before it.
    controls_.clear();
    timers_.clear();
    dialogs_.clear();
    // Before hostHandle_, which is the parent of this widget's native window and would delete it
    // along with itself.
    delete widget_;
    delete hostHandle_;
}

// Makes the form a child of the foreign X11 window and ties its size and its end to it. If the
// window does not exist, the process ends with status 1.
void QtWindow::EmbedInHost() {
    if (!x11::WindowSize(host_, hostSize_)) {
        std::fprintf(stderr, "zel: there is no window 0x%x to draw into\n", host_);
        std::_Exit(1);
    }
    // Called for its effect: it forces the native window into being, without which windowHandle()
    // below would be null.
    widget_->winId();
    hostHandle_ = QWindow::fromWinId(host_);
    widget_->windowHandle()->setParent(hostHandle_);
    FillHost();
    // The host's size is the saver's, and its end the saver's end.
    x11::Watch(
        host_,
        [this](QSize size) {
            hostSize_ = size;
            if (!closed_) FillHost();
        },
        [this] { Close(); });
}

void QtWindow::FillHost() {
    // The host reports device pixels and Qt places in logical ones: a host of 3840 x 2160 at a
    // ratio of 2 gives 1920 x 1080. The position is relative to the host, hence (0, 0).
    const QSizeF logical = QSizeF(hostSize_) / widget_->devicePixelRatioF();
    widget_->setGeometry(QRect(QPoint(0, 0), logical.toSize()));
}

void QtWindow::ApplyGeometry() {
    const QSize client(TwipsToPixelsX(design_.clientWidth, widget_),
                       TwipsToPixelsY(design_.clientHeight, widget_));
    // A fixed border means the user cannot resize the form; the others only start at this size.
    if (design_.borderStyle == BorderStyle::FixedSingle) {
        widget_->setFixedSize(client);
    } else {
        widget_->resize(client);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (design_.startUpPosition == StartUpPosition::Manual) {
        widget_->move(TwipsToPixelsX(design_.left, widget_), TwipsToPixelsY(design_.top, widget_));
    } else if (design_.startUpPosition == StartUpPosition::CenterScreen && screen) {
        // The available area leaves out panels and docks, so the form is centred in what remains.
        // Start positions not handled here leave the place to the window system.
        QRect area = screen->availableGeometry();
        widget_->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    }
    // Last, so that the normal size is already set when the form is maximised.
    if (state_ == WindowState::Maximized) SetWindowState(WindowState::Maximized);
}

// Also remembers the state, which the screen handlers check before they cover anything again.
void QtWindow::SetWindowState(WindowState state) {
    state_ = state;
    if (host_) {
        // Inside the host the window has one size: the host's.
        FillHost();
        return;
    }
    switch (state) {
        case WindowState::Maximized:
            if (design_.borderStyle == BorderStyle::None) {
                // A frameless maximised window covers the whole primary screen,
                // panels included, and the other screens are covered black. Past
                // the window manager nothing else would follow a screen that
                // changes, comes or goes: the window does so itself.
                CoverScreens();
                FollowScreens();
                widget_->setWindowState(Qt::WindowFullScreen);
                // After CoverScreens, because the backing store is sized after the geometry set
                // there.
                PrefaultBackingStore();
            } else {
                widget_->setWindowState(Qt::WindowMaximized);
            }
            break;
        case WindowState::Minimized:
            widget_->setWindowState(Qt::WindowMinimized);
            break;
        case WindowState::Normal:
            widget_->setWindowState(Qt::WindowNoState);
            break;
    }
}

// The screens in logical pixels, the primary first. A server that joins its
// heads with Xinerama but has no RandR shows Qt one screen over all of them:
// its heads are asked for then.
std::vector<QRect> SaverScreens(const QScreen* changed, const QRect& changedArea) {
    std::vector<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    // While a change is being reported, the area that came with the signal stands in for the
    // screen's own.
    auto areaOf = [&](const QScreen* screen) {
        return screen == changed ? changedArea : screen->geometry();
    };
    if (!primary) return areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Several screens mean that Qt knows the heads itself. Only a single one may hide more behind
    // it.
    if (screens.size() == 1) {
        const std::vector<QRect> heads = x11::XineramaHeads();
        if (heads.size() > 1) {
            // Heads come in device pixels and are divided by the ratio. toAlignedRect then grows
            // to whole pixels, so no strip stays uncovered: a width of 1366 at ratio 1.5 is 910.67
            // and becomes 911.
            const qreal ratio = primary->devicePixelRatio();
            for (const QRect& head : heads) {
                areas.push_back(QRectF(head.x() / ratio, head.y() / ratio, head.width() / ratio,
                                       head.height() / ratio)
                                    .toAlignedRect());
            }
            return areas;
        }
    }
    areas.push_back(areaOf(primary));
    for (QScreen* screen : screens) {
        if (screen != primary) areas.push_back(areaOf(screen));
    }
    return areas;
}

// Gives the first area to the form and one black window to each of the others, so covers_ holds
// one less than there are areas: three screens need two covers. Existing covers are kept and
// moved; only the difference is made or destroyed.
void QtWindow::CoverScreens(const QScreen* changed, const QRect& changedArea) {
    const std::vector<QRect> areas = SaverScreens(changed, changedArea);
    // With no screen left the form and its covers stay as they are until one returns.
    if (areas.empty()) return;
    widget_->setGeometry(areas.front());
    while (covers_.size() + 1 > areas.size())
        covers_.pop_back();
    while (covers_.size() + 1 < areas.size()) {
        // Black, frameless, past the window manager and out of the taskbar,
        // as the form itself; the hidden pointer is the program's.
        auto cover = std::make_unique<QWidget>(
            nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool |
                         Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        cover->setObjectName("cover");
        QPalette pal = cover->palette();
        pal.setColor(QPalette::Window, Qt::black);
        cover->setPalette(pal);
        cover->setAutoFillBackground(true);
        covers_.push_back(std::move(cover));
    }
    for (size_t i = 0; i < covers_.size(); ++i) {
        covers_[i]->setGeometry(areas[i + 1]);
        // Before the form is shown the covers are only placed; SetVisible shows them together with
        // it.
        if (widget_->isVisible() && !closed_) {
            covers_[i]->show();
            covers_[i]->raise();
        }
    }
}

// The pointers are borrowed: CoverScreens destroys covers when screens go.
std::vector<QWidget*> QtWindow::Covers() const {
    std::vector<QWidget*> out;
    for (auto& cover : covers_)
        out.push_back(cover.get());
    return out;
}

void QtWindow::PrefaultBackingStore() {
    // Worth doing once, and only before the first paint, which would have touched the pages
    // anyway.
    if (prefaulted_ || widget_->isVisible()) return;
    prefaulted_ = true;
    // The first paint of a window as large as the screen writes all of its
    // backing store, shared memory that the system hands out a page at a
    // fault (8,100 of them on a 3840 x 2160 screen). Made now,
    // its pages are faulted in on another thread while the window is still
    // being set up, and are there when it is first painted. Populating never
    // changes what the pages hold, so the paint may overtake it.
#ifdef MADV_POPULATE_WRITE
    widget_->winId();
    QBackingStore* store = widget_->backingStore();
    if (!store) return;
    // Allocates the image now instead of at the first paint.
    store->resize(widget_->size());
    QPaintDevice* device = store->paintDevice();
    // Only a store that keeps its pixels in an image in memory has pages to prepare.
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto from =
        reinterpret_cast<uintptr_t>(image->constBits()) & ~(static_cast<uintptr_t>(page) - 1);
    const auto to = reinterpret_cast<uintptr_t>(image->constBits()) +
                    static_cast<uintptr_t>(image->sizeInBytes());
    if (to <= from) return;
    // From the end, a megabyte at a time: the paint starts at the top, and
    // the two meet rather than fault the same pages. A backing store let go
    // of meanwhile is unmapped: the call then fails, and the thread ends.
    try {
        std::thread([from, to] {
            constexpr uintptr_t kStep = uintptr_t{1} << 20;
            for (uintptr_t end = to; end > from;) {
                const uintptr_t begin = end - from > kStep ? end - kStep : from;
                if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE))
                    return;
                end = begin;
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the paint faults the pages in itself.
    }
#endif
}

void QtWindow::FollowScreens() {
    // SetWindowState comes here each time the form is maximised; connecting again would double the
    // handlers.
    if (followsScreens_) return;
    followsScreens_ = true;
    // A screen that comes, goes or changes: covered anew once Qt has settled
    // its list of screens.
    auto again = [this] {
        // Deferred to the event loop, with widget_ as context: if the form is gone by then, the
        // call is dropped.
        QTimer::singleShot(0, widget_, [this] {
            WatchScreenGeometry();
            if (state_ == WindowState::Maximized && !closed_) CoverScreens();
        });
    };
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, widget_, again);
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, widget_, again);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, widget_, again);
    WatchScreenGeometry();
}

// Connects anew to the screens present now. The old connections go first, or a screen that stayed
// would be watched twice.
void QtWindow::WatchScreenGeometry() {
    for (const QMetaObject::Connection& c : screenWatch_)
        QObject::disconnect(c);
    screenWatch_.clear();
    for (QScreen* screen : QGuiApplication::screens()) {
        // The new area as the signal tells it.
        screenWatch_.push_back(QObject::connect(
            screen, &QScreen::geometryChanged, widget_, [this, screen](const QRect& area) {
                // A state other than maximised, or a closed form, must not be stretched back over
                // the screens.
                if (state_ == WindowState::Maximized && !closed_) CoverScreens(screen, area);
            }));
    }
}

void QtWindow::SetVisible(bool visible) {
    // Closing is final: a closed window cannot be shown again.
    if (closed_) return;
    for (auto& cover : covers_)
        cover->setVisible(visible);
    // A form opens with the focus in its first control that takes it.
    if (visible && !widget_->focusWidget()) {
        for (QWidget* stop : tabStops_) {
            // isHidden tells whether the control itself was hidden. isVisible would be false for
            // all of them here, as the form is not shown yet.
            if (stop->isEnabled() && !stop->isHidden()) {
                stop->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    widget_->setVisible(visible);
    if (visible && host_ && host_ == x11::RootWindow()) {
        // Drawn on the root window, the saver is the desktop's background:
        // under every other window.
        x11::Lower(static_cast<uint32_t>(widget_->winId()));
    } else if (visible && !host_) {
        // Past the window manager nobody else brings the window forward or gives it the keyboard,
        // so it asks for both. Inside a host other than the root neither branch applies.
        widget_->raise();
        widget_->activateWindow();
    }
}

bool QtWindow::Visible() const {
    return widget_->isVisible();
}

// The client area without the frame, computed from whole pixels: at 15 twips per pixel the result
// is a multiple of 15.
double QtWindow::Width() const {
    return widget_->width() * TwipsPerPixelX(widget_);
}

double QtWindow::Height() const {
    return widget_->height() * TwipsPerPixelY(widget_);
}

void QtWindow::Close() {
    // Two flags, because Form_Unload may itself call Close: closing_ stops that second call, while
    // closed_ becomes true only when the handler has returned.
    if (closed_ || closing_) return;
    closing_ = true;
    // Runs while the form is still on screen and its controls can still be read.
    events_.Form_Unload();
    closed_ = true;
    widget_->hide();
    for (auto& cover : covers_)
        cover->hide();
    // closed_ is already set, so this window no longer counts; the last one to close ends the
    // event loop.
    if (!platform_.AnyWindowOpen()) QCoreApplication::quit();
}

void QtWindow::SetTopmost(bool on) {
    // Inside another program's window its stacking is that program's.
    if (host_) return;
    Qt::WindowFlags flags = widget_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* native = widget_->windowHandle()) {
        // Told to the window system in place: setting the widget's flags would
        // re-create the native window, which hides it for a moment.
        widget_->overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        widget_->setWindowFlags(flags);
    }
    if (on && widget_->isVisible()) widget_->raise();
    // The covers follow the form to the front. They carry the stay-on-top flag from their
    // creation, so switching it off needs no step for them.
    if (on) {
        for (auto& cover : covers_)
            cover->raise();
    }
}

void QtWindow::Adopt(QWidget* widget, const std::string& name, bool tabStop) {
    // The control's name, so that tests and accessibility tools find it.
    widget->setObjectName(ToQ(name));
    if (!tabStop) return;
    // The focus order is the order of creation, across frames.
    if (!tabStops_.empty()) QWidget::setTabOrder(tabStops_.back(), widget);
    tabStops_.push_back(widget);
}

// Only a frame can hold other controls; no parent, or one of another kind, means the form itself.
QWidget* QtWindow::ParentWidget(Control* parent) const {
    if (!parent) return widget_;
    if (auto* frame = dynamic_cast<QtFrame*>(parent)) return frame->widget();
    return widget_;
}

Frame* QtWindow::AddFrame(const std::string& name, Control* parent, const ControlPlace& place,
                          const std::string& caption) {
    auto* box = new QGroupBox(ToQ(caption), ParentWidget(parent));
    // The caption sits on the frame's top line, as the frames of a dialog
    // do, so that controls placed near the top stay inside the frame.
    const int captionHeight = box->fontMetrics().height();
    box->setStyleSheet(
        QString("QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                " margin-top: %1px; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 6px; padding: 0px 2px; background-color: palette(window); }")
            .arg(captionHeight / 2));
    auto c = std::make_unique<QtFrame>(box);
    Adopt(box, name, false);
    auto* raw = Placed(c.get(), place);
    // Moving the pointer into the list does not move the control, so `raw` stays valid.
    controls_.push_back(std::move(c));
    return raw;
}

Label* QtWindow::AddLabel(const std::string& name, Control* parent, const ControlPlace& place,
                          const std::string& caption, const FontSpec& font, bool wordWrap) {
    auto* label = new QLabel(ToQ(caption), ParentWidget(parent));
    Adopt(label, name, false);
    // Otherwise Qt guesses the format, and a caption that looks like markup would be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(wordWrap);
    // A font spec with nothing set keeps the font the label inherits.
    if (!font.name.empty() || font.points > 0 || font.bold) {
        QFont f = label->font();
        if (!font.name.empty()) {
            // Where the face is missing, a close sans face of the same weight.
            f.setFamilies({ToQ(font.name), "DejaVu Sans", "Liberation Sans", "Nimbus Sans"});
            f.setStyleHint(QFont::SansSerif);
        }
        if (font.points > 0) f.setPointSizeF(font.points);
        f.setBold(font.bold);
        label->setFont(f);
    }
    auto c = std::make_unique<QtLabel>(label);
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

TextBox* QtWindow::AddTextBox(const std::string& name, Control* parent, const ControlPlace& place) {
    auto c = std::make_unique<QtTextBox>(new QLineEdit(ParentWidget(parent)));
    Adopt(c->widget(), name, true);
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

OptionButton* QtWindow::AddOptionButton(const std::string& name, Control* parent,
                                        const ControlPlace& place, const std::string& caption) {
    // The parent matters beyond the position: option buttons exclude each other only under the
    // same parent, so each frame forms a group of its own.
    auto c = std::make_unique<QtOptionButton>(new QRadioButton(ToQ(caption), ParentWidget(parent)));
    Adopt(c->widget(), name, true);
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

ListBox* QtWindow::AddListBox(const std::string& name, Control* parent, const ControlPlace& place) {
    auto c = std::make_unique<QtListBox>(new QListWidget(ParentWidget(parent)));
    Adopt(c->widget(), name, true);
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

CommandButton* QtWindow::AddCommandButton(const std::string& name, Control* parent,
                                          const ControlPlace& place, const std::string& caption,
                                          bool isDefault, bool isCancel) {
    auto* button = new QPushButton(ToQ(caption), ParentWidget(parent));
    Adopt(button, name, true);
    button->setAutoDefault(true);
    // The default button is the one Enter presses; the cancel button, told to the form below, is
    // the one Esc presses.
    button->setDefault(isDefault);
    if (isCancel) widget_->SetCancelButton(button);
    auto c = std::make_unique<QtCommandButton>(button);
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

Line* QtWindow::AddLine(const std::string& name, Control* parent, double x1, double y1, double x2,
                        double y2) {
    QWidget* p = ParentWidget(parent);
    QPoint from(TwipsToPixelsX(x1, p), TwipsToPixelsY(y1, p));
    QPoint to(TwipsToPixelsX(x2, p), TwipsToPixelsY(y2, p));
    auto c = std::make_unique<QtLine>(new LineWidget(p, from, to));
    Adopt(c->widget(), name, false);
    // One pixel is added in each direction, since a level line would otherwise have a box of
    // height 0 and not be painted. At 15 twips per pixel, a line from 150 to 1500 gets 1350 + 15 =
    // 1365 twips, the 91 pixels from 10 to 100.
    ControlPlace place{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + TwipsPerPixelX(p),
                       std::abs(y2 - y1) + TwipsPerPixelY(p)};
    auto* raw = Placed(c.get(), place);
    controls_.push_back(std::move(c));
    return raw;
}

PictureBox* QtWindow::AddPictureBox(const std::string& name, Control* parent,
                                    const ControlPlace& place, const std::vector<uint8_t>& image,
                                    bool autoSize) {
    auto* label = new QLabel(ParentWidget(parent));
    Adopt(label, name, false);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPixmap pixmap;
    pixmap.loadFromData(image.data(), static_cast<uint>(image.size()), "JPEG");
    label->setPixmap(pixmap);
    auto c = std::make_unique<QtPictureBox>(label);
    ControlPlace p = place;
    // If the picture cannot be decoded, the pixmap is null and the designed size stays.
    if (autoSize && !pixmap.isNull()) {
        // The sunken edge lies on both sides: a picture 100 pixels wide with an edge of 2 needs
        // 104 pixels, or 1560 twips at 15 per pixel. Without it the picture would be cut off.
        const int border = label->frameWidth() * 2;
        p.width = (pixmap.width() + border) * TwipsPerPixelX(label);
        p.height = (pixmap.height() + border) * TwipsPerPixelY(label);
    }
    auto* raw = Placed(c.get(), p);
    controls_.push_back(std::move(c));
    return raw;
}

// Always a child of the form, never of a frame. It does not pass through Adopt, so it gets no
// object name and no place in the focus chain.
MovieHost* QtWindow::AddMovieHost(const std::string&, const ControlPlace& place) {
    auto c = std::make_unique<QtMovieHost>(widget_);
    auto* raw = c.get();
    raw->Move(place.left, place.top, place.width, place.height);
    controls_.push_back(std::move(c));
    return raw;
}

Timer* QtWindow::AddTimer(const std::string&, int interval, bool enabled) {
    // The list holds pointers to the timers, so those handed out stay valid when it grows. The
    // timer may start at once; ticks do nothing until Tick is set.
    timers_.push_back(std::make_unique<QtTimer>(interval, enabled));
    return timers_.back().get();
}

CommonDialog* QtWindow::AddCommonDialog(const std::string&) {
    dialogs_.push_back(std::make_unique<QtCommonDialog>(widget_));
    return dialogs_.back().get();
}

}  // namespace zel::qt
