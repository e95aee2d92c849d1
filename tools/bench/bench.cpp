// zel_bench: renders frames at 1920 x 1080 (ShowAll), high quality, on
// one thread, and reports each frame time as a ratio to filling the same surface with one solid
// colour in the same run ("ratio", "base_ms" the fill), with the process's peak memory so far
// ("peak_MB").
//
// Movies: synthetic scenes built here; the conformance corpus
// (ZEL_CONFORMANCE, default ../shared/conformance beside the sources) and the
// sample movies (ZEL_SAMPLES, default the samples folder of this build), each
// skipped with a message when absent. Movies are drawn as the saver draws
// them, only what changed since the frame before ("sample/"), and the
// samples also whole each frame ("sample_whole/") and in BGRA into three
// pictures in turn, as the host hands them over ("sample_bgra_turns/").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "swf/core/region.h"
#include "swf/format/tags.h"
#include "swf/player/player.h"
#include "swf/raster/blend.h"
#include "swf/render/renderer.h"
#include "swf/text/edit_text.h"
#include "swf/timeline/movie.h"
#include "swf/writer/bitmap_writer.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"
#include "swf/writer/text_tags.h"

namespace {

using namespace zel::swf;
namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The baseline fill: one 32-bit store a pixel, in a plain loop. It lives
// here and not in the engine, so that the unit of every ratio stays the same
// when the engine's own fills get faster.
void BaselineFill(Surface& s, uint32_t p) {
    uint8_t* d = s.pixels.data();
    size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(d + 4 * i, &p, 4);
}

// Seconds per baseline fill of the surface: the median of `runs`.
double MeasureBaseline(int runs) {
    Surface s;
    s.Resize(kWidth, kHeight);
    std::vector<double> t;
    for (int i = 0; i < 10; ++i)
        BaselineFill(s, raster::Pack(1, 2, 3, 255));  // warm up
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        BaselineFill(s, raster::Pack(10 + i, 20, 30, 255));
        benchmark::DoNotOptimize(s.pixels.data());
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The baseline of the whole run, for the summary line.
double Baseline() {
    static double seconds = MeasureBaseline(200);
    return seconds;
}

// Times frames; after each one a baseline fill is timed too (outside the
// frame's time), and the ratio is of the two means: a machine whose load
// changes during the run still compares like with like ("base_ms" shows the
// mean fill).
template <class F>
void Timed(benchmark::State& state, F&& frame) {
    Surface fill;
    fill.Resize(kWidth, kHeight);
    BaselineFill(fill, raster::Pack(1, 2, 3, 255));  // first touch
    double total = 0, baseTotal = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        frame();
        auto b = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(b - a).count();
        state.SetIterationTime(s);
        total += s;
        BaselineFill(fill, raster::Pack(++k & 255, 20, 30, 255));
        benchmark::DoNotOptimize(fill.pixels.data());
        benchmark::ClobberMemory();
        baseTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - b).count();
    }
    double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    double base = baseTotal > 0 ? baseTotal / n : Baseline();
    state.counters["ratio"] = total / n / base;
    state.counters["base_ms"] = base * 1e3;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_SolidFill(benchmark::State& state) {
    Surface s;
    s.Resize(kWidth, kHeight);
    uint32_t i = 0;
    Timed(state, [&] {
        BaselineFill(s, raster::Pack(++i & 255, 20, 30, 255));
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// The engine's own fill, which clears every frame.
void BM_EngineFill(benchmark::State& state) {
    Surface s;
    s.Resize(kWidth, kHeight);
    uint32_t i = 0;
    Timed(state, [&] {
        raster::FillSurface(s, raster::Pack(++i & 255, 20, 30, 255));
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// --- Synthetic scenes, in a 550 x 400 pixel stage scaled to 1920 x 1080 ---

constexpr double kStageW = 11000, kStageH = 8000;  // twips

Matrix ShowAll() {
    double s = std::min(kWidth / (kStageW / 20), kHeight / (kStageH / 20)) / 20;
    double ox = (kWidth - kStageW * s) / 2, oy = (kHeight - kStageH * s) / 2;
    return {s, 0, 0, s, ox, oy};
}

ShapeRecord Rec(ShapeRecord::Kind k, int32_t x, int32_t y, int32_t cx = 0, int32_t cy = 0) {
    ShapeRecord r;
    r.kind = k;
    r.x = x;
    r.y = y;
    r.cx = cx;
    r.cy = cy;
    return r;
}

ShapeRecord MoveTo(int32_t x, int32_t y, uint32_t fill1, uint32_t line) {
    ShapeRecord r;
    r.hasMove = r.hasFill0 = r.hasFill1 = r.hasLine = true;
    r.x = x;
    r.y = y;
    r.fill1 = fill1;
    r.line = line;
    return r;
}

// A blob of curves around (cx, cy).
void Blob(std::vector<ShapeRecord>& out, std::mt19937& rng, double cx, double cy, double r,
          int points, uint32_t fill, uint32_t line) {
    std::uniform_real_distribution<double> jitter(0.6, 1.2);
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < points; ++i) {
        double a = i * 2 * 3.14159265358979 / points, rr = r * jitter(rng);
        p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    auto mid = [&](int i) {
        auto& a = p[i % points];
        auto& b = p[(i + 1) % points];
        return std::pair<int32_t, int32_t>{static_cast<int32_t>((a.first + b.first) / 2),
                                           static_cast<int32_t>((a.second + b.second) / 2)};
    };
    auto m0 = mid(0);
    out.push_back(MoveTo(m0.first, m0.second, fill, line));
    for (int i = 1; i <= points; ++i) {
        auto m = mid(i);
        auto& c = p[i % points];
        out.push_back(Rec(ShapeRecord::Kind::Curve, m.first, m.second,
                          static_cast<int32_t>(c.first), static_cast<int32_t>(c.second)));
    }
}

FillStyle Solid(Rgba c) {
    FillStyle f;
    f.color = c;
    return f;
}

FillStyle Grad(FillType type, double scale, double x, double y, SpreadMode spread) {
    FillStyle f;
    f.type = type;
    f.matrix = {scale, 0, 0, scale, x, y};
    f.gradient.spread = spread;
    f.gradient.records = {{0, {255, 40, 0, 255}},
                          {90, {255, 230, 0, 255}},
                          {170, {0, 160, 255, 200}},
                          {255, {40, 0, 120, 255}}};
    f.gradient.focalPoint = 0.6;
    return f;
}

struct Scene {
    std::vector<Shape> shapes;
    std::vector<Matrix> placements;
};

Scene ManyShapes() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> X(0, kStageW), Y(0, kStageH), R(150, 1000);
    std::uniform_int_distribution<int> C(0, 255);
    Scene s;
    for (int i = 0; i < 300; ++i) {
        Shape sh;
        LineStyle l;
        l.width = static_cast<uint16_t>(20 + i % 60);
        l.color = {0, 0, 0, 255};
        sh.styles.push_back(
            {{Solid({static_cast<uint8_t>(C(rng)), static_cast<uint8_t>(C(rng)),
                     static_cast<uint8_t>(C(rng)), static_cast<uint8_t>(i % 3 ? 255 : 160)})},
             {l}});
        Blob(sh.records, rng, X(rng), Y(rng), R(rng), 12, 1, 1);
        s.shapes.push_back(std::move(sh));
        s.placements.push_back({});
    }
    return s;
}

Scene Gradients() {
    Scene s;
    const FillType types[] = {FillType::LinearGradient, FillType::RadialGradient,
                              FillType::FocalRadialGradient};
    const SpreadMode spreads[] = {SpreadMode::Pad, SpreadMode::Reflect, SpreadMode::Repeat};
    for (int i = 0; i < 3; ++i) {
        Shape sh;
        sh.styles.push_back({{Grad(types[i], 0.2 + 0.1 * i, 5500, 4000, spreads[i])}, {}});
        sh.records.push_back(MoveTo(0, 0, 1, 0));
        sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 0));
        sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 8000));
        sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 8000));
        sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 0));
        s.shapes.push_back(std::move(sh));
        s.placements.push_back({});
    }
    return s;
}

