// The movie player control of the saver window: the player's members that
// the window and its tick use, and the place of its container in the window.
// In its container the player lives on the container's movie thread: the
// members that change it are queued there, and those that read it wait for
// it while the program's events go on (MovieHost::Call).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "saver/movie_player.h"

namespace zel {

class MoviePlayerControl {
  public:
    explicit MoviePlayerControl(std::unique_ptr<MoviePlayer> player);
    ~MoviePlayerControl();
    MoviePlayerControl(const MoviePlayerControl&) = delete;
    MoviePlayerControl& operator=(const MoviePlayerControl&) = delete;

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

    // Runs about every 150 ms while a member waits for the player (a long
    // load, a long frame), so that the saver's own rules go on meanwhile.
    std::function<void()> WhileWaiting;

    // What the container shows: the player's clock and picture.
    const std::shared_ptr<FrameSource>& Source() const { return source_; }

  private:
    MovieHost& Container() const;
    // Runs `change` on the player where it lives.
    void Tell(std::function<void(MoviePlayer&)> change, bool changesPicture = true);
    // Reads the player where it lives.
    template <typename T>
    T Ask(T (*read)(const MoviePlayer&)) const;

    std::shared_ptr<MoviePlayer> player_;
    std::shared_ptr<FrameSource> source_;
    MovieHost* container_ = nullptr;
};

}  // namespace zel
