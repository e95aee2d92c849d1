/*
 * Plays the source on a sound server, with the silent pump filling in while there is no stream.
 * Connect leads through OnContext to OpenStream, and once OnStream sees the stream ready, OnWrite
 * pulls sound whenever the server asks. A failure on this path goes to Retry, which drops
 * everything and sets a timer whose callback connects again. The callbacks run on the loop's
 * thread with its lock held; other threads must take that lock before they touch the stream, the
 * context, the timer or the flags.
 */
#include "platform/qt/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "platform/pumped_output.h"

namespace zel::qt {
namespace {

constexpr int kRate = 44100;
// What the server keeps queued, and how much it asks for at a time: a new
// sound reaches the speaker within their sum, well inside 100 ms.
constexpr pa_usec_t kQueueUs = 40'000;
constexpr pa_usec_t kRequestUs = 10'000;
constexpr pa_usec_t kRetryUs = 2'000'000;
// Silence handed over for longer than this corks the stream.
constexpr uint64_t kRestUs = 250'000;

class PulseOutput;
std::mutex liveMutex;
// Pointers only, not owners: each output enters itself when built and leaves first thing when
// destroyed.
std::set<PulseOutput*> live;

class PulseOutput final : public PumpedOutput {
  public:
    PulseOutput() {
        {
            std::lock_guard lock(liveMutex);
            live.insert(this);
        }
        // The pump runs from the start, so the source's time passes while the connection is being
        // made; OnStream stops it.
        StartSilent();
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            SetStatus(false, 0, "no main loop");
            return;
        }
        pa_threaded_mainloop_set_name(loop_, "zel-sound");
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            // A null loop_ marks an output that stays silent for its whole life; the other methods
            // test it before they lock.
            loop_ = nullptr;
            return;
        }
        // The loop's thread is already running, so even the first connection is made under the
        // lock.
        pa_threaded_mainloop_lock(loop_);
        Connect();
        pa_threaded_mainloop_unlock(loop_);
    }

    ~PulseOutput() override {
        {
            std::lock_guard lock(liveMutex);
            // Waits here while FinishAudioOutputs walks the set, so an output is not destroyed in
            // the middle of its Finish.
            live.erase(this);
        }
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            closing_ = true;
            DropStream();
            DropContext();
            if (retry_) api()->time_free(retry_);
            retry_ = nullptr;
            pa_threaded_mainloop_unlock(loop_);
            // Stopping waits for the loop's thread, which may need the lock to finish, so the lock
            // has to be released first.
            pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
        StopPump();
    }
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void Finish(int milliseconds) override {
        FadeSource();
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        pa_usec_t latency = 0;
        int negative = 0;
        const bool known = stream_ && pa_stream_get_latency(stream_, &latency, &negative) == 0;
        // Released before the sleep, or OnWrite could not run and the queue would dry up before
        // the fade was heard.
        pa_threaded_mainloop_unlock(loop_);
        if (!known) return;
        // What is queued plays out (the fade included) while the stream is
        // still fed; a server that does not move on is not waited for longer.
        const auto wait = std::min<pa_usec_t>(latency + kRequestUs, pa_usec_t(milliseconds) * 1000);
        // Splits microseconds into seconds and nanoseconds: a wait of 50,000 becomes 0 s and
        // 50,000,000 ns.
        struct timespec t {
            static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000
        };
        nanosleep(&t, nullptr);
    }

  private:
    void OnWake() override {
        if (!loop_) return;
        // Must not be reached from a loop callback, whose thread already holds this lock.
        pa_threaded_mainloop_lock(loop_);
        if (stream_ && corked_) {
            corked_ = false;
            // Counting starts afresh; otherwise a source that is still idle would have the stream
            // corked again at the next request.
            idleUs_ = 0;
            pa_operation_unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop_); }

