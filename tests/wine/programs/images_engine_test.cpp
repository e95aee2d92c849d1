// The engine's bitmaps on Windows, in a real Win32 process under Wine: every
// bitmap tag decoded and drawn, the processor's choice of sampling kernel
// against the portable loops, a hostile bitmap refused.
// Prints one line per failed check and a closing "N passed, M failed".
#include <windows.h>

#include <cstdlib>
#include <random>
#include <string>

#include "fixtures.h"
#include "swf/format/error.h"
#include "swf/format/tags.h"
#include "swf/images/bitmap.h"
#include "swf/player/player.h"
#include "swf/raster/bitmap_paint.h"
#include "swf/writer/bitmap_writer.h"

using namespace zel::swf;

namespace {

// Only Check changes these two counts; main prints them, and failed also decides the exit code.
int passed = 0;
int failed = 0;

void Report(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

void Check(bool ok, const std::string& what, int line) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        Report("FAILED line " + std::to_string(line) + ": " + what);
    }
}
// A macro so that the condition's text and the line number are those of the calling test, not of
// Check.
#define CHECK(condition) Check((condition), #condition, __LINE__)

// The fixture's cells show their colours (JPEG within its loss).
void EveryTagDraws() {
    Player p;
    CHECK(p.LoadMovieData(fixtures::Bitmaps()));
    Surface s;
    p.RenderStage(s, 1);
    CHECK(s.width == 240 && s.height == 120);
    // Check records a failure but does not stop the test, so this return keeps the sampling below
    // from reading outside a surface of another size.
    if (s.width != 240 || s.height != 120) return;
    std::vector<fixtures::BitmapCell> cells = fixtures::BitmapCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        // Samples the centre of a 40-pixel cell, six cells to a row and four bytes to a pixel:
        // cell 7 is read at x = 60, y = 60, which is byte 240 of that row.
        const uint8_t* px = s.Row(static_cast<int>(i / 6) * 40 + 20) + (i % 6 * 40 + 20) * 4;
        const Rgba& c = cells[i].shown;
        bool matches =
            std::abs(px[0] - c.r) <= 6 && std::abs(px[1] - c.g) <= 6 && std::abs(px[2] - c.b) <= 6;
        Check(matches, std::string("cell shows its bitmap: ") + cells[i].name, __LINE__);
    }
}

// The kernel the processor runs gives the portable loops' results.
void KernelsAgree() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    Surface bmp;
    bmp.Resize(37, 23);
    for (size_t i = 0; i < bmp.pixels.size(); i += 4) {
        uint32_t a = static_cast<uint32_t>(byte(rng));
        // Colour is premultiplied, so no channel exceeds its alpha: 200 at alpha 128 is stored as
        // 100.
        for (int c = 0; c < 3; ++c)
            bmp.pixels[i + c] = static_cast<uint8_t>(byte(rng) * a / 255);
        bmp.pixels[i + 3] = static_cast<uint8_t>(a);
    }
    raster::Paint p;
    p.kind = raster::Paint::Kind::Bitmap;
    p.bitmap = &bmp;
    p.smooth = true;
    bool same = true;
    for (int t = 0; t < 50; ++t) {
        // Scale runs from 0.05 to 3.48 and the angle from 0 to 6.37 radians, just over a full
        // turn.
        double k = 0.05 + t * 0.07, a = t * 0.13;
        p.toPaint = Matrix{k * std::cos(a), k * std::sin(a), -k * std::sin(a),
                           k * std::cos(a), t * 1.7 - 20,    t * 0.9 - 10};
        // Odd steps repeat the bitmap and even ones do not, so both modes meet 25 of the
        // transforms.
        p.repeat = t % 2 == 1;
        std::vector<raster::Pixel> fast(600), portable(600);
        raster::ShadeBitmapRow(p, t, -50, 600, fast.data());
        raster::ShadeBitmapRow(p, t, -50, 600, portable.data(), raster::BitmapKernel::Portable);
        // The match must be exact, and one differing row keeps the result false for the single
        // check after the loop.
        same = same && fast == portable;
    }
    CHECK(same);
    // Printed for information only; it does not enter the tally.
    Report(
        std::string("SSSE3 kernel ") +
        (raster::BitmapKernelAvailable(raster::BitmapKernel::Ssse3) ? "in use" : "not available"));
}

// The header claims 65535 by 65535 pixels, while the compressed data holds just two zero bytes.
void HostileBitmapRefused() {
    std::vector<uint8_t> body =
        writer::LosslessBodyOf(1, 5, 65535, 65535, 0, writer::Deflate(std::vector<uint8_t>{0, 0}));
    // In a SWF bitmap tag the first two bytes are the character id, which is cut off before
    // decoding.
    body.erase(body.begin(), body.begin() + 2);
    bool refused = false;
    // Only FormatError counts as a refusal; an exception of an unrelated type, such as a failed
    // allocation, would escape and end the program before the tally.
    try {
        images::DecodeBitmap(static_cast<uint16_t>(TagCode::DefineBitsLossless2), body);
    } catch (const FormatError&) {
        refused = true;
    }
    CHECK(refused);
}

}  // namespace

int main() {
    EveryTagDraws();
    KernelsAgree();
    HostileBitmapRefused();
    Report(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
