#include "platform/movie_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel {

namespace {

class SteadyClock : public MovieClock {
  public:
    double NowMs() override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Pixel coordinates far beyond any screen, but well inside int.
constexpr double kFarAway = 1.0e9;

double Whole(double v) {
    return std::clamp(std::round(v), -kFarAway, kFarAway);
}

// A source, a command or a query that throws is skipped: the movie thread
// goes on with the next.
template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

using Rect = PictureRequest::Rect;

// With ZEL_FRAME_LOG naming a file, each picture drawn on the screen adds a
// line to it with the time, in milliseconds since 1970: what the measuring
// script counts frames shown and the time to the first one by.
void LogFrameShown() {
    static std::FILE* log = [] {
        const char* path = std::getenv("ZEL_FRAME_LOG");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (!log) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::fprintf(log, "%lld\n", static_cast<long long>(ms));
    std::fflush(log);
}

// Renders remembered, for what the pictures in hand may lack.
constexpr size_t kHistory = 16;
// More parts than this show as the box around them.
constexpr size_t kMostParts = 16;

std::vector<Rect> Whole(const Picture& p) {
    if (p.width <= 0 || p.height <= 0) return {};
    return {Rect{0, 0, p.width, p.height}};
}

// `n` bytes of pixels from `src` to `dst`, red and blue swapped.
void SwapRedBlue(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // To an aligned destination, past the cache: the picture is larger than
    // it, and is not read again here.
    for (; i < n && reinterpret_cast<uintptr_t>(dst + i) % 16 != 0; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = src[i + 3];
    }
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 16 <= n; i += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i r = _mm_and_si128(p, low), b = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        const __m128i q =
            _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_slli_epi32(r, 16), b));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), q);
    }
    _mm_sfence();
#endif
    for (; i < n; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = src[i + 3];
    }
}

// `n` bytes of pixels with red and blue swapped where they are.
void SwapRedBlueInPlace(uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4)
        std::swap(p[i], p[i + 2]);
}

// Whether `p.changed` covers nearly all of `p` (the parts added up).
bool ChangesAll(const Picture& p) {
    int64_t area = 0;
    for (const Rect& r : p.changed)
        area += int64_t{r.width} * r.height;
    return area >= int64_t{p.width} * p.height * 9 / 10;
}

// A buffer number no picture had before.
uint64_t NewBuffer() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

// The parts of `p` that `from` says, copied into `to` (of the same size),
// with red and blue swapped when `swap`.
void CopyParts(const Picture& from, Picture& to, const std::vector<Rect>& parts, bool swap) {
    for (const Rect& r : parts) {
        const int x0 = std::clamp(r.left, 0, from.width),
                  x1 = std::clamp(r.left + r.width, 0, from.width);
        const int y0 = std::clamp(r.top, 0, from.height),
                  y1 = std::clamp(r.top + r.height, 0, from.height);
        if (x1 <= x0) continue;
        const size_t stride = static_cast<size_t>(from.width) * 4;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = from.pixels.data() + y * stride + static_cast<size_t>(x0) * 4;
            uint8_t* dst = to.pixels.data() + y * stride + static_cast<size_t>(x0) * 4;
            const size_t n = static_cast<size_t>(x1 - x0) * 4;
            if (!swap) {
                std::memcpy(dst, src, n);
                continue;
            }
            SwapRedBlue(src, dst, n);
        }
    }
}

}  // namespace

std::unique_ptr<MovieClock> SteadyMovieClock() {
    return std::make_unique<SteadyClock>();
}

