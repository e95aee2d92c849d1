// What drawing one frame may cost. The work is counted, never timed, and in
// stage units rather than in pixels of the picture, so that a movie draws or
// fails the same way on every machine and at every size of picture.
//
// Whatever draws charges its work before doing it and does none once the
// frame is over budget; the player then treats the movie as unreadable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zel::swf {

// The kinds of work that are counted, each in its own unit.
enum class Work : uint8_t {
    Edge,     // one edge of a path drawn once (fill or stroke, into the picture or a mask)
    EdgeRow,  // a stage pixel row that a drawn edge crosses
    Area,     // a stage pixel that a drawing, a layer, a filter pass or a cached bitmap covers
    kCount,
};

class WorkBudget {
  public:
    // Work units of each kind: a row crossed and a pixel covered cost about
    // the same to draw; setting up an edge costs a few of them.
    static constexpr std::array<uint64_t, static_cast<size_t>(Work::kCount)> kWeights = {8, 1, 1};
    // About a second of drawing on a desktop machine of today. Every bundled
    // sample and conformance movie draws each of its frames with a ninth of
    // this or less.
    static constexpr uint64_t kDefaultLimit = 100'000'000;

    explicit WorkBudget(uint64_t limit = kDefaultLimit) : limit_(limit) {}

    // Starts a frame.
    void Reset() {
        spent_ = 0;
        counts_ = {};
    }
    // Adds `amount` of work of that kind; false once the frame is over
    // budget (and from then on), so that the caller leaves the work undone.
    bool Charge(Work kind, uint64_t amount) {
        const auto k = static_cast<size_t>(kind);
        counts_[k] = Add(counts_[k], amount);
        spent_ = Add(spent_, Mul(amount, kWeights[k]));
        return !Exceeded();
    }
    // The same for a count computed in floating point; one that is not a
    // number, or beyond any count, puts the frame over budget.
    bool Charge(Work kind, double amount) {
        if (!(amount >= 0)) return Charge(kind, std::numeric_limits<uint64_t>::max());
        if (amount >= 1.8e19) return Charge(kind, std::numeric_limits<uint64_t>::max());
        return Charge(kind, static_cast<uint64_t>(amount));
    }
    bool Exceeded() const { return spent_ > limit_; }
    uint64_t Spent() const { return spent_; }
    uint64_t Limit() const { return limit_; }
    void SetLimit(uint64_t limit) { limit_ = limit; }
    // What was charged of one kind in this frame, in its own unit.
    uint64_t Count(Work kind) const { return counts_[static_cast<size_t>(kind)]; }

  private:
    static uint64_t Add(uint64_t a, uint64_t b) {
        return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                            : a + b;
    }
    static uint64_t Mul(uint64_t a, uint64_t w) {
        return w != 0 && a > std::numeric_limits<uint64_t>::max() / w
                   ? std::numeric_limits<uint64_t>::max()
                   : a * w;
    }
    uint64_t limit_;
    uint64_t spent_ = 0;
    std::array<uint64_t, static_cast<size_t>(Work::kCount)> counts_{};
};

}  // namespace zel::swf
