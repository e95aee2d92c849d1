// The movie player control of the saver window: the player's members that
// the window and its tick use, and the place of its container in the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "saver/movie_player.h"

namespace zel {

class MoviePlayerControl : public FrameSource {
  public:
    explicit MoviePlayerControl(std::unique_ptr<MoviePlayer> player);
    ~MoviePlayerControl() override;

    // Puts the control into its container on the window; the container shows
    // the control's frames from then on.
    void Attach(MovieHost* container);
    bool HasContainer() const { return container_ != nullptr; }

    // Members used by the saver.
    std::string Movie() const;
    void SetMovie(const std::string& path);
    void SetLoop(bool loop);
    int32_t FrameNum() const;
    void SetFrameNum(int32_t frame);
    void Play();
    void Stop();

    // The container's place, in twips of the window. Width and Height read
    // back what the container took, which may differ from what was put. A
    // negative size is refused (PlatformError), as the container refuses it.
    void SetLeft(double twips);
    void SetTop(double twips);
    void SetWidth(double twips);
    void SetHeight(double twips);
    double Left() const;
    double Top() const;
    double Width() const;
    double Height() const;

    // FrameSource
    bool AdvanceClock(double milliseconds) override;
    double MillisecondsToNextFrame() const override;
    const uint8_t* RenderFrame(int width, int height) override;
    AudioSource* Audio() override { return player_->Audio(); }

  private:
    MovieHost& Container() const;
    void Changed();

    std::unique_ptr<MoviePlayer> player_;
    MovieHost* container_ = nullptr;
};

}  // namespace zel
