// The drawing interface between the timeline and the rasterizer. The player
// walks its display list each frame and issues these calls; the renderer turns
// them into pixels. One renderer lives as long as its player, so that it can
// cache the geometry of shapes between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "swf/core/region.h"
#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/core/text_drawing.h"
#include "swf/core/types.h"
#include "swf/core/work_budget.h"
#include "swf/format/filters.h"

namespace zel::swf {

class Renderer {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Starts a frame: clears `target` (already sized by the caller) to
    // `background` and takes the matrix from stage twips to surface pixels.
    // With `only`, a partial frame: `target` keeps its pixels outside those
    // rectangles, and inside them each pixel comes out exactly as a whole
    // frame makes it, provided that every draw that can reach them is made
    // (the caller leaves out the others, and charges their work to Budget()
    // itself). `only` must stay valid until EndFrame.
    void BeginFrame(Surface& target, Rgba background, const Matrix& stageToSurface, Quality quality,
                    const Region* only = nullptr);
    // With `late`, frames put the background down with their first draw
    // rather than at BeginFrame, and not at all when that draw covers the
    // whole surface with an opaque paint; `target` is then complete only
    // after EndFrame.
    void SetLateBackground(bool late);
    // Ends a frame, or measuring.
    void EndFrame();

    // Measuring, in place of a frame: until EndFrame, draws (with masks and
    // layers) paint nothing and charge nothing but the bitmaps they decode
    // (charged to the next frame); TakeTouched tells where they would land
    // on a surface of width x height.
    void BeginMeasure(int32_t width, int32_t height, const Matrix& stageToSurface, Quality quality);
    // In frames too, with TrackTouched(true).
    void TrackTouched(bool on);
    // The pixels of the frame's surface that the draws since the last call
    // can change: where they paint, and the whole of each layer composited
    // there (masks are left out: they only narrow it).
    PixelRect TakeTouched();

    // `objectToStage` maps the shape's twips to stage twips.
    void DrawShape(const Shape& shape, const Matrix& objectToStage, const ColorTransform& cx);
    // `ratio` from 0 (start shape) to 1 (end shape).
    void DrawMorph(const MorphShape& morph, double ratio, const Matrix& objectToStage,
                   const ColorTransform& cx);
    // A bitmap placed as it is: its pixels from the bitmap source, one pixel
    // 20 twips, the top left corner at the object's origin. `smoothing` asks
    // for bilinear filtering (high quality only). Drawn untransformed (scale
    // 1, not turned), it lands on whole surface pixels. In a mask, its
    // rectangle covers.
    void DrawBitmap(uint16_t id, const Matrix& objectToStage, const ColorTransform& cx,
                    bool smoothing);

    // Text: each run's glyphs filled together (one colour, the non-zero
    // rule), over the box's background and one-pixel frame; with `clip`,
    // glyphs stay inside the box where the box stays upright on the surface.
    void DrawText(const TextDrawing& text, const Matrix& objectToStage, const ColorTransform& cx);

    // Clip layers. After PushMask every draw adds to a new mask (coverage only,
    // colours ignored) until ActivateMask; from then on draws are clipped to the
    // intersection of all active masks, until the matching PopMask.
    void PushMask();
    void ActivateMask();
    void PopMask();

    // Layers. After PushLayer every draw goes into a layer of its own until
    // the matching PopLayer, which runs the layer's filters, applies its
    // colour transform and composites it with its blend mode onto what lies
    // below, through the clip masks active there. Alpha and Erase change the
    // enclosing layer; with none (on the frame's own surface) they draw
    // nothing. Layers of cached and filtered objects sit on whole pixels.
    // Over the limits of size, memory or a frame's work, a layer draws
    // straight onto what is below, without its effects.
    struct Layer {
        BlendMode blendMode = BlendMode::Normal;
        const std::vector<Filter>* filters = nullptr;  // nullptr: none
        bool cacheAsBitmap = false;
        std::optional<Rgba> background;  // fills the object's box first
        ColorTransform colorTransform;
        Matrix objectToStage;
        // Where the draws lie, in stage twips; unbounded: anywhere.
        bool bounded = false;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        // Names everything that decides the layer's pixels (0: nothing
        // does): a layer given the key of one kept from an earlier frame, at
        // the same place, is composited from it, and the draws inside it
        // are skipped; one not kept is kept for later frames.
        uint64_t cacheKey = 0;
    };
    void PushLayer(const Layer& layer);
    void PopLayer();

    // Drops cached geometry, for instance when the movie is replaced (cached
    // entries are keyed by the address of the definition).
    void ClearCache();

    // Where bitmap fills and bitmaps find their pixels (premultiplied RGBA, as
    // a Surface), by character id; the renderer holds what it gets only while
    // it draws with it. Without a source, or for an id it does not know, a
    // bitmap fill paints nothing; as part of a mask it still covers.
    using BitmapSource = std::function<std::shared_ptr<const Surface>(uint16_t id)>;
    void SetBitmapSource(BitmapSource source);
    // Which ids' pixels stay as they are from frame to frame (a script may
    // change others' in place): such a bitmap over all of the frame is
    // sampled once for the frames that draw it the same. Unset: none.
    void SetStillBitmaps(std::function<bool(uint16_t id)> still);

    // The work of the frame begun last: every draw charges it first and is
    // left out once it is exceeded; whatever else draws (layers, filters,
    // cached bitmaps) charges it too.
    WorkBudget& Budget();
    const WorkBudget& Budget() const;
    // The movie's stage in twips: the budget counts what falls on it, so
    // that the count does not depend on the picture's size. Without it the
    // budget counts what falls on the surface.
    void SetStage(const Rect& stageTwips);

    // Work counters and the caches' sizes, for tests and benchmarks.
    struct Stats {
        uint64_t pathBuilds = 0;        // definitions turned into paths
        uint64_t fillFlattens = 0;      // fill paths flattened for a new scale
        uint64_t strokeExpansions = 0;  // stroke paths expanded for a new transformation
        size_t cacheEntries = 0;        // geometry
        size_t cacheBytes = 0;
        size_t cacheLimit = 0;
        uint64_t cacheEvictions = 0;
        size_t rampEntries = 0;  // gradient ramps
        size_t rampBytes = 0;
        size_t rampLimit = 0;
        size_t maskBytes = 0;        // clip layers' buffers, kept between frames
        size_t maskLimit = 0;        // what those in use may hold together
        uint64_t glyphFlattens = 0;  // glyph outlines flattened for a new scale
        uint64_t glyphRasters = 0;   // glyphs rasterised for a new transformation or position
        uint64_t layers = 0;         // layers composited
        uint64_t layerPixels = 0;    // their pixels
        uint64_t layersDropped = 0;  // drawn without their effects, over the limits
        size_t layerBytes = 0;       // layer memory held now
        size_t glyphCoverages = 0;   // glyph coverage kept between frames, and its bytes
        size_t glyphCoverageBytes = 0;
        size_t textCoverageBytes = 0;  // whole texts that stayed put
    };
    Stats GetStats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zel::swf
