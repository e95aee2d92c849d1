// The Windows backend through the platform interface, in a real Win32
// process under Wine: text and command-line rules, files, the instance
// mutex, and windows with their native controls driven by real messages.
// Prints one line per failed check and a closing "N passed, M failed".
//
//   zel-backend-test.exe ARGUMENTS...
// Environment: ZEL_BACKEND_TESTS selects one group (text, files, windows);
// ZEL_EXPECTED_ARGUMENTS is the argument text the command line must give;
// ZEL_EXPECTED_ACP the ANSI code page the run must have.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"
#include "tests/wine/programs/logo_jpeg.h"

#include "platform/win32/win32_api.h"

#include <dlgs.h>
#include <shlobj.h>

using namespace zel;
using namespace zel::win32;

namespace {

// Calls the Windows backend as the program does and compares the results with fixed expectations
// or with what Win32 itself reports. The main function picks the groups and hands one platform
// object to the tests, which run in turn on the main thread. Window tests post messages and then
// pump the platform's yield until the effect shows, because the handlers run from that queue. Both
// counters are plain ints, so checks belong on the main thread; the helper threads pass results
// through atomics that are checked afterwards. The failure count also decides the exit code.
int passed = 0;
int failed = 0;

// Writes straight to the standard output handle, with no C runtime buffer in between, so lines
// already reported survive if a later test brings the process down. The bytes go out as they are,
// UTF-8 text included.
void Report(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// A failure is counted and reported but does not stop the test, so the following lines run with
// whatever state the failed step left. Where that state would break them, the tests guard
// separately, as with the tool tip window or the first recorded move.
void Check(bool ok, const std::string& what, int line) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        Report("FAILED line " + std::to_string(line) + ": " + what);
    }
}

// The macro supplies the source text and the line of the use. It expands to one expression, so it
// can stand as the body of an if or a for without braces.
#define CHECK(condition) Check((condition), #condition, __LINE__)
// The value under test goes first: a failure prints that side's value, while the expected side
// appears as source text.
#define CHECK_EQ(actual, expected) CheckEq((actual), (expected), #actual " == " #expected, __LINE__)

std::string Show(const std::string& s) {
    return "\"" + s + "\"";
}
std::string Show(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return "L\"" + out + "\"";
}
template <typename T>
std::string Show(const T& v) {
    // The branches must be if constexpr, because std::to_string accepts neither scoped enums nor
    // pointers and the branches not taken are not instantiated. Pointers print without their
    // address, which would differ from run to run. A char prints as its number, 92 for a
    // backslash.
    if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(v));
    } else if constexpr (std::is_pointer_v<T>) {
        return v ? "pointer" : "null";
    } else {
        return std::to_string(v);
    }
}

// Each side evaluated once: some are calls with effects.
template <typename A, typename B>
void CheckEq(const A& actual, const B& expected, const std::string& what, int line) {
    const bool same = actual == expected;
    Check(same, same ? what : what + " (got " + Show(actual) + ")", line);
}

// Runs the messages of this thread for `ms` milliseconds, through the
// platform's yield.
void Pump(Platform& sys, int ms) {
    // The time is a minimum: a handler that sleeps inside the yield, like the 60 ms timer tick of
    // the saver test, makes the pump overrun. The 64-bit tick count does not wrap in practice, so
    // the plain comparison holds.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (GetTickCount64() < end) {
        sys.DoEvents();
        Sleep(5);
    }
}

// Pumps until `done` holds, at most `ms` milliseconds.
bool PumpUntil(Platform& sys, int ms, const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    // The condition is tested before the deadline, so one that comes true in the last round still
    // counts as success. If it holds at the start, the function returns without running a message.
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        sys.DoEvents();
        Sleep(5);
    }
    return true;
}

// GetWindowRect answers in screen coordinates; mapping the rectangle as two points moves both
// corners into the form's client area. The result is relative to the form even for a control
// inside a frame, so expected places add the frame's offset to the control's. Right and bottom are
// exclusive.
RECT ClientPlace(HWND form, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Text beyond 511 characters is cut to leave room for the terminator.
std::wstring TextOf(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// Gets from the public control interface to the native window behind it. A null control, or one
// that is not built on ControlBase, gives a null handle.
HWND HandleOf(Control* control) {
    auto* base = dynamic_cast<ControlBase*>(control);
    return base ? base->Handle() : nullptr;
}

// An environment variable in UTF-8; empty when it is not set.
std::string Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    // When the buffer is too small the call returns the size it needs, 1024 or more here, and the
    // buffer cannot be used. Such a value counts as not set.
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? Narrow(value) : std::string();
}

// ---------------------------------------------------------------------------

void TestArgumentText() {
    struct Case {
        const wchar_t* line;
        const wchar_t* arguments;
    };
    // What must hold: a quoted program name ends at its closing quote even when no blank follows,
    // so the text after "zel.scr" in quotes may start at once with /a. Blanks and tabs before the
    // arguments go, blanks after them stay, and a quote that is not closed takes the whole line as
    // the program name.
    const Case cases[] = {
        {L"zel.scr /s", L"/s"},
        {L"C:\\ZEL\\zel.scr /p 1234", L"/p 1234"},
        {L"\"C:\\Program Files\\ZEL\\zel.scr\" /c:1234", L"/c:1234"},
        {L"\"C:\\Program Files\\ZEL\\zel.scr\"/a 99", L"/a 99"},
        {L"zel.scr \t  /S", L"/S"},
        {L"zel.scr /s  ", L"/s  "},
        {L"zel.scr", L""},
        {L"\"C:\\ZEL\\zel.scr\"", L""},
        {L"\"C:\\no closing quote /s", L""},
        {L"\"\" /c", L"/c"},
        {L"", L""},
        {L"   ", L""},
    };
    for (const Case& c : cases)
        CHECK_EQ(ArgumentTextOf(c.line), std::wstring(c.arguments));
}

void TestFolderOf() {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\ZEL\\zel.scr", L"C:\\ZEL"},
        {L"C:\\zel.scr", L"C:\\"},
        {L"D:\\a\\b\\c\\zel.scr", L"D:\\a\\b\\c"},
        {L"\\\\server\\share\\zel.scr", L"\\\\server\\share"},
        {L"zel.scr", L""},
    };
    for (const Case& c : cases)
        CHECK_EQ(FolderOf(c.path), std::wstring(c.folder));
}

