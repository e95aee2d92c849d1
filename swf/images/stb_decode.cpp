/*
 * Caps what stb_image may allocate, reads the size an image states without decoding it, and
 * decodes images to pixels. The STBI_ macros route the decoder's allocations to the Capped
 * functions, which draw on a per-thread count that CapScope sets for one decode and puts back
 * after. Sniff yields the format that StatedSize takes, whereas DecodeWithStb leaves recognising
 * the format to stb_image itself.
 */
#include "swf/images/stb_decode.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "swf/format/error.h"
#include "swf/images/limits.h"

namespace zel::swf::images {
namespace {

// What the decoder running on this thread may still allocate. Each block
// carries its size in front, so that frees and reallocations give back what
// they took.
thread_local size_t t_left = 0;
constexpr size_t kHead = 16;  // keeps the blocks' alignment

void* CappedMalloc(size_t n) {
    // The second test keeps n + kHead from wrapping round. Only n counts against the cap, so each
    // block takes kHead bytes beyond it.
    if (n > t_left || n > std::numeric_limits<size_t>::max() - kHead) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHead));
    if (!p) return nullptr;
    std::memcpy(p, &n, sizeof n);
    t_left -= n;
    return p + kHead;
}

void CappedFree(void* q) {
    if (!q) return;
    unsigned char* p = static_cast<unsigned char*>(q) - kHead;
    size_t n;
    std::memcpy(&n, p, sizeof n);
    t_left += n;
    std::free(p);
}

void* CappedRealloc(void* q, size_t n) {
    if (!q) return CappedMalloc(n);
    unsigned char* p = static_cast<unsigned char*>(q) - kHead;
    size_t old;
    std::memcpy(&old, p, sizeof old);
    // Only growth is tested against what is left. On failure the old block, its stored size and
    // t_left stay as they were, so the caller still owns the block.
    if ((n > old && n - old > t_left) || n > std::numeric_limits<size_t>::max() - kHead)
        return nullptr;
    auto* r = static_cast<unsigned char*>(std::realloc(p, n + kHead));
    if (!r) return nullptr;
    // The old size goes back and the new one comes off: with 100 left, growing 40 to 60 leaves 80.
    t_left = t_left + old - n;
    std::memcpy(r, &n, sizeof n);
    return r + kHead;
}

// The cap in force while one decode runs.
class CapScope {
  public:
    // Keeping the outer count lets scopes nest, and a throw restores it too.
    explicit CapScope(size_t cap) : saved_(t_left) { t_left = cap; }
    ~CapScope() { t_left = saved_; }
    CapScope(const CapScope&) = delete;
    CapScope& operator=(const CapScope&) = delete;

  private:
    size_t saved_;
};

}  // namespace
}  // namespace zel::swf::images

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
// These must stand before stb_image.h, which is included at global scope, hence the full names.
#define STBI_MALLOC(sz) zel::swf::images::CappedMalloc(sz)
#define STBI_REALLOC(p, newsz) zel::swf::images::CappedRealloc(p, newsz)
#define STBI_FREE(p) zel::swf::images::CappedFree(p)
#if defined(_MSC_VER)
#pragma warning(push, 0)
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(_MSC_VER)
#pragma warning(pop)
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zel::swf::images {

static_assert(limits::kMaxSide <= STBI_MAX_DIMENSIONS, "stb must accept the sides the engine does");

ImageFormat Sniff(std::span<const uint8_t> data) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return ImageFormat::Png;
    if (data.size() >= 6 && std::memcmp(data.data(), "GIF8", 4) == 0 &&
        (data[4] == '7' || data[4] == '9') && data[5] == 'a')
        return ImageFormat::Gif;
    return ImageFormat::Jpeg;
}

bool StatedSize(ImageFormat format, std::span<const uint8_t> d, int* width, int* height) {
    auto be16 = [&d](size_t at) { return d[at] << 8 | d[at + 1]; };
    switch (format) {
        case ImageFormat::Png:
            // IHDR comes first: width and height as 32-bit numbers, high byte first.
            if (d.size() < 24 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return false;
            // A side of 65536 or more does not fit the two low bytes read below, so both sides
            // become the largest int: 65546 would otherwise read as 10.
            if (d[16] || d[17] || d[20] || d[21]) {
                *width = *height = std::numeric_limits<int>::max();
            } else {
                *width = be16(18);
                *height = be16(22);
            }
            return true;
        case ImageFormat::Gif:
            // The logical screen, which the decoder's image takes.
            if (d.size() < 10) return false;
            *width = d[6] | d[7] << 8;
            *height = d[8] | d[9] << 8;
            return true;
        case ImageFormat::Jpeg:
            break;
    }
    // The frame header (SOF0..SOF15 but DHT, JPG and DAC) before the first scan.
    for (size_t pos = 2; pos + 4 <= d.size() && d[pos] == 0xFF;) {
        uint8_t m = d[pos + 1];
        // A scan or the end of the image came first, so no size was stated.
        if (m == 0xDA || m == 0xD9) return false;
        // These markers stand alone, with no length after them.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        size_t length = static_cast<size_t>(be16(pos + 2));
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // The length counts its own 2 bytes, then 1 of precision, 2 of height and 2 of width,
            // which makes 7; the last lies at pos + 8.
            if (length < 7 || pos + 9 > d.size()) return false;
            *height = be16(pos + 5);
            *width = be16(pos + 7);
            return true;
        }
        // The length leaves out the two marker bytes: a segment at 2 with length 16 puts the next
        // marker at 20.
        pos += 2 + length;
    }
    return false;
}

void DecodeWithStb(std::span<const uint8_t> data, int channels, size_t memoryCap,
                   const std::function<void(const uint8_t*, int, int)>& use) {
    if (data.empty()) throw FormatError("no image data");
    // stb_image takes the length as an int.
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw FormatError("image data too large");
    stbi_uc* pixels = nullptr;
    int w = 0, h = 0, comp = 0;
    {
        // This scope ends before `use` runs, so the callback does not work under the decode's cap.
        CapScope cap(memoryCap);
        pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp,
                                       channels);
        if (!pixels) {
            const char* why = stbi_failure_reason();
            throw FormatError(std::string("image does not decode: ") + (why ? why : "unknown"));
        }
    }
    // Freed under the cap it was taken from, whatever `use` does.
    struct Free {
        void operator()(stbi_uc* p) const {
            // CappedFree adds the block's size to t_left; the scope drops that sum, since the
            // decode's own count is already gone.
            CapScope cap(0);
            stbi_image_free(p);
        }
    };
    std::unique_ptr<stbi_uc, Free> owned(pixels);
    use(owned.get(), w, h);
}

}  // namespace zel::swf::images