Scene Strokes() {
    // Scribbles of lines and curves in eight line styles (widths 0 to 210
    // twips, every join and cap).
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> X(0, kStageW), Y(0, kStageH), D(-1200, 1200);
    Scene s;
    Shape sh;
    sh.styles.resize(1);
    for (int k = 0; k < 8; ++k) {
        LineStyle l;
        l.width = static_cast<uint16_t>(k * 30);
        l.color = {static_cast<uint8_t>(k * 30), 0, 200, 255};
        l.join = static_cast<JoinStyle>(k % 3);
        l.startCap = l.endCap = static_cast<CapStyle>(k % 3);
        sh.styles[0].lines.push_back(l);
    }
    for (int i = 0; i < 600; ++i) {
        double x = X(rng), y = Y(rng);
        sh.records.push_back(MoveTo(static_cast<int32_t>(x), static_cast<int32_t>(y), 0,
                                    static_cast<uint32_t>(1 + i % 8)));
        for (int j = 0; j < 6; ++j) {
            double cx = x + D(rng), cy = y + D(rng);
            x += D(rng);
            y += D(rng);
            if (j % 2)
                sh.records.push_back(
                    Rec(ShapeRecord::Kind::Line, static_cast<int32_t>(x), static_cast<int32_t>(y)));
            else
                sh.records.push_back(Rec(ShapeRecord::Kind::Curve, static_cast<int32_t>(x),
                                         static_cast<int32_t>(y), static_cast<int32_t>(cx),
                                         static_cast<int32_t>(cy)));
        }
    }
    s.shapes.push_back(std::move(sh));
    s.placements.push_back({});
    return s;
}

