#include "swf/player/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "swf/audio/mixer.h"
#include "swf/avm1/machine.h"
#include "swf/core/premultiply.h"
#include "swf/core/work_budget.h"
#include "swf/format/error.h"
#include "swf/format/limits.h"
#include "swf/player/bands.h"
#include "swf/player/redraw.h"
#include "swf/player/sandbox.h"
#include "swf/render/renderer.h"
#include "swf/timeline/draw_list.h"
#include "swf/timeline/instance.h"
#include "swf/timeline/movie.h"
#include "swf/timeline/movie_sound.h"

namespace zel::swf {
namespace {

// What MillisecondsToNextFrame says when nothing will change by itself.
constexpr double kNever = 3'600'000.0;
// The largest surface Render and RenderStage make, per side; RenderStage
// also keeps to kMaxStageArea pixels in all (64 MiB), scaling a larger stage
// down, so that a hostile stage rectangle cannot claim gigabytes.
constexpr int kMaxStagePixels = 16384;
constexpr double kMaxStageArea = 4096.0 * 4096.0;
// A stream sound whose output stops taking samples for this long (clock
// time) no longer holds the frames back: they go on by the clock.
constexpr double kStreamStallMs = 250;
// A frame whose changes cover more than this share of the picture is drawn whole.
constexpr double kPartialShare = 0.5;
// Frames that draw more pixels than this are drawn in bands at once, each at least
// kLeastBandRows high, on at most kMostBands threads.
constexpr int64_t kBandedPixels = int64_t{1920} * 1080;
constexpr int kLeastBandRows = 128;
constexpr int kMostBands = 4;
// Buffers whose pictures are remembered, for drawing into each only what it lacks.
constexpr size_t kKeptPictures = 3;

std::filesystem::path Utf8Path(const std::string& utf8) {
    std::u8string u(utf8.size(), u8'\0');
    std::transform(utf8.begin(), utf8.end(), u.begin(),
                   [](char c) { return static_cast<char8_t>(c); });
    return std::filesystem::path(u);
}

// Reads the whole file, at most limits::kMaxFileBytes.
bool ReadFileCapped(const std::string& utf8, std::vector<uint8_t>& data, std::string& error) {
    std::filesystem::path p = Utf8Path(utf8);
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    if (st.type() == std::filesystem::file_type::not_found) {
        error = "no such file";
        return false;
    }
    if (ec) {
        error = "cannot open: " + ec.message();
        return false;
    }
    if (st.type() != std::filesystem::file_type::regular) {
        error = "not a regular file";
        return false;
    }
    auto size = std::filesystem::file_size(p, ec);
    if (ec) {
        error = "cannot open: " + ec.message();
        return false;
    }
    if (size > limits::kMaxFileBytes) {
        error = "file too large: " + std::to_string(size) + " bytes, the limit is " +
                std::to_string(limits::kMaxFileBytes);
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        error = "cannot open the file for reading";
        return false;
    }
    data.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) {
        error = "read error";
        return false;
    }
    return true;
}

void FillSurface(Surface& s, Rgba c) {
    const uint32_t px = Premultiply(InOrder(c, s.order));
    for (size_t i = 0; i + 4 <= s.pixels.size(); i += 4)
        std::memcpy(s.pixels.data() + i, &px, 4);
}

Renderer::Layer LayerOf(const DrawItem& d) {
    Renderer::Layer l;
    l.blendMode = d.blendMode;
    l.filters = d.filters;
    l.cacheAsBitmap = d.cacheAsBitmap;
    l.background = d.background;
    l.colorTransform = d.colorTransform;
    l.objectToStage = d.matrix;
    // An empty layer (nothing inside draws) stays a few pixels small.
    l.bounded = !d.bounds.unbounded;
    l.xMin = d.bounds.xMin;
    l.yMin = d.bounds.yMin;
    l.xMax = d.bounds.xMax;
    l.yMax = d.bounds.yMax;
    return l;
}

}  // namespace

struct Player::Impl {
    std::string moviePath;
    std::string loadedPath;  // the file the movie in memory came from
    std::function<void(std::string_view)> trace;
    std::function<void(std::string_view)> notice;
    std::string storageFolder;
    std::optional<double> startDate;
    avm1::MachineLimits scriptLimits;
    std::shared_ptr<Sandbox> sandbox;
    std::string lastError;
    std::shared_ptr<const Movie> movie;
    std::unique_ptr<MovieInstance> instance;
    bool loop = true;
    bool started = false;    // the first frame's actions have run
    bool dirty = false;      // changed outside the clock since the last AdvanceClock
    double accumulated = 0;  // clock time not yet turned into frames
    std::shared_ptr<audio::Mixer> mixer = std::make_shared<audio::Mixer>();
    double leadFrames = -1;  // the leading stream's frames handed over at the last look
    double leadStillMs = 0;  // clock time since that changed
    Quality quality = Quality::High;
    ScaleMode scaleMode = ScaleMode::ShowAll;
    int viewWidth = 0, viewHeight = 0;  // what shows the movie, in pixels
    std::optional<Rgba> backgroundOverride;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Renderer> clipRenderer;  // BitmapData.draw
    std::vector<DrawItem> drawList;
    uint64_t drawListVersion = ~uint64_t{0};
    uint64_t lastFrameWork = 0;
    size_t decodedLimit = limits::kMaxDecodedBytes;