PictureRequest ChoosePicture(const MovieView& v) {
    PictureRequest r;
    if (!(v.width >= 0.5) || !(v.height >= 0.5) || v.surfaceWidth <= 0 || v.surfaceHeight <= 0)
        return r;
    const double left = Whole(v.left), top = Whole(v.top);
    const double width = std::max(1.0, Whole(v.width)), height = std::max(1.0, Whole(v.height));
    const double x0 = std::max(left, 0.0), y0 = std::max(top, 0.0);
    const double x1 = std::min(left + width, static_cast<double>(v.surfaceWidth));
    const double y1 = std::min(top + height, static_cast<double>(v.surfaceHeight));
    if (x1 <= x0 || y1 <= y0) return r;
    r.shown = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
               static_cast<int>(y1 - y0)};
    const double pixels = (x1 - x0) * (y1 - y0);
    if (pixels <= static_cast<double>(kMaxPicturePixels)) {
        r.areaWidth = static_cast<int>(width);
        r.areaHeight = static_cast<int>(height);
        r.x = static_cast<int>(x0 - left);
        r.y = static_cast<int>(y0 - top);
        r.width = r.shown.width;
        r.height = r.shown.height;
        return r;
    }
    // Too large to render at full size: smaller, and shown scaled up.
    const double scale = std::sqrt(static_cast<double>(kMaxPicturePixels) / pixels);
    r.areaWidth = static_cast<int>(std::max(1.0, std::floor(width * scale)));
    r.areaHeight = static_cast<int>(std::max(1.0, std::floor(height * scale)));
    r.x = static_cast<int>(std::floor((x0 - left) * scale));
    r.y = static_cast<int>(std::floor((y0 - top) * scale));
    r.width = static_cast<int>(std::max(1.0, std::floor((x1 - x0) * scale)));
    r.height = static_cast<int>(std::max(1.0, std::floor((y1 - y0) * scale)));
    return r;
}

// ---------------------------------------------------------------------------

MovieScheduler::MovieScheduler(MovieClock& clock) : clock_(clock), last_(clock.NowMs()) {}

void MovieScheduler::SetSource(FrameSource* source) {
    source_ = source;
    Invalidate();
}

void MovieScheduler::SetView(const MovieView& view) {
    view_ = view;
    resized_ = (source_ ? ChoosePicture(view_) : PictureRequest{}) != rendered_;
}

void MovieScheduler::Invalidate() {
    dirty_ = true;
    last_ = clock_.NowMs();
}

std::vector<PictureRequest::Rect> MovieScheduler::ChangedSince(uint64_t since) const {
    if (since == serial_) return {};
    if (since == 0 || since > serial_ || history_.empty() || history_.front().first > since + 1) {
        if (width_ <= 0 || height_ <= 0) return {};
        return {Rect{0, 0, width_, height_}};
    }
    std::vector<Rect> parts;
    auto inside = [](const Rect& a, const Rect& b) {  // a within b
        return a.left >= b.left && a.top >= b.top && a.left + a.width <= b.left + b.width &&
               a.top + a.height <= b.top + b.height;
    };
    // Each pixel once: the renders since mostly change the same parts (a
    // picture that changes all over, all of it each time).
    for (const auto& [serial, rects] : history_) {
        if (serial <= since) continue;
        for (const Rect& r : rects) {
            if (std::any_of(parts.begin(), parts.end(),
                            [&](const Rect& p) { return inside(r, p); }))
                continue;
            std::erase_if(parts, [&](const Rect& p) { return inside(p, r); });
            parts.push_back(r);
        }
    }
    if (parts.size() > kMostParts) {
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const Rect& r : parts) {
            x0 = std::min(x0, r.left);
            y0 = std::min(y0, r.top);
            x1 = std::max(x1, r.left + r.width);
            y1 = std::max(y1, r.top + r.height);
        }
        parts = {Rect{x0, y0, x1 - x0, y1 - y0}};
    }
    return parts;
}

