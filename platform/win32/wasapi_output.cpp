/*
 * Feeds the default Windows device from a thread of its own. Run opens the device, lets Play fill
 * its buffer whenever the system asks for more, and goes back to the base class's silent pump when
 * Open fails or Play ends. Three events steer the thread: quit_ ends it, ready_ reports room in
 * the buffer, and woken_ ends the rest that Play takes while the source is idle. The live set
 * lists the outputs that exist, so that FinishAudioOutputs can reach them under liveMutex just
 * before the process ends.
 */
#include "platform/win32/wasapi_output.h"

#include <windows.h>
// After windows.h.
#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/pumped_output.h"

namespace zel::win32 {
namespace {

const CLSID kDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIAudioClient = {
    0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const IID kIAudioSessionControl = {
    0xF4B1A599, 0x7266, 0x4319, {0xA8, 0xCA, 0xE7, 0x0A, 0xCB, 0x11, 0xE8, 0xCD}};
const GUID kSubtypeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The buffer the output asks the system for (100 ns units): a new sound
// reaches the speaker within it and the device period, well inside 100 ms.
constexpr REFERENCE_TIME kBuffer = 300'000;
// The pause between two attempts to open the device. Run spends it waiting on quit_, so it does
// not hold up the destructor.
constexpr DWORD kRetryMs = 2000;
constexpr double kRestMs = 250;

// Clearing the pointer lets Close run twice in a row, as it does when Play fails: Fail closes
// first, then Run.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class WasapiOutput;
std::mutex liveMutex;
std::set<WasapiOutput*> live;

class WasapiOutput final : public PumpedOutput {
  public:
    WasapiOutput() {
        {
            std::lock_guard lock(liveMutex);
            live.insert(this);
        }
        // Silence comes first, so the sound already runs while the thread is still looking for a
        // device, and goes on running if an event cannot be made and no thread starts.
        StartSilent();
        // Manual reset, unlike the other two: once set, quit_ ends the wait in Play or Rest and
        // then also the one in Run.
        quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ready_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        woken_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (quit_ && ready_ && woken_) thread_ = std::thread([this] { Run(); });
    }
    ~WasapiOutput() override {
        {
            // Off the list before anything is torn down. If FinishAudioOutputs is at work, this
            // waits for the lock until it is done.
            std::lock_guard lock(liveMutex);
            live.erase(this);
        }
        if (quit_) SetEvent(quit_);
        // The thread waits on the events and uses the COM pointers, so it must have ended before
        // the handles are closed.
        if (thread_.joinable()) thread_.join();
        if (quit_) CloseHandle(quit_);
        if (ready_) CloseHandle(ready_);
        if (woken_) CloseHandle(woken_);
        StopPump();
    }
    WasapiOutput(const WasapiOutput&) = delete;
    WasapiOutput& operator=(const WasapiOutput&) = delete;

    void Finish(int milliseconds) override {
        FadeSource();
        // The wait is the stream's latency, cut to the limit: with a limit of 150, a latency of 40
        // ms waits 40 and one of 200 waits 150. Without a device there is nothing to wait for.
        const Status s = GetStatus();
        if (s.device) Sleep(static_cast<DWORD>(std::clamp(s.latencyMs, 0.0, double(milliseconds))));
    }

  private:
    void OnWake() override {
        // The event is null until the constructor has made it, and stays so if that failed.
        if (woken_) SetEvent(woken_);
    }

    void Run() {
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        for (;;) {
            if (Open()) {
                // The silent pump stops before Play begins to pull, and starts again only after
                // Play has ended. After a failed Open it was not stopped, so StartSilent must bear
                // being called again.
                StopSilent();
                Play();
                Close();
            }
            StartSilent();
            if (WaitForSingleObject(quit_, kRetryMs) == WAIT_OBJECT_0) break;
        }
        if (com) CoUninitialize();
    }

    // Records the reason with its code, such as "no audio device: 0x80004005", and releases
    // whatever Open had got so far. It returns false so that Open can return its result directly.
    bool Fail(const char* what, HRESULT hr) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: 0x%08lx", what, static_cast<unsigned long>(hr));
        SetStatus(false, 0, text);
        Close();
        return false;
    }

    bool Open() {
        HRESULT hr = CoCreateInstance(kDeviceEnumerator, nullptr, CLSCTX_ALL, kIDeviceEnumerator,
                                      reinterpret_cast<void**>(&enumerator_));
        if (FAILED(hr)) return Fail("no device enumerator", hr);
        hr = enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_);
        if (FAILED(hr)) return Fail("no audio device", hr);
        hr = device_->Activate(kIAudioClient, CLSCTX_ALL, nullptr,
                               reinterpret_cast<void**>(&client_));
        if (FAILED(hr)) return Fail("the device cannot be used", hr);
        WAVEFORMATEX* mix = nullptr;
        hr = client_->GetMixFormat(&mix);
        if (FAILED(hr) || !mix) return Fail("no mix format", hr);
        rate_ = static_cast<int>(mix->nSamplesPerSec);
        channels_ = mix->nChannels;
        const GUID* sub = nullptr;
        // The sub-format exists only when the header is followed by at least 22 more bytes, the
        // size of the extensible part.
        if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22)
            sub = &reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->SubFormat;
        float_ = (mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                  (sub && IsEqualGUID(*sub, kSubtypeFloat))) &&
                 mix->wBitsPerSample == 32;
        const bool pcm16 =
            (mix->wFormatTag == WAVE_FORMAT_PCM || (sub && IsEqualGUID(*sub, kSubtypePcm))) &&
            mix->wBitsPerSample == 16;
        if ((!float_ && !pcm16) || channels_ < 1 || rate_ < 8000) {
            CoTaskMemFree(mix);
            return Fail("a mix format that is neither float nor 16-bit", E_FAIL);
        }
        // Shared mode takes the device's own mix format, so Convert has to match it. With the
        // event flag, the event must be set before Start.
        hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                 AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                 kBuffer, 0, mix, nullptr);
        CoTaskMemFree(mix);
        if (FAILED(hr)) return Fail("the device is busy or refuses the stream", hr);
        if (FAILED(hr = client_->SetEventHandle(ready_))) return Fail("no buffer event", hr);
        if (FAILED(hr = client_->GetBufferSize(&frames_))) return Fail("no buffer size", hr);
        hr = client_->GetService(kIAudioRenderClient, reinterpret_cast<void**>(&render_));
        if (FAILED(hr)) return Fail("no render client", hr);
        IAudioSessionControl* session = nullptr;
        // Only the name in the volume mixer hangs on this, so a failure does not stop the sound.
        if (SUCCEEDED(
                client_->GetService(kIAudioSessionControl, reinterpret_cast<void**>(&session)))) {
            session->SetDisplayName(L"ZEL", nullptr);
            session->Release();
        }
        REFERENCE_TIME latency = 0;
        client_->GetStreamLatency(&latency);
        // The buffer's length plus the stream's latency, which comes in 100 ns units: 1440 frames
        // at 48000 Hz are 30 ms, and 100000 units add 10.
        latencyMs_ = 1000.0 * frames_ / rate_ + latency / 10000.0;
        if (FAILED(hr = client_->Start())) return Fail("the stream does not start", hr);
        SetStatus(true, latencyMs_, "playing");
        return true;
    }

    // Feeds the device until it fails or the output ends.
    void Play() {
        HANDLE events[2] = {quit_, ready_};
        for (;;) {
            // The time limit makes the loop ask for the padding even when no event comes, so a
            // lost device is still noticed. quit_ stands first because the lowest signalled index
            // is the one returned.
            const DWORD w = WaitForMultipleObjects(2, events, FALSE, 500);
            if (w == WAIT_OBJECT_0) return;
            UINT32 padding = 0;
            HRESULT hr = client_->GetCurrentPadding(&padding);
            if (FAILED(hr)) {
                Fail("the device went away", hr);
                return;
            }
            // Padding is what the device has yet to play. Of 1440 frames with 480 waiting, 960 can
            // be written.
            const UINT32 room = frames_ > padding ? frames_ - padding : 0;
            if (room == 0) continue;
            BYTE* data = nullptr;
            hr = render_->GetBuffer(room, &data);
            if (FAILED(hr) || !data) {
                Fail("the device went away", hr);
                return;
            }
            // Two floats a frame, left and right, whatever the device's channel count.
            mix_.resize(2 * room);
            const double queued = 1000.0 * (padding + room) / rate_;
            Pull(mix_.data(), room, rate_, queued);
            Convert(data, room);
            render_->ReleaseBuffer(room, 0);
            // Counts unbroken idle time in played frames; a single busy pass sets it back to 0. In
            // passes of 480 frames at 48000 Hz, the 26th passes the 250 ms limit.
            idleMs_ = SourceIdle() ? idleMs_ + 1000.0 * room / rate_ : 0;
            if (idleMs_ > kRestMs && !Rest()) return;
        }
    }

    // Nothing has played for a while: the stream rests until a sound starts,
    // so that an idle saver costs nothing. False when the output ends.
    bool Rest() {
        client_->Stop();
        HANDLE events[2] = {quit_, woken_};
        // A wake that came before the stop is not lost: the event stays set.
        while (SourceIdle()) {
            // An old wake costs only one more turn, as SourceIdle is asked again before the next
            // wait.
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) return false;
        }
        idleMs_ = 0;
        // A stream that cannot start again also gives false. Play then returns, and Run closes the
        // device and opens it anew after its pause.
        return SUCCEEDED(client_->Start());
    }

    // Stereo floats to the device's channels and samples.
    void Convert(BYTE* data, UINT32 frames) {
        const size_t ch = channels_;
        for (size_t i = 0; i < frames; ++i) {
            const float l = mix_[2 * i], r = mix_[2 * i + 1];
            for (size_t c = 0; c < ch; ++c) {
                // One channel gets the mean of both sides; channels past the second get silence.
                const float v = ch == 1 ? (l + r) / 2 : c == 0 ? l : c == 1 ? r : 0.0f;
                if (float_) {
                    std::memcpy(data + (i * ch + c) * 4, &v, 4);
                } else {
                    // The upper limit lies one step below 1 because 1.0 * 32768 does not fit 16
                    // bits: 1.0 becomes 32767, -1.0 becomes -32768.
                    const auto s =
                        static_cast<int16_t>(std::clamp(v, -1.0f, 32767.0f / 32768) * 32768);
                    std::memcpy(data + (i * ch + c) * 2, &s, 2);
                }
            }
        }
    }

    void Close() {
        if (client_) client_->Stop();
        Release(render_);
        Release(client_);
        Release(device_);
        Release(enumerator_);
    }

    HANDLE quit_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE woken_ = nullptr;
    double idleMs_ = 0;
    std::thread thread_;
    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    UINT32 frames_ = 0;
    int rate_ = 48000;
    size_t channels_ = 2;
    bool float_ = true;
    double latencyMs_ = 0;
    std::vector<float> mix_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateWasapiOutput() {
    return std::make_unique<WasapiOutput>();
}

void FinishAudioOutputs(int milliseconds) {
    // The lock is held through the waits, so no output can be destroyed while Finish runs on it.
    std::lock_guard lock(liveMutex);
    for (WasapiOutput* o : live)
        o->Finish(milliseconds);
}

}  // namespace zel::win32
