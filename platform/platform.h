// The small surface of the operating system and window toolkit that the app
// layer (startup, settings, saver, dialog) is written against. Each backend
// implements all of it; the unit tests use an in-memory fake.
//
// Units: positions and sizes of windows and controls are twips (1/1440 inch);
// pointer positions on the screen are pixels. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"

namespace zel {

// A platform operation that failed. The app layer's step-by-step failure
// tolerance catches these (and any other std::exception).
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user gave up in the Open dialog while CancelError was set.
class CancelError : public PlatformError {
  public:
    CancelError() : PlatformError("cancelled") {}
};

// ---------------------------------------------------------------------------
// Values

struct PointApi {  // POINTAPI: screen pixels
    int32_t x = 0;
    int32_t y = 0;
};

constexpr intptr_t HWND_TOPMOST = -1;
constexpr intptr_t HWND_NOTOPMOST = -2;
constexpr uint32_t SWP_NOSIZE = 0x1;
constexpr uint32_t SWP_NOMOVE = 0x2;
constexpr uint32_t SWP_SHOWWINDOW = 0x40;
constexpr uint32_t SPI_SETSCREENSAVEACTIVE = 17;

// MsgBox buttons and icon, combined with |.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};

enum class MsgBoxResult { OK = 1, Cancel = 2, Yes = 6, No = 7 };

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

enum class BorderStyle {
    None = 0,         // no frame and no title bar
    FixedSingle = 1,  // thin frame, not resizable
    Sizable = 2,
};

enum class StartUpPosition { Manual = 0, CenterOwner = 1, CenterScreen = 2, WindowsDefault = 3 };

struct FontSpec {
    std::string name;   // empty: the platform's default dialog font
    double points = 0;  // 0: the default size
    bool bold = false;
};

// ---------------------------------------------------------------------------
// Controls

class Control {
  public:
    virtual ~Control() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // Place in twips, relative to the parent (window client area or frame).
    virtual void Move(double left, double top, double width, double height) = 0;
    virtual double Left() const = 0;
    virtual double Top() const = 0;
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    virtual void SetToolTipText(const std::string& text) = 0;
    virtual void SetFocus() = 0;
};

class Frame : public Control {
  public:
    virtual void SetCaption(const std::string& caption) = 0;
};

class Label : public Control {
  public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
};

class TextBox : public Control {
  public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
};

class CommandButton : public Control {
  public:
    std::function<void()> Click;
};

class OptionButton : public Control {
  public:
    // Setting true clears the other option buttons of the same parent.
    virtual void SetValue(bool selected) = 0;
    virtual bool Value() const = 0;
    std::function<void()> Click;
};

class ListBox : public Control {
  public:
    virtual void AddItem(const std::string& item) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual int ListCount() const = 0;
    virtual std::string List(int index) const = 0;
    virtual void SetList(int index, const std::string& item) = 0;
    // The selected line, -1 for none. Setting it selects that line and raises
    // Click, as a selection by the user does.
    virtual int ListIndex() const = 0;
    virtual void SetListIndex(int index) = 0;
    // Raised whenever a line becomes selected, by the user or by SetListIndex.
    std::function<void()> Click;
};

class Line : public Control {};

class PictureBox : public Control {};

class Timer {
  public:
    virtual ~Timer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    std::function<void()> Tick;
};

// The render a movie host asks for, in pixels of the picture: the movie's
// area as a whole measures areaWidth x areaHeight, and only its part at
// (x, y) of width x height is rendered, since only that part shows. It is
// drawn onto `shown`, in device pixels of the surface (larger than the part
// when the part was too large to render at full size).
struct PictureRequest {
    struct Rect {
        int left = 0, top = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    int areaWidth = 0;
    int areaHeight = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Rect shown;
    // The byte order the backend shows (BGRA, else RGBA): a source that can
    // renders in it, sparing the host a conversion.
    bool bgra = false;
    bool Empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PictureRequest&, const PictureRequest&) = default;
};

// A movie's picture: premultiplied RGBA, or BGRA when `bgra` says so; rows
// from the top, stride width * 4.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool bgra = false;
    // To a source that tells pictures apart (FrameSource::TellsPicturesApart):
    // names this buffer and what it holds. A host gives every buffer a number
    // of its own, and a new one whenever it changes the pixels itself; 0:
    // none yet.
    uint64_t buffer = 0;
    // The parts, in pixels of the picture, that differ from the picture
    // before it (from a source: the one it rendered last into this picture;
    // from a movie host: the one shown before); the whole picture when that
    // cannot be told. A backend shows only these.
    std::vector<PictureRequest::Rect> changed;
};