    // What the surfaces of the last incremental renders hold, one record a
    // buffer (a host may hand over its pictures in turn): the frame of that
    // draw list version, its units, and how it was drawn.
    struct Drawn {
        bool valid = false;
        uint64_t lastUse = 0;
        const uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        Matrix stageToSurface;
        Rgba background;
        Quality quality = Quality::High;
        PixelOrder order = PixelOrder::Rgba;
        uint64_t version = 0;
        uint64_t bitmaps = 0;  // the scripts' bitmaps' version
        std::vector<DrawUnit> units;
    };
    std::array<Drawn, kKeptPictures> drawnSets;
    uint64_t draws = 0;
    std::vector<DrawUnit> units;
    std::vector<int32_t> match;
    Region region;
    uint64_t decodeWork = 0;  // what decoding bitmaps charged, kept out of the units' work
    static constexpr size_t kNoItem = ~size_t{0};
    // Bands: the renderers of all but the first (the first is `renderer`),
    // their regions, the threads, and the lock around the movie's bitmaps.
    int mostBands =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostBands);
    int64_t bandedPixels = kBandedPixels;
    std::vector<std::unique_ptr<Renderer>> bandRenderers;
    std::vector<Region> bandRegions;
    std::unique_ptr<BandPool> pool;
    std::mutex bitmapLock;

    void Unload() {
        instance.reset();
        movie.reset();
        drawList.clear();
        drawListVersion = ~uint64_t{0};
        for (Drawn& d : drawnSets)
            d.valid = false;
        started = false;
        accumulated = 0;
        leadFrames = -1;
        leadStillMs = 0;
        dirty = true;
        if (renderer) renderer->ClearCache();
        for (auto& r : bandRenderers)
            r->ClearCache();
    }

    void Fail(const std::string& why) {
        Unload();
        lastError = why;
    }

    // Runs `f`; whatever it throws empties the player (no member throws).
    template <typename F>
    void Guard(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            Fail(std::string("internal error: ") + e.what());
        } catch (...) {
            Fail("internal error");
        }
    }

    // The movie's _url: file:/// and its path as given, with forward slashes.
    std::string FileUrl() const {
        std::u8string u = Utf8Path(loadedPath).generic_u8string();
        std::string s(u.begin(), u.end());
        return "file:///" + (s.empty() || s[0] != '/' ? s : s.substr(1));
    }

    // The script machine of a new movie, with what the movie may reach.
    std::unique_ptr<ActionRunner> NewMachine(const Movie& m) {
        sandbox = std::make_shared<Sandbox>();
        if (!loadedPath.empty()) sandbox->SetMovie(Utf8Path(loadedPath));
        if (!storageFolder.empty()) sandbox->SetStorageFolder(Utf8Path(storageFolder));
        avm1::MachineHost host;
        host.trace = trace;
        host.notice = notice;
        std::shared_ptr<Sandbox> box = sandbox;
        host.loadFile = [box](std::string_view url, std::string& out) {
            return box->Read(url, out);
        };
        host.readShared = [box](std::string_view name, std::string& out) {
            return box->ReadStored(name, out);
        };
        host.writeShared = [box](std::string_view name, std::string_view data) {
            return box->WriteStored(name, data);
        };
        // A given start date makes a run repeatable: random numbers too.
        if (startDate) host.randomSeed = static_cast<uint64_t>(*startDate) | 1;
        auto machine = std::make_unique<avm1::Machine>(m.Version(), std::move(host), scriptLimits);
        if (startDate) {
            avm1::Machine* raw = machine.get();
            double start = *startDate;
            raw->SetWallClock([raw, start] { return start + raw->Now(); });
        }
        return machine;
    }

    void EnsureStarted() {
        if (instance && !started) {
            started = true;
            instance->Start();
        }
    }

    double Interval() const { return movie ? 1000.0 / movie->FrameRate() : 0; }

    // The stream sound that leads the frames, while an output drives it.
    std::optional<MovieSound::Lead> AnyLead() const {
        MovieSound* sound = instance ? instance->Sound() : nullptr;
        if (!sound || !mixer->Driven()) return std::nullopt;
        return sound->LeadingStream();
    }
    std::optional<MovieSound::Lead> Lead() const {
        return leadStillMs > kStreamStallMs ? std::nullopt : AnyLead();
    }

    // Steps the frames the leading stream has reached; false without one.
    bool FollowStream(double milliseconds, int& frames) {
        if (auto any = AnyLead(); any && any->frames == leadFrames) {
            leadStillMs += milliseconds;
        } else {
            leadFrames = any ? any->frames : -1;
            leadStillMs = 0;
        }
        auto lead = Lead();
        bool followed = false;
        while (lead && frames < limits::kMaxCatchUpFrames) {
            followed = true;
            // How far into the frame shown the sound is: the clock goes on
            // from there when the stream ends.
            const double shown = static_cast<double>(instance->Ticks() - lead->startTick);
            accumulated = std::clamp((lead->frames - shown) * Interval(), 0.0, Interval());
            if (lead->frames + 1e-6 < shown + 1) break;
            instance->Tick(loop);
            ++frames;
            if (!instance) break;
            if (instance->Overloaded()) frames = limits::kMaxCatchUpFrames;
            lead = Lead();
        }
        return followed;
    }

    Matrix StageToSurface(int w, int h) const {
        Rect st = movie ? movie->Header().stage : Rect{};
        double sw = st.Width() / 20.0, sh = st.Height() / 20.0;
        if (sw <= 0 || sh <= 0) return Matrix{0.05, 0, 0, 0.05, 0, 0};
        double sx = w / sw, sy = h / sh;
        ScaleMode mode = scaleMode;
        if (auto asked = instance ? instance->ScriptScaleMode() : std::nullopt) {
            switch (*asked) {
                case StageScale::ShowAll:
                    mode = ScaleMode::ShowAll;
                    break;
                case StageScale::NoBorder:
                    mode = ScaleMode::NoBorder;
                    break;
                case StageScale::ExactFit:
                    mode = ScaleMode::ExactFit;
                    break;
                case StageScale::NoScale:
                    mode = ScaleMode::NoScale;
                    break;
            }
        }
        switch (mode) {
            case ScaleMode::ShowAll:
                sx = sy = std::min(sx, sy);
                break;
            case ScaleMode::NoBorder:
                sx = sy = std::max(sx, sy);
                break;
            case ScaleMode::NoScale:
                sx = sy = 1;
                break;
            case ScaleMode::ExactFit:
                break;
        }
        // The room left over goes to either side, or all to one as
        // Stage.align asks.
        MovieInstance::Align align = instance ? instance->StageAlign() : MovieInstance::Align{};
        double roomX = w - sw * sx, roomY = h - sh * sy;
        double tx = (align.left ? 0 : align.right ? roomX : roomX / 2) - st.xMin / 20.0 * sx;
        double ty = (align.top ? 0 : align.bottom ? roomY : roomY / 2) - st.yMin / 20.0 * sy;
        return Matrix{sx / 20, 0, 0, sy / 20, tx, ty};
    }

    // BitmapData.draw: one clip into a surface of its own, with a renderer
    // of its own (what it drew is no frame of the movie).
    void DrawClip(const TimelineInstance& clip, const Matrix& m, const ColorTransform& cx,
                  Surface& out) {
        if (!clipRenderer) clipRenderer = std::make_unique<Renderer>();
        clipRenderer->SetStage(Rect{0, out.width * 20, 0, out.height * 20});
        const Movie* mv = movie.get();
        const MovieInstance* inst = instance.get();
        clipRenderer->SetBitmapSource([mv, inst](uint16_t id) {
            if (std::shared_ptr<const Surface> s = inst->ScriptBitmap(id)) return s;
            return mv->Bitmaps().Bitmap(id);
        });
        std::vector<DrawItem> items;
        BuildClipDrawList(clip, m, cx, items);
        clipRenderer->BeginFrame(out, Rgba{0, 0, 0, 0}, Matrix{0.05, 0, 0, 0.05, 0, 0}, quality);
        Replay(*clipRenderer, items, 0, items.size());
        clipRenderer->EndFrame();
    }

    void Send(size_t from, size_t to) { Replay(*renderer, drawList, from, to); }
    // Draws items [from, to) of `items` with `r`; the layer that item `keyed`
    // opens takes the cache key `key`.
    void Replay(Renderer& r, const std::vector<DrawItem>& items, size_t from, size_t to,
                size_t keyed = kNoItem, uint64_t key = 0) {
        for (size_t i = from; i < to; ++i) {
            const DrawItem& d = items[i];
            switch (d.op) {
                case DrawItem::Op::Shape:
                    r.DrawShape(*d.shape, d.matrix, d.colorTransform);
                    break;
                case DrawItem::Op::Morph:
                    r.DrawMorph(*d.morph, d.ratio, d.matrix, d.colorTransform);
                    break;
                case DrawItem::Op::Text:
                    r.DrawText(*d.text, d.matrix, d.colorTransform);
                    break;
                case DrawItem::Op::Bitmap:
                    r.DrawBitmap(d.bitmapId, d.matrix, d.colorTransform, d.smoothing);
                    break;
                case DrawItem::Op::PushMask:
                    r.PushMask();
                    break;
                case DrawItem::Op::ActivateMask:
                    r.ActivateMask();
                    break;
                case DrawItem::Op::PopMask:
                    r.PopMask();
                    break;
                case DrawItem::Op::PushLayer: {
                    Renderer::Layer l = LayerOf(d);
                    if (i == keyed) l.cacheKey = key;
                    r.PushLayer(l);
                    break;
                }
                case DrawItem::Op::PopLayer:
                    r.PopLayer();
                    break;
            }
        }
    }

    size_t Keyed(const DrawUnit& u, bool kept) const {
        return kept && drawList[u.from].op == DrawItem::Op::PushLayer ? u.from : kNoItem;
    }

    // Draws a unit, taking the work it charges. A unit that stayed as it was
    // (`kept`) and is a layer may be composited from what the renderer kept
    // of it.
    void SendUnit(DrawUnit& u, bool kept) {
        const uint64_t spent = renderer->Budget().Spent(), decoded = decodeWork;
        Replay(*renderer, drawList, u.from, u.to, Keyed(u, kept), u.key == 0 ? 1 : u.key);
        const uint64_t charged = renderer->Budget().Spent() - spent;
        const uint64_t decoding = decodeWork - decoded;
        u.work = charged > decoding ? charged - decoding : 0;
    }

    // How many bands `target` is drawn in at once, `pixels` of it drawn:
    // threads help only when there is much to draw (each band draws again
    // what reaches it, its layers and masks whole).
    int Bands(const Surface& target, int64_t pixels) const {
        if (pixels <= bandedPixels) return 1;
        return std::clamp(target.height / kLeastBandRows, 1, mostBands);
    }

    // The renderers and regions of `n` bands of `target` (within `only`).
    void SetUpBands(size_t n, const Surface& target, const Region* only) {
        if (!pool) pool = std::make_unique<BandPool>();
        const Movie* m = movie.get();
        while (bandRenderers.size() + 1 < n) {
            auto r = std::make_unique<Renderer>();
            r->SetLateBackground(true);
            bandRenderers.push_back(std::move(r));
        }
        for (size_t k = 1; k < n; ++k) {
            Renderer* r = bandRenderers[k - 1].get();
            r->SetStage(movie->Header().stage);
            r->SetBitmapSource([this, m, r](uint16_t id) {
                std::lock_guard<std::mutex> lock(bitmapLock);
                return m->Bitmaps().Bitmap(id, &r->Budget());
            });
        }
        bandRegions.resize(n);
        const int h = target.height;
        for (size_t k = 0; k < n; ++k) {
            const PixelRect band{0, static_cast<int32_t>(h * static_cast<int64_t>(k) / n),
                                 target.width,
                                 static_cast<int32_t>(h * static_cast<int64_t>(k + 1) / n)};
            Region& b = bandRegions[k];
            b.Clear();
            if (only)
                b.Add(*only);
            else
                b.Add(PixelRect{0, 0, target.width, target.height});
            b.ClipTo(band);
        }
    }

    // Band k > 0: everything that can reach it, drawn by its own renderer
    // (the first band's counts the work).
    void DrawBand(size_t k, Surface& target, Rgba background, const Matrix& stageToSurface,
                  bool partial, bool same) {
        Renderer& r = *bandRenderers[k - 1];
        const Region& only = bandRegions[k];
        r.BeginFrame(target, background, stageToSurface, quality, &only);
        size_t next = 0;
        for (size_t i = 0; i < drawList.size();) {
            if (next < units.size() && units[next].from == i) {
                const DrawUnit& u = units[next];
                const bool matched = same && match.size() == units.size() && match[next] >= 0;
                i = u.to;
                ++next;
                if (partial && matched && !only.Intersects(u.box)) continue;
                Replay(r, drawList, u.from, u.to, Keyed(u, matched), u.key == 0 ? 1 : u.key);
            } else {
                Replay(r, drawList, i, i + 1);
                ++i;
            }
        }
        r.EndFrame();
    }

    // Draws the frame into `target`. With `changed`, `target` may hold the
    // frame of the last call with `changed` (checked: the same buffer, size
    // and placement), and then only what differs is drawn again; `changed`
    // gets the part of `target` that was drawn.
    void Draw(Surface& target, Rgba background, const Matrix& stageToSurface,
              Region* changed = nullptr) {
        EnsureStarted();
        const bool rebuilt = drawListVersion != instance->Version();
        if (rebuilt) {
            BuildDrawList(*instance, drawList);
            drawListVersion = instance->Version();
        }
        if (!renderer) {
            renderer = std::make_unique<Renderer>();
            renderer->SetLateBackground(true);  // the picture is read after the frame only
        }
        renderer->SetStage(movie->Header().stage);
        const Movie* m = movie.get();
        const MovieInstance* inst = instance.get();
        // Decoding a bitmap is work of the frame that first draws it; scripts'
        // bitmaps take ids no character of the movie uses.
        Renderer* r = renderer.get();
        renderer->SetBitmapSource([this, m, inst, r](uint16_t id) {
            if (std::shared_ptr<const Surface> s = inst->ScriptBitmap(id)) return s;
            std::lock_guard<std::mutex> lock(bitmapLock);  // bands draw at once
            const uint64_t before = r->Budget().Spent();
            auto bitmap = m->Bitmaps().Bitmap(id, &r->Budget());
            decodeWork += r->Budget().Spent() - before;
            return bitmap;
        });
        renderer->SetStillBitmaps([inst](uint16_t id) { return !inst->ScriptBitmap(id); });
        const PixelRect all{0, 0, target.width, target.height};
        // This buffer's record, else the one used least lately.
        Drawn* record = nullptr;
        for (Drawn& d : drawnSets)
            if (d.valid && d.pixels == target.pixels.data()) record = &d;
        if (!record) {
            record = &drawnSets[0];
            for (Drawn& d : drawnSets)
                if (d.lastUse < record->lastUse) record = &d;
        }
        // A render that keeps no record leaves the records alone.
        Drawn untracked;
        Drawn& drawn = changed ? *record : untracked;
        drawn.lastUse = ++draws;
        const bool same = changed && drawn.valid && drawn.pixels == target.pixels.data() &&
                          drawn.width == target.width && drawn.height == target.height &&
                          drawn.stageToSurface == stageToSurface &&
                          drawn.background == background && drawn.quality == quality &&
                          drawn.order == target.order &&
                          // Units know a script's bitmap by id only, not
                          // by its pixels: a change to one draws all.
                          drawn.bitmaps == instance->BitmapVersion();
        if (changed) changed->Clear();
        if (same && drawn.version == drawListVersion) return;  // nothing changed
        drawn.valid = false;
        SplitUnits(drawList, units);
        bool partial = same;
        region.Clear();
        if (partial) {
            MatchUnits(drawn.units, units, match);
            std::vector<bool> kept(drawn.units.size(), false);
            for (int32_t j : match)
                if (j >= 0) kept[static_cast<size_t>(j)] = true;
            for (size_t j = 0; j < drawn.units.size(); ++j)
                if (!kept[j]) region.Add(drawn.units[j].box);
            // Redrawing most of it costs no more than drawing it all.
            partial = region.Area() <= kPartialShare * all.Area();
        }
        if (partial && units.size() == drawn.units.size() &&
            std::all_of(match.begin(), match.end(), [](int32_t j) { return j >= 0; })) {
            // The same units in the same order: the picture stays.
            drawn.valid = true;
            drawn.version = drawListVersion;
            drawn.units.swap(units);
            return;
        }
        if (partial) {
            // Where the new and changed units land, within the masks they
            // lie in (which are built again for it).
            renderer->BeginMeasure(target.width, target.height, stageToSurface, quality);
            size_t next = 0;
            for (size_t i = 0; i < drawList.size();) {
                if (next < units.size() && units[next].from == i) {
                    DrawUnit& u = units[next];
                    if (match[next] < 0) {
                        Send(u.from, u.to);
                        u.box = renderer->TakeTouched();
                        region.Add(u.box);
                    }
                    i = u.to;
                    ++next;
                } else {
                    Send(i, i + 1);
                    ++i;
                }
            }
            renderer->EndFrame();
            region.ClipTo(all);
            partial = region.Area() <= kPartialShare * all.Area();
        }
        // The first band's draws, or all of them: those of `renderer`, which
        // counts the work and finds the units' boxes.
        auto drawFirst = [&](const Region* only) {
            if (partial) {
                renderer->BeginFrame(target, background, stageToSurface, quality, only);
                size_t next = 0;  // the next unit
                for (size_t i = 0; i < drawList.size();) {
                    if (next < units.size() && units[next].from == i) {
                        DrawUnit& u = units[next];
                        i = u.to;
                        // Left out where it cannot reach what is drawn, but its
                        // work still counts, as when all is drawn.
                        if (match[next] >= 0 && !region.Intersects(u.box))
                            renderer->Budget().Charge(Work::Area, u.work);
                        else
                            SendUnit(u, match[next] >= 0);
                        ++next;
                    } else {
                        Send(i, i + 1);
                        ++i;
                    }
                }
            } else {
                renderer->BeginFrame(target, background, stageToSurface, quality, only);
                renderer->TrackTouched(true);
                renderer->TakeTouched();
                size_t next = 0;
                for (size_t i = 0; i < drawList.size();) {
                    if (next < units.size() && units[next].from == i) {
                        DrawUnit& u = units[next];
                        SendUnit(u, same && match.size() == units.size() && match[next] >= 0);
                        ++next;
                        u.box = renderer->TakeTouched();
                        i = u.to;
                    } else {
                        Send(i, i + 1);
                        ++i;
                    }
                }
                renderer->TrackTouched(false);
            }
        };
        const int bands =
            Bands(target, partial ? region.Area() : int64_t{target.width} * target.height);
        if (bands > 1) {
            SetUpBands(static_cast<size_t>(bands), target, partial ? &region : nullptr);
            std::vector<std::exception_ptr> failed(static_cast<size_t>(bands));
            pool->Run(static_cast<size_t>(bands), [&](size_t k) {
                try {
                    if (k == 0)
                        drawFirst(&bandRegions[0]);
                    else
                        DrawBand(k, target, background, stageToSurface, partial, same);
                } catch (...) {
                    failed[k] = std::current_exception();
                }
            });
            for (const std::exception_ptr& e : failed)
                if (e) std::rethrow_exception(e);
        } else {
            drawFirst(partial ? &region : nullptr);
        }
        if (changed) {
            if (partial)
                *changed = region;
            else
                changed->Add(all);
        }
        renderer->EndFrame();
        lastFrameWork = renderer->Budget().Spent();
        if (renderer->Budget().Exceeded()) {
            // Drawn in part only: the movie counts as one that cannot be read.
            Fail("frame " + std::to_string(instance->Root().CurrentFrame() + 1) +
                 " is too complex to draw: it needs more than the work budget of " +
                 std::to_string(renderer->Budget().Limit()) + " units");
            return;
        }
        if (!changed) return;
        drawn.valid = true;
        drawn.pixels = target.pixels.data();
        drawn.width = target.width;
        drawn.height = target.height;
        drawn.stageToSurface = stageToSurface;
        drawn.background = background;
        drawn.quality = quality;
        drawn.order = target.order;
        drawn.version = drawListVersion;
        drawn.bitmaps = instance->BitmapVersion();
        drawn.units.swap(units);
    }
};