bool MovieScheduler::Step(Picture& out, PictureRequest& request, uint64_t* held, bool bgra) {
    const double now = clock_.NowMs();
    double ms = now - last_;
    if (!(ms >= 0)) ms = 0;
    last_ = now;
    if (source_ && source_->AdvanceClock(std::min(ms, kLongestStepMs))) dirty_ = true;
    PictureRequest want = source_ ? ChoosePicture(view_) : PictureRequest{};
    want.bgra = bgra;
    resized_ = false;
    if (!dirty_ && want == rendered_) return false;
    dirty_ = false;
    rendered_ = want;
    request = want;
    if (want.Empty()) {
        out.width = out.height = 0;
        out.pixels.clear();
        out.changed.clear();
        out.bgra = bgra;
        out.buffer = 0;  // holds nothing any more
        canvas_ = Picture{};
        width_ = height_ = 0;
        changedAll_ = true;
        history_.clear();
        ++serial_;
        if (held) *held = serial_;
        return true;
    }
    // Straight into `out` while the picture changes all over (each render
    // then draws all of it either way, and a copy would be extra); else into
    // the scheduler's own picture, which then lacks only the last changes,
    // and `out` gets a copy of what it lacks.
    const bool tellsApart = source_->TellsPicturesApart();
    if (tellsApart && changedAll_) return StepStraight(want, out, held, bgra);
    if (tellsApart && canvas_.buffer == 0) canvas_.buffer = NewBuffer();
    const int w = canvas_.width, h = canvas_.height;
    const bool order = canvas_.bgra;
    canvas_.changed = Whole(canvas_);
    source_->RenderFrame(want, canvas_);
    ++renders_;
    ++serial_;
    const size_t bytes =
        static_cast<size_t>(canvas_.width) * static_cast<size_t>(canvas_.height) * 4;
    if (canvas_.width != w || canvas_.height != h || canvas_.pixels.size() < bytes ||
        canvas_.bgra != order) {
        history_.clear();  // nothing before it compares
        canvas_.changed = Whole(canvas_);
    }
    Remember(canvas_);
    // `out` up to date: what it lacks, or all of it.
    const uint64_t had = held ? *held : 0;
    const bool swap = canvas_.bgra != bgra;
    if (out.width != canvas_.width || out.height != canvas_.height || out.pixels.size() != bytes ||
        out.bgra != bgra) {
        out.width = canvas_.width;
        out.height = canvas_.height;
        out.bgra = bgra;
        out.pixels.resize(bytes);
        CopyParts(canvas_, out, Whole(canvas_), swap);
    } else {
        CopyParts(canvas_, out, ChangedSince(had), swap);
    }
    out.changed = ChangedSince(had);
    if (held) *held = serial_;
    return true;
}

void MovieScheduler::Remember(const Picture& rendered) {
    width_ = rendered.width;
    height_ = rendered.height;
    changedAll_ = ChangesAll(rendered);
    history_.emplace_back(serial_, rendered.changed);
    while (history_.size() > kHistory)
        history_.pop_front();
}

bool MovieScheduler::StepStraight(const PictureRequest& want, Picture& out, uint64_t* held,
                                  bool bgra) {
    // `out` holds the render `*held` (or nothing known): the source draws
    // what it lacks, and says so.
    if (out.buffer == 0) out.buffer = NewBuffer();
    const int w = out.width, h = out.height;
    out.changed = Whole(out);
    source_->RenderFrame(want, out);
    ++renders_;
    ++serial_;
    if (out.width != w || out.height != h) out.changed = Whole(out);  // all of it is new
    const size_t bytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4;
    if (out.pixels.size() != bytes || out.bgra != bgra) {
        // Not as asked: brought to it here, and then no render of the source's.
        out.pixels.resize(bytes);
        if (out.bgra != bgra) SwapRedBlueInPlace(out.pixels.data(), bytes);
        out.bgra = bgra;
        out.buffer = NewBuffer();
        out.changed = Whole(out);
    }
    if (out.width != width_ || out.height != height_) {
        history_.clear();  // nothing before it compares
        out.changed = Whole(out);
    }
    // What it changed since the render it held covers what changed since
    // the render before it.
    Remember(out);
    if (held) *held = serial_;
    return true;
}

