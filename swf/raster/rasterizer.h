// Scanline coverage of polygons in device pixels.
//
// Anti-aliased mode accumulates, per pixel cell, the signed area and the
// cover (height crossed) of every edge piece inside it, in 1/256 pixel fixed
// point, and turns the running sum into coverage by the fill rule: the exact
// area covered, up to the fixed-point step. Aliased mode samples the pixel
// centres instead: a pixel is inside when its centre is, with centres on a
// left or top edge inside and on a right or bottom edge outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/core/region.h"

namespace zel::swf::raster {

enum class FillRule : uint8_t { NonZero, EvenOdd };

struct Span {
    int32_t x;
    int32_t len;
    uint8_t coverage;  // 1..255
};

class SpanSink {
  public:
    virtual ~SpanSink() = default;
    // Spans of one row, left to right, not overlapping.
    virtual void Row(int32_t y, const Span* spans, size_t count) = 0;
    // The same given pixel by pixel: the coverage of [x, x + n) of row y, 0
    // where nothing covers. A sink that takes it so returns true; false
    // leaves it to the caller to give the row as spans.
    virtual bool DenseRow(int32_t y, int32_t x, const uint8_t* coverage, int32_t n) {
        (void)y;
        (void)x;
        (void)coverage;
        (void)n;
        return false;
    }
};

class Rasterizer {
  public:
    // Clears the edges; the clip box is [0, width) x [0, height), every row swept.
    void Reset(int32_t width, int32_t height, bool antiAlias);
    // Sweeps only the rows [top, bottom) until the next Reset: each of them
    // gets exactly the coverage that a sweep of all rows gives it.
    void SetRows(int32_t top, int32_t bottom);
    // One directed edge in device pixels. Edges outside the clip box in y or
    // to its right are dropped; to its left they still count, pushed onto
    // the left border. Non-finite coordinates drop the edge.
    void AddEdge(double x0, double y0, double x1, double y1);
    // Closed polygon(s): contour i runs from ends[i-1] (0 for i = 0) to ends[i].
    template <class P>
    void AddContour(const P* pts, size_t n, double ox = 0, double oy = 0) {
        if (n < 2) return;
        for (size_t i = 0; i < n; ++i) {
            const P& a = pts[i];
            const P& b = pts[i + 1 < n ? i + 1 : 0];
            AddEdge(a.x + ox, a.y + oy, b.x + ox, b.y + oy);
        }
    }
    bool Empty() const { return fixedEdges_.empty() && centreEdges_.empty(); }
    size_t EdgeCount() const { return fixedEdges_.size() + centreEdges_.size(); }
    // The pixels that the edges added since the last Reset or Sweep can cover, with
    // a pixel to spare (empty without edges), whatever rows are swept.
    PixelRect Box() const;
    // Emits the coverage rows top to bottom, then clears the edges.
    void Sweep(FillRule rule, SpanSink& sink);

  private:
    // Edges run downwards (y0 < y1); dir is +1 when given downwards, -1 when
    // given upwards. Anti-aliased edges are in 24.8 fixed point, clipped to
    // the box; aliased ones in pixels.
    struct FixedEdge {
        int32_t x0, y0, x1, y1;
        int32_t dir;
        int32_t TopRow() const { return y0 >> 8; }
        int32_t BottomRow() const { return (y1 - 1) >> 8; }
    };
    struct CentreEdge {
        double x0, y0, x1, y1;
        int32_t dir;
        int32_t top, bottom;  // first and last row whose centre it crosses
        int32_t TopRow() const { return top; }
        int32_t BottomRow() const { return bottom; }
    };
    struct Cell {
        int64_t cover;
        int64_t area;
    };
    // Rows swept together: each edge walks all of them before the next one
    // (fewer passes over the edges, steadier branches), and the cells of a
    // band stay small enough for the second-level cache.
    static constexpr int32_t kBand = 8;
    // A fixed-point edge walked down row by row, holding what it needs (no
    // trip back to the edge list): where it enters the next row, its end, and
    // x at the next row boundary with the step and remainder that keep it exact.
    struct Stepper {
        int32_t xa, ya;
        int32_t x1, y1;
        int32_t dir, first, last;  // the first and last rows it reaches
        int32_t sign;
        int64_t xb, xStep;
        int64_t rem, rStep, dy;
    };
    void PushEdge(double x0, double y0, double x1, double y1);
    Stepper Start(const FixedEdge& e, int32_t row);
    void Step(Stepper& s, int32_t row);
    void Step(const CentreEdge& e, int32_t row);
    void SweepFixed(FillRule rule, SpanSink& sink);
    void SweepCentres(FillRule rule, SpanSink& sink);
    void RowPiece(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t dir);
    void AddCell(int32_t x, int64_t cover, int64_t area);
    void SweepRow(int32_t y, int32_t slot, FillRule rule, SpanSink& sink);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowTop_ = 0, rowBottom_ = 0;                      // the rows swept
    double boxX0_ = 0, boxY0_ = 0, boxX1_ = -1, boxY1_ = -1;  // of the edges given
    bool antiAlias_ = true;
    std::vector<FixedEdge> fixedEdges_;
    std::vector<CentreEdge> centreEdges_;
    std::vector<Stepper> steppers_;
    std::vector<const CentreEdge*> centreActive_;
    // The cells of the band being swept, width + 1 a row (the last takes
    // what lies right of the surface), which ones are touched, and per row
    // their x in the order they were touched.
    std::vector<Cell> cells_;
    std::vector<uint8_t> touched_;
    std::vector<int32_t> xs_[kBand];
    bool xsSorted_[kBand] = {};
    // The row of the band that AddCell writes to.
    Cell* rowCells_ = nullptr;
    uint8_t* rowMarks_ = nullptr;
    std::vector<int32_t>* rowXs_ = nullptr;
    bool* rowSorted_ = nullptr;
    void SelectRow(int32_t slot);
    std::vector<Span> spans_;
};

}  // namespace zel::swf::raster
