#include "swf/raster/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace zel::swf::raster {
namespace {

// A coordinate on the grid of 1/4096 pixel, where the rounding errors of
// twips through a matrix vanish.
inline double Grid(double v) {
    return std::round(v * 4096) / 4096;
}

constexpr int32_t kShift = 8;  // fixed-point bits
constexpr int32_t kOne = 1 << kShift;
constexpr int64_t kFull = int64_t{2} * kOne * kOne;  // area units of a covered cell
// Coordinates beyond this are far outside any surface; clamping keeps the
// arithmetic finite without changing what is visible.
constexpr double kFar = 1e9;

int32_t ToFixed(double v) {
    return static_cast<int32_t>(std::lround(v * kOne));
}

}  // namespace

void Rasterizer::Reset(int32_t width, int32_t height, bool antiAlias) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    antiAlias_ = antiAlias;
    rowTop_ = 0;
    rowBottom_ = height_;
    boxX0_ = boxY0_ = 0;
    boxX1_ = boxY1_ = -1;
    fixedEdges_.clear();
    centreEdges_.clear();
    // Sweeps leave every cell clear: a narrower surface (a layer between
    // draws on the frame) takes the front of the cells it had.
    size_t cells = (static_cast<size_t>(width_) + 1) * kBand;
    if (cells_.size() < cells) {
        cells_.assign(cells, Cell{0, 0});
        touched_.assign(cells, 0);
    }
    for (auto& xs : xs_)
        xs.clear();
}

void Rasterizer::SetRows(int32_t top, int32_t bottom) {
    rowTop_ = std::clamp(top, 0, height_);
    rowBottom_ = std::clamp(bottom, rowTop_, height_);
}

PixelRect Rasterizer::Box() const {
    if (boxX1_ < boxX0_) return {};
    const PixelRect b{
        static_cast<int32_t>(std::floor(boxX0_)) - 1, static_cast<int32_t>(std::floor(boxY0_)) - 1,
        static_cast<int32_t>(std::floor(boxX1_)) + 2, static_cast<int32_t>(std::floor(boxY1_)) + 2};
    return b.Within(PixelRect{0, 0, width_, height_});
}