// What a movie host shows: implemented by the app layer's player wrapper.
// The host calls it on its movie thread only, never on the thread that
// handles the program's events.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Advances the movie's own clock; true when the picture changed.
    virtual bool AdvanceClock(double milliseconds) = 0;
    // When the next frame is due, in milliseconds of clock time.
    virtual double MillisecondsToNextFrame() const = 0;
    // Renders the current picture's part that `request` names into `out`,
    // sized request.width x request.height, in request.bgra's order where it
    // can (`out.bgra` says the order it used). `out` holds what the last call
    // rendered into it (for a source that tells pictures apart: the last
    // call with the same `out.buffer`), and `out.changed` says the whole
    // picture: a source that can tell may draw only what changed since and
    // say so there.
    virtual void RenderFrame(const PictureRequest& request, Picture& out) = 0;
    // True when the source keeps track of several pictures by
    // Picture::buffer: the host then renders straight into the pictures it
    // hands over in turn, with no copy.
    virtual bool TellsPicturesApart() const { return false; }
    // The movie's sound, which the host plays while it shows the source.
    virtual AudioSource* Audio() { return nullptr; }
};

// A child area that shows a FrameSource at the source's own frame rate, and
// renders only when the picture or the size changed. The movie runs on a
// thread of its own (platform/movie_host.h), so that the program's events
// are handled whatever the movie costs.
class MovieHost : public Control {
  public:
    // The host keeps the source for as long as its movie thread uses it.
    virtual void SetSource(std::shared_ptr<FrameSource> source) = 0;
    // Runs `command` on the movie thread, after those posted before; with
    // `changesPicture`, the picture is rendered anew after it and the
    // movie's time counts from then.
    virtual void Post(std::function<void()> command, bool changesPicture = true) = 0;
    // Runs `query` on the movie thread after every command posted before,
    // and returns once it has run. While the movie thread is busy (a long
    // load, a long frame) the program's events are handled, and `whileWaiting`
    // runs every 150 ms, so that the user's input is never held; the query
    // must own what it touches, since the program may end while it waits.
    virtual void Call(std::function<void()> query, std::function<void()> whileWaiting = {}) = 0;
};

// The Open-file dialog.
class CommonDialog {
  public:
    virtual ~CommonDialog() = default;
    virtual void SetCancelError(bool on) = 0;
    virtual void SetDialogTitle(const std::string& title) = 0;
    // "description | pattern", as the toolkit's filter property.
    virtual void SetFilter(const std::string& filter) = 0;
    // Modal. Throws CancelError when the user gives up and CancelError is on;
    // throws PlatformError when the dialog cannot be shown.
    virtual void ShowOpen() = 0;
    virtual std::string FileName() const = 0;
    virtual std::string FileTitle() const = 0;
};

// ---------------------------------------------------------------------------
// Windows

struct FormDesign {
    std::string caption;
    uint32_t backColor = 0x8000000F;  // 0x00BBGGRR, or a system colour (0x800000xx)
    BorderStyle borderStyle = BorderStyle::Sizable;
    bool controlBox = true;
    bool minButton = true;
    bool maxButton = true;
    bool showInTaskbar = true;
    bool useAppIcon = true;  // the program's icon, shared by its windows
    WindowState windowState = WindowState::Normal;
    StartUpPosition startUpPosition = StartUpPosition::WindowsDefault;
    double left = 0, top = 0;                  // twips, for StartUpPosition::Manual
    double clientWidth = 0, clientHeight = 0;  // twips
};

// Events of a top-level window, raised by the backend.
class WindowEvents {
  public:
    virtual ~WindowEvents() = default;
    virtual void Form_Resize() {}
    // button and shift as bit masks; x, y in twips from the client area's corner.
    virtual void Form_MouseMove(int button, int shift, float x, float y) {
        (void)button, (void)shift, (void)x, (void)y;
    }
    // The window is being closed (by Close or by the system). The window is
    // destroyed when the handler returns.
    virtual void Form_Unload() {}
};

struct ControlPlace {
    double left = 0, top = 0, width = 0, height = 0;  // twips, relative to the parent
};

class Window {
  public:
    virtual ~Window() = default;

    virtual void SetWindowState(WindowState state) = 0;
    virtual WindowState GetWindowState() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // The whole window in twips (for a borderless window also its client area).
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    virtual intptr_t hWnd() const = 0;
    // Unload: raises Form_Unload, then destroys the window.
    virtual void Close() = 0;

