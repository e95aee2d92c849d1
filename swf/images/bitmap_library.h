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

#include "swf/core/surface.h"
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
    // `byteLimit`: decoded pixels kept at once (a bitmap being handed out
    // may go beyond it for as long as it is the only one).
    explicit BitmapLibrary(size_t byteLimit = limits::kCacheBytes);

    // Keeps a bitmap tag's body after the character id, for decoding later.
    // The first definition of an id stands.
    void Define(uint16_t id, uint16_t tagCode, std::span<const uint8_t> body);
    // The movie's JPEGTables, which DefineBits bitmaps use.
    void SetJpegTables(std::span<const uint8_t> tables);
    bool Has(uint16_t id) const;

    // Decodes on first use, and again after the limit made room for others.
    std::shared_ptr<const Surface> Bitmap(uint16_t id) override;
    // The size the bitmap's headers state, without decoding it; false when
    // unknown.
    bool Size(uint16_t id, int* width, int* height) const;
    // Why `id` does not decode; empty while it does, or before it is tried.
    std::string Error(uint16_t id) const;

    struct Stats {
        size_t bytes = 0;  // decoded pixels kept
        size_t kept = 0;   // bitmaps kept decoded
        uint64_t decodes = 0;
        uint64_t evictions = 0;
    };
    Stats GetStats() const;

  private:
    struct Entry {
        uint16_t tagCode = 0;
        std::vector<uint8_t> body;
        std::shared_ptr<const Surface> pixels;
        std::string error;
        uint64_t lastUse = 0;
    };
    // Drops the decoded pixels used longest ago, other than `keep`'s, until
    // the kept bytes fit the limit.
    void MakeRoom(const Entry* keep);
    static size_t BytesOf(const Entry& e) { return e.pixels ? e.pixels->pixels.size() : 0; }

    mutable std::mutex mutex_;
    size_t limit_;
    std::unordered_map<uint16_t, Entry> entries_;
    std::vector<uint8_t> tables_;
    uint64_t clock_ = 0;
    Stats stats_;
};

}  // namespace zel::swf::images