void Rasterizer::AddEdge(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    if (width_ == 0 || height_ == 0) return;
    x0 = std::clamp(x0, -kFar, kFar);
    x1 = std::clamp(x1, -kFar, kFar);
    y0 = std::clamp(y0, -kFar, kFar);
    y1 = std::clamp(y1, -kFar, kFar);
    if (y0 == y1) return;
    double H = height_, W = width_;
    if ((y0 <= 0 && y1 <= 0) || (y0 >= H && y1 >= H)) return;
    // What it can cover, left of the box on its border. An edge right of
    // the surface counts too: the fill it closes runs to the surface's edge.
    {
        const double bx0 = std::clamp(std::min(x0, x1), 0.0, W);
        const double bx1 = std::clamp(std::max(x0, x1), 0.0, W);
        const double by0 = std::clamp(std::min(y0, y1), 0.0, H);
        const double by1 = std::clamp(std::max(y0, y1), 0.0, H);
        if (boxX1_ < boxX0_) {
            boxX0_ = bx0;
            boxX1_ = bx1;
            boxY0_ = by0;
            boxY1_ = by1;
        } else {
            boxX0_ = std::min(boxX0_, bx0);
            boxX1_ = std::max(boxX1_, bx1);
            boxY0_ = std::min(boxY0_, by0);
            boxY1_ = std::max(boxY1_, by1);
        }
    }
    if (x0 >= W && x1 >= W) return;
    // Nothing of the rows swept (with a row to spare for rounding).
    const double top = rowTop_ - 2.0, bottom = rowBottom_ + 2.0;
    if ((y0 < top && y1 < top) || (y0 > bottom && y1 > bottom)) return;

    if (!antiAlias_) {
        CentreEdge e =
            y0 < y1 ? CentreEdge{x0, y0, x1, y1, 1, 0, 0} : CentreEdge{x1, y1, x0, y0, -1, 0, 0};
        // Rows whose centre lies in [y0, y1); ends on a centre up to rounding
        // error count as on it.
        double first = std::max(std::ceil(Grid(e.y0) - 0.5), 0.0);
        double last = std::min(std::ceil(Grid(e.y1) - 0.5) - 1, H - 1);
        if (last < first) return;
        e.top = static_cast<int32_t>(first);
        e.bottom = static_cast<int32_t>(last);
        centreEdges_.push_back(e);
        return;
    }

    // Clip to 0 <= y <= H on the line itself.
    auto xAt = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
    double ax = x0, ay = y0, bx = x1, by = y1;
    if (ay < 0) {
        ax = xAt(0);
        ay = 0;
    } else if (ay > H) {
        ax = xAt(H);
        ay = H;
    }
    if (by < 0) {
        bx = xAt(0);
        by = 0;
    } else if (by > H) {
        bx = xAt(H);
        by = H;
    }
    // Split at x = 0 and x = W: the part left of the box becomes a vertical
    // edge on its border (it still covers everything to its right), the part
    // right of it affects nothing visible.
    double cuts[4] = {0, 1, 1, 1};
    int nc = 1;
    auto tAtX = [&](double x) { return (x - ax) / (bx - ax); };
    if (ax != bx) {
        for (double xb : {0.0, W}) {
            double t = tAtX(xb);
            if (t > 0 && t < 1) cuts[nc++] = t;
        }
    }
    cuts[nc++] = 1;
    for (int i = 1; i < nc; ++i)  // at most four values
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j)
            std::swap(cuts[j], cuts[j - 1]);
    for (int i = 0; i + 1 < nc; ++i) {
        double t0 = cuts[i], t1 = cuts[i + 1];
        if (t1 <= t0) continue;
        double px0 = t0 == 0 ? ax : ax + (bx - ax) * t0;
        double py0 = t0 == 0 ? ay : ay + (by - ay) * t0;
        double px1 = t1 == 1 ? bx : ax + (bx - ax) * t1;
        double py1 = t1 == 1 ? by : ay + (by - ay) * t1;
        double mid = (px0 + px1) / 2;
        if (mid >= W) continue;
        if (mid <= 0) px0 = px1 = 0;
        px0 = std::clamp(px0, 0.0, W);
        px1 = std::clamp(px1, 0.0, W);
        PushEdge(px0, py0, px1, py1);
    }
}

void Rasterizer::PushEdge(double x0, double y0, double x1, double y1) {
    int32_t fx0 = ToFixed(x0), fy0 = ToFixed(y0), fx1 = ToFixed(x1), fy1 = ToFixed(y1);
    if (fy0 == fy1) return;
    if (fy0 < fy1)
        fixedEdges_.push_back({fx0, fy0, fx1, fy1, 1});
    else
        fixedEdges_.push_back({fx1, fy1, fx0, fy0, -1});
}

void Rasterizer::SelectRow(int32_t slot) {
    size_t base = static_cast<size_t>(slot) * (static_cast<size_t>(width_) + 1);
    rowCells_ = cells_.data() + base;
    rowMarks_ = touched_.data() + base;
    rowXs_ = &xs_[slot];
    rowSorted_ = &xsSorted_[slot];
}

void Rasterizer::AddCell(int32_t x, int64_t cover, int64_t area) {
    size_t idx = static_cast<size_t>(x);
    if (!rowMarks_[idx]) {
        rowMarks_[idx] = 1;
        if (!rowXs_->empty() && x < rowXs_->back()) *rowSorted_ = false;
        rowXs_->push_back(x);
    }
    rowCells_[idx].cover += cover;
    rowCells_[idx].area += area;
}