void RenderScene(benchmark::State& state, const Scene& scene, bool masked, bool moving) {
    Renderer r;
    Surface s;
    s.Resize(kWidth, kHeight);
    int frame = 0;
    Timed(state, [&] {
        r.BeginFrame(s, {255, 255, 255, 255}, ShowAll(), Quality::High);
        if (masked) {
            r.PushMask();
            r.DrawShape(scene.shapes[0], {}, {});
            r.ActivateMask();
            r.PushMask();
            r.DrawShape(scene.shapes[1], {}, {});
            r.ActivateMask();
        }
        for (size_t i = masked ? 2 : 0; i < scene.shapes.size(); ++i) {
            Matrix m = scene.placements[i];
            if (moving) m = Matrix::Translate(std::sin(frame * 0.1 + i) * 300, 0) * m;
            r.DrawShape(scene.shapes[i], m, {});
        }
        if (masked) {
            r.PopMask();
            r.PopMask();
        }
        r.EndFrame();
        ++frame;
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

void BM_Shapes(benchmark::State& state) {
    RenderScene(state, ManyShapes(), false, false);
}
void BM_ShapesMoving(benchmark::State& state) {
    RenderScene(state, ManyShapes(), false, true);
}
void BM_ShapesMasked(benchmark::State& state) {
    RenderScene(state, ManyShapes(), true, false);
}
void BM_Gradients(benchmark::State& state) {
    RenderScene(state, Gradients(), false, false);
}
void BM_Strokes(benchmark::State& state) {
    RenderScene(state, Strokes(), false, false);
}

void BM_Morph(benchmark::State& state) {
    // A morph that changes every frame: interpolation and flattening each time.
    std::mt19937 rng(5);
    MorphShape m;
    m.startFills = {Grad(FillType::RadialGradient, 0.3, 5500, 4000, SpreadMode::Pad)};
    m.endFills = {Grad(FillType::RadialGradient, 0.5, 5000, 3000, SpreadMode::Pad)};
    LineStyle a, b;
    a.width = 40;
    b.width = 200;
    m.startLines = {a};
    m.endLines = {b};
    Blob(m.startRecords, rng, 5500, 4000, 3000, 64, 1, 1);
    Blob(m.endRecords, rng, 5000, 3500, 3800, 64, 1, 1);
    Renderer r;
    Surface s;
    s.Resize(kWidth, kHeight);
    int frame = 0;
    Timed(state, [&] {
        r.BeginFrame(s, {255, 255, 255, 255}, ShowAll(), Quality::High);
        r.DrawMorph(m, (frame++ % 100) / 99.0, {}, {});
        r.EndFrame();
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// A photo-like bitmap: smooth colour fields with fine detail over them.
std::shared_ptr<Surface> Photo(int w, int h) {
    auto s = std::make_shared<Surface>();
    s->Resize(w, h);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s->Row(y);
        for (int x = 0; x < w; ++x) {
            double fx = x / static_cast<double>(w), fy = y / static_cast<double>(h);
            int r = static_cast<int>(128 + 100 * std::sin(fx * 7 + fy * 3)) + noise(rng);
            int g = static_cast<int>(128 + 90 * std::cos(fy * 9 - fx * 2)) + noise(rng);
            int b = static_cast<int>(110 + 80 * std::sin((fx + fy) * 5)) + noise(rng);
            row[4 * x] = static_cast<uint8_t>(std::clamp(r, 0, 255));
            row[4 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
            row[4 * x + 2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
            row[4 * x + 3] = 255;
        }
    }
    return s;
}

// A full-stage smoothed bitmap under rotation and scale: a 1024 x 768
// photo turned by a little more each frame and scaled to cover the whole
// stage, in a stage-filling rectangle.
void BM_BitmapRotated(benchmark::State& state) {
    auto photo = Photo(1024, 768);
    Shape sh;
    FillStyle f;
    f.type = FillType::ClippedBitmap;
    f.bitmapId = 1;
    sh.styles.push_back({{f}, {}});
    sh.records.push_back(MoveTo(0, 0, 1, 0));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 0));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 8000));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 8000));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 0));
    Renderer r;
    r.SetBitmapSource([&](uint16_t) { return photo; });
    Surface s;
    s.Resize(kWidth, kHeight);
    int frame = 0;
    Timed(state, [&] {
        // Bitmap pixels to twips: 20 a pixel, scaled by 1.5 and turned about
        // the photo's centre, which sits at the stage's centre.
        double angle = 0.15 + 0.01 * (frame++ % 50), k = 20 * 1.5;
        double c = std::cos(angle) * k, sn = std::sin(angle) * k;
        Matrix m{c, sn, -sn, c, 0, 0};
        PointD centre = m.Apply(512, 384);
        m.tx = 5500 - centre.x;
        m.ty = 4000 - centre.y;
        sh.styles[0].fills[0].matrix = m;
        r.BeginFrame(s, {255, 255, 255, 255}, ShowAll(), Quality::High);
        r.DrawShape(sh, {}, {});
        r.EndFrame();
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// --- Text ---

// A page of device text: a field over the whole 1920 x 1080 stage in
// "_sans" at 16 px, word-wrapped paragraphs to its bottom (about 55 lines of
// 150 characters), one of them Japanese.
std::vector<uint8_t> DeviceTextPage() {
    writer::MovieWriter m({0, kWidth * 20, 0, kHeight * 20}, 24, 10);
    m.Background({255, 255, 255, 255});
    text::FontDefinition sans;
    sans.id = 1;
    sans.name = "_sans";
    m.Tag(TagCode::DefineFont2, writer::DefineFont23Body(sans));
    const std::string latin =
        "The quick brown fox jumps over the lazy dog, while the five boxing wizards jump "
        "quickly and a pack of my box with five dozen liquor jugs waits by the door. ";
    const std::string japanese =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x82\x82"
        "\xE3\x81\x93\xE3\x81\x86\xE3\x81\x97\xE3\x81\xA6\xE6\x8F\x8F\xE3\x81\x8B\xE3\x82\x8C"
        "\xE3\x82\x8B\xE3\x80\x82";
    std::string page;
    for (int p = 0; p < 14; ++p) {
        for (int k = 0; k < 6; ++k)
            page += p == 7 ? japanese + japanese : latin;
        page += "\r";
    }
    text::EditTextDefinition e;
    e.id = 2;
    e.bounds = {0, kWidth * 20, 0, kHeight * 20};
    e.hasFont = e.hasText = e.hasTextColor = e.multiline = e.wordWrap = e.readOnly = true;
    e.fontId = 1;
    e.fontHeight = 16 * 20;
    e.textColor = {20, 20, 40, 255};
    e.initialText = page;
    m.Tag(TagCode::DefineEditText, writer::DefineEditTextBody(e));
    m.Place(1, 2).ShowFrame();
    return m.Build();
}

void BM_DeviceText(benchmark::State& state) {
    Player p;
    p.SetQuality(Quality::High);
    if (!p.LoadMovieData(DeviceTextPage())) {
        state.SkipWithError(("the text page does not load: " + p.LastError()).c_str());
        return;
    }
    Surface s;
    p.Render(s, kWidth, kHeight);  // lays the page out and fills the caches
    Timed(state, [&] {
        p.StepFrame();
        p.Render(s, kWidth, kHeight);
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// The same page moved down by a pixel a frame: every glyph from its own
// coverage, the whole page's kept coverage of no use.
void BM_DeviceTextMoving(benchmark::State& state) {
    auto movie = Movie::Load(DeviceTextPage());
    const Character* c = movie->Find(2);
    if (!c || !c->editText) {
        state.SkipWithError("the text page has no field");
        return;
    }
    text::TextEnvironment env{&movie->Text(), movie->Text().Device(), movie->Version()};
    text::EditText field(c->editText, env);
    Renderer r;
    Surface s;
    s.Resize(kWidth, kHeight);
    int frame = 0;
    Timed(state, [&] {
        r.BeginFrame(s, {255, 255, 255, 255}, Matrix::Scale(0.05, 0.05), Quality::High);
        r.DrawText(field.Drawing(), Matrix::Translate(0, (frame++ % 40) * 20), {});
        r.EndFrame();
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// A movie of 20 bitmaps of 2048 x 2048 pixels (16 MiB each decoded, 320 MiB
// in all), every one drawn in every frame: more than the movie's bitmap
// cache keeps, so that it decodes them again and again within its limit
// (and within the work budget, which counts the decoded pixels). Registered
// last: its peak memory is that of the whole run.
void BM_ManyLargeBitmaps(benchmark::State& state) {
    writer::MovieWriter m({0, 11000, 0, 8000}, 24);
    for (uint16_t i = 0; i < 20; ++i) {
        Rgba c{static_cast<uint8_t>(i * 10), static_cast<uint8_t>(255 - i * 10), 128, 255};
        m.Tag(TagCode::DefineBitsLossless,
              writer::DefineBitsLosslessBody(static_cast<uint16_t>(1 + i),
                                             writer::Image(2048, 2048, c), 5, false));
        writer::ShapeBuilder b(static_cast<uint16_t>(100 + i), 3);
        // A tile of a 6 x 4 grid, the bitmap scaled to it.
        b.Rect(0, 0, 1800, 1800,
               b.AddFill(writer::BitmapFill(static_cast<uint16_t>(1 + i),
                                            Matrix::Scale(1800.0 / 2048, 1800.0 / 2048))));
        m.DefineShape(b.Build());
        m.Place(static_cast<uint16_t>(1 + i), static_cast<uint16_t>(100 + i),
                Matrix::Translate((i % 6) * 1830.0, (i / 6) * 1990.0));
    }
    m.ShowFrame();
    Player p;
    if (!p.LoadMovieData(m.Build())) {
        state.SkipWithError(("cannot play: " + p.LastError()).c_str());
        return;
    }
    Surface s;
    Timed(state, [&] {
        p.PutFrameNum(0);
        p.Render(s, kWidth, kHeight);
        benchmark::DoNotOptimize(s.pixels.data());
    });
    if (p.IsEmpty()) state.SkipWithError(("stopped playing: " + p.LastError()).c_str());
}

// A full-stage shape: what a blurred or blended backdrop costs to draw.
Shape StageRect(Rgba c) {
    Shape sh;
    sh.styles.push_back({{Solid(c)}, {}});
    sh.records.push_back(MoveTo(0, 0, 1, 0));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 0));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 11000, 8000));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 8000));
    sh.records.push_back(Rec(ShapeRecord::Kind::Line, 0, 0));
    sh.bounds = sh.edgeBounds = {0, 11000, 0, 8000};
    return sh;
}

// A full-stage blur of 32 stage pixels at quality 3 (86 device pixels at
// this scale, three box passes each way) of a backdrop and a few blobs.
void BM_Blur(benchmark::State& state) {
    Scene scene;
    scene.shapes.push_back(StageRect({200, 120, 40, 255}));
    std::mt19937 rng(9);
    for (int i = 0; i < 8; ++i) {
        Shape sh;
        sh.styles.push_back({{Solid({static_cast<uint8_t>(i * 30), 80, 200, 255})}, {}});
        Blob(sh.records, rng, 1500 + i * 1100, 2000 + (i % 3) * 2000, 1500, 16, 1, 0);
        scene.shapes.push_back(std::move(sh));
    }
    std::vector<Filter> blur(1);
    blur[0].blurX = blur[0].blurY = 32;
    blur[0].passes = 3;
    Renderer::Layer layer;
    layer.filters = &blur;
    layer.bounded = true;
    layer.xMax = kStageW;
    layer.yMax = kStageH;
    Renderer r;
    Surface s;
    s.Resize(kWidth, kHeight);
    Timed(state, [&] {
        r.BeginFrame(s, {255, 255, 255, 255}, ShowAll(), Quality::High);
        r.PushLayer(layer);
        for (const Shape& sh : scene.shapes)
            r.DrawShape(sh, {}, {});
        r.PopLayer();
        r.EndFrame();
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// Twelve overlapping blobs, each a third of the stage across, most opaque,
// in every blend mode that combines colours (and alpha and erase inside a
// layer of the whole stage), over a full-stage backdrop.
void BM_BlendLayers(benchmark::State& state) {
    Shape backdrop = StageRect({200, 120, 40, 255}), group = StageRect({40, 160, 220, 200});
    std::mt19937 rng(3);
    const BlendMode modes[] = {BlendMode::Multiply,  BlendMode::Screen,     BlendMode::Lighten,
                               BlendMode::Darken,    BlendMode::Difference, BlendMode::Add,
                               BlendMode::Subtract,  BlendMode::Invert,     BlendMode::Overlay,
                               BlendMode::HardLight, BlendMode::Alpha,      BlendMode::Erase};
    std::vector<Shape> blobs;
    std::vector<Renderer::Layer> layers;
    for (int i = 0; i < 12; ++i) {
        Shape sh;
        sh.styles.push_back(
            {{Solid({static_cast<uint8_t>(40 + i * 17), 90, static_cast<uint8_t>(230 - i * 15),
                     static_cast<uint8_t>(i % 5 ? 255 : 200)})},
             {}});
        double cx = 1800 + (i % 4) * 2500, cy = 1800 + (i / 4) * 2200;
        Blob(sh.records, rng, cx, cy, 1800, 16, 1, 0);
        sh.bounds = {static_cast<int32_t>(cx - 2200), static_cast<int32_t>(cx + 2200),
                     static_cast<int32_t>(cy - 2200), static_cast<int32_t>(cy + 2200)};
        blobs.push_back(std::move(sh));
        Renderer::Layer l;
        l.blendMode = modes[i];
        l.bounded = true;
        l.xMin = blobs.back().bounds.xMin;
        l.xMax = blobs.back().bounds.xMax;
        l.yMin = blobs.back().bounds.yMin;
        l.yMax = blobs.back().bounds.yMax;
        layers.push_back(l);
    }
    Renderer::Layer groupLayer;
    groupLayer.blendMode = BlendMode::Layer;
    groupLayer.bounded = true;
    groupLayer.xMax = kStageW;
    groupLayer.yMax = kStageH;
    Renderer r;
    Surface s;
    s.Resize(kWidth, kHeight);
    Timed(state, [&] {
        r.BeginFrame(s, {255, 255, 255, 255}, ShowAll(), Quality::High);
        r.DrawShape(backdrop, {}, {});
        for (int i = 0; i < 10; ++i) {
            r.PushLayer(layers[i]);
            r.DrawShape(blobs[i], {}, {});
            r.PopLayer();
        }
        // Alpha and erase act on an enclosing layer: two blobs in a group.
        r.PushLayer(groupLayer);
        r.DrawShape(group, {}, {});
        for (int i = 10; i < 12; ++i) {
            r.PushLayer(layers[i]);
            r.DrawShape(blobs[i], {}, {});
            r.PopLayer();
        }
        r.PopLayer();
        r.EndFrame();
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// --- Movies through the player ---

// A movie frame by frame, drawn as the saver draws it (only what changed
// since the frame before, into the same picture), or with `whole` all of it;
// with `turns`, in BGRA into a host's three pictures in turn (each then
// lacking what changed since it was drawn last).
void BM_Movie(benchmark::State& state, std::string path, bool whole, bool turns) {
    Player p;
    p.SetQuality(Quality::High);
    p.SetScaleMode(ScaleMode::ShowAll);
    p.PutLoop(true);
    p.PutMovie(path);
    if (p.IsEmpty()) {
        state.SkipWithError(("cannot play " + path + ": " + p.LastError()).c_str());
        return;
    }
    p.Play();
    std::vector<Surface> pictures(turns ? 3 : 1);
    for (Surface& s : pictures)
        s.order = turns ? PixelOrder::Bgra : PixelOrder::Rgba;
    Region changed;
    size_t frame = 0;
    Timed(state, [&] {
        Surface& s = pictures[frame++ % pictures.size()];
        p.StepFrame();
        p.RenderPart(s, kWidth, kHeight, 0, 0, kWidth, kHeight, whole ? nullptr : &changed);
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// A stage full of still shapes, of which one, a tenth of the stage, moves
// a little every frame: drawn as the saver draws it.
void BM_TenthMoves(benchmark::State& state) {
    writer::MovieWriter m({0, 11000, 0, 8000}, 24);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> x(0, 10000), y(0, 7000), side(300, 1500);
    writer::ShapeBuilder back(1, 3);
    back.Rect(0, 0, 11000, 8000, back.AddFill(Solid({30, 40, 60, 255})));
    m.DefineShape(back.Build());
    m.Place(1, 1);
    for (uint16_t i = 0; i < 60; ++i) {
        writer::ShapeBuilder b(static_cast<uint16_t>(10 + i), 3);
        const Rgba c{static_cast<uint8_t>(i * 4), static_cast<uint8_t>(200 - i * 3), 120, 200};
        b.Circle(x(rng), y(rng), side(rng) / 2, b.AddFill(Solid(c)));
        m.DefineShape(b.Build());
        m.Place(static_cast<uint16_t>(2 + i), static_cast<uint16_t>(10 + i));
    }
    // A tenth of the stage: 3480 x 2530 twips, in the middle of the stack.
    writer::ShapeBuilder mover(100, 3);
    mover.Rect(0, 0, 3480, 2530, mover.AddFill(Solid({240, 200, 40, 255})));
    m.DefineShape(mover.Build());
    m.Place(30, 100, Matrix::Translate(1000, 1000));
    m.ShowFrame();
    for (int f = 1; f < 48; ++f) {
        m.Move(30, Matrix::Translate(1000 + 100.0 * f, 1000 + 60.0 * f));
        m.ShowFrame();
    }
    Player p;
    p.PutLoop(true);
    if (!p.LoadMovieData(m.Build())) {
        state.SkipWithError(("cannot play: " + p.LastError()).c_str());
        return;
    }
    p.Play();
    Surface s;
    Region changed;
    Timed(state, [&] {
        p.StepFrame();
        p.RenderPart(s, kWidth, kHeight, 0, 0, kWidth, kHeight, &changed);
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

// A movie whose frames change nothing: what the saver pays for them.
void BM_NothingChanges(benchmark::State& state) {
    writer::MovieWriter m({0, 11000, 0, 8000}, 24);
    writer::ShapeBuilder b(1, 3);
    b.Rect(0, 0, 11000, 8000, b.AddFill(Solid({30, 40, 60, 255})));
    b.Circle(5500, 4000, 3000, b.AddFill(Solid({200, 40, 60, 255})));
    m.DefineShape(b.Build());
    m.Place(1, 1);
    for (int f = 0; f < 10; ++f)
        m.ShowFrame();
    Player p;
    p.PutLoop(true);
    if (!p.LoadMovieData(m.Build())) {
        state.SkipWithError(("cannot play: " + p.LastError()).c_str());
        return;
    }
    p.Play();
    Surface s;
    Region changed;
    p.RenderPart(s, kWidth, kHeight, 0, 0, kWidth, kHeight, &changed);
    Timed(state, [&] {
        p.StepFrame();
        p.RenderPart(s, kWidth, kHeight, 0, 0, kWidth, kHeight, &changed);
        benchmark::DoNotOptimize(s.pixels.data());
    });
}

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

void RegisterMovies() {
    fs::path corpus = EnvOr("ZEL_CONFORMANCE", ZEL_CONFORMANCE_DIR);
    std::error_code ec;
    if (fs::is_directory(corpus, ec)) {
        std::vector<fs::path> cases;
        for (const auto& d : fs::directory_iterator(corpus, ec))
            if (fs::exists(d.path() / "test.swf")) cases.push_back(d.path());
        std::sort(cases.begin(), cases.end());
        for (const auto& c : cases)
            benchmark::RegisterBenchmark(("conformance/" + c.filename().string()).c_str(), BM_Movie,
                                         (c / "test.swf").string(), false, false)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    } else {
        std::printf("zel_bench: no conformance corpus at %s, its movies are skipped\n",
                    corpus.string().c_str());
    }
    fs::path samples = EnvOr("ZEL_SAMPLES", ZEL_SAMPLES_DIR);
    std::vector<fs::path> movies;
    if (fs::is_directory(samples, ec))
        for (const auto& f : fs::directory_iterator(samples, ec))
            if (f.path().extension() == ".swf") movies.push_back(f.path());
    std::sort(movies.begin(), movies.end());
    if (movies.empty())
        std::printf("zel_bench: no sample movies in %s, they are skipped\n",
                    samples.string().c_str());
    for (const auto& [prefix, whole, turns] :
         {std::tuple{"sample/", false, false}, std::tuple{"sample_whole/", true, false},
          std::tuple{"sample_bgra_turns/", false, true}})
        for (const auto& m : movies)
            benchmark::RegisterBenchmark((std::string(prefix) + m.filename().string()).c_str(),
                                         BM_Movie, m.string(), whole, turns)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_SolidFill)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFill)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapesMoving)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenthMoves)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NothingChanges)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapesMasked)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradients)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morph)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendLayers)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapRotated)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceTextMoving)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterMovies();
    benchmark::RegisterBenchmark("BM_ManyLargeBitmaps", BM_ManyLargeBitmaps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    std::printf("baseline: solid fill of %d x %d in %.3f ms\n", kWidth, kHeight, Baseline() * 1e3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB\n", PeakMegabytes());
    return 0;
}
