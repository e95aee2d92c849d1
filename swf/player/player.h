// The movie player: what a host needs to show one movie at a time.
// Time is passed in by the host, so that tests can step the clock exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "swf/core/region.h"
#include "swf/core/surface.h"
#include "swf/core/types.h"

namespace zel::swf {

class Movie;
class MovieSound;
namespace audio {
class Mixer;
}

enum class ScaleMode {
    ShowAll,  // whole stage visible, proportions kept, centred
    ExactFit,
    NoBorder,
    NoScale,
};

class Player {
  public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loads the movie at once, in place of any other, on its first frame and
    // halted (the player does not start by itself). "" or a file that is no
    // playable movie leaves the player empty. Never throws.
    void PutMovie(const std::string& utf8Path);
    // The text last put, whether or not it loaded.
    const std::string& GetMovie() const;
    // Loads from memory; false (player empty, `error` set) when the data is no
    // playable movie.
    bool LoadMovieData(std::vector<uint8_t> data, std::string* error = nullptr);
    // Why the last load failed; empty after a successful load.
    const std::string& LastError() const;
    bool IsEmpty() const;

    void PutLoop(bool loop);
    bool GetLoop() const;

    // The 0-based frame now shown on the main timeline; -1 when empty.
    int32_t GetFrameNum() const;
    // Jumps to that frame; a number beyond the last frame goes to the last
    // frame, a negative one to the first. Ignored when empty.
    void PutFrameNum(int32_t frame);

    void Play();
    void Stop();
    bool IsPlaying() const;

    // Frames per second from the movie's header (a documented fallback when the
    // header says 0); 0 when empty.
    double FrameRate() const;
    // Stage size in twips; empty rect when empty.
    Rect StageRect() const;
    // Total frames of the main timeline; 0 when empty.
    int32_t FrameCount() const;

    // The frame clock: advances the movie by `milliseconds` of real time at its
    // own frame rate. Returns true when what the player shows changed (a new
    // frame, or a nested clip moved on), so that the host re-renders only then.
    bool AdvanceClock(double milliseconds);
    // Milliseconds of clock time until the next frame is due (a large value
    // when nothing will change by itself, for instance empty or halted with no
    // clip playing).
    double MillisecondsToNextFrame() const;
    // Steps exactly one frame as the clock would (frame actions, loop, clips).
    void StepFrame();

    // The movie's sound. An output (or a tool) pulls buffers from this mixer,
    // which outlives each movie: a new one fades the old one's sound out.
    // While an output drives the mixer, a playing stream sound leads the
    // frame clock: frames wait for it, and are stepped without a render in
    // between when drawing falls behind it.
    std::shared_ptr<audio::Mixer> Audio() const;
    // The playing movie's sound (scripts, buttons, tests); null when empty.
    MovieSound* Sound() const;

    // The pointer over the movie, in stage pixels from the stage's top left
    // corner, with its primary button held or not: buttons under it show
    // their over and down states. A test or a host feeds it in; the saver
    // itself ends at the first move.
    void SetPointer(double x, double y, bool buttonDown);

    // Design-time settings.
    void SetQuality(Quality quality);
    Quality GetQuality() const;
    void SetScaleMode(ScaleMode mode);
    // The size in pixels of what shows the movie, as scripts measure an
    // unscaled stage (0 by 0, the default: the stage's own size). Rendering
    // a whole area sets it too.
    void SetViewSize(int width, int height);
    // A colour that replaces the movie's background; std::nullopt shows the
    // movie's own.
    void SetBackgroundOverride(std::optional<Rgba> color);
    // Frames that draw more than `abovePixels` pixels are drawn in
    // horizontal bands at once, on up to `most` threads (each band at least
    // 128 rows); the pixels are those of one thread. By default up to 4
    // threads (no more than the machine's) above 1920 x 1080.
    void SetBands(int most, int64_t abovePixels);

    // Where the lines a movie traces go (trace() and the runtime's own
    // reports), and a line for each request the player ignores or refuses
    // (getURL, fscommand, loads from outside the movie's folder). Taken by the
    // next movie loaded; without them they go nowhere.
    void SetTraceHandler(std::function<void(std::string_view line)> handler);
    void SetNoticeHandler(std::function<void(std::string_view line)> handler);
    // The folder for the movie's stored objects (SharedObject.getLocal),
    // one small file per movie and name; empty (the default): nothing is
    // stored. Taken by the next movie loaded.
    void SetStorageFolder(const std::string& utf8Path);
    // The date and time the movie's scripts see at its start, in
    // milliseconds since 1970 UTC, then moving with the movie's frames; empty
    // (the default): the system's clock. A date given also fixes the
    // sequence of random numbers, so that a run can be repeated. Taken by
    // the next movie loaded.
    void SetStartDate(std::optional<double> msSince1970);
    // Caps on the movie's scripts: actions in one frame and bytes of script
    // memory; 0 keeps the machine's default. Taken by the next movie loaded.
    void SetScriptLimits(int64_t stepsPerFrame, size_t memoryBytes);

    // Renders the current frame into `target` at width x height pixels, the
    // stage placed by the scale mode; the area outside the stage shows the
    // background colour. An empty player renders the background override (or
    // black) alone.
    void Render(Surface& target, int width, int height);
    // Renders only the part (x, y, width, height) of the picture that Render
    // would make at areaWidth x areaHeight, into `target` of width x height:
    // a picture far larger than the screen costs only what shows of it.
    //
    // With `changed`, only what changed is drawn again: when `target` is one
    // of the last three buffers that such calls drew into, untouched since
    // (by the player's count: a buffer changed by others is to be forgotten,
    // see ForgetPicture), at the same size and place, the player draws only
    // the parts of the stage that changed since it drew into that buffer
    // (each pixel exactly as a whole render makes it) and puts them in
    // `changed`; otherwise it draws all of it and `changed` is the whole
    // picture. A frame where nothing changed costs next to nothing.
    void RenderPart(Surface& target, int areaWidth, int areaHeight, int x, int y, int width,
                    int height, Region* changed = nullptr);
    // Whatever `target`'s buffer holds is no render of this player's: the
    // next render into it draws all of it.
    void ForgetPicture(const Surface& target);
    // Renders the stage alone at `scale` (stage pixels times scale) over the
    // movie's own background colour, as the conversion tool needs.
    void RenderStage(Surface& target, double scale);
    // Render and RenderStage count the work of drawing a frame (see
    // swf/core/work_budget.h). A frame that needs more than the budget makes
    // the movie count as unreadable: the player is then empty and LastError
    // names the frame.
    uint64_t LastFrameWork() const;
    static uint64_t WorkLimit();
    // The largest decoded data a movie loaded from now on may hold
    // (limits::kMaxDecodedBytes by default); a movie that needs more is
    // refused as too large to hold.
    void SetDecodedLimit(size_t bytes);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zel::swf
