// A movie player for the saver's tests: movies are scripted by frame count,
// time passes only when a test says so, and every member call is recorded in
// the fake platform's call list, so that player and platform calls show in
// one order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "saver/movie_player.h"
#include "tests/fake/fake_platform.h"

namespace zel::test {

struct ScriptedMovie {
    int32_t frames = 1;
    double frameRate = 24;
    // The movie's own content halts it when it reaches its last frame.
    bool haltsOnLastFrame = false;
};

class ScriptedPlayer : public MoviePlayer {
  public:
    explicit ScriptedPlayer(fake::FakePlatform& platform) : platform_(platform) {}

    // Movies that load; any other path leaves the player empty.
    std::map<std::string, ScriptedMovie> library;
    // What FrameNum reads on an empty player.
    int32_t emptyFrameNum = -1;
    // Readings that FrameNum gives first, one a read, whatever is loaded: a
    // frame number that moves between two reads of one tick.
    mutable std::deque<int32_t> frameReadings;

    void PutMovie(const std::string& path) override;
    std::string GetMovie() const override;
    void PutLoop(bool loop) override;
    int32_t GetFrameNum() const override;
    void PutFrameNum(int32_t frame) override;
    void Play() override;
    void Stop() override;
    bool AdvanceClock(double milliseconds) override;
    double MillisecondsToNextFrame() const override;
    void Render(const PictureRequest& request, Picture& out) override;

    // Time passes: `count` frames as the movie's clock would show them.
    void StepFrames(int count);
    bool Loaded() const { return loaded_ != nullptr; }
    bool Playing() const { return playing_; }
    bool Looping() const { return loop_; }
    int renders = 0;
    PictureRequest lastRequest;

  private:
    void Record(const std::string& what) const { platform_.Record("ShockwaveFlash1." + what); }
    bool StepOne();

    fake::FakePlatform& platform_;
    std::string movie_;
    const ScriptedMovie* loaded_ = nullptr;
    int32_t frame_ = 0;
    bool playing_ = false;
    bool loop_ = false;
    double clock_ = 0;
};

}  // namespace zel::test
