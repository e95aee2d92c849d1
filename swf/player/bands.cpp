/*
 * Splits a run between the caller and helper threads. Run publishes the job and a new round number
 * under the mutex, wakes the helpers, does band 0 itself and waits until left_ is 0. The members
 * describe one run, so calls to Run must not overlap.
 */
#include "swf/player/bands.h"

namespace zel::swf {

BandPool::~BandPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void BandPool::Run(size_t n, const std::function<void(size_t)>& job) {
    if (n == 0) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (threads_.size() + 1 < n) {
            const size_t index = threads_.size() + 1;
            threads_.emplace_back([this, index] { Work(index); });
        }
        job_ = &job;
        jobs_ = n;
        left_ = n - 1;
        ++round_;
    }
    start_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return left_ == 0; });
    job_ = nullptr;
}

void BandPool::Work(size_t index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A helper made during a run starts with seen at 0, so it takes the current round even if
        // it missed the wake-up.
        start_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        if (index >= jobs_) continue;  // not needed this time
        const std::function<void(size_t)>* job = job_;
        lock.unlock();
        (*job)(index);
        lock.lock();
        if (--left_ == 0) done_.notify_all();
    }
}

}  // namespace zel::swf
