// Parts of a picture, in whole pixels: what changed between two frames, and
// what a partial redraw may touch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zel::swf {

// The pixels [x0, x1) x [y0, y1).
struct PixelRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
    bool Intersects(const PixelRect& o) const {
        return !Empty() && !o.Empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    PixelRect Within(const PixelRect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The box around both; an empty one adds nothing.
    PixelRect Union(const PixelRect& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A few rectangles that together cover the pixels added to them (and a
// little more: close or overlapping ones merge, so that a region stays a
// handful of rectangles however many parts changed).
class Region {
  public:
    // Merging stops at this many rectangles; beyond it the pair whose box
    // wastes least merges.
    static constexpr size_t kMaxRects = 8;

    void Add(const PixelRect& r) {
        if (r.Empty()) return;
        rects_.push_back(r);
        Simplify();
    }
    void Add(const Region& o) {
        for (const PixelRect& r : o.rects_)
            if (!r.Empty()) rects_.push_back(r);
        Simplify();
    }
    void Clear() { rects_.clear(); }
    bool Empty() const { return rects_.empty(); }
    const std::vector<PixelRect>& Rects() const { return rects_; }
    // Each rectangle cut to `box`; those outside go.
    void ClipTo(const PixelRect& box) {
        for (PixelRect& r : rects_)
            r = r.Within(box);
        rects_.erase(std::remove_if(rects_.begin(), rects_.end(),
                                    [](const PixelRect& r) { return r.Empty(); }),
                     rects_.end());
    }
    bool Intersects(const PixelRect& box) const {
        for (const PixelRect& r : rects_)
            if (r.Intersects(box)) return true;
        return false;
    }
    PixelRect Bounds() const {
        PixelRect b;
        for (const PixelRect& r : rects_)
            b = b.Union(r);
        return b;
    }
    // The pixels covered, overlaps counted once (the rectangles never overlap).
    int64_t Area() const {
        int64_t a = 0;
        for (const PixelRect& r : rects_)
            a += r.Area();
        return a;
    }

  private:
    // Merges rectangles that overlap or whose box costs little more than
    // both, until none overlap and at most kMaxRects are left.
    void Simplify() {
        bool merged = true;
        while (merged) {
            merged = false;
            for (size_t i = 0; i < rects_.size() && !merged; ++i) {
                for (size_t j = i + 1; j < rects_.size(); ++j) {
                    const PixelRect u = rects_[i].Union(rects_[j]);
                    // Overlapping, or close enough that one box costs at most
                    // a little more than two.
                    const PixelRect grown{rects_[i].x0 - kNear, rects_[i].y0 - kNear,
                                          rects_[i].x1 + kNear, rects_[i].y1 + kNear};
                    if (grown.Intersects(rects_[j]) &&
                        (rects_[i].Intersects(rects_[j]) ||
                         u.Area() <= rects_[i].Area() + rects_[j].Area() + kNearArea)) {
                        rects_[i] = u;
                        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
                        merged = true;
                        break;
                    }
                }
            }
        }
        while (rects_.size() > kMaxRects) {
            size_t bi = 0, bj = 1;
            int64_t best = INT64_MAX;
            for (size_t i = 0; i < rects_.size(); ++i)
                for (size_t j = i + 1; j < rects_.size(); ++j) {
                    const int64_t waste =
                        rects_[i].Union(rects_[j]).Area() - rects_[i].Area() - rects_[j].Area();
                    if (waste < best) {
                        best = waste;
                        bi = i;
                        bj = j;
                    }
                }
            rects_[bi] = rects_[bi].Union(rects_[bj]);
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bj));
            Simplify();  // the new box may overlap others
        }
    }

    static constexpr int32_t kNear = 16;
    static constexpr int64_t kNearArea = 64 * 64;
    std::vector<PixelRect> rects_;
};

}  // namespace zel::swf