Player::Player() : impl_(std::make_unique<Impl>()) {}
Player::~Player() = default;

void Player::PutMovie(const std::string& utf8Path) {
    impl_->Guard([&] {
        impl_->moviePath = utf8Path;
        impl_->Unload();
        if (utf8Path.empty()) {
            impl_->lastError = "no movie";
            return;
        }
        std::vector<uint8_t> data;
        std::string error;
        if (!ReadFileCapped(utf8Path, data, error)) {
            impl_->lastError = error;
            return;
        }
        impl_->loadedPath = utf8Path;
        LoadMovieData(std::move(data), nullptr);
        impl_->loadedPath.clear();
    });
}

const std::string& Player::GetMovie() const {
    return impl_->moviePath;
}

bool Player::LoadMovieData(std::vector<uint8_t> data, std::string* error) {
    impl_->Guard([&] {
        impl_->Unload();
        try {
            size_t fileBytes = data.size();
            auto movie = Movie::Load(std::move(data), impl_->decodedLimit);
            impl_->instance =
                std::make_unique<MovieInstance>(movie, impl_->NewMachine(*movie), impl_->mixer);
            Impl* impl = impl_.get();
            impl_->instance->SetClipRenderer(
                [impl](const TimelineInstance& clip, const Matrix& m, const ColorTransform& cx,
                       Surface& out) { impl->DrawClip(clip, m, cx, out); });
            impl_->instance->SetFileBytes(static_cast<uint32_t>(fileBytes));
            impl_->instance->SetViewSize(impl_->viewWidth, impl_->viewHeight);
            if (!impl_->loadedPath.empty()) impl_->instance->SetUrl(impl_->FileUrl());
            impl_->movie = std::move(movie);
            impl_->instance->Root().SetPlaying(false);  // no auto-start
            impl_->lastError.clear();
        } catch (const FormatError& e) {
            impl_->Fail(e.what());
        } catch (const std::bad_alloc&) {
            impl_->Fail("out of memory");
        }
    });
    if (error) *error = impl_->lastError;
    return impl_->instance != nullptr;
}

