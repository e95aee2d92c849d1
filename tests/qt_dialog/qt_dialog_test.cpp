// The settings dialog on the Qt backend, under the offscreen platform: what
// the user sees and what the keys and the mouse do.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "dialog/form2.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_window.h"
#include "settings/settings.h"

using namespace zel;
using namespace zel::Module1;

namespace {

// Drives the settings dialog with Qt key and mouse events, then checks the widgets, the playlist
// globals and the bytes of the settings file. Before each test function or data row, init() writes
// an ini into a new temporary folder, loads it and shows a new dialog; cleanup() takes it all down
// again. Tests reach controls by object name through Child() and the closed state through
// Window(). The settings are globals of the process, so they are reset around each test, and no
// test may count on what another one did.
std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read right after. Binary mode keeps \r\n as given, and an existing file is cut to the new
// length.
void WriteAll(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Tells a file left alone from one replaced by a new file with equal bytes, which comparing
// contents cannot do. Zero means the file could not be examined; the tests compare the contents
// too, so two failures do not pass as a match.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toStdString().c_str(), &st) == 0 ? st.st_ino : 0;
}

// The last field, True, starts the dialog in random play. The paths cover a plain name, a name
// with a blank and one outside ASCII, and a save must give back each byte, \r\n included.
const std::string kThreeMovies =
    "3,2,3,2,True\r\n/m/sunrise.swf\r\n/m/ocean waves.swf\r\n/m/夜空.swf\r\n";

}  // namespace

// Qt Test finds the private slots by name: initTestCase() runs once, init() and cleanup() run
// around every test function and data row, and a slot ending in _data supplies the rows of its
// namesake. Members are destroyed in reverse order, so the form goes before its folder, and the
// platform goes last.
class Form2Widgets : public QObject {
    Q_OBJECT

  public:
    // The empty list is the program's own arguments; argc and argv belong to the test runner and
    // are passed on for Qt alone.
    Form2Widgets(int& argc, char** argv) : platform_({}, argc, argv) {}

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowIsAFixedDialogOfTheStatedClientSize();
    void controlsStandAtTheirPixelPlacesAt96Dpi();
    void captionsAndToolTipsAreShownAndFit();
    void theTitleIsBoldAtThirtySixPoints();
    void theFractionBarsAreDrawn();
    void theLogoAndTheIconAreShown();
    void theFocusOrderIsTheOrderOfTheDesign();
    void theFocusIsInTheUpperHeightBoxWhenItOpens();
    void enterInAnyTextBoxPressesOk_data();
    void enterInAnyTextBoxPressesOk();
    void escapePressesCancel_data();
    void escapePressesCancel();
    void theCloseBoxWritesNothing();
    void editButtonsStartDisabledInRandomPlay();
    void editButtonsStartEnabledInOrderedPlay();
    void clickingALineEnablesTheEditButtons();
    void focusOnTheListSelectsNoLine();
    void addThroughAStubbedOpenDialog();
    void givingUpInTheOpenDialogChangesNothing();
    void theOpenDialogListsMovieFilesAndReturnsTheChosenPath();

  private:
    void Open(const std::string& ini);
    // A control of the open dialog by its name; a missing one ends the run.
    template <typename W>
    W& Child(const char* name) const {
        // findChild() searches the whole tree, so controls inside the frames are found too. A
        // control of another type than W counts as missing.
        W* w = window_ ? window_->findChild<W*>(name) : nullptr;
        // The function returns a reference and has nothing to give back without a control, so the
        // run is aborted with the name in the message.
        if (!w) qFatal("the dialog has no control %s", name);
        return *w;
    }
    // Works after the dialog was closed as well, because form_ lives on until Open() or cleanup().
    // That is how tests can ask Closed() after pressing OK or Escape.
    qt::QtWindow& Window() const {
        auto* w = form_ ? dynamic_cast<qt::QtWindow*>(form_->Form()) : nullptr;
        if (!w) qFatal("the dialog has no Qt window");
        return *w;
    }

