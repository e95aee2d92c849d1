// The Linux audio output: one playback stream named ZEL on the sound server
// (PulseAudio, or PipeWire through its PulseAudio service), through the
// server's own client library on its threaded main loop. Without a server,
// or when it goes away, the sound plays on silently and the output tries
// again every two seconds; it never starts a server itself.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace zel::qt {

std::unique_ptr<AudioOutput> CreatePulseOutput();
// Lets every output's queued sound play out (at most `milliseconds`), before
// the program ends at once: the fade of the last movie is heard, not cut.
void FinishAudioOutputs(int milliseconds);

}  // namespace zel::qt
