// The bitmaps of one movie: their definitions as the file holds them, and
// the decoded pixels, each held once however often it is drawn, decoded when
// first asked for and kept within a byte limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "swf/core/byte_cache.h"
#include "swf/core/surface.h"
#include "swf/core/work_budget.h"
#include "swf/images/limits.h"

namespace zel::swf::images {

// Where a bitmap's pixels are found by character id: what drawing and
// scripts need of the bitmaps.
class BitmapSource {
  public:
    virtual ~BitmapSource() = default;
    // The premultiplied pixels, or null for an id that is no bitmap or whose
    // data does not decode. The pixels stay valid while the pointer is held.
    virtual std::shared_ptr<const Surface> Bitmap(uint16_t id) = 0;
};

class BitmapLibrary final : public BitmapSource {
  public:
    // `byteLimit`: decoded pixels kept at once. A bitmap larger than all of
    // it is still handed out, and decoded again when next asked for.
    explicit BitmapLibrary(size_t byteLimit = limits::kCacheBytes);

    // Keeps a bitmap tag's body after the character id, for decoding later.
    // The first definition of an id stands.
    void Define(uint16_t id, uint16_t tagCode, std::span<const uint8_t> body);
    // The movie's JPEGTables, which DefineBits bitmaps use.
    void SetJpegTables(std::span<const uint8_t> tables);
    bool Has(uint16_t id) const;

    // Decodes on first use, and again after the limit made room for others.
    std::shared_ptr<const Surface> Bitmap(uint16_t id) override { return Bitmap(id, nullptr); }
    // The same, a decode charging its pixels (as stated by the headers) to
    // `budget` as covered area first: over budget, it is left undone and
    // nothing comes back.
    std::shared_ptr<const Surface> Bitmap(uint16_t id, WorkBudget* budget);
    // The size the bitmap's headers state, without decoding it; false when
    // unknown.
    bool Size(uint16_t id, int* width, int* height) const;
    // Why `id` does not decode; empty while it does, or before it is tried.
    std::string Error(uint16_t id) const;

    struct Stats {
        size_t bytes = 0;  // decoded pixels kept
        size_t kept = 0;   // bitmaps kept decoded
        uint64_t decodes = 0;
        uint64_t evictions = 0;  // dropped to make room, or too large to keep
    };
    Stats GetStats() const;

  private:
    struct Definition {
        uint16_t tagCode = 0;
        std::vector<uint8_t> body;
        std::string error;
    };
    bool SizeLocked(const Definition& d, uint16_t id, int* width, int* height) const;

    mutable std::mutex mutex_;
    std::unordered_map<uint16_t, Definition> definitions_;
    // Finding an entry makes it the most recently used, even for const users.
    mutable ByteCache<uint16_t, std::shared_ptr<const Surface>> pixels_;
    std::vector<uint8_t> tables_;
    uint64_t decodes_ = 0;
};

}  // namespace zel::swf::images