    qt::QtPlatform platform_;
    // QTemporaryDir deletes its folder when destroyed. Holding it by pointer lets each Open() swap
    // in a new one.
    std::unique_ptr<QTemporaryDir> folder_;
    QString ini_;
    std::unique_ptr<Form2> form_;
    // Borrowed from the form's window and not owned, so cleanup() clears it together with form_.
    QWidget* window_ = nullptr;
};

void Form2Widgets::initTestCase() {
    // Has to come before init() loads settings and builds the first form. The pointer stays good
    // because platform_ lives as long as the test object.
    SetPlatform(&platform_);
    // A twip is 1/1440 inch, so only 96 DPI gives the 1440 / 96 = 15 twips per pixel behind the
    // expected places. A skip in this slot skips all the tests.
    if (!QGuiApplication::primaryScreen() ||
        QGuiApplication::primaryScreen()->logicalDotsPerInch() != 96) {
        QSKIP("the places in pixels are those of a 96 DPI screen");
    }
}

void Form2Widgets::init() {
    Open(kThreeMovies);
}

// Loads the given ini text and shows a dialog over it, replacing one that is already open, so a
// test can start again from other settings. A failed QVERIFY marks the test as failed but returns
// from this function alone.
void Form2Widgets::Open(const std::string& ini) {
    // The old form goes first, while the globals and the folder it was opened on still exist; both
    // are replaced just below.
    form_.reset();
    ResetSettings();
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    ini_ = folder_->filePath("ZelData.ini");
    WriteAll(ini_, ini);
    // LoadSettings() finds ZelData.ini through this global, so it must be set first, and it
    // carries its closing slash itself.
    AppFolder = qt::FromQ(folder_->path()) + "/";
    LoadSettings();
    form_ = std::make_unique<Form2>();
    form_->Show();
    window_ = Window().Widget();
    // A window is not on screen the moment it is shown. Waiting until it is exposed makes sizes,
    // visibility and painting dependable for the tests.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void Form2Widgets::cleanup() {
    // A hook may hold references to locals of the test that has just ended, so it is dropped
    // before another dialog could call it. This slot also runs after a failed test.
    qt::SetOpenDialogHook({});
    form_.reset();
    window_ = nullptr;
    folder_.reset();
    ResetSettings();
}

void Form2Widgets::windowIsAFixedDialogOfTheStatedClientSize() {
    QCOMPARE(window_->windowTitle(), QString("ZELの設定"));
    QCOMPARE(window_->size(), QSize(369, 415));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window_->minimumSize(), QSize(369, 415));
    QCOMPARE(window_->maximumSize(), QSize(369, 415));
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window_->windowType(), Qt::Window);  // a taskbar entry like any window
    QVERIFY(window_->isVisible());
}

// The rectangles are relative to the parent: Option1 at 16,16 inside Frame2 at 24,168 stands at
// 40,184 in the window. A control moved to another parent therefore needs new numbers even if it
// looks unmoved.
void Form2Widgets::controlsStandAtTheirPixelPlacesAt96Dpi() {
    struct Place {
        const char* name;
        QRect rect;
    };
    // Twips divided by 15; inside a frame, from the frame's corner.
    const Place places[] = {
        {"Frame1", {212, 168, 137, 193}},   {"Label1(0)", {24, 48, 25, 17}},
        {"Label2", {24, 136, 25, 17}},      {"txtHeight(0)", {48, 32, 41, 18}},
        {"txtHeight(1)", {48, 64, 41, 18}}, {"txtWidth(0)", {48, 120, 41, 18}},
        {"txtWidth(1)", {48, 152, 41, 18}}, {"Frame2", {24, 168, 177, 233}},
        {"Option1", {16, 16, 145, 17}},     {"Option2", {16, 40, 153, 17}},
        {"List1", {24, 64, 113, 136}},      {"Command1", {144, 64, 25, 65}},
        {"Command2", {144, 144, 25, 57}},   {"Command3", {284, 376, 65, 25}},
        {"Command4", {212, 376, 65, 25}},   {"Command5", {88, 208, 49, 17}},
        {"Label3", {24, 16, 136, 58}},      {"Label4(1)", {24, 88, 129, 65}},
        {"Picture1", {168, 8, 181, 146}},   {"Command6", {24, 208, 49, 17}},
    };
    for (const Place& p : places) {
        QWidget* w = &Child<QWidget>(p.name);
        // The message spells out the actual place, since a plain comparison would only report that
        // it was false.
        QVERIFY2(w->geometry() == p.rect, qPrintable(QString("%1 at %2,%3 %4x%5")
                                                         .arg(p.name)
                                                         .arg(w->x())
                                                         .arg(w->y())
                                                         .arg(w->width())
                                                         .arg(w->height())));
        QVERIFY2(w->isVisible(), p.name);
    }
    // The places above mean what they should only under the right parent, so one control of each
    // frame and one of the window itself are checked for it.
    QCOMPARE(Child<QWidget>("txtHeight(0)").parentWidget(), &Child<QWidget>("Frame1"));
    QCOMPARE(Child<QWidget>("List1").parentWidget(), &Child<QWidget>("Frame2"));
    QCOMPARE(Child<QWidget>("Command3").parentWidget(), window_);
}