    // Needs the loop's lock; the constructor takes it, and OnRetry runs on the loop's thread with
    // it held.
    void Connect() {
        pa_proplist* p = pa_proplist_new();
        pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, "ZEL");
        pa_proplist_sets(p, PA_PROP_APPLICATION_ID, "zel");
        pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, "zel");
        context_ = pa_context_new_with_proplist(api(), "ZEL", p);
        pa_proplist_free(p);
        if (!context_) return Retry("cannot make a context");
        pa_context_set_state_callback(context_, &PulseOutput::OnContext, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            Retry(pa_strerror(pa_context_errno(context_)));
    }

    static void OnContext(pa_context* c, void* self) {
        auto* o = static_cast<PulseOutput*>(self);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                o->OpenStream();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                // The message becomes a string before Retry runs, so it outlives the context that
                // Retry drops.
                if (!o->closing_) o->Retry(pa_strerror(pa_context_errno(c)));
                break;
            default:
                break;
        }
    }

    void OpenStream() {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, 2};
        pa_proplist* p = pa_proplist_new();
        pa_proplist_sets(p, PA_PROP_MEDIA_NAME, "ZEL");
        pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "animation");
        stream_ = pa_stream_new_with_proplist(context_, "ZEL", &format, nullptr, p);
        pa_proplist_free(p);
        if (!stream_) return Retry(pa_strerror(pa_context_errno(context_)));
        pa_stream_set_state_callback(stream_, &PulseOutput::OnStream, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
        pa_buffer_attr attr;
        // The value -1 leaves a setting to the server.
        attr.maxlength = static_cast<uint32_t>(-1);
        // 40 ms at 44100 frames of 8 bytes is 14112 bytes; the 10 ms request below is 3528.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueueUs, &format));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &format));
        attr.fragsize = static_cast<uint32_t>(-1);
        // The timing flags keep the latency figures fresh, on which OnWrite and Finish depend.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            Retry(pa_strerror(pa_context_errno(context_)));
    }

    static void OnStream(pa_stream* s, void* self) {
        auto* o = static_cast<PulseOutput*>(self);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                o->StopSilent();
                // A first estimate of 50 ms, until OnWrite reports a measured value.
                o->SetStatus(true, (kQueueUs + kRequestUs) / 1000.0, "playing");
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                if (!o->closing_) o->Retry(pa_strerror(pa_context_errno(o->context_)));
                break;
            default:
                break;
        }
    }

    static void OnWrite(pa_stream* s, size_t bytes, void* self) {
        auto* o = static_cast<PulseOutput*>(self);
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) != 0 || negative) latency = 0;
        // One frame is 8 bytes: two channels of 4-byte floats.
        while (bytes >= 8) {
            void* data = nullptr;
            size_t n = bytes;
            // The server's library may offer a smaller buffer than asked for and puts its size in
            // n, hence the loop.
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
            const size_t frames = n / 8;
            // The time until the end of this block is heard: with 20 ms queued and 441 frames, 30
            // ms.
            const double ms = latency / 1000.0 + 1000.0 * static_cast<double>(frames) / kRate;
            o->Pull(static_cast<float*>(data), frames, kRate, ms);
            pa_stream_write(s, data, frames * 8, nullptr, 0, PA_SEEK_RELATIVE);
            // The latency was measured once before the loop, so each block written is added to it
            // by hand.
            latency += static_cast<pa_usec_t>(1e6 * static_cast<double>(frames) / kRate);
            // Taking off at least 8 ends the loop even if a buffer is too small for one frame.
            bytes -= std::max<size_t>(8, frames * 8);
            // 441 idle frames add 10,000 µs, so with blocks of that size the 26th in a row passes
            // kRestUs; a source that is not idle sets the count back to zero.
            o->idleUs_ = o->SourceIdle() ? o->idleUs_ + frames * 1'000'000 / kRate : 0;
        }
        // Nothing has played for a while: the stream rests until a sound
        // starts, so that an idle saver costs nothing.
        if (o->idleUs_ > kRestUs && !o->corked_) {
            o->corked_ = true;
            pa_operation_unref(pa_stream_cork(s, 1, nullptr, nullptr));
        }
        // From a sound's start to the speaker: what is queued now, and the
        // wait for the server's next request.
        o->SetStatus(true, latency / 1000.0 + kRequestUs / 1000.0, "");
    }

    // Silent now, and a fresh connection after a while.
    void Retry(const std::string& why) {
        // The stream goes before the context it was made on.
        DropStream();
        DropContext();
        StartSilent();
        SetStatus(false, 0, why);
        // Only one timer is pending at a time, and none is set once the destructor has begun.
        if (closing_ || retry_) return;
        // Without a time the event is made disarmed; time_restart below sets it two seconds ahead.
        retry_ = api()->time_new(api(), nullptr, &PulseOutput::OnRetry, this);
        if (retry_) {
            timeval tv;
            api()->time_restart(retry_, pa_timeval_add(pa_gettimeofday(&tv), kRetryUs));
        }
    }

    static void OnRetry(pa_mainloop_api* a, pa_time_event* e, const timeval*, void* self) {
        auto* o = static_cast<PulseOutput*>(self);
        a->time_free(e);
        // Cleared so that the destructor does not free the event twice and a later Retry can set a
        // new one.
        o->retry_ = nullptr;
        if (!o->closing_) o->Connect();
    }

    void DropStream() {
        if (!stream_) return;
        // The callbacks are removed first, because disconnecting changes the state and would call
        // back into Retry.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        // The next stream starts uncorked, and the flag has to agree with it.
        corked_ = false;
        idleUs_ = 0;
    }

    void DropContext() {
        if (!context_) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr;
    // Set under the loop's lock by the destructor; from then on no callback starts a retry or a
    // new connection.
    bool closing_ = false;
    bool corked_ = false;
    uint64_t idleUs_ = 0;  // how long the sound handed over has been silence
};

}  // namespace

std::unique_ptr<AudioOutput> CreatePulseOutput() {
    return std::make_unique<PulseOutput>();
}

void FinishAudioOutputs(int milliseconds) {
    // Held for the whole walk, which keeps every output in the set alive until its Finish returns.
    std::lock_guard lock(liveMutex);
    for (PulseOutput* o : live)
        o->Finish(milliseconds);
}

}  // namespace zel::qt
