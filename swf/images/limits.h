// Limits that keep a hostile bitmap from taking unbounded memory or time.
#pragma once

#include <cstddef>

namespace zel::swf::images::limits {

// A bitmap of more than 16384 pixels a side, or of more than 2^24 pixels
// (64 MiB decoded), is refused before any of it is decoded. The original
// runtime's own bitmaps stop at about the same count.
inline constexpr int kMaxSide = 16384;
inline constexpr size_t kMaxPixels = size_t{1} << 24;

// What the JPEG, PNG and GIF decoder may hold at once while decoding one
// bitmap: its working buffers take up to about 16 bytes a pixel (progressive
// JPEG coefficients, PNG's inflated rows and filtered copy).
inline constexpr size_t kDecoderBytesPerPixel = 16;
inline constexpr size_t kDecoderBaseBytes = size_t{4} << 20;

// A progressive JPEG refines the whole image with every scan: more scans
// than this are left out, so that a small file cannot take minutes.
inline constexpr int kMaxJpegScans = 128;

// Decoded bitmaps one movie keeps at once: 256 MiB at most (a movie keeps
// them within its decoded-data ceiling too). A movie whose bitmaps
// take more has the ones drawn longest ago dropped, to be decoded again when
// next drawn.
inline constexpr size_t kCacheBytes = size_t{256} << 20;

}  // namespace zel::swf::images::limits