void Form2Widgets::captionsAndToolTipsAreShownAndFit() {
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption captions[] = {
        {"Frame1", "スクリーンのサイズ"},
        {"Label1(0)", "縦"},
        {"Label2", "横"},
        {"Frame2", "プレイリスト"},
        {"Option1", "ランダム再生"},
        {"Option2", "再生順序指定"},
        {"Command1", "上"},
        {"Command2", "下"},
        {"Command3", "OK"},
        {"Command4", "キャンセル"},
        {"Command5", "追加"},
        {"Label3", "ZEL"},
        {"Command6", "削除"},
    };
    for (const Caption& c : captions) {
        QWidget* w = &Child<QWidget>(c.name);
        QString text;
        int room = w->width();
        // Each widget family keeps its caption under a different getter. A widget of none of these
        // types leaves the text empty and fails the comparison below.
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            text = box->title();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            // The indicator takes part of the width: Option1 is 145 pixels wide, which leaves 125
            // for its text.
            if (qobject_cast<QRadioButton*>(w)) room -= 20;  // the round indicator
        }
        QCOMPARE(text, QString::fromUtf8(c.text));
        // Measured in the font the widget really has, so a wider substitute font that would cut
        // off the caption is noticed.
        QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= room, c.name);
    }
    // The about text: three lines, each within the label, none wrapped.
    auto* about = &Child<QLabel>("Label4(1)");
    const QStringList lines = about->text().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString("ZEL Ver 2.01"));
    for (const QString& line : lines) {
        // contentsRect() leaves out the label's frame and margins, so this is the room the text
        // really gets.
        QVERIFY2(about->fontMetrics().horizontalAdvance(line) <= about->contentsRect().width(),
                 qPrintable(line));
    }
    // The label is 65 pixels high, so a line may take 21 at most: 3 * 21 = 63 fits and 3 * 22 = 66
    // does not.
    QVERIFY(about->fontMetrics().lineSpacing() * 3 <= about->contentsRect().height());

    QCOMPARE(Child<QWidget>("Frame1").toolTip(), QString("ZELのムービーのサイズを設定します"));
    QCOMPARE(Child<QWidget>("Command5").toolTip(), QString("リストにファイルを追加します"));
    QCOMPARE(Child<QWidget>("Command6").toolTip(), QString("リストからファイルを削除します"));

    // The fractions and the list, as loaded.
    QCOMPARE(Child<QLineEdit>("txtHeight(0)").text(), QString("2"));
    QCOMPARE(Child<QLineEdit>("txtHeight(1)").text(), QString("3"));
    auto* list = &Child<QListWidget>("List1");
    QCOMPARE(list->count(), 3);
    // The list shows the file name alone, while the playlist keeps the whole path.
    QCOMPARE(list->item(1)->text(), QString("ocean waves.swf"));
    QCOMPARE(list->item(2)->text(), QString("夜空.swf"));
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(Child<QRadioButton>("Option1").isChecked());
    QVERIFY(!Child<QRadioButton>("Option2").isChecked());
}

