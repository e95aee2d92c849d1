// Looks at the windows of another program from the inside of the system, for
// the Wine tests: finds a top-level window by its caption, prints it and its
// child windows, and drives it with keys, clicks and closes.
//
//   zel-winspy wait CAPTION [SECONDS]   wait for the window (default 20 s), then print it
//   zel-winspy gone CAPTION [SECONDS]   wait until no such window is left
//   zel-winspy key CAPTION KEY          bring it to the front and type KEY
//                                       (return, escape, tab, space, down, up)
//   zel-winspy click CAPTION TEXT       click its child button captioned TEXT
//   zel-winspy close CAPTION            ask it to close, as its close box does
//   zel-winspy settext CAPTION N TEXT   put TEXT into its N-th child (from 0, in order)
//   zel-winspy setid CAPTION ID TEXT    put TEXT into its control ID (at any depth)
//   zel-winspy command CAPTION ID       send it the command ID, as a button would
//   zel-winspy list -                   print every visible top-level window
//   zel-winspy monitors -               print the monitors, "monitor|RECT|PRIMARY"
//   zel-winspy resources FILE           print the program file's version, name,
//                                       icon, logo and manifest resources
//
// Printed lines, fields separated by '|', texts in UTF-8 with CR, LF and '|'
// escaped as \r, \n and \|:
//   dpi|X|Y
//   window|CLASS|CAPTION|LEFT,TOP,WIDTH,HEIGHT|STYLE|EXSTYLE      (client area, screen pixels)
//   child|CLASS|TEXT|LEFT,TOP,WIDTH,HEIGHT|ENABLED|VISIBLE|STYLE|ID|ICON|EXTRA
//       (pixels from the client corner; ICON: 1 when a static shows an icon;
//       EXTRA: checked=N for a button, sel=N,items=A;B; for a list box, else -)
//   focus|CLASS|TEXT|ID
// Children come in the system's order of them, which is the focus order.
// Exit status: 0 done, 1 no such window (in time), 2 bad arguments.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string Escaped(const std::wstring& text) {
    std::string out;
    for (char c : Utf8(text)) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '|') {
            out += "\\|";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

void Print(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::wstring TextOf(HWND hwnd) {
    // WM_GETTEXT rather than GetWindowTextW: the latter does not read the
    // text of another process's controls.
    const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length) + 1,
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

struct Search {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (IsWindowVisible(hwnd) && TextOf(hwnd) == search->caption) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const std::wstring& caption) {
    Search search{caption};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitFor(const std::wstring& caption, double seconds) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (HWND hwnd = Find(caption)) return hwnd;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(100);
    }
}

std::string Rect(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

std::string Hex(LONG_PTR value) {
    char text[32];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value & 0xFFFFFFFF));
    return text;
}