double MovieScheduler::DueAt() const {
    if (!source_) return std::numeric_limits<double>::infinity();
    double wait = source_->MillisecondsToNextFrame();
    if (!(wait >= 0)) wait = 0;
    return last_ + std::min(wait, kLongestWaitMs);
}

// ---------------------------------------------------------------------------

struct MovieHostCore::Shared {
    struct Command {
        std::function<void()> run;
        bool changesPicture = false;
        std::shared_ptr<std::atomic<bool>> done;  // a query's
    };

    Shared(MovieDisplay& d, std::unique_ptr<MovieClock> c)
        : display(&d), clock(std::move(c)), scheduler(*clock), wantsBgra(d.WantsBgra()) {}

    std::mutex mutex;
    std::condition_variable wake;      // the movie thread waits on it
    std::condition_variable answered;  // a query has run
    MovieDisplay* display;             // null once the host is gone
    std::unique_ptr<MovieClock> clock;
    MovieScheduler scheduler;  // the movie thread's (the caller's in inline mode)
    const bool wantsBgra;

    std::deque<Command> commands;
    std::shared_ptr<FrameSource> source;
    bool sourceChanged = false;
    MovieView view;
    bool viewChanged = false;
    bool stopping = false;
    bool busy = false;  // inside a command or a step, outside the lock

    Picture back, ready;  // being rendered; the newest finished
    PictureRequest backAs, readyAs;
    uint64_t backSerial = 0, readySerial = 0;  // the renders they hold
    uint64_t shownSerial = 0;                  // the event thread's
    bool fresh = false;
    std::atomic<uint64_t> renders{0};

    bool HasWork() const { return stopping || !commands.empty() || sourceChanged || viewChanged; }

    // With the lock held: hands the picture just rendered over.
    void Finished() {
        std::swap(back, ready);
        std::swap(backAs, readyAs);
        std::swap(backSerial, readySerial);
        // What the picture shown lacks: since it, not since the one before
        // this (a picture never taken is skipped).
        ready.changed = scheduler.ChangedSince(shownSerial);
        fresh = true;
        ++renders;
        if (display) display->Wake();
    }

    // Outside the lock: one step of the scheduler; true when a picture is new.
    bool StepOnce() {
        bool made = false;
        Guarded([&] { made = scheduler.Step(back, backAs, &backSerial, wantsBgra); });
        return made;
    }
};

MovieHostCore::MovieHostCore(MovieDisplay& display, std::unique_ptr<MovieClock> clock, Mode mode)
    : mode_(mode), shared_(std::make_shared<Shared>(display, std::move(clock))) {
    if (mode_ == Mode::Thread) thread_ = std::thread(&MovieHostCore::Run, shared_);
}

MovieHostCore::~MovieHostCore() {
    if (!thread_.joinable()) return;
    bool busy;
    std::deque<Shared::Command> dropped;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        shared_->display = nullptr;
        busy = shared_->busy;
        dropped.swap(shared_->commands);
    }
    shared_->wake.notify_all();
    // An idle thread ends at once; a busy one is left to end by itself.
    if (busy)
        thread_.detach();
    else
        thread_.join();
}

void MovieHostCore::SetSource(std::shared_ptr<FrameSource> source) {
    if (mode_ == Mode::Inline) {
        shared_->source = std::move(source);
        shared_->scheduler.SetSource(shared_->source.get());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->source = std::move(source);
        shared_->sourceChanged = true;
    }
    shared_->wake.notify_all();
}

void MovieHostCore::SetView(const MovieView& view) {
    if (view == view_) return;
    view_ = view;
    if (mode_ == Mode::Inline) {
        shared_->scheduler.SetView(view);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->view = view;
        shared_->viewChanged = true;
    }
    shared_->wake.notify_all();
}

void MovieHostCore::Post(std::function<void()> command, bool changesPicture) {
    if (mode_ == Mode::Inline) {
        Guarded(command);
        if (changesPicture) shared_->scheduler.Invalidate();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->commands.push_back({std::move(command), changesPicture, nullptr});
    }
    shared_->wake.notify_all();
}

