// A few helper threads that draw the bands of a large picture at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::swf {

class BandPool {
  public:
    BandPool() = default;
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;
    ~BandPool();

    // Runs job(0) .. job(n - 1), job(0) on the calling thread and the others
    // on helpers (made when first needed, kept), and returns when all ended.
    // The job must not throw.
    void Run(size_t n, const std::function<void(size_t)>& job);

  private:
    void Work(size_t index);

    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t jobs_ = 0;     // bands of the current run, the caller's included
    size_t left_ = 0;     // helpers' bands still running
    uint64_t round_ = 0;  // counts runs, so that each helper takes each once
    bool stopping_ = false;
};

}  // namespace zel::swf