void Form2Widgets::theTitleIsBoldAtThirtySixPoints() {
    auto* title = &Child<QLabel>("Label3");
    // The font object only tells what was asked for; QFontInfo tells what the system matched,
    // which is what the user sees.
    const QFontInfo info(title->font());
    QVERIFY(info.bold());
    // At 96 DPI, 36 points are 36 * 96 / 72 = 48 pixels, in a label 58 pixels high.
    QCOMPARE(info.pointSizeF(), 36.0);
    // Installed fonts differ between machines, so one of several faces is accepted, but no other
    // substitute.
    const std::set<QString> faces = {"Tahoma", "DejaVu Sans", "Liberation Sans", "Nimbus Sans"};
    QVERIFY2(faces.count(info.family()), qPrintable(info.family()));
    QVERIFY(title->fontMetrics().horizontalAdvance("ZEL") <= title->width());
    QVERIFY(title->fontMetrics().height() <= title->height());
}

void Form2Widgets::theFractionBarsAreDrawn() {
    auto* frame = &Child<QWidget>("Frame1");
    // Grabbing renders the frame with its children into an image whose coordinates start at the
    // frame's corner.
    const QImage image = frame->grab().toImage();
    const QColor ink = frame->palette().color(QPalette::WindowText);
    // Each bar runs from pixel 40 to 96 of the frame, at rows 56 and 144.
    for (int y : {56, 144}) {
        // Both ends and the middle must have the text colour, so a bar that is too short or broken
        // fails.
        for (int x : {40, 68, 96})
            QCOMPARE(image.pixelColor(x, y), ink);
        // Just above the bar and just past its right end the colour must differ. Without this a
        // frame filled with ink would pass.
        QVERIFY(image.pixelColor(68, y - 3) != ink);
        QVERIFY(image.pixelColor(100, y) != ink);
    }
}

void Form2Widgets::theLogoAndTheIconAreShown() {
    auto* picture = &Child<QLabel>("Picture1");
    const QPixmap logo = picture->pixmap();
    // With the frame of 2 pixels on each side this fills the label exactly: 177 + 4 = 181 wide and
    // 142 + 4 = 146 high.
    QCOMPARE(logo.size(), QSize(177, 142));
    QVERIFY(!logo.toImage().isGrayscale());
    QCOMPARE(picture->frameWidth(), 2);
    const QIcon icon = window_->windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
    // Icons have no comparison of their own, so the pixels of one size are compared.
    QCOMPARE(icon.pixmap(32, 32).toImage(), qt::AppIcon().pixmap(32, 32).toImage());
}

// Walks Qt's focus chain rather than pressing Tab, so disabled controls such as Command1 are
// covered as well.
void Form2Widgets::theFocusOrderIsTheOrderOfTheDesign() {
    QWidget* first = &Child<QWidget>("txtHeight(0)");
    QStringList order;
    QWidget* w = first;
    do {
        // The chain also holds inner widgets, such as a list's viewport, and widgets that Tab does
        // not stop at; only named Tab stops of this window count.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            w->window() == window_) {
            order << w->objectName();
        }
        // The chain is a ring, so the walk ends on coming back to the first box. The limit of 40
        // names stops it should the ring never return there.
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 40);
    const QStringList expected = {"txtHeight(0)", "txtHeight(1)", "txtWidth(0)", "txtWidth(1)",
                                  "Option1",      "Option2",      "List1",       "Command1",
                                  "Command2",     "Command3",     "Command4",    "Command5",
                                  "Command6"};
    QCOMPARE(order, expected);
}