const std::string& Player::LastError() const {
    return impl_->lastError;
}
bool Player::IsEmpty() const {
    return impl_->instance == nullptr;
}

void Player::PutLoop(bool loop) {
    impl_->loop = loop;
}
bool Player::GetLoop() const {
    return impl_->loop;
}

int32_t Player::GetFrameNum() const {
    return impl_->instance ? impl_->instance->Root().CurrentFrame() : -1;
}

void Player::PutFrameNum(int32_t frame) {
    if (!impl_->instance) return;
    impl_->Guard([&] {
        impl_->EnsureStarted();
        uint64_t v = impl_->instance->Version();
        impl_->instance->Goto(frame);
        if (impl_->instance->Version() != v) impl_->dirty = true;
    });
}

void Player::Play() {
    if (impl_->instance) impl_->instance->Root().SetPlaying(true);
}

void Player::Stop() {
    if (impl_->instance) impl_->instance->Root().SetPlaying(false);
}

bool Player::IsPlaying() const {
    return impl_->instance && impl_->instance->Root().IsPlaying();
}

double Player::FrameRate() const {
    return impl_->movie ? impl_->movie->FrameRate() : 0;
}
Rect Player::StageRect() const {
    return impl_->movie ? impl_->movie->Header().stage : Rect{};
}
int32_t Player::FrameCount() const {
    return impl_->instance ? impl_->instance->Root().FrameCount() : 0;
}

