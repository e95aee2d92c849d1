// The saver's parts of the Qt backend under the offscreen platform: the movie
// container, the borderless topmost window, the pointer.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/qt/qt_movie.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "saver/form1.h"

namespace zel::qt {

// A picture source whose frames change every 50 ms of clock time (never
// when halted); the host calls it on its movie thread.
class CountingSource : public FrameSource {
  public:
    // Time left over is carried to the next call: 120 ms from zero give two frames and leave 20 ms
    // on the clock. The result tells only that the picture changed, not by how many frames.
    bool AdvanceClock(double milliseconds) override {
        if (halted) return false;
        clock += milliseconds;
        bool changed = false;
        while (clock >= 50) {
            clock -= 50;
            ++frame;
            changed = true;
        }
        return changed;
    }
    // A halted source asks for a wait so long that no frame falls due within a test, so any render
    // seen then has another cause than the clock.
    double MillisecondsToNextFrame() const override { return halted ? 1e9 : 50 - clock; }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        {
            // The request is written on the movie thread and read by Last() on the test's thread,
            // so both take the lock. The lock is dropped before the pixels are filled, which only
            // the renderer touches.
            std::lock_guard<std::mutex> lock(mutex);
            last = request;
        }
        out.width = request.width;
        out.height = request.height;
        out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            out.pixels[i] = 0xFF;  // opaque red
            out.pixels[i + 3] = 0xFF;
        }
        // Counted last, so a test that has waited for a certain count finds the request of that
        // render already stored.
        ++renders;
    }
    PictureRequest Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    // The fields that tests touch while the movie thread runs are atomic or under the mutex. The
    // clock is neither, because only the two clock methods use it.
    std::atomic<bool> halted{false};
    double clock = 0;
    std::atomic<int> frame{0};
    std::atomic<int> renders{0};
    std::mutex mutex;
    PictureRequest last;
};

class RecordingEvents : public WindowEvents {
  public:
    void Form_Resize() override { ++resizes; }
    int resizes = 0;
    void Form_MouseMove(int, int, float x, float y) override { moves.push_back({x, y}); }
    std::vector<QPointF> moves;
};

class QtSaverTest : public QObject {
    Q_OBJECT

  private:
    // Static, so it outlives each platform that init() builds with it.
    static int argc_;
    std::unique_ptr<QtPlatform> platform_;
    RecordingEvents events_;

    // Each test keeps the window in a local variable, so it is destroyed before cleanup() resets
    // the platform that made it.
    std::unique_ptr<Window> SaverWindow() {
        return platform_->CreateForm(Form1::Design(), events_);
    }
    static QtMovieHost* HostOf(MovieHost* host) { return dynamic_cast<QtMovieHost*>(host); }
    // The widget may be a child such as the movie widget, so the wait is for its top-level window.
    // Events still queued after the expose are then handled, so that checks start from a quiet
    // state.
    static void Settle(QWidget* w) {
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
        QApplication::processEvents();
    }

  private slots:
    // Qt Test runs this before each test slot and cleanup() after it. The platform is new each
    // time, but events_ lives as long as the test object and has to be emptied by hand.
    void init() {
        platform_ = std::make_unique<QtPlatform>(std::vector<std::string>{}, argc_, nullptr);
        events_.moves.clear();
        events_.resizes = 0;
    }
    void cleanup() { platform_.reset(); }

