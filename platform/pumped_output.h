// The part of an audio output that both backends share: the source, taken
// under a lock so that it can be changed while the device's thread pulls,
// and the silent stand-in: without a device the sound is pulled at the pace
// of real time and dropped, so that the movie keeps its clock and its
// sounds end when they would have.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio.h"

namespace zel {

class PumpedOutput : public AudioOutput {
  public:
    ~PumpedOutput() override;
    void SetSource(AudioSource* source) override;
    Status GetStatus() const override;

  protected:
    static constexpr int kSilentRate = 44100;
    PumpedOutput() = default;
    // The device takes sound: from the source, silence without one.
    void Pull(float* stereo, size_t frames, int rate, double latencyMs);
    // Whether the source has nothing to play (none is nothing).
    bool SourceIdle();
    void FadeSource();
    // A sound started while the output rested; called on the movie's thread.
    virtual void OnWake() {}
    // Between a device lost and a device found.
    void StartSilent();
    void StopSilent();
    void SetStatus(bool device, double latencyMs, const std::string& detail);
    // Ends the stand-in for good; a backend calls it before its device goes.
    void StopPump();

  private:
    void Pump();

    std::mutex sourceMutex_;
    AudioSource* source_ = nullptr;
    mutable std::mutex stateMutex_;
    std::condition_variable wake_;
    std::thread pump_;
    bool silent_ = false;
    bool quit_ = false;
    bool woken_ = false;
    Status status_;
};

}  // namespace zel
