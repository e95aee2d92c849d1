// Sound for the platform: what an audio output plays (the app layer's
// player wrapper hands over the engine's mixer through AudioSource) and the
// output itself, which each backend makes on the system's own audio service.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zel {

class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Fills `frames` frames of interleaved stereo floats at `rate` Hz, on
    // the output's own thread. `latencyMs`: how long until what follows
    // them is heard.
    virtual void FillAudio(float* stereo, size_t frames, int rate, double latencyMs) = 0;
    // Whether an output takes the sound at the pace of real time (a device,
    // or the silent stand-in without one).
    virtual void SetPulled(bool pulled) = 0;
    // True while nothing plays: an output may rest (take no sound and wake
    // no thread) until `wake` is called, from any thread, when a sound starts.
    virtual bool Idle() const { return false; }
    virtual void SetWake(std::function<void()> wake) { (void)wake; }
    // Everything that plays fades out at once (the program ends); any thread.
    virtual void FadeOut() {}
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // nullptr: silence. Returns once the old source is no longer used.
    virtual void SetSource(AudioSource* source) = 0;
    struct Status {
        bool device = false;   // playing on a device (else silent, and trying again)
        double latencyMs = 0;  // from a sound's start to the speaker, at most
        std::string detail;    // what the system said last, for a log
    };
    virtual Status GetStatus() const = 0;
    // Fades the sound out and lets what was handed over play out, for at
    // most `milliseconds`; for the end of the program.
    virtual void Finish(int milliseconds) = 0;
};

}  // namespace zel
