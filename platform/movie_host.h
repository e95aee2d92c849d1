// The movie host that every backend shares: the movie's own thread, its
// clock, the choice of what to render and at what size, the rule that
// renders only when the picture or the size changed, and the hand-over of
// finished pictures to the thread that handles the program's events. A
// backend supplies only a surface that shows the pictures, a way to wake its
// event loop and a wait that keeps handling events (MovieDisplay).
//
// The thread that handles events never waits for the movie: commands are
// queued, and a query that has to wait keeps handling events meanwhile, so
// a pointer move or a close ends the program whatever the movie is doing.
// Nothing here waits for a render either when the host goes away.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zel {

// The time that drives a movie, in milliseconds; only differences count, and
// it never goes back. The host's own is the system's steady clock. After a
// stall (a busy machine, a suspend) the host passes at most
// MovieScheduler::kLongestStepMs at once: the movie resumes about where it
// was instead of racing through what it missed. Sound follows the same rule
// when it comes: an audio output drives the movie through a clock of its own
// whose time is what the device has played, so that after a stall picture
// and sound go on together from where they stopped, and neither skips ahead.
class MovieClock {
  public:
    virtual ~MovieClock() = default;
    // Called on the movie thread.
    virtual double NowMs() = 0;
};

std::unique_ptr<MovieClock> SteadyMovieClock();

// Where the movie's area lies on the backend's surface, in device pixels,
// and the surface's size. The area may reach far beyond the surface (a size
// fraction above 1); only its part on the surface is ever rendered.
struct MovieView {
    double left = 0, top = 0, width = 0, height = 0;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    friend bool operator==(const MovieView&, const MovieView&) = default;
};

// The largest picture rendered (4096 x 4096 pixels, 64 MiB): a larger part
// on the surface is rendered smaller and shown scaled up.
inline constexpr int64_t kMaxPicturePixels = int64_t{4096} * 4096;

// The render for a view: the area's part on the surface, in whole pixels,
// at full size up to kMaxPicturePixels. Empty when nothing of it shows.
PictureRequest ChoosePicture(const MovieView& view);

// The clock and the render rule for one source, with no thread: steps when
// told to. The movie host runs one on its movie thread; tests run one alone.
class MovieScheduler {
  public:
    // Time lost while the program was held up is not caught up at once.
    static constexpr double kLongestStepMs = 250;
    // A halted movie is looked at again now and then; a command wakes it sooner.
    static constexpr double kLongestWaitMs = 1000;

    explicit MovieScheduler(MovieClock& clock);

    void SetSource(FrameSource* source);
    void SetView(const MovieView& view);
    // The picture changed outside the clock (a new movie, a jump): it is
    // rendered anew, and the movie's time counts from now.
    void Invalidate();

    // Advances the source's clock by the time since the last step (at most
    // kLongestStepMs) and renders when the picture or the render changed;
    // true when `out` and `request` are new (an empty request: the area
    // shows nothing). The source renders into the scheduler's own picture,
    // drawing only what changed where it can, and `out` is then brought up
    // to date from it, copying only what changed since the render it held
    // (`*held`, updated; 0 or none: unknown). A source that tells pictures
    // apart renders straight into `out` instead while the picture changes
    // all over, drawing what `out` lacks since the render it held. Either
    // way in BGRA when `bgra`: the source is asked for that order, and what
    // it renders in the other one is converted.
    // `out.changed` says what differs from the render it held.
    bool Step(Picture& out, PictureRequest& request, uint64_t* held = nullptr, bool bgra = false);
    // The render the scheduler's picture holds (0: none yet), and the parts
    // of it that changed since render `since` (all of it when not known).
    uint64_t Serial() const { return serial_; }
    std::vector<PictureRequest::Rect> ChangedSince(uint64_t since) const;
    // When the next step is due, on the clock.
    double DueAt() const;
    // Whether a step now would render whatever the clock says: the picture
    // changed outside the clock, or the view asks for another render.
    bool Dirty() const { return dirty_ || resized_; }
    uint64_t Renders() const { return renders_; }

  private:
    // Step for a source that tells pictures apart: it renders into `out`.
    bool StepStraight(const PictureRequest& want, Picture& out, uint64_t* held, bool bgra);
    // The size, whether all changed, and the changes of the render just made.
    void Remember(const Picture& rendered);

    MovieClock& clock_;
    FrameSource* source_ = nullptr;
    MovieView view_;
    PictureRequest rendered_;
    Picture canvas_;
    uint64_t serial_ = 0;
    // What each of the last renders changed, oldest first.
    std::deque<std::pair<uint64_t, std::vector<PictureRequest::Rect>>> history_;
    int width_ = 0, height_ = 0;  // the last render's size
    bool changedAll_ = true;      // it changed (nearly) all of the picture (none yet: all)
    bool dirty_ = true;
    bool resized_ = false;
    double last_ = 0;
    uint64_t renders_ = 0;
};

// The backend's side of a movie host.
class MovieDisplay {
  public:
    virtual ~MovieDisplay() = default;
    // On the movie thread: a picture is ready or a query has run; the event
    // thread is to call MovieHostCore::TakePicture and repaint soon. Posts a
    // message; never blocks.
    virtual void Wake() = 0;
    // On the event thread: handles the program's events as they come until
    // `done` holds, asking it after every event and at least every 50 ms; a
    // Wake ends each wait for events.
    virtual void HandleEventsUntil(const std::function<bool()>& done) = 0;
    // The surface shows BGRA instead of RGBA: sources are asked for it (the
    // movie thread converts what comes in RGBA).
    virtual bool WantsBgra() const { return false; }
};

class MovieHostCore {
  public:
    // A host with a movie thread, or (for tests) one that runs commands at
    // once and steps only in RunDue.
    enum class Mode { Thread, Inline };

    MovieHostCore(MovieDisplay& display, std::unique_ptr<MovieClock> clock,
                  Mode mode = Mode::Thread);
    // Ends the movie thread without waiting for a render in progress: the
    // thread then finishes it alone and lets go of its source.
    ~MovieHostCore();
    MovieHostCore(const MovieHostCore&) = delete;
    MovieHostCore& operator=(const MovieHostCore&) = delete;

    // The event thread's side.
    void SetSource(std::shared_ptr<FrameSource> source);
    void SetView(const MovieView& view);
    const MovieView& View() const { return view_; }
    void Post(std::function<void()> command, bool changesPicture);
    void Call(std::function<void()> query, const std::function<void()>& whileWaiting = {});
    // Takes the newest finished picture if there is one (true then); the
    // picture shown stays valid until the next call. Its `changed` says what
    // differs from the picture shown before: a backend shows only that.
    bool TakePicture();
    const Picture& Shown() const { return shown_; }
    const PictureRequest& ShownAs() const { return shownAs_; }
    // The backend has drawn the picture shown on the screen (after it painted
    // it): the first time for each picture, a line in ZEL_FRAME_LOG.
    void Drawn();
    // Pictures rendered so far.
    uint64_t Renders() const;

    // Inline mode: runs the step due now on the clock (or one that a command
    // or a new view asks for).
    void RunDue();

    // How long Call waits quietly for a movie thread that answers at once,
    // before it handles events while it waits.
    static constexpr int kQuietWaitMs = 20;
    // How often Call runs its `whileWaiting` while it waits.
    static constexpr int kWatchMs = 150;

  private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    Mode mode_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    MovieView view_;
    Picture shown_;
    PictureRequest shownAs_;
    uint64_t shownSerial_ = 0;
    uint64_t drawnSerial_ = 0;
};

}  // namespace zel
