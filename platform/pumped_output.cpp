#include "platform/pumped_output.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace zel {

PumpedOutput::~PumpedOutput() {
    StopPump();
    SetSource(nullptr);
}

void PumpedOutput::SetSource(AudioSource* source) {
    {
        std::lock_guard lock(sourceMutex_);
        if (source_ == source) return;
        if (source_) {
            source_->SetWake(nullptr);
            source_->SetPulled(false);
        }
        source_ = source;
        if (source_) {
            source_->SetPulled(true);
            source_->SetWake([this] {
                {
                    std::lock_guard state(stateMutex_);
                    woken_ = true;
                    wake_.notify_all();
                }
                OnWake();
            });
        }
    }
    // Called with sourceMutex_ free: the Pulse backend's OnWake takes its loop's lock, and its
    // loop thread holds that lock while Pull waits for sourceMutex_, so nesting them here could
    // deadlock.
    OnWake();
}

void PumpedOutput::FadeSource() {
    std::lock_guard lock(sourceMutex_);
    if (source_) source_->FadeOut();
}

bool PumpedOutput::SourceIdle() {
    std::lock_guard lock(sourceMutex_);
    return !source_ || source_->Idle();
}

AudioOutput::Status PumpedOutput::GetStatus() const {
    std::lock_guard lock(stateMutex_);
    return status_;
}

void PumpedOutput::SetStatus(bool device, double latencyMs, const std::string& detail) {
    std::lock_guard lock(stateMutex_);
    status_.device = device;
    status_.latencyMs = latencyMs;
    // An empty detail keeps the last text, so a mere latency update need not repeat it.
    if (!detail.empty()) status_.detail = detail;
}

void PumpedOutput::Pull(float* stereo, size_t frames, int rate, double latencyMs) {
    std::lock_guard lock(sourceMutex_);
    if (source_) {
        source_->FillAudio(stereo, frames, rate, latencyMs);
    } else {
        std::fill_n(stereo, 2 * frames, 0.0f);
    }
}

void PumpedOutput::StartSilent() {
    std::lock_guard lock(stateMutex_);
    if (quit_) return;
    silent_ = true;
    status_.device = false;
    // Made once and reused for later silent spells; the new thread blocks on stateMutex_ until
    // this method returns.
    if (!pump_.joinable()) pump_ = std::thread([this] { Pump(); });
    wake_.notify_all();
}

void PumpedOutput::StopSilent() {
    std::lock_guard lock(stateMutex_);
    silent_ = false;
    wake_.notify_all();
}

void PumpedOutput::StopPump() {
    {
        std::lock_guard lock(stateMutex_);
        quit_ = true;
        wake_.notify_all();
    }
    // Joined with the lock released, since Pump needs stateMutex_ to see quit_ and leave.
    if (pump_.joinable()) pump_.join();
}

void PumpedOutput::Pump() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> buffer;
    auto last = Clock::now();
    double owed = 0;  // frames of real time not pulled yet
    std::unique_lock lock(stateMutex_);
    while (!quit_) {
        if (!silent_) {
            wake_.wait(lock, [&] { return quit_ || silent_; });
            last = Clock::now();
            owed = 0;
            continue;
        }
        // An early return does no harm: the frames owed come from the clock, not from this wait.
        wake_.wait_for(lock, std::chrono::milliseconds(10));
        if (quit_ || !silent_) continue;
        // Nothing plays: nothing needs the time to pass until a sound starts.
        woken_ = false;
        // woken_ is cleared before the source is asked, so a wake between the question and the
        // wait below still ends that wait.
        lock.unlock();
        const bool idle = SourceIdle();
        lock.lock();
        if (idle) {
            wake_.wait(lock, [&] { return quit_ || !silent_ || woken_; });
            last = Clock::now();
            owed = 0;
            continue;
        }
        const auto now = Clock::now();
        owed += std::chrono::duration<double>(now - last).count() * kSilentRate;
        last = now;
        // A late wake-up is not caught up beyond a tenth of a second.
        owed = std::min(owed, kSilentRate / 10.0);
        // Whole frames only, the rest is carried over: 10.5 ms owes 463.05 frames, so 463 are
        // pulled and 0.05 stays.
        const auto frames = static_cast<size_t>(owed);
        if (frames == 0) continue;
        owed -= static_cast<double>(frames);
        buffer.resize(2 * frames);
        lock.unlock();
        Pull(buffer.data(), frames, kSilentRate, 10);
        lock.lock();
    }
}

}  // namespace zel