void TestOpenFilter() {
    using namespace std::string_literals;
    struct Case {
        std::wstring filter;
        std::wstring native;
    };
    // The native form is a list of NUL-terminated strings closed by one more NUL, which is why the
    // expected values use the s suffix: built from a plain pointer they would end at the first
    // NUL. Blanks around a pattern are trimmed, while the one after a description stays. A filter
    // without a complete pair gives empty text.
    const Case cases[] = {
        {L"Shockwave Flash (*.swf) | *.swf", L"Shockwave Flash (*.swf) \0*.swf\0\0"s},
        {L"Movies|*.swf;*.spl|All files (*.*)|  *.*  ",
         L"Movies\0*.swf;*.spl\0All files (*.*)\0*.*\0\0"s},
        {L"no bar at all", L""},
        {L"Movies|", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        CHECK_EQ(OpenFilterOf(c.filter), c.native);
}

void TestUtf() {
    CHECK_EQ(Narrow(Widen("ZELの設定")), std::string("ZELの設定"));
    CHECK_EQ(Widen("ZELの設定"), std::wstring(L"ZEL\u306e\u8a2d\u5b9a"));
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one. The byte FF cannot occur in UTF-8, so it must come back as U+FFFD with its neighbours
    // intact.
    CHECK_EQ(Widen("a\xff"
                   "b"),
             std::wstring(L"a\ufffd"
                          L"b"));
    // A high surrogate without its partner has no UTF-8 form; it becomes U+FFFD, whose three bytes
    // are EF BF BD.
    CHECK_EQ(Narrow(std::wstring(1, wchar_t(0xD800))), std::string("\xef\xbf\xbd"));
}

void TestAnsi(Platform& sys) {
    // The expected bytes depend on the code page the process runs under, so the non-ASCII cases
    // are chosen at run time. ASCII text must come through unchanged under either of the two pages
    // covered.
    const UINT acp = GetACP();
    Report("ANSI code page " + std::to_string(acp));
    CHECK_EQ(sys.TextToAnsi("3,2,3,2,True\r\n"), std::string("3,2,3,2,True\r\n"));
    if (acp == 932) {
        // The long-vowel mark is the pair 81 5B, whose second byte is also the ASCII code of an
        // opening bracket. A conversion that went byte by byte would therefore go wrong on this
        // path.
        const std::string sjis = "C:\\\x83\x80\x81\x5B\x83\x72\x81\x5B\\a.swf";  // ムービー
        CHECK_EQ(sys.TextToAnsi("C:\\ムービー\\a.swf"), sjis);
        CHECK_EQ(sys.AnsiToText(sjis), std::string("C:\\ムービー\\a.swf"));
        CHECK_EQ(sys.TextToAnsi("\xc3\xa9"), std::string("?"));  // é is not in the code page
    } else if (acp == 1252) {
        CHECK_EQ(sys.TextToAnsi("caf\xc3\xa9"), std::string("caf\xe9"));
        CHECK_EQ(sys.AnsiToText("caf\xe9"), std::string("caf\xc3\xa9"));
        CHECK_EQ(sys.TextToAnsi("設"), std::string("?"));
    } else {
        Report("no code-page cases for this code page");
    }
}

// The temporary path already ends in a backslash. The process id keeps parallel runs apart, and
// the Japanese suffix sends each path built on the folder through non-ASCII conversion. Two tests
// of one process get the same name, so the first has to empty and remove the folder before the
// second counts on a fresh one.
std::wstring MakeTempFolder() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"zel-backend-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-フォルダ";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Counts subfolders as well as files but not the two dot entries. The order is the file system's,
// so callers compare the number of entries, mainly to show that a save left no temporary file
// behind.
std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A file that cannot be opened gives a marker text that none of the tests writes, which keeps a
// missing file apart from an empty one.
std::string ReadAll(Platform& sys, const std::string& path) {
    auto file = sys.OpenForInput(path);
    if (!file) return "<cannot open>";
    std::string bytes;
    char chunk[3];  // small reads: the file's end is found across many calls
    for (size_t n; (n = file->Read(chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, n);
    return bytes;
}

void TestFiles(Platform& sys) {
    const std::wstring folderW = MakeTempFolder();
    const std::string folder = Narrow(folderW);
    const std::string ini = folder + "\\ZelData.ini";

    CHECK(!sys.FileExists(ini));
    CHECK(sys.OpenForInput(ini) == nullptr);
    CHECK(sys.FileExists(folder));

    CHECK(sys.ReplaceFile(ini, "3,2,3,2,True\r\n"));
    CHECK(sys.FileExists(ini));
    CHECK_EQ(ReadAll(sys, ini), std::string("3,2,3,2,True\r\n"));
    CHECK(sys.ReplaceFile(ini, "4,3,5,4,False\r\nC:\\a.swf\r\n"));
    CHECK_EQ(ReadAll(sys, ini), std::string("4,3,5,4,False\r\nC:\\a.swf\r\n"));
    // Saving empty text must leave an empty file, not remove it: the read below has to give empty
    // text and not the marker for a file that cannot be opened.
    CHECK(sys.ReplaceFile(ini, ""));
    CHECK_EQ(ReadAll(sys, ini), std::string());
    CHECK(sys.ReplaceFile(ini, "old\r\n"));
    CHECK_EQ(Entries(folderW).size(), size_t{1});

    // A reader that does not let the file be replaced: the write fails and
    // the old content stays whole, with nothing left beside it.
    HANDLE reader = CreateFileW(Widen(ini).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    // The handle above shares reading but not deletion, and Windows then refuses to rename or
    // delete the file or to put another in its place.
    CHECK(!sys.ReplaceFile(ini, "new content\r\n"));
    CloseHandle(reader);
    CHECK_EQ(ReadAll(sys, ini), std::string("old\r\n"));
    CHECK_EQ(Entries(folderW).size(), size_t{1});

    // A reader never finds the file missing or half written while it is
    // replaced again and again.
    const std::string longer(100000, 'a');
    // The two contents differ in letter and in length, so a mixture or a partial read equals
    // neither: 60000 times a, for instance, counts as torn.
    const std::string shorter(30000, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::atomic<int> missing{0};
    std::thread readerThread([&] {
        while (!stop) {
            const std::string got = ReadAll(sys, ini);
            if (got == "<cannot open>") {
                ++missing;
            } else if (got != longer && got != shorter && got != "old\r\n") {
                ++torn;
            }
            ++reads;
        }
    });
    std::string last = "old\r\n";
    // At least 200 replacements and 100 reads among them, however the two
    // threads are scheduled.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    for (int i = 0; (i < 200 || reads < 100) && GetTickCount64() < deadline; ++i) {
        const std::string& content = i % 2 ? shorter : longer;
        // A replacement may fail while the reader has the file open, so the last content is noted
        // only on success. After the loop the file must hold exactly that.
        if (sys.ReplaceFile(ini, content)) last = content;
    }
    stop = true;
    // The thread works on this function's locals by reference, so it has to end before they are
    // judged and before they go out of scope.
    readerThread.join();
    CHECK(reads >= 100);
    CHECK_EQ(torn.load(), 0);
    CHECK_EQ(missing.load(), 0);
    // Compared inside a plain CHECK so that a failure does not print up to 100000 characters.
    CHECK(ReadAll(sys, ini) == last);
    CHECK_EQ(Entries(folderW).size(), size_t{1});
    CHECK(sys.ReplaceFile(ini, "old\r\n"));

    // A folder where the file should be, and a folder that does not exist.
    const std::string sub = folder + "\\sub";
    CreateDirectoryW(Widen(sub).c_str(), nullptr);
    CHECK(!sys.ReplaceFile(sub, "x"));
    CHECK(sys.FileExists(sub));
    CHECK(!sys.ReplaceFile(folder + "\\missing\\ZelData.ini", "x"));
    // The settings file and the subfolder; neither failed save may add a third entry.
    CHECK_EQ(Entries(folderW).size(), size_t{2});

    // A path outside the ANSI code page works: the files are opened by
    // their UTF-16 names.
    const std::string unicode = folder + "\\設定ファイル.ini";
    CHECK(sys.ReplaceFile(unicode, "ok\r\n"));
    CHECK_EQ(ReadAll(sys, unicode), std::string("ok\r\n"));

    // A read-only file is kept as it is, and nothing is left beside it.
    CHECK(SetFileAttributesW(Widen(ini).c_str(), FILE_ATTRIBUTE_READONLY));
    CHECK(!sys.ReplaceFile(ini, "new\r\n"));
    CHECK_EQ(ReadAll(sys, ini), std::string("old\r\n"));
    // Windows does not delete a read-only file, so without this the saves below and the clean-up
    // at the end would fail.
    CHECK(SetFileAttributesW(Widen(ini).c_str(), FILE_ATTRIBUTE_NORMAL));

    // Temporary files of saves cut short go with the next save; the user's
    // own files and one that a save under way holds stay.
    auto make = [&](const std::wstring& name) {
        HANDLE f = CreateFileW((folderW + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        CHECK(f != INVALID_HANDLE_VALUE);
        CloseHandle(f);
    };
    // Leaves twenty closed files, k10000 to k10019, as interrupted saves would. Nothing holds
    // them, so the next save is able to delete them.
    for (int i = 0; i < 20; ++i)
        make(L"ZelData.ini.zeltmp-k" + std::to_wstring(10000 + i));
    make(L"ZelData.ini.backup");
    make(L"ZelData.ini.zeltmp-busy00");
    // Opened without sharing and kept open across the save, so this one cannot be deleted; it
    // stands for a save still under way.
    HANDLE busy = CreateFileW((folderW + L"\\ZelData.ini.zeltmp-busy00").c_str(), GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(busy != INVALID_HANDLE_VALUE);
    const size_t before = Entries(folderW).size();
    CHECK(sys.ReplaceFile(ini, "saved\r\n"));
    // Worked through: the settings file, the subfolder, the Unicode-named file, the backup, the
    // busy file and the twenty leftovers make 25 entries before the save, and 5 after it.
    CHECK_EQ(Entries(folderW).size(), before - 20);
    CloseHandle(busy);
    DeleteFileW((folderW + L"\\ZelData.ini.zeltmp-busy00").c_str());
    DeleteFileW((folderW + L"\\ZelData.ini.backup").c_str());

    // Folders: the temporary one can be written, a missing one cannot, and
    // asking leaves nothing behind; the user's settings folder is made in
    // the application data.
    const size_t held = Entries(folderW).size();
    CHECK(sys.FolderIsWritable(folder));
    CHECK(sys.FolderIsWritable(folder + "\\"));
    CHECK(!sys.FolderIsWritable(folder + "\\missing"));
    CHECK_EQ(Entries(folderW).size(), held);
    const std::string user = sys.UserSettingsFolder();
    wchar_t appData[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    CHECK_EQ(user, Narrow(appData) + "\\ZEL\\");
    CHECK(GetFileAttributesW(Widen(user).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    Report("user settings folder " + user);

    // RemoveDirectoryW works on empty folders, so the files and the subfolder have to go before
    // the folder itself.
    DeleteFileW(Widen(unicode).c_str());
    RemoveDirectoryW(Widen(sub).c_str());
    DeleteFileW(Widen(ini).c_str());
    RemoveDirectoryW(folderW.c_str());
}

void TestProcess(Platform& sys) {
    // The first instance holds the name; a second platform in the same
    // session (as a second start would) sees it.
    CHECK(!sys.PrevInstance());
    // Must be created while the first platform is alive, since it is the first one's hold on the
    // name that it has to notice.
    Win32Platform second;
    CHECK(second.PrevInstance());

    const std::string folder = sys.ProgramFolder();
    // The folder comes without a closing backslash except at a drive's root, where the text, such
    // as C:\, has exactly three characters.
    CHECK(!folder.empty() && (folder.back() != '\\' || folder.size() == 3));
    CHECK(sys.FileExists(folder + "\\zel-backend-test.exe"));
    CHECK_EQ(sys.PathSeparator(), '\\');

    const std::string expected = Environment(L"ZEL_EXPECTED_ARGUMENTS");
    if (!expected.empty()) CHECK_EQ(sys.CommandLineArguments(), expected);

    sys.Randomize();
    double sum = 0;
    double low = 1;
    double high = 0;
    int outside = 0;
    for (int i = 0; i < 20000; ++i) {
        const double r = sys.Rnd();
        // Written as a negated range so that a NaN, for which both comparisons are false, also
        // counts as outside.
        if (!(r >= 0 && r < 1)) ++outside;
        sum += r;
        low = std::min(low, r);
        high = std::max(high, r);
    }
    CHECK_EQ(outside, 0);
    // The mean of 20000 uniform numbers strays from 0.5 by about 0.002 (0.29 divided by the square
    // root of 20000), so a tolerance of 0.02 is some ten times the usual error and does not fail
    // by chance.
    CHECK(std::abs(sum / 20000 - 0.5) < 0.02);
    CHECK(low < 0.01 && high > 0.99);
}

// ---------------------------------------------------------------------------
// Windows

struct Recorder : WindowEvents {
    int resizes = 0;
    int unloads = 0;
    std::vector<std::pair<float, float>> moves;
    std::function<void()> onUnload;
    void Form_Resize() override { ++resizes; }
    void Form_MouseMove(int, int, float x, float y) override { moves.emplace_back(x, y); }
    void Form_Unload() override {
        ++unloads;
        if (onUnload) onUnload();
    }
};

// Sizes are in twips, 1440 to the inch. At 96 dpi a pixel is 15 twips, so the client area comes to
// 369 by 415 pixels.
FormDesign DialogSpec() {
    FormDesign design;
    design.caption = "ZELの設定";
    design.borderStyle = BorderStyle::FixedSingle;
    design.minButton = false;
    design.maxButton = false;
    design.clientWidth = 5535;
    design.clientHeight = 6225;
    return design;
}

void TestDialogWindow(Platform& sys) {
    // Declared before the form, as in the other window tests, so that it outlives the form that
    // reports events to it. The whole test is one sequence: later steps rely on the selection,
    // focus and click counts that earlier ones left.
    Recorder events;
    auto form = sys.CreateForm(DialogSpec(), events);
    HWND hwnd = reinterpret_cast<HWND>(form->hWnd());
    CHECK(IsWindow(hwnd));
    CHECK(!form->Visible());
    CHECK_EQ(TextOf(hwnd), std::wstring(L"ZEL\u306e\u8a2d\u5b9a"));
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // WS_CAPTION consists of two bits, one of which is also the plain border, so the whole mask is
    // compared instead of testing for non-zero.
    CHECK((style & WS_CAPTION) == WS_CAPTION);
    CHECK(style & WS_SYSMENU);
    CHECK(!(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
    CHECK(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0);
    CHECK(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0);
    RECT client{};
    GetClientRect(hwnd, &client);
    CHECK_EQ(client.right, PixelsX(5535));
    CHECK_EQ(client.bottom, PixelsY(6225));

    // The order of the calls below matters, since the tab order checked later follows it.
    // Positions count from the parent, which is the form itself where the parent is null.
    Frame* frame1 =
        form->AddFrame("Frame1", nullptr, {3180, 2520, 2055, 2895}, "スクリーンのサイズ");
    frame1->SetToolTipText("ZELのムービーのサイズを設定します");
    Label* label = form->AddLabel("Label1(0)", frame1, {360, 720, 375, 255}, "縦");
    TextBox* upper = form->AddTextBox("txtHeight(0)", frame1, {720, 480, 615, 270});
    TextBox* lower = form->AddTextBox("txtHeight(1)", frame1, {720, 960, 615, 270});
    Frame* frame2 = form->AddFrame("Frame2", nullptr, {360, 2520, 2655, 3495}, "プレイリスト");
    OptionButton* option1 =
        form->AddOptionButton("Option1", frame2, {240, 240, 2175, 255}, "ランダム再生");
    OptionButton* option2 =
        form->AddOptionButton("Option2", frame2, {240, 600, 2295, 255}, "再生順序指定");
    OptionButton* other = form->AddOptionButton("Other", frame1, {240, 2500, 1000, 255}, "他");
    ListBox* list = form->AddListBox("List1", frame2, {360, 960, 1695, 2040});
    CommandButton* up = form->AddCommandButton("Command1", frame2, {2160, 960, 375, 975}, "上");
    CommandButton* ok =
        form->AddCommandButton("Command3", nullptr, {4260, 5640, 975, 375}, "OK", true, false);
    CommandButton* cancel = form->AddCommandButton("Command4", nullptr, {3180, 5640, 975, 375},
                                                   "キャンセル", false, true);
    CommandButton* add = form->AddCommandButton("Command5", frame2, {1320, 3120, 735, 255}, "追加");
    add->SetToolTipText("リストにファイルを追加します");
    Label* title =
        form->AddLabel("Label3", nullptr, {360, 240, 2040, 870}, "ZEL", {"Tahoma", 36, true});
    const std::vector<uint8_t> logo(tests::kLogoJpeg, tests::kLogoJpeg + tests::kLogoJpegSize);
    PictureBox* picture =
        form->AddPictureBox("Picture1", nullptr, {2520, 120, 2715, 2190}, logo, true);
    // Three bytes that are no image: the control must still be created and keep its given size of
    // 300 twips, where the real picture above takes the size of its image.
    PictureBox* broken = form->AddPictureBox("Broken", nullptr, {0, 0, 300, 300}, {1, 2, 3}, true);
    Line* line = form->AddLine("Line1", frame1, 600, 840, 1440, 840);

    // Places: twips from the parent, converted at the screen's resolution.
    const RECT labelPlace = ClientPlace(hwnd, HandleOf(label));
    // At 96 dpi the left edge is 3540 / 15 = 236 pixels and the right one 3915 / 15 = 261. Both
    // edges are converted from their sums in twips, not from a width rounded on its own.
    CHECK_EQ(labelPlace.left, PixelsX(3180 + 360));
    CHECK_EQ(labelPlace.top, PixelsY(2520 + 720));
    CHECK_EQ(labelPlace.right, PixelsX(3180 + 360 + 375));
    CHECK_EQ(labelPlace.bottom, PixelsY(2520 + 720 + 255));
    const RECT linePlace = ClientPlace(hwnd, HandleOf(line));
    CHECK_EQ(linePlace.left, PixelsX(3180 + 600));
    CHECK_EQ(linePlace.right, PixelsX(3180 + 1440));
    CHECK_EQ(linePlace.top, PixelsY(2520 + 840));
    CHECK_EQ(linePlace.bottom - linePlace.top, 1L);
    CHECK_EQ(label->Left(), 360.0);

    // The picture takes the image's size and its border.
    CHECK_EQ(picture->Width(), TwipsX(177 + 4));
    CHECK_EQ(picture->Height(), TwipsY(142 + 4));
    const RECT picturePlace = ClientPlace(hwnd, HandleOf(picture));
    CHECK_EQ(picturePlace.right - picturePlace.left, 181L);
    CHECK_EQ(picturePlace.bottom - picturePlace.top, 146L);
    CHECK_EQ(broken->Width(), 300.0);

    // The title's font.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(HandleOf(title), WM_GETFONT, 0, 0)),
               sizeof font, &font);
    // A negative height asks for the character height without the internal leading. 36 points at
    // 96 dpi give 36 * 96 / 72 = 48, so -48.
    CHECK_EQ(font.lfHeight, static_cast<LONG>(-MulDiv(36, ScreenDpi().y, 72)));
    CHECK_EQ(font.lfWeight, static_cast<LONG>(FW_BOLD));
    CHECK_EQ(std::wstring(font.lfFaceName), std::wstring(L"Tahoma"));
    CHECK(SendMessageW(HandleOf(label), WM_GETFONT, 0, 0) != 0);

    // Styles of the native controls.
    const auto styleOf = [](Control* c) { return GetWindowLongPtrW(HandleOf(c), GWL_STYLE); };
    CHECK((styleOf(ok) & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    CHECK((styleOf(cancel) & BS_TYPEMASK) == BS_PUSHBUTTON);
    CHECK((styleOf(frame1) & BS_TYPEMASK) == BS_GROUPBOX);
    CHECK(styleOf(list) & LBS_NOTIFY);
    // A sorted list would move lines on its own, and the indices used below would no longer follow
    // the order of the AddItem calls.
    CHECK(!(styleOf(list) & LBS_SORT));

    // Option buttons: one group per parent.
    option1->SetValue(true);
    other->SetValue(true);
    option2->SetValue(true);
    CHECK(!option1->Value());
    CHECK(option2->Value());
    CHECK(other->Value());
    CHECK_EQ(SendMessageW(HandleOf(option1), BM_GETCHECK, 0, 0),
             static_cast<LRESULT>(BST_UNCHECKED));
    CHECK_EQ(SendMessageW(HandleOf(option2), BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    // The checked button is its group's tab stop, so option1 is missing from the tab order further
    // down. The group style on the first button marks where the arrow keys' range starts.
    CHECK(!(styleOf(option1) & WS_TABSTOP));
    CHECK(styleOf(option2) & WS_TABSTOP);
    CHECK(styleOf(option1) & WS_GROUP);
    CHECK(!(styleOf(option2) & WS_GROUP));

    // The list box.
    int listClicks = 0;
    list->Click = [&] { ++listClicks; };
    list->AddItem("a.swf");
    list->AddItem("b.swf");
    list->AddItem("c.swf");
    CHECK_EQ(list->ListCount(), 3);
    CHECK_EQ(list->ListIndex(), -1);
    // Choosing a line from code raises Click; removing or renaming lines does not, so the count
    // stays at 1. The selection follows its line: with c chosen at 2, removing a moves it to 1,
    // renaming that line keeps it, and removing the line itself leaves -1.
    list->SetListIndex(2);
    CHECK_EQ(listClicks, 1);
    CHECK_EQ(list->ListIndex(), 2);
    list->RemoveItem(0);
    CHECK_EQ(list->ListIndex(), 1);
    CHECK_EQ(list->List(0), std::string("b.swf"));
    list->SetList(1, "ムービー.swf");
    CHECK_EQ(list->List(1), std::string("ムービー.swf"));
    CHECK_EQ(list->ListIndex(), 1);
    list->RemoveItem(1);
    CHECK_EQ(list->ListIndex(), -1);
    // Reading past the end gives empty text, whereas removing a line that does not exist throws,
    // as the next step shows.
    CHECK_EQ(list->List(5), std::string());
    bool threw = false;
    try {
        list->RemoveItem(4);
    } catch (const PlatformError&) {
        threw = true;
    }
    CHECK(threw);
    CHECK_EQ(listClicks, 1);

    // Enabled and visible states follow the frame.
    up->SetEnabled(false);
    CHECK(!IsWindowEnabled(HandleOf(up)));
    frame2->SetVisible(false);
    CHECK(!IsWindowVisible(HandleOf(list)));
    // Visible reports the control's own setting, which stays true while its frame is hidden;
    // IsWindowVisible also takes the parents into account.
    CHECK(list->Visible());
    frame2->SetVisible(true);
    upper->SetText("2");
    lower->SetText("3");
    CHECK_EQ(upper->Text(), std::string("2"));

    int okClicks = 0;
    int cancelClicks = 0;
    int addClicks = 0;
    ok->Click = [&] { ++okClicks; };
    cancel->Click = [&] { ++cancelClicks; };
    add->Click = [&] { ++addClicks; };

    // Shown: the first control that takes the focus has it, and Resize
    // comes from the queue, not from inside the call.
    form->SetVisible(true);
    CHECK(form->Visible());
    CHECK_EQ(events.resizes, 0);
    Pump(sys, 200);
    CHECK(events.resizes >= 1);
    CHECK_EQ(GetFocus(), HandleOf(upper));

    // Tab order: creation order, over the controls that take the focus.
    std::vector<HWND> order;
    // GetNextDlgTabItem wraps round, so the walk ends on coming back to its start. The limit of 20
    // stops it if the chain runs into a loop that leaves the start out.
    for (HWND at = GetFocus(); at && order.size() < 20;) {
        order.push_back(at);
        at = GetNextDlgTabItem(hwnd, at, FALSE);
        if (at == order.front()) break;
    }
    // The unchecked option1 and the disabled up button are absent, as are the labels and frames,
    // which take no focus.
    const std::vector<HWND> expected = {HandleOf(upper),  HandleOf(lower), HandleOf(option2),
                                        HandleOf(other),  HandleOf(list),  HandleOf(ok),
                                        HandleOf(cancel), HandleOf(add)};
    CHECK(order == expected);

    // Keys through the program's own yield: Enter presses the default
    // button, Esc the cancel button, Enter on a focused button that button.
    PostMessageW(HandleOf(lower), WM_KEYDOWN, VK_RETURN, 1);
    Pump(sys, 100);
    CHECK_EQ(okClicks, 1);
    PostMessageW(HandleOf(lower), WM_KEYDOWN, VK_ESCAPE, 1);
    Pump(sys, 100);
    CHECK_EQ(cancelClicks, 1);
    add->SetFocus();
    PostMessageW(HandleOf(add), WM_KEYDOWN, VK_RETURN, 1);
    Pump(sys, 100);
    CHECK_EQ(addClicks, 1);
    CHECK_EQ(okClicks, 1);
    ok->SetEnabled(false);
    upper->SetFocus();
    PostMessageW(HandleOf(upper), WM_KEYDOWN, VK_RETURN, 1);
    Pump(sys, 100);
    // The default button is disabled at this point, so Enter must not press it and the count stays
    // as it was.
    CHECK_EQ(okClicks, 1);
    ok->SetEnabled(true);

    // The user picks a line with the keyboard.
    list->AddItem("d.swf");
    list->SetFocus();
    PostMessageW(HandleOf(list), WM_KEYDOWN, VK_DOWN, 1);
    Pump(sys, 100);
    CHECK_EQ(listClicks, 2);
    CHECK_EQ(list->ListIndex(), 0);  // from no selection, Down selects the first line

    // Tool tips: the button's and the frame's.
    HWND tips = nullptr;
    // The tool tip window is looked up by class among this thread's windows. The callback has no
    // captures, as a Win32 callback requires, and hands the handle back through its parameter.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (std::wstring(name) == TOOLTIPS_CLASSW) *reinterpret_cast<HWND*>(p) = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tips));
    CHECK(tips != nullptr);
    if (tips) {
        CHECK_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), LRESULT{2});
        wchar_t text[128] = {};
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // A tool is identified by its owner window and id together; here these are the form and
        // the control's own handle. The text is copied into the buffer above, whose length goes
        // along with the message.
        tool.hwnd = hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(HandleOf(add));
        tool.lpszText = text;
        SendMessageW(tips, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
        CHECK_EQ(std::wstring(text), Widen("リストにファイルを追加します"));
    }

    // The pointer over the window's own surface, in twips.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(34, 33));
    Pump(sys, 100);
    CHECK_EQ(events.moves.size(), size_t{1});
    if (!events.moves.empty()) {
        CHECK_EQ(events.moves[0].first, static_cast<float>(TwipsX(34)));
        CHECK_EQ(events.moves[0].second, static_cast<float>(TwipsY(33)));
    }

    // Close: Unload, then the window is gone; a second close does nothing.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    Pump(sys, 100);
    CHECK_EQ(events.unloads, 1);
    CHECK(!IsWindow(hwnd));
    CHECK(!form->Visible());
    form->Close();
    CHECK_EQ(events.unloads, 1);
    // The form object outlives its window, so its controls can still be called; a list whose
    // window is gone answers zero lines.
    CHECK_EQ(list->ListCount(), 0);
}

// A movie that changes at every frame, or never; the host calls it on its
// movie thread. `hold` keeps a render waiting until it is cleared.
struct TestSource : FrameSource {
    // The atomics are shared between the test on the main thread and the calls on the movie
    // thread. The vector of requests is not atomic and is guarded by the mutex.
    std::atomic<bool> changes{true};
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    std::atomic<int> advances{0};
    std::mutex mutex;
    std::vector<PictureRequest> renders;
    bool AdvanceClock(double ms) override {
        ++advances;
        return changes && ms >= 0;
    }
    double MillisecondsToNextFrame() const override { return 20; }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        // Polls until the test clears the flag, and sets holding so that the test knows the movie
        // thread has really arrived here. While the flag stays set this call does not return, so
        // it must be cleared before the test waits on the movie thread.
        while (hold) {
            holding = true;
            Sleep(5);
        }
        holding = false;
        out.width = request.width;
        out.height = request.height;
        out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            // Three different channel values, so a picture shown with red and blue exchanged fails
            // the pixel checks.
            out.pixels[i] = 200;  // R
            out.pixels[i + 1] = 100;
            out.pixels[i + 2] = 50;
            out.pixels[i + 3] = 255;
        }
        // Taken after the wait and the painting, so the test can ask for the number of renders
        // while a render is being held.
        std::lock_guard<std::mutex> lock(mutex);
        renders.push_back(request);
    }
    size_t Renders() {
        std::lock_guard<std::mutex> lock(mutex);
        return renders.size();
    }
    PictureRequest Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return renders.empty() ? PictureRequest{} : renders.back();
    }
};

void TestSaverWindow(Platform& sys) {
    Recorder events;
    FormDesign design;
    design.caption = "Form1";
    design.backColor = 0;
    design.borderStyle = BorderStyle::None;
    design.windowState = WindowState::Maximized;
    design.showInTaskbar = false;
    design.clientWidth = 5670;
    design.clientHeight = 4710;
    auto form = sys.CreateForm(design, events);
    HWND hwnd = reinterpret_cast<HWND>(form->hWnd());
    MovieHost* host = form->AddMovieHost("ShockwaveFlash1", {240, 240, 1500, 1500});
    Timer* timer = form->AddTimer("Timer1", 50, false);
    int ticks = 0;
    int depth = 0;
    int deepest = 0;
    timer->Tick = [&] {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        Sleep(60);
        sys.DoEvents();  // a tick that falls due in here does not nest
        --depth;
    };

    CHECK(!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION));
    CHECK(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP);
    CHECK(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    form->SetVisible(true);
    Pump(sys, 200);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT place{};
    GetWindowRect(hwnd, &place);
    CHECK_EQ(place.left, 0L);
    CHECK_EQ(place.top, 0L);
    CHECK_EQ(place.right, static_cast<LONG>(screenWidth));
    CHECK_EQ(place.bottom, static_cast<LONG>(screenHeight));
    CHECK_EQ(form->Width(), TwipsX(screenWidth));
    CHECK_EQ(form->Height(), TwipsY(screenHeight));
    CHECK(events.resizes >= 1);

    // Topmost and back, with the arguments as the saver passes them.
    sys.SetWindowPos(form->hWnd(), -1, 0, 0, 0, 0, 0x43);
    CHECK(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    sys.SetWindowPos(form->hWnd(), -2, 0, 0, 0, 0, 0x43);
    CHECK(!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST));

    // The pointer over the movie is not the window's.
    const size_t movesBefore = events.moves.size();
    PostMessageW(HandleOf(host), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    Pump(sys, 50);
    CHECK_EQ(events.moves.size(), movesBefore);
    sys.SetCursorPos(1, 1);
    PointApi point;
    CHECK(sys.GetCursorPos(&point));
    CHECK_EQ(point.x, 1);
    CHECK_EQ(point.y, 1);
    const int shown = sys.ShowCursor(0);
    // ShowCursor keeps a counter and returns its new value: zero lowers it, a non-zero argument
    // such as -1 raises it. The pair therefore leaves the pointer as it was.
    CHECK_EQ(sys.ShowCursor(-1), shown + 1);

    // The movie: drawn at the host's size, at the source's frame rate, on
    // the host's movie thread.
    auto source = std::make_shared<TestSource>();
    host->SetSource(source);
    CHECK(PumpUntil(sys, 2000, [&] { return source->advances >= 5 && source->Renders() > 0; }));
    Pump(sys, 100);
    // The width is the difference of the converted edges, with 240 + 1500 = 1740 as the right one:
    // 116 - 16 = 100 pixels at 96 dpi.
    CHECK_EQ(source->Last().width, PixelsX(1740) - PixelsX(240));
    CHECK_EQ(source->Last().height, PixelsY(1740) - PixelsY(240));
    HDC dc = GetDC(hwnd);
    const COLORREF inside = GetPixel(dc, PixelsX(240) + 10, PixelsY(240) + 10);
    // Ten pixels beyond the movie's far corner, where the form's black background has to show.
    const COLORREF outside = GetPixel(dc, PixelsX(1740) + 10, PixelsY(1740) + 10);
    ReleaseDC(hwnd, dc);
    CHECK_EQ(inside, RGB(200, 100, 50));
    CHECK_EQ(outside, RGB(0, 0, 0));

    // A still picture is rendered once, and again only for a new size.
    source->changes = false;
    host->Post([] {}, true);
    Pump(sys, 100);
    // Counted after the pump, so that a render still under way when the changes stopped is already
    // included. From here the clock must go on advancing without a new render.
    const size_t still = source->Renders();
    const int advances = source->advances;
    Pump(sys, 300);
    CHECK(source->advances > advances);
    CHECK_EQ(source->Renders(), still);
    host->Move(0, 0, 3000, 1500);
    CHECK(PumpUntil(sys, 1000, [&] { return source->Renders() == still + 1; }));
    CHECK_EQ(source->Last().width, PixelsX(3000));

    // Far larger than the screen: only the part on it is rendered, at full
    // size, and it shows.
    host->Move(-TwipsX(screenWidth) * 500, -TwipsY(screenHeight) * 500, TwipsX(screenWidth) * 1001,
               TwipsY(screenHeight) * 1001);
    CHECK(PumpUntil(sys, 1000, [&] { return source->Last().width == screenWidth; }));
    CHECK_EQ(source->Last().height, screenHeight);
    // The movie spans 1001 screens, 500 of them to the left of the window. The request must carry
    // this full width as its area, less a little for rounding, although the picture itself is one
    // screen wide.
    CHECK(source->Last().areaWidth > 1000 * screenWidth - 2);
    Pump(sys, 100);
    dc = GetDC(hwnd);
    CHECK_EQ(GetPixel(dc, screenWidth / 2, screenHeight / 2), RGB(200, 100, 50));
    ReleaseDC(hwnd, dc);

    // A query that waits for a busy movie thread keeps the messages going.
    source->hold = true;
    // The source reports no changes at this point, so this request is what brings the movie thread
    // into the held render; the wait below confirms that it is there.
    host->Post([] {}, true);
    CHECK(PumpUntil(sys, 1000, [&] { return source->holding.load(); }));
    int ticked = 0;
    timer->Tick = [&] { ++ticked; };
    timer->SetEnabled(true);
    int watched = 0;
    // Shared and captured by value, so the job still has valid memory to write to even if it runs
    // after the call has returned.
    auto answered = std::make_shared<bool>(false);
    // The main thread is about to wait inside Call and cannot clear the flag itself, so another
    // thread does it after 400 ms. Meanwhile the 50 ms timer has time for about eight ticks, of
    // which two are required.
    std::thread release([&] {
        Sleep(400);
        source->hold = false;
    });
    host->Call([answered] { *answered = true; }, [&] { ++watched; });
    release.join();
    timer->SetEnabled(false);
    CHECK(*answered);
    CHECK(ticked >= 2);
    CHECK(watched >= 1);
    host->SetSource(nullptr);
    ticks = 0;
    timer->Tick = [&] {
        ++ticks;
        // A tick outlasts the 50 ms interval, so the next one falls due during the yield. Were it
        // to run there, depth would reach 2 and deepest would keep that value; ticks in sequence
        // leave it at 1.
        deepest = std::max(deepest, ++depth);
        Sleep(60);
        sys.DoEvents();  // a tick that falls due in here does not nest
        --depth;
    };

    // Timer1: ticks while enabled, never nested, none once disabled.
    timer->SetEnabled(true);
    CHECK(PumpUntil(sys, 3000, [&] { return ticks >= 3; }));
    CHECK_EQ(deepest, 1);
    timer->SetEnabled(false);
    // Gives a tick that was already queued when the timer was disabled time to pass before the
    // count is taken.
    Pump(sys, 100);
    const int stopped = ticks;
    Pump(sys, 300);
    CHECK_EQ(ticks, stopped);

    // Close from code runs Unload before the window goes.
    bool aliveInUnload = false;
    // Runs inside the Unload event, where the window must still exist so that a handler can use
    // it.
    events.onUnload = [&] { aliveInUnload = IsWindow(hwnd) != FALSE; };
    form->Close();
    CHECK_EQ(events.unloads, 1);
    CHECK(aliveInUnload);
    CHECK(!IsWindow(hwnd));
}

// The Open dialog, answered from a timer of this thread while it is up.
struct OpenScript {
    // The answer and the path are set by the test beforehand; the titles and the number of
    // attempts are filled in while the dialog is up and read after it closes.
    enum class Answer { GiveUp, Choose } answer = Answer::GiveUp;
    std::wstring path;
    std::wstring title;
    std::wstring fileTypes;
    int attempts = 0;
};
// A timer procedure has no parameter for user data, so the script is reached through this pointer.
// It points at a local of the running test, which stays in scope until ShowOpen has returned.
OpenScript* openScript = nullptr;

// #32770 is the window class of the system's dialogs. Returning FALSE ends the enumeration, so the
// first visible one is taken.
BOOL CALLBACK FindDialog(HWND w, LPARAM p) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    if (std::wstring(name) == L"#32770" && IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK AnswerOpen(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    // At one tick every 200 ms this gives up after about 20 seconds and cancels a dialog that is
    // up, so a run does not hang in the modal loop.
    if (++openScript->attempts > 100) {
        KillTimer(nullptr, id);
        if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (!dialog) return;
    // Stopped before answering, so that another tick cannot answer the same dialog twice.
    KillTimer(nullptr, id);
    openScript->title = TextOf(dialog);
    if (HWND types = GetDlgItem(dialog, cmb1)) openScript->fileTypes = TextOf(types);
    if (openScript->answer == OpenScript::Answer::GiveUp) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // Sent, so the name is in the field before the posted OK is handled. OK itself is posted,
    // which lets this callback return before the dialog starts to close.
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13,
                 reinterpret_cast<LPARAM>(openScript->path.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void ShowOpenScripted(CommonDialog& dialog, OpenScript& script) {
    openScript = &script;
    // Without a window the system picks the timer's id and passes it to the callback, which needs
    // it to stop the timer. The timer must be running before ShowOpen, which blocks in its own
    // message loop until the dialog ends; that loop delivers the ticks.
    SetTimer(nullptr, 0, 200, AnswerOpen);
    dialog.ShowOpen();
}

void TestOpenDialog(Platform& sys) {
    Recorder events;
    auto form = sys.CreateForm(DialogSpec(), events);
    form->SetVisible(true);
    CommonDialog* open = form->AddCommonDialog("CommonDialog1");
    open->SetFilter("Shockwave Flash (*.swf) | *.swf");
    open->SetDialogTitle("ファイルの追加");
    open->SetCancelError(true);

    OpenScript giveUp;
    bool cancelled = false;
    try {
        ShowOpenScripted(*open, giveUp);
    } catch (const CancelError&) {
        cancelled = true;
    }
    CHECK(cancelled);
    CHECK_EQ(giveUp.title, Widen("ファイルの追加"));
    CHECK(giveUp.fileTypes.find(L"Shockwave Flash (*.swf)") != std::wstring::npos);

    // With the cancel error off, giving up must return normally and leave the file name empty.
    open->SetCancelError(false);
    OpenScript giveUpQuietly;
    cancelled = false;
    try {
        ShowOpenScripted(*open, giveUpQuietly);
    } catch (const CancelError&) {
        cancelled = true;
    }
    CHECK(!cancelled);
    CHECK_EQ(open->FileName(), std::string());

    const std::wstring folder = MakeTempFolder();
    const std::wstring movie = folder + L"\\ムービー.swf";
    // Creates an empty file, so the path chosen in the dialog really exists.
    HANDLE file = CreateFileW(movie.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    OpenScript choose;
    choose.answer = OpenScript::Answer::Choose;
    choose.path = movie;
    ShowOpenScripted(*open, choose);
    CHECK_EQ(open->FileName(), Narrow(movie));
    CHECK_EQ(open->FileTitle(), std::string("ムービー.swf"));
    DeleteFileW(movie.c_str());
    RemoveDirectoryW(folder.c_str());
    form->Close();
}

}  // namespace

int main() {
    InitializeProcess();
    Win32Platform platform;
    SetPlatform(&platform);
    Report("screen " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " x " +
           std::to_string(GetSystemMetrics(SM_CYSCREEN)) + ", " + std::to_string(ScreenDpi().x) +
           " dpi");

    // One group, or all: text, files, windows.
    const std::string group = Environment(L"ZEL_BACKEND_TESTS");
    const std::string acp = Environment(L"ZEL_EXPECTED_ACP");
    // Checked before the groups run, since the expected results of the ANSI test depend on this
    // code page.
    if (!acp.empty()) CHECK_EQ(std::to_string(GetACP()), acp);
    if (group.empty() || group == "text") {
        TestArgumentText();
        TestFolderOf();
        TestOpenFilter();
        TestUtf();
        TestAnsi(platform);
    }
    if (group.empty() || group == "files") {
        TestFiles(platform);
        TestProcess(platform);
    }
    if (group.empty() || group == "windows") {
        TestDialogWindow(platform);
        TestSaverWindow(platform);
        TestOpenDialog(platform);
    }
    Report(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
