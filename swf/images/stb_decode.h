// The JPEG, PNG and GIF decoders of stb_image behind a small interface, with
// every allocation they make counted against a cap.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zel::swf::images {

enum class ImageFormat { Jpeg, Png, Gif };

// PNG and GIF by their signatures; anything else is taken for JPEG.
ImageFormat Sniff(std::span<const uint8_t> data);

// The size the header of a PNG, a GIF or a JPEG stream (as JoinJpeg makes
// it) states; false when there is none.
bool StatedSize(ImageFormat format, std::span<const uint8_t> data, int* width, int* height);

// Decodes `data` into straight (not premultiplied) pixels of `channels` (3:
// RGB, 4: RGBA) bytes each, row by row from the top, and hands them to `use`
// before freeing them. The decoder may hold at most `memoryCap` bytes at
// once. Throws FormatError with the decoder's reason when it fails.
void DecodeWithStb(std::span<const uint8_t> data, int channels, size_t memoryCap,
                   const std::function<void(const uint8_t* pixels, int width, int height)>& use);

}  // namespace zel::swf::images