std::string Extra(HWND hwnd) {
    const std::wstring name = ClassOf(hwnd);
    if (name == L"Button")
        return "checked=" + std::to_string(SendMessageW(hwnd, BM_GETCHECK, 0, 0));
    if (name == L"ListBox") {
        std::string items =
            "sel=" + std::to_string(SendMessageW(hwnd, LB_GETCURSEL, 0, 0)) + ",items=";
        const LRESULT count = SendMessageW(hwnd, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            std::wstring item(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
            const LRESULT got = SendMessageW(hwnd, LB_GETTEXT, static_cast<WPARAM>(i),
                                             reinterpret_cast<LPARAM>(item.data()));
            item.resize(got > 0 ? static_cast<size_t>(got) : 0);
            items += Escaped(item) + ";";
        }
        return items;
    }
    return "-";
}

struct Children {
    HWND top;
    std::vector<HWND> list;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
    auto* children = reinterpret_cast<Children*>(param);
    if (GetParent(hwnd) == children->top) children->list.push_back(hwnd);
    return TRUE;
}

void Describe(HWND top) {
    HDC screen = GetDC(nullptr);
    Print("dpi|" + std::to_string(GetDeviceCaps(screen, LOGPIXELSX)) + "|" +
          std::to_string(GetDeviceCaps(screen, LOGPIXELSY)));
    ReleaseDC(nullptr, screen);

    RECT client{};
    GetClientRect(top, &client);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    OffsetRect(&client, origin.x, origin.y);
    Print("window|" + Escaped(ClassOf(top)) + "|" + Escaped(TextOf(top)) + "|" + Rect(client) +
          "|" + Hex(GetWindowLongPtrW(top, GWL_STYLE)) + "|" +
          Hex(GetWindowLongPtrW(top, GWL_EXSTYLE)));

    Children children{top, {}};
    EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children.list) {
        RECT r{};
        GetWindowRect(child, &r);
        OffsetRect(&r, -origin.x, -origin.y);
        Print("child|" + Escaped(ClassOf(child)) + "|" + Escaped(TextOf(child)) + "|" + Rect(r) +
              "|" + (IsWindowEnabled(child) ? "1" : "0") + "|" +
              (IsWindowVisible(child) ? "1" : "0") + "|" +
              Hex(GetWindowLongPtrW(child, GWL_STYLE)) + "|" + std::to_string(GetDlgCtrlID(child)) +
              "|" +
              (ClassOf(child) == L"Static" && SendMessageW(child, STM_GETICON, 0, 0) ? "1" : "0") +
              "|" + Extra(child));
    }

    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &thread) && thread.hwndFocus)
        Print("focus|" + Escaped(ClassOf(thread.hwndFocus)) + "|" +
              Escaped(TextOf(thread.hwndFocus)) + "|" +
              std::to_string(GetDlgCtrlID(thread.hwndFocus)));
}

WORD KeyOf(const std::string& name) {
    if (name == "return") return VK_RETURN;
    if (name == "escape") return VK_ESCAPE;
    if (name == "tab") return VK_TAB;
    if (name == "space") return VK_SPACE;
    if (name == "down") return VK_DOWN;
    if (name == "up") return VK_UP;
    return 0;
}

void Type(HWND top, WORD key) {
    SetForegroundWindow(top);
    Sleep(200);
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

struct ButtonSearch {
    HWND top;
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK FindButton(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ButtonSearch*>(param);
    if (GetParent(hwnd) == search->top && TextOf(hwnd) == search->text) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ListTop(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd)) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        Print("top|" + Escaped(ClassOf(hwnd)) + "|" + Escaped(TextOf(hwnd)) + "|" + Rect(r));
    }
    return TRUE;
}

BOOL CALLBACK ListMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        Print("monitor|" + Rect(info.rcMonitor) + "|" +
              ((info.dwFlags & MONITORINFOF_PRIMARY) ? "1" : "0"));
    }
    return TRUE;
}

std::string VersionOf(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

int PrintResources(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return 1;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) return 1;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        Print("fileversion|" + VersionOf(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        Print("productversion|" + VersionOf(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    }
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
        const auto* pairs = static_cast<const WORD*>(value);
        for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
            char text[16];
            std::snprintf(text, sizeof text, "%04X%04X", pairs[i], pairs[i + 1]);
            Print(std::string("translation|") + text);
            const std::wstring block = L"\\StringFileInfo\\" + std::wstring(text, text + 8) + L"\\";
            for (const wchar_t* key : {L"FileVersion", L"ProductVersion", L"ProductName"}) {
                if (VerQueryValueW(data.data(), (block + key).c_str(), &value, &length))
                    Print("string|" + Utf8(key) + "|" + Utf8(static_cast<const wchar_t*>(value)));
            }
        }
    }

    HMODULE module =
        LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 1;
    wchar_t name[64] = {};
    if (LoadStringW(module, 1, name, 64) > 0) Print("name|" + Utf8(name));
    if (HRSRC logo = FindResourceW(module, L"LOGO", MAKEINTRESOURCEW(10)))  // RT_RCDATA
        Print("logo|" + std::to_string(SizeofResource(module, logo)));
    if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {
        // RT_GROUP_ICON: a 6-byte header, then 14 bytes per image.
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
        const DWORD total = SizeofResource(module, group);
        const int count = total >= 6 ? bytes[4] | (bytes[5] << 8) : 0;
        for (int i = 0; i < count && 6 + 14 * (i + 1) <= static_cast<int>(total); ++i) {
            const BYTE* entry = bytes + 6 + 14 * i;
            Print("icon|" + std::to_string(entry[0]) + "|" + std::to_string(entry[1]) + "|" +
                  std::to_string(entry[2]) + "|" + std::to_string(entry[6] | (entry[7] << 8)));
        }
    }
    if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const auto* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        const std::string xml(text, SizeofResource(module, manifest));
        Print(std::string("manifest|dpiAware=") +
              (xml.find(">true</dpiAware>") != std::string::npos ? "true" : "false") +
              "|common-controls-6=" +
              (xml.find("Microsoft.Windows.Common-Controls") != std::string::npos ? "yes" : "no"));
    }
    FreeLibrary(module);
    return 0;
}

