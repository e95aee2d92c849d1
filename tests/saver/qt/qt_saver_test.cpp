// The saver's parts of the Qt backend under the offscreen platform: the movie
// container, the borderless topmost window, the pointer.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/qt/qt_movie.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "saver/form1.h"

namespace zel::qt {

// A picture source whose frames change every 50 ms of clock time.
class CountingSource : public FrameSource {
  public:
    bool AdvanceClock(double milliseconds) override {
        clock += milliseconds;
        bool changed = false;
        while (clock >= 50) {
            clock -= 50;
            ++frame;
            changed = true;
        }
        return changed;
    }
    double MillisecondsToNextFrame() const override { return 50 - clock; }
    const uint8_t* RenderFrame(int width, int height) override {
        ++renders;
        lastWidth = width;
        lastHeight = height;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 0xFF;  // opaque red
            pixels[i + 3] = 0xFF;
        }
        return pixels.data();
    }
    double clock = 0;
    int frame = 0;
    int renders = 0;
    int lastWidth = 0, lastHeight = 0;
    std::vector<uint8_t> pixels;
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
    static int argc_;
    std::unique_ptr<QtPlatform> platform_;
    RecordingEvents events_;

    std::unique_ptr<Window> SaverWindow() {
        return platform_->CreateForm(Form1::Design(), events_);
    }
    static QtMovieHost* HostOf(MovieHost* host) { return dynamic_cast<QtMovieHost*>(host); }
    static void Settle(QWidget* w) {
        QVERIFY(QTest::qWaitForWindowExposed(w->window()));
        QApplication::processEvents();
    }

  private slots:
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
        const int resizes = events_.resizes;
        const QRect smaller(0, 0, before.width() / 2, before.height() / 2);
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
        QCOMPARE(host->Width(), std::round(4114 / tx) * tx);
        QCOMPARE(HostOf(host)->widget()->width(), static_cast<int>(std::round(4114 / tx)));
    }

    void framesRenderOnlyWhenThePictureOrTheSizeChanged() {
        auto window = SaverWindow();
        CountingSource source;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 3000, 1500});
        host->SetSource(&source);
        window->SetVisible(true);
        MovieWidget* w = HostOf(host)->widget();
        Settle(w);
        QTRY_COMPARE(source.renders, 1);
        // Painting again (an expose) reuses the picture.
        w->repaint();
        QCOMPARE(source.renders, 1);
        // Clock time short of the next frame changes nothing.
        w->AdvanceNow(30);
        w->repaint();
        QCOMPARE(source.renders, 1);
        // The next frame is due 20 ms on, at the source's own rate.
        w->AdvanceNow(20);
        w->repaint();
        QCOMPARE(source.renders, 2);
        // A new size renders anew, at that size.
        host->Move(0, 0, 6000, 3000);
        w->repaint();
        QCOMPARE(source.renders, 3);
        QCOMPARE(source.lastWidth, w->width());
        // A change outside the clock (a new movie) too.
        host->Invalidate();
        w->repaint();
        QCOMPARE(source.renders, 4);
        host->SetSource(nullptr);
    }

    void theClockRunsAtTheMoviesOwnRate() {
        auto window = SaverWindow();
        CountingSource source;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 3000, 1500});
        host->SetSource(&source);
        window->SetVisible(true);
        Settle(HostOf(host)->widget());
        // Frames follow from the clock alone, with no timer of the saver running.
        QTRY_VERIFY_WITH_TIMEOUT(source.frame >= 3, 5000);
        host->SetSource(nullptr);
    }

    void aPlayerFarLargerThanTheScreenCoversOnlyItAndRendersWithinBounds() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        Settle(qt->Widget());
        CountingSource source;
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 0, 0});
        host->SetSource(&source);
        // A fraction of 1000/1 each way, centred.
        const double w = window->Width() * 1000, h = window->Height() * 1000;
        host->Move(window->Width() / 2 - w / 2, window->Height() / 2 - h / 2, w, h);
        MovieWidget* widget = HostOf(host)->widget();
        widget->repaint();
        QCOMPARE(widget->geometry(), qt->Widget()->rect());
        QVERIFY(source.renders >= 1);
        QVERIFY(source.lastWidth <= 2 * qt->Widget()->width() + 1);
        QVERIFY(source.lastHeight <= 2 * qt->Widget()->height() + 1);
        // Wholly off the window: nothing of it is shown.
        host->Move(-w, 0, 1500, 1500);
        QVERIFY(widget->isHidden());
        host->SetSource(nullptr);
    }

    void pointerMovesCountOnTheWindowsOwnSurfaceOnly() {
        auto window = SaverWindow();
        auto* qt = dynamic_cast<QtWindow*>(window.get());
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
        QCOMPARE(events_.moves.back().x(), static_cast<double>(static_cast<float>(34 * tx)));
    }

    void showCursorIsCountedAndHidesWithABlankCursor() {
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zel::qt::QtSaverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_saver_test.moc"
