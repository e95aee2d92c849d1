// The Windows audio output: a shared-mode stream on the default device
// through the system's audio API (WASAPI: mmdevapi and the audio client, no
// DLL beyond Windows' own), named ZEL in the volume mixer. Without a device,
// with a busy one or when it goes away, the sound plays on silently and the
// output tries again every two seconds.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace zel::win32 {

std::unique_ptr<AudioOutput> CreateWasapiOutput();
// Lets every output's queued sound play out (at most `milliseconds`), before
// the program ends at once.
void FinishAudioOutputs(int milliseconds);

}  // namespace zel::win32