bool Player::AdvanceClock(double milliseconds) {
    bool changed = impl_->dirty;
    impl_->dirty = false;
    if (!impl_->instance) return changed;
    impl_->Guard([&] {
        uint64_t v = impl_->instance->Version();
        impl_->EnsureStarted();
        if (!(milliseconds > 0) || !std::isfinite(milliseconds)) milliseconds = 0;
        const double interval = impl_->Interval();
        int frames = 0;
        // The sound is the clock while it plays: frames wait for it.
        if (impl_->FollowStream(milliseconds, frames)) milliseconds = 0;
        impl_->accumulated += milliseconds;
        while (impl_->accumulated + 1e-7 >= interval && frames < limits::kMaxCatchUpFrames) {
            impl_->instance->Tick(impl_->loop);
            impl_->accumulated = std::max(0.0, impl_->accumulated - interval);
            ++frames;
            if (!impl_->instance) return;
            // A frame that took all a step may is not followed by more at
            // once: the movie slows down instead of holding the clock.
            if (impl_->instance->Overloaded()) {
                impl_->accumulated = std::min(impl_->accumulated, interval - 1e-6);
                break;
            }
        }
        if (impl_->accumulated >= interval)
            impl_->accumulated = std::fmod(impl_->accumulated, interval);
        if (impl_->instance->Version() != v) changed = true;
    });
    return changed;
}

