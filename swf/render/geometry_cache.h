// Geometry kept between frames: the paths of each shape definition, their
// flattened fills for the current scale and their stroke outlines for the
// current transformation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "swf/core/shape.h"
#include "swf/core/surface.h"
#include "swf/geometry/morph.h"
#include "swf/geometry/path.h"
#include "swf/geometry/shape_paths.h"

namespace zel::swf::render {

struct GeometryKey {
    const void* definition = nullptr;
    uint64_t ratio = 0;  // morphs: the bits of the ratio; shapes: 0
    friend bool operator==(const GeometryKey&, const GeometryKey&) = default;
};

struct GeometryKeyHash {
    size_t operator()(const GeometryKey& k) const {
        return std::hash<const void*>()(k.definition) ^ (k.ratio * 0x9E3779B97F4A7C15ULL);
    }
};

struct GeometryEntry {
    // A digest of the definition's content: a definition replaced by another
    // at the same address (which only a misbehaving caller does between
    // ClearCache calls) is rebuilt instead of drawn with stale geometry.
    uint64_t fingerprint = 0;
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

    uint64_t lastUse = 0;
    size_t bytes = 0;
};

class GeometryCache {
  public:
    // The entry for `key`, created empty (paths not built) when absent.
    GeometryEntry& Get(const GeometryKey& key, bool* created);
    // Drops entries not used in `frame` while the total exceeds the budget,
    // least recently used first.
    void Trim(uint64_t frame, size_t budgetBytes);
    void Clear() {
        entries_.clear();
        bytes_ = 0;
    }
    // Accounts for an entry's change of size.
    void Resize(GeometryEntry& e, size_t bytes);
    size_t Bytes() const { return bytes_; }
    size_t Count() const { return entries_.size(); }

  private:
    std::unordered_map<GeometryKey, std::unique_ptr<GeometryEntry>, GeometryKeyHash> entries_;
    size_t bytes_ = 0;
};

// Digests of a definition: sizes, bounds and a sample of at most 64 records.
uint64_t Fingerprint(const Shape& s);
uint64_t Fingerprint(const MorphShape& m);

size_t BytesOf(const geometry::Polyline& p);
size_t BytesOf(const geometry::ShapePaths& p);

}  // namespace zel::swf::render
