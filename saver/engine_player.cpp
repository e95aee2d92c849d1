#include "saver/engine_player.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "swf/audio/mixer.h"
#include "swf/core/surface.h"
#include "swf/player/player.h"

namespace zel {

namespace {

class EnginePlayer : public MoviePlayer, public AudioSource {
  public:
    EnginePlayer() {
        // The engine never starts a movie by itself, which is the control's
        // design setting; the others are put here.
        player_.PutLoop(true);
        player_.SetQuality(swf::Quality::High);
        player_.SetScaleMode(swf::ScaleMode::ShowAll);
        // BGColor "000001": red 00, green 00, blue 01.
        player_.SetBackgroundOverride(swf::Rgba{0x00, 0x00, 0x01, 0xFF});
        // One movie may take 512 MB in the saver, twice what the engine's
        // defaults keep to: room for twice the decoded data (128 MiB).
        player_.SetDecodedLimit(size_t{128} << 20);
        // What movies keep with SharedObject: a folder of this user's own,
        // one small file per movie and name. Without one nothing is kept.
        try {
            player_.SetStorageFolder(Sys().UserSettingsFolder() + "Movie data");
        } catch (const PlatformError&) {
        }
    }

    void PutMovie(const std::string& path) override { player_.PutMovie(path); }
    std::string GetMovie() const override { return player_.GetMovie(); }
    void PutLoop(bool loop) override { player_.PutLoop(loop); }
    int32_t GetFrameNum() const override { return player_.GetFrameNum(); }
    void PutFrameNum(int32_t frame) override { player_.PutFrameNum(frame); }
    void Play() override { player_.Play(); }
    void Stop() override { player_.Stop(); }
    bool AdvanceClock(double milliseconds) override { return player_.AdvanceClock(milliseconds); }
    double MillisecondsToNextFrame() const override { return player_.MillisecondsToNextFrame(); }
    void Render(const PictureRequest& r, Picture& out) override {
        // The engine draws straight into the picture's buffer, only what
        // changed since it last drew into that buffer.
        surface_.width = out.width;
        surface_.height = out.height;
        surface_.pixels.swap(out.pixels);
        surface_.order = r.bgra ? swf::PixelOrder::Bgra : swf::PixelOrder::Rgba;
        // The player knows buffers by address: one it drew into counts only
        // while the host still names it as it did then (a host that names
        // none hands over the one buffer it drew into last).
        const uint8_t* at = surface_.pixels.data();
        auto known = std::find_if(buffers_.begin(), buffers_.end(),
                                  [&](const Known& k) { return k.pixels == at; });
        if (out.buffer != 0 && (known == buffers_.end() || known->buffer != out.buffer))
            player_.ForgetPicture(surface_);
        player_.RenderPart(surface_, r.areaWidth, r.areaHeight, r.x, r.y, r.width, r.height,
                           &changed_);
        out.width = surface_.width;
        out.height = surface_.height;
        out.pixels.swap(surface_.pixels);
        out.bgra = surface_.order == swf::PixelOrder::Bgra;
        Remember(out.pixels.data(), out.buffer);
        out.changed.clear();
        for (const swf::PixelRect& c : changed_.Rects())
            out.changed.push_back({c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0});
    }
    AudioSource* Audio() override { return this; }
    bool TellsPicturesApart() const override { return true; }

    // AudioSource, on the output's thread: the mixer takes its own lock.
    void FillAudio(float* stereo, size_t frames, int rate, double latencyMs) override {
        if (mixer_->OutputRate() != rate) mixer_->SetOutputRate(rate);
        mixer_->Mix(stereo, frames, latencyMs);
    }
    void SetPulled(bool pulled) override { mixer_->SetDriven(pulled); }
    bool Idle() const override { return mixer_->VoiceCount() == 0; }
    void SetWake(std::function<void()> wake) override { mixer_->SetOnStart(std::move(wake)); }
    void FadeOut() override { mixer_->StopVoices(); }

  private:
    struct Known {
        const uint8_t* pixels = nullptr;
        uint64_t buffer = 0;
    };
    // The buffers drawn into last, newest first, as many as the player keeps.
    void Remember(const uint8_t* pixels, uint64_t buffer) {
        auto it = std::find_if(buffers_.begin(), buffers_.end(),
                               [&](const Known& k) { return k.pixels == pixels; });
        if (it == buffers_.end()) --it;
        std::rotate(buffers_.begin(), it, it + 1);
        buffers_.front() = Known{pixels, buffer};
    }

    swf::Player player_;
    std::array<Known, 3> buffers_{};
    std::shared_ptr<swf::audio::Mixer> mixer_ = player_.Audio();
    swf::Surface surface_;
    swf::Region changed_;
};

}  // namespace

std::unique_ptr<MoviePlayer> CreateEnginePlayer() {
    return std::make_unique<EnginePlayer>();
}

}  // namespace zel
