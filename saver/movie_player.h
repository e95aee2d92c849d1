// What the saver needs of a movie player. The program plays through the
// engine (engine_player.h); the unit tests through a scripted player. Once
// its control is in a container, every member runs on the container's movie
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zel {

class MoviePlayer {
  public:
    virtual ~MoviePlayer() = default;

    // Loads that movie at once, in place of any other, on its first frame and
    // halted; a path that names no playable movie, or "", leaves the player
    // empty. Never fails.
    virtual void PutMovie(const std::string& path) = 0;
    // The text last put.
    virtual std::string GetMovie() const = 0;
    virtual void PutLoop(bool loop) = 0;
    // The frame now shown; 0 or less when empty.
    virtual int32_t GetFrameNum() const = 0;
    // Jumps to that frame; a number beyond the last frame is accepted.
    virtual void PutFrameNum(int32_t frame) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;

    // The movie's own clock and its picture (see FrameSource in
    // platform/platform.h).
    virtual bool AdvanceClock(double milliseconds) = 0;
    virtual double MillisecondsToNextFrame() const = 0;
    virtual void Render(const PictureRequest& request, Picture& out) = 0;
    virtual bool TellsPicturesApart() const { return false; }
    // The movie's sound (see AudioSource in platform/audio.h); none by default.
    virtual AudioSource* Audio() { return nullptr; }
};

}  // namespace zel