double Player::MillisecondsToNextFrame() const {
    if (!impl_->instance) return kNever;
    if (!impl_->started || impl_->dirty) return 0;
    if (auto lead = impl_->Lead()) {
        // When the sound reaches the end of the frame shown.
        const double shown = static_cast<double>(impl_->instance->Ticks() - lead->startTick);
        return std::clamp((shown + 1 - lead->frames) * impl_->Interval(), 0.0, impl_->Interval());
    }
    if (!impl_->instance->CanChange(impl_->loop)) return kNever;
    return std::max(0.0, impl_->Interval() - impl_->accumulated);
}

std::shared_ptr<audio::Mixer> Player::Audio() const {
    return impl_->mixer;
}

MovieSound* Player::Sound() const {
    return impl_->instance ? impl_->instance->Sound() : nullptr;
}

void Player::StepFrame() {
    if (!impl_->instance) return;
    impl_->Guard([&] {
        impl_->EnsureStarted();
        impl_->instance->Tick(impl_->loop);
    });
}

void Player::SetPointer(double x, double y, bool buttonDown) {
    if (!impl_->instance || !std::isfinite(x) || !std::isfinite(y)) return;
    impl_->Guard([&] {
        impl_->EnsureStarted();
        Rect st = impl_->movie->Header().stage;
        if (impl_->instance->SetPointer({x * 20 + st.xMin, y * 20 + st.yMin}, buttonDown))
            impl_->dirty = true;
    });
}