// One piece of an edge inside one row: ya < yb within 0..kOne of the row,
// x in fixed point. Walks the cells it crosses.
inline void Rasterizer::RowPiece(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t dir) {
    int32_t dy = yb - ya;
    if (dy == 0) return;
    int32_t ca = xa >> kShift, cb = xb >> kShift;
    if (ca == cb) {
        int64_t fa = xa - (ca << kShift), fb = xb - (ca << kShift);
        AddCell(ca, dir * dy, int64_t{dir} * dy * (fa + fb));
        return;
    }
    // The piece crosses cell boundaries at distances first + 256 k from xa;
    // y there is ya + floor(distance * dy / |dx|) (the division truncates a
    // quotient that is never negative), stepped as quotient and remainder.
    int64_t dx = int64_t{xb} - xa;
    int64_t adx = dx > 0 ? dx : -dx;
    int32_t step = dx > 0 ? 1 : -1;
    int64_t first = dx > 0 ? ((int64_t{ca} + 1) << kShift) - xa : xa - (int64_t{ca} << kShift);
    int64_t q = first * dy / adx, rem = first * dy % adx;
    const int64_t qStep = int64_t{kOne} * dy / adx, rStep = int64_t{kOne} * dy % adx;
    int32_t x = xa, y = ya;
    for (int32_t c = ca;; c += step) {
        int32_t xn, yn;
        if (c == cb) {
            xn = xb;
            yn = yb;
        } else {
            xn = dx > 0 ? (c + 1) << kShift : c << kShift;
            yn = static_cast<int32_t>(ya + q);
            // Without a branch: the carry comes as often as not.
            rem += rStep;
            int64_t carry = rem >= adx;
            rem -= adx & -carry;
            q += qStep + carry;
        }
        int32_t d = yn - y;
        if (d != 0) {
            int64_t base = int64_t{c} << kShift;
            AddCell(c, dir * d, int64_t{dir} * d * ((x - base) + (xn - base)));
        }
        x = xn;
        y = yn;
        if (c == cb) break;
    }
}

// x where the edge crosses height y is x0 + trunc((y - y0) * dx / dy):
// x0 + sign(dx) * floor((y - y0) * |dx| / dy), stepped from one row
// boundary to the next as quotient and remainder.
Rasterizer::Stepper Rasterizer::Start(const FixedEdge& e, int32_t row) {
    Stepper s;
    int64_t dx = int64_t{e.x1} - e.x0, dy = int64_t{e.y1} - e.y0;
    int64_t adx = dx < 0 ? -dx : dx;
    s.sign = dx < 0 ? -1 : 1;
    s.x1 = e.x1;
    s.y1 = e.y1;
    s.dir = e.dir;
    s.first = row;
    s.last = e.BottomRow();
    s.dy = dy;
    s.ya = std::max(e.y0, row << kShift);
    s.xa = s.ya == e.y0 ? e.x0
                        : static_cast<int32_t>(e.x0 + s.sign * ((int64_t{s.ya} - e.y0) * adx / dy));
    int64_t nb = ((int64_t{row} + 1) * kOne - e.y0) * adx;  // at the bottom of the row
    s.xb = e.x0 + s.sign * (nb / dy);
    s.rem = nb % dy;
    s.xStep = s.sign * (int64_t{kOne} * adx / dy);
    s.rStep = int64_t{kOne} * adx % dy;
    return s;
}

void Rasterizer::Step(Stepper& s, int32_t row) {
    int32_t yb = std::min(s.y1, (row + 1) << kShift);
    int32_t xb = yb == s.y1 ? s.x1 : static_cast<int32_t>(s.xb);
    RowPiece(s.xa, s.ya - (row << kShift), xb, yb - (row << kShift), s.dir);
    s.xa = xb;
    s.ya = yb;
    s.rem += s.rStep;
    int64_t carry = s.rem >= s.dy;
    s.rem -= s.dy & -carry;
    s.xb += s.xStep + (s.sign & -carry);
}

