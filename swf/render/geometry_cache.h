// Geometry kept between frames: the paths of each shape definition, their
// flattened fills for the current scale and their stroke outlines for the
// current transformation, in a cache of bounded bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "swf/core/byte_cache.h"
#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/geometry/morph.h"
#include "swf/geometry/path.h"
#include "swf/geometry/shape_paths.h"

namespace zel::swf::render {

// A definition by its serial (see DefinitionSerial), so that what is kept
// of one is never taken for another's; the player clears the cache when it
// unloads a movie.
struct GeometryKey {
    uint64_t definition = 0;
    uint64_t ratio = 0;  // morphs: the bits of the ratio; shapes: 0
    friend bool operator==(const GeometryKey&, const GeometryKey&) = default;
};

struct GeometryKeyHash {
    size_t operator()(const GeometryKey& k) const {
        return std::hash<uint64_t>()(k.definition * 0xFF51AFD7ED558CCDULL ^
                                     k.ratio * 0x9E3779B97F4A7C15ULL);
    }
};

// What one draw of a definition costs before its placement is known: its
// edges (those under a line style count three times: the outline has two
// sides and its joins), and the sums of their horizontal and vertical extents
// in twips, which give the rows they cross once the placement scales them.
struct DrawCost {
    uint64_t edges = 0;
    double sumDx = 0;
    double sumDy = 0;
};
DrawCost CostOf(const std::vector<ShapeRecord>& records);
DrawCost CostOf(const MorphShape& morph);

struct GeometryEntry {
    DrawCost cost;
    bool built = false;  // paths (and morph) made
    geometry::ShapePaths paths;
    std::optional<geometry::MorphFrame> morph;  // the styles of a morph entry live here

    // Fills flattened in shape twips, one per fill path of `paths` in order,
    // valid for `fillBucket` (a step of the scale, see Renderer).
    int32_t fillBucket = INT32_MIN;
    std::vector<geometry::Polyline> fills;

    // Stroke outlines in device pixels around the origin (translation left
    // out), one per stroke path, valid for exactly this key.
    bool strokesValid = false;
    Matrix strokeDevice;  // linear part of shape to surface
    Matrix strokeObject;  // linear part of shape to stage
    Quality strokeQuality = Quality::High;
    std::vector<geometry::Polyline> strokes;
};

// Entries are taken out while drawn and put back with their new size.
using GeometryCache = ByteCache<GeometryKey, GeometryEntry, GeometryKeyHash>;

size_t BytesOf(const geometry::Polyline& p);
size_t BytesOf(const geometry::ShapePaths& p);
// The whole entry: paths, fills, strokes and the morph's own frame.
size_t BytesOf(const GeometryEntry& e);

}  // namespace zel::swf::render
