/*
 * Turns the raw bytes of a movie into an SwfFile. The first 8 bytes are plain in each of the three
 * formats; the first letter picks how the rest is unpacked, and the stage rectangle, frame rate
 * and frame count are then decoded from the unpacked bytes. Input that merely ends early is noted
 * in `truncated` and what was unpacked is kept, while a malformed header or stream throws
 * FormatError. The claimed length is checked against the cap before unpacking, because the
 * decoders take it as their output limit.
 */
#include "swf/format/file.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "swf/format/error.h"
#include "swf/format/limits.h"
#include "swf/format/lzma.h"
#include "swf/format/reader.h"
#include "swf/format/records.h"

namespace zel::swf {
namespace {

// Does no bounds check: the caller must know that four bytes exist at `at`. The casts come before
// the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Inflates a zlib stream into at most `limit` bytes. Memory grows with the
// data really produced. A stream that ends early gives what it held, with
// `*cut` set.
std::vector<uint8_t> Inflate(std::span<const uint8_t> in, size_t limit, bool* cut) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw FormatError("zlib could not start");
    std::vector<uint8_t> out;
    zs.next_in = const_cast<Bytef*>(in.data());
    // avail_in is narrower than size_t, so the clamp keeps a huge input from wrapping to a small
    // count.
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), 0x7FFFFFFF));
    int rc = Z_OK;
    *cut = false;
    // False when the input ran out before the stream's end.
    auto fail_on = [&zs, cut](int code) {
        // Z_BUF_ERROR only says that no progress was possible. With no input left it means the
        // stream was cut; otherwise the callers' loops go on.
        if (code == Z_BUF_ERROR && zs.avail_in == 0) {
            *cut = true;
            return false;
        }
        if (code != Z_OK && code != Z_BUF_ERROR) {
            // The text is copied before inflateEnd releases the stream, which has no destructor to
            // do it on a throw.
            std::string msg = zs.msg ? zs.msg : "error " + std::to_string(code);
            inflateEnd(&zs);
            throw FormatError("corrupt zlib body: " + msg);
        }
        return true;
    };
    while (out.size() < limit) {
        size_t have = out.size();
        // Starts with 64 KiB and then doubles, up to the limit. With a limit of 100000 the steps
        // are 65536 and then 34464.
        size_t grow = std::min(limit - have, std::max<size_t>(have, 1u << 16));
        out.resize(have + grow);
        zs.next_out = out.data() + have;
        zs.avail_out = static_cast<uInt>(grow);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Drops the part inflate did not fill, so out.size() counts real bytes when the next round
        // takes it as `have`.
        out.resize(have + (grow - zs.avail_out));
        if (rc == Z_STREAM_END || !fail_on(rc)) break;
    }
    // All the bytes the header announced are there: the stream must still
    // end properly (its checksum), or the file was cut.
    uint8_t scratch[4096];
    // At most 16 rounds of 4096 bytes, so surplus data costs no more than 64 KiB of inflating.
    for (int i = 0; rc != Z_STREAM_END && !*cut && i < 16; ++i) {
        zs.next_out = scratch;
        zs.avail_out = sizeof scratch;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END || !fail_on(rc)) break;
        // More data than the header said: the rest is ignored.
    }
    inflateEnd(&zs);
    return out;
}

}  // namespace

SwfFile ReadSwfFile(std::span<const uint8_t> file) {
    // Covers the indexing of file[0] to file[7] below, including Le32(file, 4).
    if (file.size() < 8) throw FormatError("not a SWF file: shorter than its 8-byte header");
    SwfFile f;
    auto& h = f.header;
    if (file[1] != 'W' || file[2] != 'S')
        throw FormatError("not a SWF file: no FWS, CWS or ZWS signature");
    switch (file[0]) {
        case 'F':
            h.compression = Compression::None;
            break;
        case 'C':
            h.compression = Compression::Zlib;
            break;
        case 'Z':
            h.compression = Compression::Lzma;
            break;
        default:
            throw FormatError("not a SWF file: no FWS, CWS or ZWS signature");
    }
    h.version = file[3];
    h.fileLength = Le32(file, 4);
    // The least a header needs after its 8 bytes: one byte of rectangle and two each for rate and
    // count. It also keeps the subtraction below from wrapping.
    if (h.fileLength < 8 + 5)
        throw FormatError("bad header: file length " + std::to_string(h.fileLength) +
                          " is too small");
    size_t bodyLength = h.fileLength - 8;
    if (bodyLength > limits::kMaxBodyBytes) {
        throw FormatError("movie too large: its body claims " + std::to_string(bodyLength) +
                          " bytes, more than the limit of " +
                          std::to_string(limits::kMaxBodyBytes));
    }
    switch (h.compression) {
        case Compression::None: {
            if (file.size() < h.fileLength) {
                f.truncated = "truncated file: header says " + std::to_string(h.fileLength) +
                              " bytes, file has " + std::to_string(file.size());
            }
            // Bytes beyond the stated length are ignored.
            auto b = file.subspan(8, std::min(bodyLength, file.size() - 8));
            f.body.assign(b.begin(), b.end());
            break;
        }
        case Compression::Zlib: {
            bool cut = false;
            f.body = Inflate(file.subspan(8), bodyLength, &cut);
            if (cut) f.truncated = "truncated file: zlib body ends early";
            break;
        }
        case Compression::Lzma: {
            // The compressed length is at 8, the five property bytes at 12 and the stream at 17.
            // This check also keeps `file.size() - 17` from wrapping.
            if (file.size() < 17) throw FormatError("truncated file: LZMA header cut off");
            // The header says how long the compressed stream is.
            size_t packed = Le32(file, 8);
            bool cut = false;
            if (file.size() - 17 < packed) {
                f.truncated = "truncated file: LZMA body has " + std::to_string(file.size() - 17) +
                              " of " + std::to_string(packed) + " bytes";
                packed = file.size() - 17;
            }
            f.body = LzmaDecode(file.subspan(12, 5), file.subspan(17, packed), bodyLength, &cut);
            // A body already known to be short keeps its message with the byte counts.
            if (cut && f.truncated.empty()) f.truncated = "truncated file: LZMA body ends early";
            break;
        }
    }
    // The rest of the header: stage RECT, frame rate, frame count.
    Reader r(f.body);
    try {
        h.stage = ReadRect(r);
        h.frameRate88 = r.U16();
        h.frameCount = r.U16();
    } catch (const FormatError&) {
        // When the body was cut, that is the real cause, so its message replaces the reader's
        // general one.
        throw FormatError(f.truncated.empty() ? std::string("truncated file: header cut off")
                                              : f.truncated);
    }
    f.tagsOffset = r.Pos();
    return f;
}

}  // namespace zel::swf
