// Plays a movie twice side by side, drawn whole each frame and drawn again
// only where it changed, and compares every frame pixel by pixel. The second
// player may draw in BGRA (its pixels are then compared swapped back), and
// into several buffers in turn, as a host hands over its pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "swf/core/region.h"
#include "swf/core/surface.h"
#include "swf/player/player.h"

namespace zel::swf {

struct RedrawRun {
    int width = 320, height = 240;        // the picture
    int areaWidth = 0, areaHeight = 0;    // the movie's area; 0: the picture's
    int x = 0, y = 0;                     // the picture's place in it
    int frames = 0;                       // at least the movie's own, at most 400
    PixelOrder order = PixelOrder::Rgba;  // the second player's; the first draws RGBA
    int buffers = 1;                      // the second player draws into these in turn
    // Between frames, to both players (a pointer over buttons, a jump).
    std::function<void(Player&, int frame)> between;
    // Filled in: the frames drawn only in part, and their share of pixels drawn.
    int partialFrames = 0;
    double drawnShare = 0;
};

// Pixel i of `s` (a byte offset) as RGBA bytes.
inline std::array<uint8_t, 4> RgbaAt(const Surface& s, size_t i) {
    std::array<uint8_t, 4> p{s.pixels[i], s.pixels[i + 1], s.pixels[i + 2], s.pixels[i + 3]};
    if (s.order == PixelOrder::Bgra) std::swap(p[0], p[2]);
    return p;
}

inline std::string Bytes(const std::array<uint8_t, 4>& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

// Loads `load` into two players and steps them together.
inline ::testing::AssertionResult DrawsAlikeBothWays(const std::function<void(Player&)>& load,
                                                     RedrawRun& run) {
    Player whole, part;
    for (Player* p : {&whole, &part}) {
        p->PutLoop(true);
        load(*p);
        p->Play();
    }
    if (whole.IsEmpty())
        return ::testing::AssertionFailure() << "cannot load: " << whole.LastError();
    const int aw = run.areaWidth ? run.areaWidth : run.width;
    const int ah = run.areaHeight ? run.areaHeight : run.height;
    const int n = std::min(std::max(run.frames, static_cast<int>(whole.FrameCount())), 400);
    // The second player's buffers, and the whole frames they last held.
    std::vector<Surface> bs(static_cast<size_t>(std::max(run.buffers, 1)));
    std::vector<Surface> held(bs.size());
    for (Surface& s : bs)
        s.order = run.order;
    Surface a;
    Region changed;
    int64_t drawn = 0;
    for (int f = 0; f < n; ++f) {
        if (f > 0) {
            for (Player* p : {&whole, &part}) {
                if (run.between) run.between(*p, f);
                p->StepFrame();
            }
        }
        Surface& b = bs[static_cast<size_t>(f) % bs.size()];
        const Surface& before = held[static_cast<size_t>(f) % bs.size()];
        whole.RenderPart(a, aw, ah, run.x, run.y, run.width, run.height);
        part.RenderPart(b, aw, ah, run.x, run.y, run.width, run.height, &changed);
        if (whole.IsEmpty() != part.IsEmpty())
            return ::testing::AssertionFailure() << "frame " << f << ": one player emptied";
        const int64_t area = int64_t{run.width} * run.height;
        if (changed.Area() < area) ++run.partialFrames;
        drawn += changed.Area();
        for (int y = 0; y < run.height; ++y) {
            for (int x = 0; x < run.width; ++x) {
                const size_t i = (static_cast<size_t>(y) * run.width + x) * 4;
                if (RgbaAt(a, i) != RgbaAt(b, i)) {
                    return ::testing::AssertionFailure()
                           << "frame " << f << ": pixel (" << x << ", " << y << ") is "
                           << Bytes(RgbaAt(b, i)) << " drawn in part"
                           << (b.order == PixelOrder::Bgra ? " in BGRA, " : ", ")
                           << Bytes(RgbaAt(a, i)) << " drawn whole";
                }
                // What changed since the frame this buffer held lies inside
                // what was said to change (a host shows only that).
                if (!before.pixels.empty() &&
                    std::memcmp(&a.pixels[i], &before.pixels[i], 4) != 0 &&
                    !changed.Intersects(PixelRect{x, y, x + 1, y + 1})) {
                    return ::testing::AssertionFailure()
                           << "frame " << f << ": pixel (" << x << ", " << y
                           << ") changed outside the region";
                }
            }
        }
        held[static_cast<size_t>(f) % bs.size()] = a;
    }
    run.drawnShare =
        n > 0 ? static_cast<double>(drawn) / (static_cast<double>(n) * run.width * run.height) : 0;
    return ::testing::AssertionSuccess();
}

// Plays a movie in two players side by side, drawn as the saver draws it
// (only what changed), one on one thread and one in `bands` bands at once
// (in run.order), and compares every frame and what each says changed.
inline ::testing::AssertionResult DrawsAlikeInBands(const std::function<void(Player&)>& load,
                                                    int bands, RedrawRun& run) {
    Player one, banded;
    one.SetBands(1, 0);
    banded.SetBands(bands, 0);
    for (Player* p : {&one, &banded}) {
        p->PutLoop(true);
        load(*p);
        p->Play();
    }
    if (one.IsEmpty()) return ::testing::AssertionFailure() << "cannot load: " << one.LastError();
    const int n = std::min(std::max(run.frames, static_cast<int>(one.FrameCount())), 400);
    Surface a, b;
    b.order = run.order;
    Region ca, cb;
    for (int f = 0; f < n; ++f) {
        if (f > 0) {
            one.StepFrame();
            banded.StepFrame();
        }
        one.RenderPart(a, run.width, run.height, 0, 0, run.width, run.height, &ca);
        banded.RenderPart(b, run.width, run.height, 0, 0, run.width, run.height, &cb);
        if (one.IsEmpty() != banded.IsEmpty())
            return ::testing::AssertionFailure() << "frame " << f << ": one player emptied";
        if (a.pixels != b.pixels || a.order != b.order) {
            for (size_t i = 0; i < a.pixels.size(); i += 4)
                if (RgbaAt(a, i) != RgbaAt(b, i))
                    return ::testing::AssertionFailure()
                           << "frame " << f << ": pixel (" << i / 4 % run.width << ", "
                           << i / 4 / run.width << ") differs drawn in bands"
                           << (b.order == PixelOrder::Bgra ? " in BGRA" : "");
        }
        if (ca.Rects().size() != cb.Rects().size() || ca.Area() != cb.Area())
            return ::testing::AssertionFailure() << "frame " << f << ": another part changed";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zel::swf