    // Controls, created in tab order; `parent` null means the client area.
    // The window owns them; the pointers live as long as the window.
    virtual Frame* AddFrame(const std::string& name, Control* parent, const ControlPlace& place,
                            const std::string& caption) = 0;
    virtual Label* AddLabel(const std::string& name, Control* parent, const ControlPlace& place,
                            const std::string& caption, const FontSpec& font = {},
                            bool wordWrap = false) = 0;
    virtual TextBox* AddTextBox(const std::string& name, Control* parent,
                                const ControlPlace& place) = 0;
    virtual OptionButton* AddOptionButton(const std::string& name, Control* parent,
                                          const ControlPlace& place,
                                          const std::string& caption) = 0;
    virtual ListBox* AddListBox(const std::string& name, Control* parent,
                                const ControlPlace& place) = 0;
    virtual CommandButton* AddCommandButton(const std::string& name, Control* parent,
                                            const ControlPlace& place, const std::string& caption,
                                            bool isDefault = false, bool isCancel = false) = 0;
    // A line from (x1, y1) to (x2, y2), twips in the parent.
    virtual Line* AddLine(const std::string& name, Control* parent, double x1, double y1, double x2,
                          double y2) = 0;
    // Shows an image (JPEG bytes); with autoSize the box takes the image's size
    // plus its own border.
    virtual PictureBox* AddPictureBox(const std::string& name, Control* parent,
                                      const ControlPlace& place, const std::vector<uint8_t>& image,
                                      bool autoSize) = 0;
    virtual MovieHost* AddMovieHost(const std::string& name, const ControlPlace& place) = 0;
    virtual Timer* AddTimer(const std::string& name, int interval, bool enabled) = 0;
    virtual CommonDialog* AddCommonDialog(const std::string& name) = 0;
};

// ---------------------------------------------------------------------------
// Files

// A file opened for sequential reading of bytes.
class InputFile {
  public:
    virtual ~InputFile() = default;
    // Up to `size` bytes; 0 at the end of the file or on a read error.
    virtual size_t Read(char* buffer, size_t size) = 0;
};

// ---------------------------------------------------------------------------
// The platform

class Platform {
  public:
    virtual ~Platform() = default;

    // Process facilities.
    // True when another instance of this program is already running.
    virtual bool PrevInstance() = 0;
    // The folder of the program's own file, as the system gives it.
    virtual std::string ProgramFolder() = 0;
    virtual char PathSeparator() const = 0;
    // The command line after the program's own name.
    virtual std::string CommandLineArguments() = 0;
    // True when the command line asks for the saver inside a window that
    // another program made for it (XScreenSaver's hack mode): that program
    // then owns the pointer, the cursor and the end of the run.
    virtual bool SaverInHostWindow() { return false; }
    virtual MsgBoxResult MsgBox(const std::string& prompt, int buttons,
                                const std::string& title) = 0;
    // Ends the process at once with status 0: no further event runs.
    [[noreturn]] virtual void EndProcess() = 0;

    // Text files in the system's ANSI code page.
    // nullptr when the file cannot be opened for reading.
    virtual std::unique_ptr<InputFile> OpenForInput(const std::string& path) = 0;
    // True when something exists at `path`, readable or not.
    virtual bool FileExists(const std::string& path) = 0;
    // Replaces the file's content in one step: a new file is written beside
    // the old one and takes its place, so that a failure keeps the old file
    // whole. A symbolic link is written through: the file it names takes the
    // content, in that file's folder, and the link stays. A file whose mode
    // forbids writing is kept. Temporary files that an interrupted replace
    // left beside the file are removed first. False on failure.
    virtual bool ReplaceFile(const std::string& path, std::string_view bytes) = 0;
    // True when this user can make a new file in `folder`.
    virtual bool FolderIsWritable(const std::string& folder) = 0;
    // The user's own folder for the program's settings, ending in one
    // separator ($XDG_CONFIG_HOME/zel/, %APPDATA%\ZEL\), made for this user
    // when it is missing. Throws PlatformError when there is none.
    virtual std::string UserSettingsFolder() = 0;
    // Conversions between the program's text and the ANSI code page.
    virtual std::string AnsiToText(std::string_view bytes) = 0;
    virtual std::string TextToAnsi(std::string_view text) = 0;

    // The uniform pseudo-random generator of [0, 1).
    virtual void Randomize() = 0;  // seeds it from the clock
    virtual double Rnd() = 0;

    // Handles every event already queued for the program's windows.
    virtual void DoEvents() = 0;

    // user32, with the arguments as passed.
    virtual int32_t SetCursorPos(int32_t x, int32_t y) = 0;
    virtual int32_t ShowCursor(int32_t bShow) = 0;
    virtual int32_t SystemParametersInfoA(uint32_t uAction, int32_t uParam, void* lpvParam,
                                          uint32_t fuWinIni) = 0;
    virtual int32_t SetWindowPos(intptr_t hwnd, intptr_t hwndInsertAfter, int32_t x, int32_t y,
                                 int32_t cx, int32_t cy, uint32_t wFlags) = 0;
    virtual int32_t GetCursorPos(PointApi* lpPoint) = 0;

    // A hidden top-level window; `events` must outlive it.
    virtual std::unique_ptr<Window> CreateForm(const FormDesign& design, WindowEvents& events) = 0;
};

// The platform of this process: set once by the backend's entry (or a test).
Platform& Sys();
void SetPlatform(Platform* platform);

}  // namespace zel
