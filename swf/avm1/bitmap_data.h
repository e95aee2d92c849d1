// The script object of flash.display.BitmapData (inside the module only).
#pragma once

#include <cstdint>
#include <memory>

#include "swf/avm1/object.h"
#include "swf/core/surface.h"

namespace zel::swf::avm1 {

class Machine;

// ARGB with its colours premultiplied by alpha, as the runtime keeps them.
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t argb);

class BitmapDataObject final : public Object {
  public:
    BitmapDataObject() = default;
    ~BitmapDataObject() override;
    // Shared with what shows them (attached bitmaps, bitmap fills).
    std::shared_ptr<Surface> pixels;
    bool transparent = true;
    uint64_t version = 0;
    Machine* machine = nullptr;  // for the stage and the byte count
    size_t bytes = 0;            // counted against the machine's bitmap cap

    // False once disposed (or never made).
    bool Valid() const { return pixels && pixels->width > 0; }
    int Width() const { return pixels ? pixels->width : 0; }
    int Height() const { return pixels ? pixels->height : 0; }
    bool Inside(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < Width() && y < Height();
    }
    // Premultiplied ARGB at a pixel inside.
    uint32_t Get(int x, int y) const;
    void Put(int x, int y, uint32_t premultiplied);
    // All four bytes, even in an opaque bitmap.
    void PutRaw(int x, int y, uint32_t premultiplied);
    // The ARGB getPixel32 answers.
    uint32_t Read(int x, int y) const;
    // What shows the pixels draws again.
    void Changed();
    void Dispose();
    size_t ExtraBytes() const override { return bytes; }
};

}  // namespace zel::swf::avm1
