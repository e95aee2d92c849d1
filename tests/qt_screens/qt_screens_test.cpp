// The saver's window over several screens and on a high-density screen, on
// the offscreen platform configured with those screens (one configuration a
// run: the first argument names it).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "saver/form1.h"

namespace zel::qt {

// Records the size it was last asked to render at (on the movie thread).
class SizeRecordingSource : public FrameSource {
  public:
    bool AdvanceClock(double) override { return false; }
    double MillisecondsToNextFrame() const override { return 1000; }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        out.width = request.width;
        out.height = request.height;
        // Four bytes a pixel, all 0xFF, so the picture is opaque white whatever order its channels
        // are read in.
        out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4,
                          0xFF);
        // RenderFrame runs on the movie thread while the test polls Last(), so both take this
        // mutex. The picture itself needs no lock here, as only last_ is shared with the test.
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = QSize(request.width, request.height);
    }
    QSize Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    // A default QSize is invalid (-1 x -1), so a comparison made before the first render cannot
    // pass by accident.
    QSize last_;
};

class QuietEvents : public WindowEvents {};

class QtScreensTest : public QObject {
    Q_OBJECT

  public:
    explicit QtScreensTest(std::string configuration) : configuration_(std::move(configuration)) {}

  private:
    std::string configuration_;
    int argc_ = 0;
    QuietEvents events_;

    // Each test builds its own platform, so a window or pointer state kept by one platform object
    // does not reach the next test. The QApplication made in main must already exist.
    std::unique_ptr<QtPlatform> Platform() {
        return std::make_unique<QtPlatform>(std::vector<std::string>{}, argc_, nullptr);
    }

  private slots:
    void everyScreenIsBlackAndTheFormCoversThePrimary() {
        // The screens are fixed for the whole process, so a test that needs the other
        // configuration skips itself rather than fails.
        if (configuration_ != "two-screens") QSKIP("needs two screens");
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QString("main"));
        auto platform = Platform();
        auto window = platform->CreateForm(Form1::Design(), events_);
        // Widget() and Covers() are reached through the Qt class, while the test drives the window
        // through the pointer CreateForm gave it.
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(qt->Widget()));
        // The primary lies right of the other screen.
        QCOMPARE(qt->Widget()->geometry(), QRect(800, 0, 1024, 768));
        // These raw pointers are read again after Close(), so closing has to hide the covers and
        // leave them alive while the window object exists.
        const std::vector<QWidget*> covers = qt->Covers();
        QCOMPARE(covers.size(), size_t{1});
        QCOMPARE(covers[0]->geometry(), QRect(0, 100, 800, 600));
        QVERIFY(covers[0]->isVisible());
        QCOMPARE(covers[0]->palette().color(QPalette::Window), QColor(Qt::black));
        // With this flag an X11 window manager neither frames nor places the cover, which could
        // otherwise move it off its screen's exact rectangle.
        QVERIFY(covers[0]->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
        // Hidden with the form, and gone from the screen when it closes.
        window->SetVisible(false);
        QVERIFY(!covers[0]->isVisible());
        window->SetVisible(true);
        QVERIFY(covers[0]->isVisible());
        window->Close();
        QVERIFY(!covers[0]->isVisible());
    }

    void pointerPixelsCountFromThePrimaryScreensCorner() {
        if (configuration_ != "two-screens") QSKIP("needs two screens");
        auto platform = Platform();
        platform->SetCursorPos(1, 1);
        // The primary starts at x 800, so its pixel (1, 1) is (801, 1) on Qt's desktop.
        QCOMPARE(QCursor::pos(), QPoint(801, 1));
        PointApi point;
        platform->GetCursorPos(&point);
        QCOMPARE(point.x, 1);
        QCOMPARE(point.y, 1);
        // Left of the primary the position is negative, as the system's.
        QCursor::setPos(300, 120);
        // 300 - 800 gives -500. The primary's top is at 0, so y stays 120.
        platform->GetCursorPos(&point);
        QCOMPARE(point.x, -500);
        QCOMPARE(point.y, 120);
    }

    void theMovieIsRenderedAtTheScreensDevicePixels() {
        if (configuration_ != "high-density") QSKIP("needs a high-density screen");
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        auto platform = Platform();
        auto window = platform->CreateForm(Form1::Design(), events_);
        auto* qt = dynamic_cast<QtWindow*>(window.get());
        // The host starts with an empty rectangle, so the expected size can only come from the
        // Move below.
        MovieHost* host = window->AddMovieHost("ShockwaveFlash1", {0, 0, 0, 0});
        auto source = std::make_shared<SizeRecordingSource>();
        host->SetSource(source);
        window->SetWindowState(WindowState::Maximized);
        window->SetVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(qt->Widget()));
        // 400 x 300 logical pixels at 15 twips each.
        host->Move(1500, 1500, 6000, 4500);
        // 6000 / 15 = 400 and 4500 / 15 = 300, doubled by the pixel ratio to 800 x 600. The
        // comparison is retried because rendering happens on another thread.
        QTRY_COMPARE(source->Last(), QSize(800, 600));
        window->Close();
    }
};

}  // namespace zel::qt

namespace {

// The offscreen platform's screens, as its configuration file gives them.
const char* ScreensOf(const std::string& configuration) {
    // The primary is deliberately not at the origin, so desktop coordinates and coordinates
    // counted from the primary differ.
    if (configuration == "two-screens") {
        return R"({"screens": [
            {"name": "main", "x": 800, "y": 0, "width": 1024, "height": 768,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "side", "x": 0, "y": 100, "width": 800, "height": 600,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    if (configuration == "high-density") {
        return R"({"screens": [
            {"name": "dense", "x": 0, "y": 0, "width": 1920, "height": 1080,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})";
    }
    // Null stands for an unknown or absent name, which main answers with the usage text and exit
    // code 2.
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string configuration = argc > 1 ? argv[1] : "";
    // The offscreen platform makes the screen whose name sorts first the primary.
    const char* screens = ScreensOf(configuration);
    if (!screens) {
        std::fprintf(stderr, "usage: %s two-screens|high-density [QTest options]\n", argv[0]);
        return 2;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath("screens.json");
    {
        // The inner scope closes the file, and so flushes it, before QApplication reads it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return 3;
        out.write(screens);
    }
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(file));
    // The configuration's name is not a QTest option.
    std::vector<char*> rest{argv[0]};
    for (int i = 2; i < argc; ++i)
        rest.push_back(argv[i]);
    // QApplication keeps a reference to this count and to the argument array, so both must outlive
    // it. It may also remove options it recognises, and qExec then sees the shortened list.
    int restCount = static_cast<int>(rest.size());
    QApplication app(restCount, rest.data());
    zel::qt::QtScreensTest test(configuration);
    return QTest::qExec(&test, restCount, rest.data());
}

#include "qt_screens_test.moc"