    void theSaverWindowIsBorderlessOverTheWholeScreenAndOutOfTheTaskbar() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        QVERIFY(qt);
        const Qt::WindowFlags flags = qt->Widget()->windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::X11BypassWindowManagerHint));
        // Qt's window types share bits, so testFlag(Qt::Tool) could not tell them apart reliably;
        // the whole type field is masked out and compared. The tool type is what keeps the window
        // out of the taskbar.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        Settle(qt->Widget());
        QCOMPARE(qt->Widget()->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(qt->Widget()->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(window->Width(), qt->Widget()->width() * TwipsPerPixelX(qt->Widget()));
    }

    void aNewScreenResolutionResizesTheWindowAndRaisesResize() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        Settle(qt->Widget());
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect before = screen->geometry();
        // Showing and maximizing may already have raised Form_Resize, so only calls beyond this
        // count belong to the new resolution.
        const int resizes = events_.resizes;
        const QRect smaller(0, 0, before.width() / 2, before.height() / 2);
        // The signal is emitted by hand and the screen itself keeps its size, so the window can
        // reach the smaller rectangle only by following the signal's argument. Going back to the
        // old rectangle afterwards checks growing as well as shrinking.
        emit screen->geometryChanged(smaller);
        QTRY_COMPARE(qt->Widget()->geometry(), smaller);
        QVERIFY(events_.resizes > resizes);
        QCOMPARE(window->Width(), smaller.width() * TwipsPerPixelX(qt->Widget()));
        emit screen->geometryChanged(before);
        QTRY_COMPARE(qt->Widget()->geometry(), before);
    }

    void topmostGoesOnAndOffWithoutHidingTheWindow() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        window->SetVisible(true);
        Settle(qt->Widget());
        const WId native = qt->Widget()->winId();
        // QWidget::setWindowFlags would hide the window, so the test asks for visibility after
        // each switch and reads the flag from the QWindow behind the widget.
        platform_->SetWindowPos(window->hWnd(), HWND_TOPMOST, 0, 0, 0, 0, 0x43);
        QVERIFY(qt->Widget()->isVisible());
        QVERIFY(qt->Widget()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        platform_->SetWindowPos(window->hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, 0x43);
        QVERIFY(qt->Widget()->isVisible());
        QVERIFY(!qt->Widget()->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        // The same native window throughout: it was never re-created.
        QCOMPARE(qt->Widget()->winId(), native);
    }

    void thePlayerReadsBackWholePixelsAndCentresOnThem() {
        auto window = SaverWindow();
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {240, 240, 4455, 3735});
        const double tx = TwipsPerPixelX(HostOf(host)->widget());
        host->Move(0, 0, 4114, 3735);
        // At 15 twips a pixel, 4114 / 15 = 274.27 rounds to 274 pixels, which read back as 4110
        // twips. The factor is taken from the widget, so the check holds at other resolutions too.
        QCOMPARE(host->Width(), std::round(4114 / tx) * tx);
        QCOMPARE(HostOf(host)->widget()->width(), static_cast<int>(std::round(4114 / tx)));
    }

    void framesRenderOnlyWhenThePictureOrTheSizeChanged() {
        auto window = SaverWindow();
        auto source = std::make_shared<CountingSource>();
        // Halted before the host gets it, so the clock never causes a render and each one counted
        // below has a cause that the test made.
        source->halted = true;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 3000, 1500});
        host->SetSource(source);
        window->SetVisible(true);
        MovieWidget* w = HostOf(host)->widget();
        Settle(w);
        QTRY_COMPARE(source->renders.load(), 1);
        // The picture shows on the widget.
        QTRY_COMPARE(w->RenderSize(), w->size() * w->devicePixelRatioF());
        // The middle pixel is the opaque red that CountingSource fills in, so the rendered picture
        // really reached the widget and not just its size.
        QCOMPARE(w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2), QColor(Qt::red));
        // Painting again (an expose) reuses it; a halted movie renders no more.
        w->repaint();
        // Two frame times of the source, long enough for an unwanted render to show up in the
        // count.
        QTest::qWait(100);
        QCOMPARE(source->renders.load(), 1);
        // A new size renders anew, at that size.
        host->Move(0, 0, 6000, 3000);
        QTRY_COMPARE(source->renders.load(), 2);
        QTRY_COMPARE(source->Last().width, static_cast<int>(w->width() * w->devicePixelRatioF()));
        // A change outside the clock (a new movie) too.
        host->Post([] {}, true);
        // The posted function does nothing and the size is the same, so this third render can come
        // only from the flag passed with it.
        QTRY_COMPARE(source->renders.load(), 3);
        host->SetSource(nullptr);
    }

    void theClockRunsAtTheMoviesOwnRate() {
        auto window = SaverWindow();
        // This source is not halted, so three frames need 150 ms of clock time. The limit of 5000
        // ms only leaves room for a slow machine, as the wait ends once the third frame is
        // counted.
        auto source = std::make_shared<CountingSource>();
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 3000, 1500});
        host->SetSource(source);
        window->SetVisible(true);
        Settle(HostOf(host)->widget());
        // Frames follow from the clock alone, with no timer of the saver running.
        QTRY_VERIFY_WITH_TIMEOUT(source->frame >= 3, 5000);
        host->SetSource(nullptr);
    }

    void aPlayerFarLargerThanTheScreenCoversOnlyItAndRendersOnlyWhatShows() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        Settle(qt->Widget());
        auto source = std::make_shared<CountingSource>();
        source->halted = true;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 0, 0});
        host->SetSource(source);
        // A fraction of 1000/1 each way, centred.
        const double w = window->Width() * 1000, h = window->Height() * 1000;
        // For a window 12000 twips wide the player is 12000000 wide and its left edge lies at 6000
        // - 6000000 = -5994000, so the middles of both coincide.
        host->Move(window->Width() / 2 - w / 2, window->Height() / 2 - h / 2, w, h);
        MovieWidget* widget = HostOf(host)->widget();
        // The widget is cut to the window's rectangle although the player was given a thousand
        // times that size; a widget of the full size would need a huge picture.
        QCOMPARE(widget->geometry(), qt->Widget()->rect());
        // Only the part on the window is rendered, at full resolution.
        const double ratio = widget->devicePixelRatioF();
        QTRY_COMPARE(source->Last().width, static_cast<int>(qt->Widget()->width() * ratio));
        // One copy of the request serves all the checks that follow, so they compare numbers of
        // the same render.
        const PictureRequest r = source->Last();
        QCOMPARE(r.height, static_cast<int>(qt->Widget()->height() * ratio));
        // The whole area should be about 1000 times the rendered part; 900 leaves room for
        // rounding to pixels.
        QVERIFY(r.areaWidth > 900 * r.width);
        // The part shown lies in the middle of the area: 800 pixels out of 800000 would start at
        // (800000 - 800) / 2 = 399600.
        QCOMPARE(r.x, (r.areaWidth - r.width) / 2);
        // Wholly off the window: nothing of it is shown.
        host->Move(-w, 0, 1500, 1500);
        // The player's right edge is now at 1500 - w, far to the left of the window, so no part is
        // left to cut out and the widget has to be hidden.
        QVERIFY(widget->isHidden());
        host->SetSource(nullptr);
    }

    void aQueryThatWaitsForABusyMovieKeepsHandlingEvents() {
        // The movie thread is held in a render; a query waits for it, and
        // the events of the program go on meanwhile.
        struct Blocking : CountingSource {
            void RenderFrame(const PictureRequest& request, Picture& out) override {
                std::unique_lock<std::mutex> lock(gate);
                entered = true;
                // Waiting gives up the gate, so the timer below can lock it to set released. The
                // flag stays true, so later renders pass straight through.
                open.wait(lock, [&] { return released; });
                CountingSource::RenderFrame(request, out);
            }
            std::mutex gate;
            std::condition_variable open;
            bool released = false;
            std::atomic<bool> entered{false};
        };
        auto window = SaverWindow();
        auto source = std::make_shared<Blocking>();
        source->halted = true;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 3000, 1500});
        window->SetVisible(true);
        Settle(HostOf(host)->widget());
        host->SetSource(source);
        // The query must not be made before the movie thread is held inside the render, or it
        // could be answered at once and prove nothing.
        QTRY_VERIFY(source->entered.load());
        bool eventHandled = false;
        QTimer::singleShot(50, [&] { eventHandled = true; });
        // This timer is the only thing that opens the gate, and it fires only if events are
        // handled during Call() below. If Call() simply blocked this thread, the render would
        // never end and the test would hang.
        QTimer::singleShot(300, [&] {
            std::lock_guard<std::mutex> lock(source->gate);
            source->released = true;
            source->open.notify_all();
        });
        // The function shares ownership of its flag, so it may write to it whenever it runs.
        auto answered = std::make_shared<bool>(false);
        host->Call([answered] { *answered = true; });
        QVERIFY(*answered);
        QVERIFY(eventHandled);
        host->SetSource(nullptr);
    }

    void pointerMovesCountOnTheWindowsOwnSurfaceOnly() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        // At 15 twips a pixel the player starts at pixel 200, 200, so the point 34, 2 used below
        // lies on the window's own surface.
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {3000, 3000, 3000, 3000});
        window->SetVisible(true);
        Settle(qt->Widget());
        MovieWidget* player = HostOf(host)->widget();
        QTest::mouseMove(player, QPoint(10, 10));
        QApplication::processEvents();
        QVERIFY(events_.moves.empty());
        QTest::mouseMove(qt->Widget(), QPoint(34, 2));
        QApplication::processEvents();
        QTRY_VERIFY(!events_.moves.empty());
        const double tx = TwipsPerPixelX(qt->Widget());
        // The position reaches Form_MouseMove as a float, so the expected value goes through float
        // too; otherwise a product that a float cannot hold exactly would not compare equal. At 15
        // twips a pixel it is 510.
        QCOMPARE(events_.moves.back().x(), static_cast<double>(static_cast<float>(34 * tx)));
    }

    void showCursorIsCountedAndHidesWithABlankCursor() {
        // Zero takes one off the count and -1 adds one, and the pointer is hidden while the count
        // is below zero. It runs 0, -1, -2, -1, 0 here, so two hides need two shows before the
        // override cursor goes.
        QCOMPARE(platform_->ShowCursor(0), -1);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        QCOMPARE(platform_->ShowCursor(0), -2);
        QCOMPARE(platform_->ShowCursor(-1), -1);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(platform_->ShowCursor(-1), 0);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

int QtSaverTest::argc_ = 0;

}  // namespace zel::qt

int main(int argc, char** argv) {
    // QApplication picks its platform plugin when it is constructed, so the variable has to be set
    // before that. A value that is already set wins, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zel::qt::QtSaverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_saver_test.moc"