void Player::SetDecodedLimit(size_t bytes) {
    impl_->decodedLimit = bytes;
}

uint64_t Player::LastFrameWork() const {
    return impl_->lastFrameWork;
}

uint64_t Player::WorkLimit() {
    return WorkBudget::kDefaultLimit;
}

void Player::SetTraceHandler(std::function<void(std::string_view line)> handler) {
    impl_->trace = std::move(handler);
}

void Player::SetNoticeHandler(std::function<void(std::string_view line)> handler) {
    impl_->notice = std::move(handler);
}

void Player::SetStartDate(std::optional<double> msSince1970) {
    impl_->startDate = msSince1970;
}

void Player::SetScriptLimits(int64_t stepsPerFrame, size_t memoryBytes) {
    avm1::MachineLimits limits;
    if (stepsPerFrame > 0) limits.stepsPerFrame = stepsPerFrame;
    if (memoryBytes > 0) limits.heap.maxBytes = memoryBytes;
    impl_->scriptLimits = limits;
}

void Player::SetStorageFolder(const std::string& utf8Path) {
    impl_->storageFolder = utf8Path;
}

void Player::SetBands(int most, int64_t abovePixels) {
    impl_->mostBands = std::clamp(most, 1, 16);
    impl_->bandedPixels = std::max<int64_t>(abovePixels, 0);
}