void MovieHostCore::Call(std::function<void()> query, const std::function<void()>& whileWaiting) {
    if (mode_ == Mode::Inline) {
        Guarded(query);
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    MovieDisplay* display;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) return;
        display = shared_->display;
        shared_->commands.push_back({std::move(query), false, done});
        shared_->wake.notify_all();
        // A movie thread that is free answers at once, and no event runs
        // inside the caller then; a busy one must not hold the events.
        shared_->answered.wait_for(lock, std::chrono::milliseconds(kQuietWaitMs),
                                   [&] { return done->load(); });
    }
    if (done->load() || !display) return;
    // The first watch at once: the caller may have waited long already.
    auto watched = std::chrono::steady_clock::now() - std::chrono::milliseconds(kWatchMs);
    display->HandleEventsUntil([&] {
        if (done->load()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (whileWaiting && now - watched >= std::chrono::milliseconds(kWatchMs)) {
            watched = now;
            whileWaiting();
        }
        return done->load();
    });
}

bool MovieHostCore::TakePicture() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->fresh) return false;
    std::swap(shared_->ready, shown_);
    std::swap(shared_->readyAs, shownAs_);
    std::swap(shared_->readySerial, shownSerial_);
    shared_->shownSerial = shownSerial_;
    shared_->fresh = false;
    return true;
}

void MovieHostCore::Drawn() {
    // A picture taken is not yet on the screen: a hidden window draws none,
    // and one taken before the last was drawn is never seen.
    if (drawnSerial_ == shownSerial_ || shown_.width <= 0 || shown_.height <= 0) return;
    drawnSerial_ = shownSerial_;
    LogFrameShown();
}

uint64_t MovieHostCore::Renders() const {
    return shared_->renders.load();
}

void MovieHostCore::RunDue() {
    Shared& s = *shared_;
    if (!s.scheduler.Dirty() && s.clock->NowMs() < s.scheduler.DueAt()) return;
    const bool made = s.StepOnce();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (made) s.Finished();
}

void MovieHostCore::Run(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    std::shared_ptr<FrameSource> current;  // kept alive while in use
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        if (s.sourceChanged) {
            s.sourceChanged = false;
            std::shared_ptr<FrameSource> old = std::exchange(current, s.source);
            s.scheduler.SetSource(current.get());
            lock.unlock();
            old.reset();
            lock.lock();
            continue;
        }
        if (s.viewChanged) {
            s.viewChanged = false;
            s.scheduler.SetView(s.view);
        }
        if (!s.commands.empty()) {
            Shared::Command c = std::move(s.commands.front());
            s.commands.pop_front();
            s.busy = true;
            lock.unlock();
            Guarded(c.run);
            c.run = nullptr;
            lock.lock();
            s.busy = false;
            if (c.changesPicture) s.scheduler.Invalidate();
            if (c.done) {
                c.done->store(true);
                s.answered.notify_all();
                if (s.display) s.display->Wake();
            }
            continue;
        }
        // Outside the lock: the source may take its time to say.
        s.busy = true;
        lock.unlock();
        double due = 0, now = 0;
        const bool dirty = s.scheduler.Dirty();
        Guarded([&] {
            due = s.scheduler.DueAt();
            now = s.clock->NowMs();
        });
        const bool step = dirty || now >= due;
        const bool made = step && s.StepOnce();
        lock.lock();
        s.busy = false;
        if (made) {
            s.Finished();
            continue;
        }
        // A step that changed nothing waits a little before the clock is
        // asked again, so that a source that is always due cannot spin.
        const double wait = step ? 1.0 : std::clamp(due - now, 1.0, MovieScheduler::kLongestWaitMs);
        s.wake.wait_for(lock, std::chrono::duration<double, std::milli>(wait),
                        [&] { return s.HasWork(); });
    }
    lock.unlock();
    current.reset();
}

}  // namespace zel