void Form2Widgets::theFocusIsInTheUpperHeightBoxWhenItOpens() {
    // The application has a focus widget only while one of its windows is active.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QCOMPARE(QApplication::focusWidget(), &Child<QWidget>("txtHeight(0)"));
    // Tab walks the enabled controls in the design's order.
    QStringList walked;
    // Of the 13 stops in the design, three buttons are disabled and the unchecked Option2 is
    // passed over beside the checked Option1. That leaves 9, so the ninth Tab is back at the
    // start.
    for (int i = 0; i < 9; ++i) {
        // Each key goes to the control that has the focus at that moment, as a real keyboard would
        // send it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    const QStringList expected = {"txtHeight(1)", "txtWidth(0)", "txtWidth(1)",
                                  "Option1",      "List1",       "Command3",
                                  "Command4",     "Command5",    "txtHeight(0)"};
    QCOMPARE(walked, expected);
}

void Form2Widgets::enterInAnyTextBoxPressesOk_data() {
    QTest::addColumn<QString>("box");
    // Each row carries the box's name, so a failure report says which box it was.
    for (const char* name : {"txtHeight(0)", "txtHeight(1)", "txtWidth(0)", "txtWidth(1)"})
        QTest::newRow(name) << QString(name);
}

void Form2Widgets::enterInAnyTextBoxPressesOk() {
    QFETCH(QString, box);
    auto* edit = &Child<QLineEdit>(qPrintable(box));
    // The key is sent to the text box, not to the button, so the box has to let it through to the
    // default button, Command3.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(Window().Closed());
    QVERIFY(!window_->isVisible());
    // Nothing was changed: the file comes back byte for byte.
    QCOMPARE(ReadAll(ini_), kThreeMovies);
}

void Form2Widgets::escapePressesCancel_data() {
    QTest::addColumn<QString>("from");
    // One control of each kind, because a text box, a list, a push button and a radio button treat
    // keys in their own ways and any of them could swallow Escape.
    for (const char* name : {"txtWidth(1)", "List1", "Command5", "Option1"})
        QTest::newRow(name) << QString(name);
}

void Form2Widgets::escapePressesCancel() {
    QFETCH(QString, from);
    const ino_t before = InodeOf(ini_);
    // A real change is made first: had the dialog saved on Escape, the 7 would show up in the
    // file.
    Child<QLineEdit>("txtWidth(1)").setText("7");
    QWidget* w = &Child<QWidget>(qPrintable(from));
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(Window().Closed());
    QCOMPARE(ReadAll(ini_), kThreeMovies);
    QCOMPARE(InodeOf(ini_), before);  // not even rewritten
}

void Form2Widgets::theCloseBoxWritesNothing() {
    // Taken before anything is touched. A save that replaces the file gives it a new inode even
    // when the bytes are the same.
    const ino_t before = InodeOf(ini_);
    Child<QLineEdit>("txtHeight(0)").setText("1");
    window_->close();  // as the close box or the window menu does
    QVERIFY(Window().Closed());
    QVERIFY(!window_->isVisible());
    QCOMPARE(ReadAll(ini_), kThreeMovies);
    QCOMPARE(InodeOf(ini_), before);
}

void Form2Widgets::editButtonsStartDisabledInRandomPlay() {
    QVERIFY(!Child<QPushButton>("Command1").isEnabled());
    QVERIFY(!Child<QPushButton>("Command2").isEnabled());
    // This one depends on a selected line, and a newly opened list has none; the other two depend
    // on the play order at the start as well.
    QVERIFY(!Child<QPushButton>("Command6").isEnabled());
    for (const char* always : {"List1", "Command3", "Command4", "Command5"})
        QVERIFY2(Child<QWidget>(always).isEnabled(), always);
    // Being the default button is what lets Enter in a text box reach OK.
    QVERIFY(Child<QPushButton>("Command3").isDefault());
    QVERIFY(!Child<QPushButton>("Command4").isDefault());
}

void Form2Widgets::editButtonsStartEnabledInOrderedPlay() {
    // Replaces the dialog that init() opened. False in the last field means ordered play.
    Open("3,2,3,2,False\r\n/m/a.swf\r\n");
    QVERIFY(Child<QRadioButton>("Option2").isChecked());
    QVERIFY(!Child<QRadioButton>("Option1").isChecked());
    QVERIFY(Child<QPushButton>("Command1").isEnabled());
    QVERIFY(Child<QPushButton>("Command2").isEnabled());
    // Ordered play enables moving but not deleting, which still needs a selected line.
    QVERIFY(!Child<QPushButton>("Command6").isEnabled());
}