void Rasterizer::Step(const CentreEdge& e, int32_t row) {
    double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
    double yc = row + 0.5;
    double x = e.x0 + (yc - e.y0) * dx / dy;
    // The first pixel whose centre is at or right of the crossing (a crossing
    // on a centre up to rounding error counts as on it: edges between twips
    // meet centres exactly).
    double ix = std::ceil(Grid(x) - 0.5);
    if (ix >= width_) return;
    int32_t c = ix <= 0 ? 0 : static_cast<int32_t>(ix);
    AddCell(c, int64_t{e.dir} * kOne, 0);
}

void Rasterizer::SweepRow(int32_t y, int32_t slot, FillRule rule, SpanSink& sink) {
    auto coverage = [rule](int64_t v) -> int32_t {
        if (v < 0) v = -v;
        if (rule == FillRule::NonZero) {
            if (v > kFull) v = kFull;
        } else {
            v %= 2 * kFull;
            if (v > kFull) v = 2 * kFull - v;
        }
        return static_cast<int32_t>((v * 255 + kFull / 2) / kFull);
    };
    std::vector<int32_t>& xs = xs_[slot];
    if (xs.empty()) return;
    size_t base = static_cast<size_t>(slot) * (static_cast<size_t>(width_) + 1);
    Cell* row = cells_.data() + base;
    uint8_t* mark = touched_.data() + base;
    if (!xsSorted_[slot]) {
        if (xs.size() <= 24) {
            for (size_t a = 1; a < xs.size(); ++a) {  // a few cells: insertion sort
                int32_t v = xs[a];
                size_t b = a;
                for (; b > 0 && xs[b - 1] > v; --b)
                    xs[b] = xs[b - 1];
                xs[b] = v;
            }
        } else {
            auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
            int32_t x0 = *lo, x1 = *hi;
            if (static_cast<int64_t>(xs.size()) * 16 > x1 - x0) {
                // Dense row: reading the marks in order beats sorting.
                xs.clear();
                for (int32_t x = x0; x <= x1; ++x)
                    if (mark[x]) xs.push_back(x);
            } else {
                std::sort(xs.begin(), xs.end());
            }
        }
    }
    spans_.clear();
    auto emit = [&](int32_t x, int32_t len, int32_t cov) {
        if (cov <= 0 || len <= 0) return;
        if (!spans_.empty()) {
            Span& last = spans_.back();
            if (last.x + last.len == x && last.coverage == cov) {
                last.len += len;
                return;
            }
        }
        spans_.push_back({x, len, static_cast<uint8_t>(cov)});
    };
    int64_t acc = 0;
    int32_t next = 0;  // first pixel not yet emitted
    for (int32_t x : xs) {
        if (acc != 0 && x > next) emit(next, std::min(x, width_) - next, coverage(acc * 2 * kOne));
        Cell& c = row[x];
        if (x < width_) emit(x, 1, coverage((acc + c.cover) * 2 * kOne - c.area));
        acc += c.cover;
        next = x + 1;
        c = Cell{0, 0};
        mark[x] = 0;
    }
    if (acc != 0 && next < width_) emit(next, width_ - next, coverage(acc * 2 * kOne));
    xs.clear();
    xsSorted_[slot] = true;
    if (!spans_.empty()) sink.Row(y, spans_.data(), spans_.size());
}