void Player::SetQuality(Quality quality) {
    impl_->quality = quality;
}
Quality Player::GetQuality() const {
    return impl_->quality;
}
void Player::SetScaleMode(ScaleMode mode) {
    impl_->scaleMode = mode;
}
void Player::SetBackgroundOverride(std::optional<Rgba> color) {
    impl_->backgroundOverride = color;
}

void Player::ForgetPicture(const Surface& target) {
    for (Impl::Drawn& d : impl_->drawnSets)
        if (d.pixels == target.pixels.data()) d.valid = false;
}

void Player::SetViewSize(int width, int height) {
    impl_->viewWidth = std::clamp(width, 0, kMaxStagePixels);
    impl_->viewHeight = std::clamp(height, 0, kMaxStagePixels);
    if (impl_->instance) impl_->instance->SetViewSize(impl_->viewWidth, impl_->viewHeight);
}

void Player::Render(Surface& target, int width, int height) {
    RenderPart(target, width, height, 0, 0, width, height);
}

void Player::RenderPart(Surface& target, int areaWidth, int areaHeight, int x, int y, int width,
                        int height, Region* changed) {
    width = std::clamp(width, 0, kMaxStagePixels);
    height = std::clamp(height, 0, kMaxStagePixels);
    if (target.width != width || target.height != height ||
        target.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        ForgetPicture(target);  // its buffer may go, and another take its place
        target.Resize(width, height);
    }
    if (changed) changed->Clear();
    if (width == 0 || height == 0) return;
    // What the host shows the movie on is what it renders.
    if (areaWidth != impl_->viewWidth || areaHeight != impl_->viewHeight)
        SetViewSize(areaWidth, areaHeight);
    Rgba bg = impl_->backgroundOverride.value_or(impl_->movie ? impl_->movie->Background()
                                                              : Rgba{0, 0, 0, 255});
    const PixelRect all{0, 0, width, height};
    if (!impl_->instance) {
        FillSurface(target, bg);
        if (changed) changed->Add(all);
        return;
    }
    impl_->Guard([&] {
        const Matrix toArea =
            impl_->StageToSurface(std::max(areaWidth, 1), std::max(areaHeight, 1));
        impl_->Draw(target, bg, Matrix::Translate(-x, -y) * toArea, changed);
    });
    if (!impl_->instance) {
        FillSurface(target, bg);
        if (changed) {
            changed->Clear();
            changed->Add(all);
        }
    }
}

void Player::RenderStage(Surface& target, double scale) {
    if (!impl_->instance || !(scale > 0) || !std::isfinite(scale)) {
        target.Resize(0, 0);
        return;
    }
    Rect st = impl_->movie->Header().stage;
    double area =
        std::max(0.0, st.Width() / 20.0 * scale) * std::max(0.0, st.Height() / 20.0 * scale);
    if (area > kMaxStageArea) scale *= std::sqrt(kMaxStageArea / area);
    auto side = [&](int32_t twips) {
        double px = std::round(std::max(0.0, twips / 20.0 * scale));
        return static_cast<int>(std::clamp(px, 1.0, static_cast<double>(kMaxStagePixels)));
    };
    int w = side(st.Width()), h = side(st.Height());
    if (target.width != w || target.height != h) target.Resize(w, h);
    Matrix m{scale / 20, 0, 0, scale / 20, -st.xMin / 20.0 * scale, -st.yMin / 20.0 * scale};
    impl_->Guard([&] { impl_->Draw(target, impl_->movie->Background(), m); });
    if (!impl_->instance) target.Resize(0, 0);
}

}  // namespace zel::swf