struct IdSearch {
    int id;
    HWND found = nullptr;
};

BOOL CALLBACK FindId(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<IdSearch*>(param);
    if (GetDlgCtrlID(hwnd) == search->id) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

int Usage() {
    Print("usage: zel-winspy wait|gone|key|click|close|list CAPTION [ARGUMENT]");
    return 2;
}

}  // namespace

int main() {
    // Real pixels, as the program sees them, at any resolution.
    SetProcessDPIAware();
    // The wide command line: the narrow one has lost what the ANSI code page
    // cannot hold, such as the Japanese captions.
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> argv;
    for (int i = 0; i < argc; ++i)
        argv.push_back(Utf8(wide[i]));
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::wstring caption = wide[2];
    const double seconds = argc > 3 ? std::atof(argv[3].c_str()) : 20.0;

    if (command == "wait") {
        HWND top = WaitFor(caption, seconds > 0 ? seconds : 20.0);
        if (!top) return 1;
        Sleep(300);  // let the window finish its first paint and focus
        Describe(top);
        return 0;
    }
    if (command == "resources") return PrintResources(wide[2]);
    if (command == "list") {
        EnumWindows(ListTop, 0);
        return 0;
    }
    if (command == "monitors") {
        EnumDisplayMonitors(nullptr, nullptr, ListMonitor, 0);
        return 0;
    }
    if (command == "gone") {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
        while (Find(caption)) {
            if (GetTickCount64() >= end) return 1;
            Sleep(100);
        }
        return 0;
    }
    HWND top = Find(caption);
    if (!top) return 1;
    if (command == "key") {
        if (argc < 4 || !KeyOf(argv[3])) return Usage();
        Type(top, KeyOf(argv[3]));
        return 0;
    }
    if (command == "click") {
        if (argc < 4) return Usage();
        ButtonSearch search{top, wide[3]};
        EnumChildWindows(top, FindButton, reinterpret_cast<LPARAM>(&search));
        if (!search.found) return 1;
        PostMessageW(search.found, BM_CLICK, 0, 0);
        return 0;
    }
    if (command == "settext") {
        if (argc < 5) return Usage();
        Children children{top, {}};
        EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&children));
        const size_t index = static_cast<size_t>(std::atoi(argv[3].c_str()));
        if (index >= children.list.size()) return 1;
        SendMessageW(children.list[index], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide[4]));
        return 0;
    }
    if (command == "setid") {
        if (argc < 5) return Usage();
        IdSearch search{static_cast<int>(std::strtol(argv[3].c_str(), nullptr, 0))};
        EnumChildWindows(top, FindId, reinterpret_cast<LPARAM>(&search));
        if (!search.found) return 1;
        SendMessageW(search.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide[4]));
        return 0;
    }
    if (command == "command") {
        if (argc < 4) return Usage();
        const long id = std::strtol(argv[3].c_str(), nullptr, 0);
        PostMessageW(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return 0;
    }
    if (command == "close") {
        PostMessageW(top, WM_CLOSE, 0, 0);
        return 0;
    }
    return Usage();
}