void Form2Widgets::clickingALineEnablesTheEditButtons() {
    auto* list = &Child<QListWidget>("List1");
    // Choosing a play order changes no button.
    QTest::mouseClick(&Child<QRadioButton>("Option2"), Qt::LeftButton);
    QVERIFY(Child<QRadioButton>("Option2").isChecked());
    // Ordered play enables this button only when the dialog starts that way; switching to it later
    // leaves the button as it was.
    QVERIFY(!Child<QPushButton>("Command1").isEnabled());
    // The rectangle is in the coordinates of the list's viewport, so the click below goes to the
    // viewport and not to the list.
    const QRect line = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(list->currentRow(), 1);
    for (const char* name : {"Command1", "Command2", "Command6"})
        QVERIFY2(Child<QPushButton>(name).isEnabled(), name);
    // Up moves the line, and the selection follows it.
    QTest::mouseClick(&Child<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(list->item(0)->text(), QString("ocean waves.swf"));
    QCOMPARE(list->selectedItems().value(0), list->item(0));
    // Row i of the list stands for PlayList[i], so every move has to change both alike.
    QCOMPARE(PlayList[0], std::string("/m/ocean waves.swf"));
    // Delete takes the selected line out; the next one is selected.
    QTest::mouseClick(&Child<QPushButton>("Command6"), Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->selectedItems().value(0), list->item(0));
    // After the move the order was ocean waves, sunrise, 夜空. With the first taken out, sunrise
    // slides into row 0 and takes over the selection.
    QCOMPARE(list->item(0)->text(), QString("sunrise.swf"));
    QCOMPARE(PlayCount, 2);
}

void Form2Widgets::focusOnTheListSelectsNoLine() {
    QVERIFY(QTest::qWaitForWindowActive(window_));
    auto* list = &Child<QListWidget>("List1");
    list->setFocus(Qt::TabFocusReason);
    // Lets the event loop run for a moment, so that a selection made late by the focus change
    // would still be caught.
    QTest::qWait(10);
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!Child<QPushButton>("Command6").isEnabled());
    // A line chosen with the keyboard is a selection.
    QTest::keyClick(list, Qt::Key_Down);
    // Before the key no line was selected, so the Down key has to make a selection and not merely
    // move a current row.
    QCOMPARE(list->selectedItems().size(), 1);
    QVERIFY(Child<QPushButton>("Command6").isEnabled());
}

void Form2Widgets::addThroughAStubbedOpenDialog() {
    QString title, filter;
    QWidget* owner = nullptr;
    // The hook answers in place of the modal dialog, so the click returns only after these locals
    // are filled. They are held by reference, which is why cleanup() removes the hook.
    qt::SetOpenDialogHook([&](QWidget* parent, const QString& t, const QString& f) {
        owner = parent;
        title = t;
        filter = f;
        // The first part is the path that goes into the playlist, the second the name shown in the
        // list.
        return std::optional<qt::OpenAnswer>(qt::OpenAnswer{"/movies/new one.swf", "new one.swf"});
    });
    QTest::mouseClick(&Child<QPushButton>("Command5"), Qt::LeftButton);
    QCOMPARE(owner, window_);
    QCOMPARE(title, QString("ファイルの追加"));
    QCOMPARE(filter, QString("Shockwave Flash (*.swf)"));
    auto* list = &Child<QListWidget>("List1");
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(3)->text(), QString("new one.swf"));
    // The new line is selected at once, and so the edit buttons become enabled even in random
    // play.
    QCOMPARE(list->selectedItems().value(0), list->item(3));
    QCOMPARE(PlayList[3], std::string("/movies/new one.swf"));
    QCOMPARE(PlayCount, 4);
    for (const char* name : {"Command1", "Command2", "Command6"})
        QVERIFY2(Child<QPushButton>(name).isEnabled(), name);
    // OK writes the new entry last.
    QTest::mouseClick(&Child<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(ReadAll(ini_), kThreeMovies + "/movies/new one.swf\r\n");
}

