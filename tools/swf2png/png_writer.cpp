/*
 * Streams an RGBA image out as a PNG: signature, IHDR, IDAT chunks, IEND. The rows pass one by one
 * through a filter buffer into a single zlib stream that lives for the whole image, and whenever
 * deflate hands back bytes they go out as an IDAT chunk, so chunk borders need not line up with
 * rows. Chunk frames what follows the signature with length, type and CRC.
 */
#include "png_writer.h"

#include <zlib.h>

#include <vector>

namespace zel::tools {
namespace {

void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::ostream& out, const char* type, const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    Be32(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, head.data() + 4, 4);
    // The CRC covers type and data but not the length. The guard matters for IEND: crc32 given a
    // null buffer returns its start value, which would drop the type's part.
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<uint8_t> tail;
    Be32(tail, static_cast<uint32_t>(crc));
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
}

}  // namespace

bool WritePng(std::ostream& out, const uint8_t* rgba, int width, int height) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    std::vector<uint8_t> ihdr;
    Be32(ihdr, static_cast<uint32_t>(width));
    Be32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(),
                {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace
    Chunk(out, "IHDR", ihdr.data(), ihdr.size());

    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) return false;
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> row(stride + 1);
    std::vector<uint8_t> block(size_t{1} << 16);  // one IDAT chunk
    bool ok = true;
    auto pump = [&](int flush) {
        do {
            z.next_out = block.data();
            z.avail_out = static_cast<uInt>(block.size());
            const int r = deflate(&z, flush);
            // Z_BUF_ERROR is let through: when the last round filled the block exactly, the next
            // one may find nothing left to write.
            if (r == Z_STREAM_ERROR) return false;
            const size_t made = block.size() - z.avail_out;
            if (made > 0) Chunk(out, "IDAT", block.data(), made);
        } while (z.avail_out == 0);
        return true;
    };
    for (int y = 0; y < height && ok; ++y) {
        // Filter 1 (Sub): the differences to the left pixel.
        const uint8_t* src = rgba + stride * static_cast<size_t>(y);
        row[0] = 1;
        // The difference is to the same channel one pixel back, modulo 256: 10 after 250 is stored
        // as 16.
        for (size_t i = 0; i < stride; ++i)
            row[i + 1] = static_cast<uint8_t>(src[i] - (i >= 4 ? src[i - 4] : 0));
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        ok = pump(Z_NO_FLUSH);
    }
    ok = ok && pump(Z_FINISH);
    deflateEnd(&z);
    Chunk(out, "IEND", nullptr, 0);
    return ok && static_cast<bool>(out);
}

}  // namespace zel::tools