// Band by band from the top: the edges that reach a band add their pieces to
// its cells, each edge walking down with exact integer steps that persist
// from band to band, then each row turns into spans. The edges keep their
// place in the order of x, so that their cells mostly arrive sorted.
void Rasterizer::SweepFixed(FillRule rule, SpanSink& sink) {
    std::vector<FixedEdge>& edges = fixedEdges_;
    std::sort(edges.begin(), edges.end(),
              [](const FixedEdge& a, const FixedEdge& b) { return a.TopRow() < b.TopRow(); });
    std::vector<Stepper>& active = steppers_;
    active.clear();
    size_t next = 0;
    const int32_t bottom = rowBottom_;
    // Bands begin on multiples of kBand, or at the first row swept.
    auto bandOf = [&](int32_t row) { return std::max(row - row % kBand, rowTop_); };
    int32_t y = bandOf(std::max(edges.front().TopRow(), rowTop_));
    // Back in order of x by insertion, which is linear while few edges cross.
    // The order only makes cells arrive sorted (cheaper rows); past a budget
    // of moves (many crossings) it is not worth its cost and stays partial.
    auto reorder = [&] {
        size_t budget = active.size() / 2 + 16;
        for (size_t i = 1; i < active.size(); ++i) {
            Stepper s = active[i];
            size_t j = i;
            for (; j > 0 && active[j - 1].xa > s.xa && budget > 0; --j, --budget)
                active[j] = active[j - 1];
            active[j] = s;
            if (budget == 0) return;
        }
    };
    bool ordered = true;
    while (y < bottom) {
        int32_t end = std::min(y + kBand, bottom);
        while (next < edges.size() && edges[next].TopRow() < end) {
            active.push_back(Start(edges[next], std::max(edges[next].TopRow(), y)));
            ++next;
            ordered = false;
        }
        if (active.empty()) {
            if (next >= edges.size() || edges[next].TopRow() >= bottom) break;
            y = std::max(bandOf(edges[next].TopRow()), end);
            continue;
        }
        if (!ordered) reorder();
        // Each edge adds its pieces of the band's rows; those that end in it
        // leave, the rest keep their order unless some crossed.
        for (int32_t i = 0; i < kBand; ++i)
            xsSorted_[i] = true;
        size_t k = 0;
        ordered = true;
        for (size_t i = 0; i < active.size(); ++i) {
            Stepper& s = active[i];
            for (int32_t r = std::max(y, s.first); r < end && r <= s.last; ++r) {
                SelectRow(r - y);
                Step(s, r);
            }
            if (s.last < end) continue;
            if (k > 0 && s.xa < active[k - 1].xa) ordered = false;
            if (k != i) active[k] = s;
            ++k;
        }
        active.resize(k);
        for (int32_t r = y; r < end; ++r)
            SweepRow(r, r - y, rule, sink);
        y = end;
    }
    edges.clear();
}

void Rasterizer::SweepCentres(FillRule rule, SpanSink& sink) {
    std::vector<CentreEdge>& edges = centreEdges_;
    std::sort(edges.begin(), edges.end(),
              [](const CentreEdge& a, const CentreEdge& b) { return a.top < b.top; });
    std::vector<const CentreEdge*>& active = centreActive_;
    active.clear();
    size_t next = 0;
    int32_t y = std::max(edges.front().top, rowTop_);
    while (y < rowBottom_) {
        for (; next < edges.size() && edges[next].top <= y; ++next)
            if (edges[next].bottom >= y) active.push_back(&edges[next]);
        if (active.empty()) {
            if (next >= edges.size()) break;
            y = std::max(edges[next].top, y + 1);
            continue;
        }
        xsSorted_[0] = true;
        SelectRow(0);
        for (const CentreEdge* e : active)
            Step(*e, y);
        SweepRow(y, 0, rule, sink);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const CentreEdge* e) { return e->bottom <= y; }),
                     active.end());
        ++y;
    }
    edges.clear();
}

void Rasterizer::Sweep(FillRule rule, SpanSink& sink) {
    if (width_ > 0 && height_ > 0) {
        if (!fixedEdges_.empty()) SweepFixed(rule, sink);
        if (!centreEdges_.empty()) SweepCentres(rule, sink);
    }
    fixedEdges_.clear();
    centreEdges_.clear();
    boxX0_ = boxY0_ = 0;
    boxX1_ = boxY1_ = -1;
}

}  // namespace zel::swf::raster