void Form2Widgets::givingUpInTheOpenDialogChangesNothing() {
    // An empty optional stands for a user who gave up.
    qt::SetOpenDialogHook(
        [](QWidget*, const QString&, const QString&) { return std::optional<qt::OpenAnswer>(); });
    QTest::mouseClick(&Child<QPushButton>("Command5"), Qt::LeftButton);
    QCOMPARE(Child<QListWidget>("List1").count(), 3);
    QCOMPARE(PlayCount, 3);
    // The playlist has slots beyond PlayCount; the next free one must not keep a half-made entry.
    QVERIFY(PlayList[3].empty());
    QVERIFY(!Child<QPushButton>("Command6").isEnabled());
    QVERIFY(!Window().Closed());
}

// The real Open dialog, driven while it runs modal.
void Form2Widgets::theOpenDialogListsMovieFilesAndReturnsTheChosenPath() {
    QTemporaryDir movies;
    // These names try the filter: an extension in capitals has to pass, while .swf in the middle
    // of a name and a plain .txt must not. The folder made below stays visible, since the user
    // needs it to move about.
    for (const char* name : {"a.swf", "B.SWF", "c.swf.txt", "notes.txt"})
        WriteAll(movies.filePath(name), "FWS");
    QDir(movies.path()).mkdir("sub");

    QString title;
    QStringList filters;
    std::set<QString> listed;
    bool seen = false;
    bool loaded = false;
    // Looks for the dialog until it runs modal, then answers it.
    QTimer poll;
    poll.setInterval(20);
    bool choose = true;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before anything else, because the waits below run the event loop and the timer
        // would otherwise enter this code a second time.
        poll.stop();
        seen = true;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->setDirectory(movies.path());
        auto* view = dialog->findChild<QListView*>("listView");
        if (view) {
            // The file model reads a folder in the background, so the rows come in bit by bit.
            // Three are expected; after 5000 ms the wait gives up and loaded stays false.
            loaded = QTest::qWaitFor(
                [&] { return view->model()->rowCount(view->rootIndex()) >= 3; }, 5000);
            // Time for rows that should not be there to appear; they would then fail the
            // comparison of the whole set.
            QTest::qWait(100);
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                listed.insert(view->model()->index(r, 0, view->rootIndex()).data().toString());
        }
        if (choose) {
            // As the user does: the name typed in, then the Open button.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (name) QTest::keyClicks(name, "a.swf");
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            static_cast<QDialog*>(dialog)->reject();
        }
    });

    poll.start();
    QTest::mouseClick(&Child<QPushButton>("Command5"), Qt::LeftButton);
    // Without this, a dialog that never appeared would leave the values below empty with no hint
    // of the cause.
    QVERIFY(seen);
    QVERIFY(loaded);
    QCOMPARE(title, QString("ファイルの追加"));
    QCOMPARE(filters, QStringList{"Shockwave Flash (*.swf)"});
    QCOMPARE(listed, (std::set<QString>{"a.swf", "B.SWF", "sub"}));
    QCOMPARE(PlayCount, 4);
    QCOMPARE(PlayList[3], qt::FromQ(QFileInfo(movies.filePath("a.swf")).absoluteFilePath()));
    QCOMPARE(Child<QListWidget>("List1").item(3)->text(), QString("a.swf"));

    // Giving up fails the show: nothing is added.
    seen = false;
    // The timer's function holds this by reference, so the same function now cancels. The timer
    // stopped itself the first time and has to be started again.
    choose = false;
    poll.start();
    QTest::mouseClick(&Child<QPushButton>("Command5"), Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(PlayCount, 4);
    QCOMPARE(Child<QListWidget>("List1").count(), 4);
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its display platform here, so the variable must be set by now. The 0 above keeps a
    // value that the environment already has.
    QApplication app(argc, argv);
    // Made after the application and destroyed before it, as widgets may only exist while there is
    // a QApplication.
    Form2Widgets test(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "qt_dialog_test.moc"
