// JPEG data as SWF tags hold it, made into one plain JPEG stream for the
// decoder: the tables may sit apart from the image (JPEGTables, or a tables
// block of their own before the image in the same tag), and old authoring
// tools put a stray end-of-image/start-of-image pair (FF D9 FF D8) in front.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zel::swf::images {

// One stream: SOI, the marker segments of `tables` and then of `image` in
// order, the image's scans, EOI. Start and end markers before the first scan
// are dropped wherever they are; the stream ends at the first end marker
// after a scan, at the end of the data, or at bytes that are no marker (what
// came before is kept: a cut file decodes as far as it goes). Scans beyond
// limits::kMaxJpegScans are left out. Empty when no marker is found at all.
// Throws FormatError for Huffman tables the decoder would misread: more than
// 256 codes, a bad table number, a scan that names a table never defined.
std::vector<uint8_t> JoinJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image);

// DefineBitsJPEG4's deblocking: smooths the steps across the 8-pixel block
// grid of straight RGB or RGBA pixels where they are small (the blocks'
// quantisation, not the picture's edges), more as `strength` (0..1) grows.
void Deblock(uint8_t* pixels, int width, int height, int channels, double strength);

}  // namespace zel::swf::images
