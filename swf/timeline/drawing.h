// What a clip's scripts draw with the drawing API (lineStyle, beginFill,
// moveTo, lineTo, curveTo...), kept as the records of a shape that the
// renderer draws like any other, under the clip's children. Each fill starts
// a style table of its own, so that what is drawn later covers what was drawn
// before, as the runtime draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/core/types.h"

namespace zel::swf {

class ClipDrawing {
  public:
    // Records a drawing may hold; more are dropped.
    static constexpr size_t kMaxRecords = 1 << 20;

    // Points in twips.
    void Clear();
    // nullptr: no line from now on.
    void SetLineStyle(const LineStyle* style);
    // Starts a fill (closing an open one); nullptr ends the fill. A bitmap
    // fill keeps its pixels alive while the drawing holds it.
    void BeginFill(const FillStyle* fill, std::shared_ptr<const Surface> bitmap = nullptr);
    void EndFill();
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double cx, double cy, double x, double y);

    bool Empty() const { return shape_.records.empty(); }
    size_t Records() const { return shape_.records.size(); }
    // Bounds of what is drawn in twips (strokes by half their width);
    // empty when nothing is.
    Rect Bounds() const { return bounds_; }
    bool HasBounds() const { return hasBounds_; }
    // The shape as it stands; a new one after each change.
    std::shared_ptr<const Shape> Snapshot() const;

  private:
    void CloseFill();
    void Extend(double x, double y, double pad);
    ShapeRecord& Change();
    bool Full() const { return shape_.records.size() >= kMaxRecords; }
    StyleTable& Table() { return shape_.styles.back(); }

    Shape shape_;
    std::vector<std::shared_ptr<const Surface>> bitmaps_;
    bool fillOpen_ = false;
    bool hasLine_ = false;
    double lineWidth_ = 0;  // twips
    int32_t penX_ = 0, penY_ = 0;
    int32_t fillStartX_ = 0, fillStartY_ = 0;
    Rect bounds_;
    bool hasBounds_ = false;
    mutable std::shared_ptr<const Shape> snapshot_;
};

}  // namespace zel::swf
