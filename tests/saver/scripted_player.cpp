/*
 * Plays scripted movies by counting frames. Putting a movie looks its path up in the library, and
 * StepFrames and AdvanceClock both go through StepOne, which decides whether the frame moves on,
 * wraps or halts. Puts, gets, Play and Stop are recorded in the platform's call list; the clock
 * and Render are not.
 */
#include "tests/saver/scripted_player.h"

#include <algorithm>

namespace zel::test {

void ScriptedPlayer::PutMovie(const std::string& path) {
    Record("Movie=" + path);
    movie_ = path;
    auto it = library.find(path);
    // Points into the library, so the entry must stay there while its movie is loaded. The loop
    // setting is left as it was.
    loaded_ = it == library.end() ? nullptr : &it->second;
    frame_ = 0;
    playing_ = false;
    clock_ = 0;
}

std::string ScriptedPlayer::GetMovie() const {
    Record("Movie -> " + movie_);
    return movie_;
}

void ScriptedPlayer::PutLoop(bool loop) {
    Record(std::string("Loop=") + (loop ? "True" : "False"));
    loop_ = loop;
}

int32_t ScriptedPlayer::GetFrameNum() const {
    int32_t frame = loaded_ ? frame_ : emptyFrameNum;
    if (!frameReadings.empty()) {
        frame = frameReadings.front();
        frameReadings.pop_front();
    }
    Record("FrameNum -> " + std::to_string(frame));
    return frame;
}

void ScriptedPlayer::PutFrameNum(int32_t frame) {
    Record("FrameNum=" + std::to_string(frame));
    // With 10 frames, 12 becomes 9 and -3 becomes 0. A scripted movie needs at least one frame, or
    // the bounds would cross.
    if (loaded_) frame_ = std::clamp(frame, 0, loaded_->frames - 1);
}

void ScriptedPlayer::Play() {
    Record("Play");
    if (loaded_) playing_ = true;
}

void ScriptedPlayer::Stop() {
    Record("Stop");
    playing_ = false;
}

bool ScriptedPlayer::StepOne() {
    if (!loaded_ || !playing_) return false;
    if (frame_ + 1 < loaded_->frames) {
        ++frame_;
    } else if (loop_ && !loaded_->haltsOnLastFrame) {
        frame_ = 0;
    } else {
        playing_ = false;
        return false;
    }
    // The step onto the last frame still counts as a change, though the movie halts there.
    if (loaded_->haltsOnLastFrame && frame_ == loaded_->frames - 1) playing_ = false;
    return true;
}

void ScriptedPlayer::StepFrames(int count) {
    for (int i = 0; i < count; ++i)
        StepOne();
}

bool ScriptedPlayer::AdvanceClock(double milliseconds) {
    if (!loaded_ || !playing_) return false;
    const double frameTime = 1000.0 / loaded_->frameRate;
    clock_ += milliseconds;
    bool changed = false;
    while (clock_ >= frameTime) {
        clock_ -= frameTime;
        // StepOne() stands first so that it runs for every frame due; after changed, it would be
        // skipped once that is true.
        changed = StepOne() || changed;
    }
    return changed;
}

double ScriptedPlayer::MillisecondsToNextFrame() const {
    if (!loaded_ || !playing_) return 1e9;
    return 1000.0 / loaded_->frameRate - clock_;
}

void ScriptedPlayer::Render(const PictureRequest& request, Picture& out) {
    ++renders;
    lastRequest = request;
    out.width = request.width;
    out.height = request.height;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        out.pixels[i + 2] = 1;  // the background 000001
        out.pixels[i + 3] = 255;
    }
}

}  // namespace zel::test
