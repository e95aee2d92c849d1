// swf2png --help
// swf2png [--trace] [--frames N] [--date MS] [--quality low|medium|high|best]
//         [--scale S | --size PIXELS | --viewport WxH] [--input EVENTS.json]
//         INPUT.swf [OUTPUT.png]
//
// Plays the movie from its start for N frames (default 1: the first frame
// shown is frame 1) and writes the stage, at its size times S (default 1), or
// scaled so that its longer side is PIXELS long (a file manager's thumbnail),
// over the movie's background colour as a PNG; with --viewport, a W x H
// picture with the stage scaled to fit and centred (a player window's
// view). Qualities are the runtime's: low is aliased; medium, high and best
// are anti-aliased, medium without bitmap smoothing. --input feeds pointer
// events in (input_events.h) from the start, each "Wait" one of the N
// frames. With --trace, what the movie's scripts trace goes to standard
// output, a line per call, and each request the player ignores (getURL,
// fscommand, a load from outside the movie's folder) to standard error, a
// line each; the image is optional. --date sets the date and time the
// scripts see at the start (milliseconds since 1970 UTC) and fixes their
// random numbers, for runs that repeat; the system's clock without it. Exit status 0 on success; on
// a file it cannot play, one line naming the file and the cause, and 1; 2 for a wrong command line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8_arguments.h"
#include "input_events.h"
#include "png_writer.h"
#include "swf/player/player.h"

namespace {

// Premultiplied to straight alpha, in place: no second copy of a picture
// that may be 4096 x 4096.
void Unpremultiply(std::vector<uint8_t>& px) {
    for (size_t i = 0; i + 4 <= px.size(); i += 4) {
        const uint8_t a = px[i + 3];
        for (int c = 0; c < 3; ++c)
            px[i + c] =
                a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (px[i + c] * 255 + a / 2) / a));
    }
}

bool WritePngFile(const std::string& utf8, const zel::swf::Surface& s) {
    std::u8string u(utf8.size(), u8'\0');
    std::transform(utf8.begin(), utf8.end(), u.begin(),
                   [](char c) { return static_cast<char8_t>(c); });
    std::ofstream f(std::filesystem::path(u), std::ios::binary);
    return f && zel::tools::WritePng(f, s.pixels.data(), s.width, s.height);
}

bool ReadFile(const std::string& utf8, std::string& out) {
    std::u8string u(utf8.size(), u8'\0');
    std::transform(utf8.begin(), utf8.end(), u.begin(),
                   [](char c) { return static_cast<char8_t>(c); });
    std::ifstream f(std::filesystem::path(u), std::ios::binary);
    if (!f) return false;
    // Event files are small; a larger one is no such file.
    constexpr size_t kMaxBytes = size_t{16} << 20;
    out.clear();
    char buf[4096];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        out.append(buf, static_cast<size_t>(f.gcount()));
        if (out.size() > kMaxBytes) return false;
    }
    return true;
}

int Usage(const char* msg) {
    std::fprintf(stderr,
                 "swf2png: %s\nusage: swf2png [--trace] [--frames N] [--date MS] "
                 "[--quality low|medium|high|best] [--scale S | --size PIXELS | --viewport WxH] "
                 "[--input EVENTS.json] INPUT.swf [OUTPUT.png]\n",
                 msg);
    return 2;
}

// --help: the command line and what each option does, to standard output.
int Help() {
    std::fputs(
        "usage: swf2png [--frames N] [--quality low|medium|high|best]\n"
        "               [--scale S | --size PIXELS | --viewport WxH] [--input EVENTS.json]\n"
        "               INPUT.swf OUTPUT.png\n"
        "       swf2png --trace [--frames N] [--date MS] INPUT.swf [OUTPUT.png]\n"
        "Plays the movie from its start and writes its stage as a PNG.\n"
        "  --frames N         plays N frames (default 1, the first)\n"
        "  --quality Q        low: not anti-aliased, bitmaps not smoothed;\n"
        "                     medium: anti-aliased, bitmaps not smoothed;\n"
        "                     high (default): anti-aliased, bitmaps smoothed where asked;\n"
        "                     best: as high\n"
        "  --scale S          the stage's size times S (above 0, at most 64; default 1)\n"
        "  --size PIXELS      the longer side PIXELS long (1 to 4096), a thumbnail\n"
        "  --viewport WxH     a W x H picture, the stage fitted and centred\n"
        "  --input FILE       pointer events fed in from the start (JSON)\n"
        "  --trace            the scripts' traces to standard output; the image optional\n"
        "  --date MS          the scripts' clock at the start (ms since 1970 UTC),\n"
        "                     their random numbers fixed\n"
        "Exit status: 0 done, 1 a file it cannot play, 2 a wrong command line.\n",
        stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argsUtf8 = zel::tools::Utf8Arguments(argc, argv);
    argc = static_cast<int>(argsUtf8.size());
    int frames = 1;
    double scale = 1;
    bool trace = false;
    std::optional<double> startDate;
    bool scaleGiven = false;
    long size = 0;  // the longer side in pixels; 0: by the scale
    int viewW = 0, viewH = 0;
    std::string inputPath;
    zel::swf::Quality quality = zel::swf::Quality::High;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argsUtf8[static_cast<size_t>(i)];
        auto value = [&]() -> const char* {
            return i + 1 < argc ? argsUtf8[static_cast<size_t>(++i)].c_str() : nullptr;
        };
        if (a == "--help" || a == "-h") {
            return Help();
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--date") {
            const char* v = value();
            char* end = nullptr;
            double d = v ? std::strtod(v, &end) : 0;
            if (!v || *end || !std::isfinite(d))
                return Usage("--date needs milliseconds since 1970");
            startDate = d;
        } else if (a == "--frames") {
            const char* v = value();
            char* end = nullptr;
            long n = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || n < 1 || n > 1000000)
                return Usage("--frames needs a number from 1 on");
            frames = static_cast<int>(n);
        } else if (a == "--quality") {
            const char* v = value();
            std::string q = v ? v : "";
            if (q == "low")
                quality = zel::swf::Quality::Low;
            else if (q == "medium")
                quality = zel::swf::Quality::Medium;
            else if (q == "high")
                quality = zel::swf::Quality::High;
            else if (q == "best")
                quality = zel::swf::Quality::Best;
            else
                return Usage("--quality needs low, medium, high or best");
        } else if (a == "--scale") {
            const char* v = value();
            char* end = nullptr;
            double s = v ? std::strtod(v, &end) : 0;
            if (!v || *end || !(s > 0) || s > 64)
                return Usage("--scale needs a number above 0 (at most 64)");
            scale = s;
            scaleGiven = true;
        } else if (a == "--size") {
            const char* v = value();
            char* end = nullptr;
            size = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || size < 1 || size > 4096)
                return Usage("--size needs a number of pixels from 1 to 4096");
        } else if (a == "--viewport") {
            const char* v = value();
            int w = 0, h = 0;
            char x = 0, rest = 0;
            if (!v || std::sscanf(v, "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 1 ||
                h < 1 || w > 16384 || h > 16384)
                return Usage("--viewport needs WxH, each from 1 to 16384");
            viewW = w;
            viewH = h;
        } else if (a == "--input") {
            const char* v = value();
            if (!v) return Usage("--input needs a file");
            inputPath = v;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 && !(trace && files.size() == 1))
        return Usage(trace ? "needs INPUT.swf [OUTPUT.png]" : "needs INPUT.swf and OUTPUT.png");
    if ((scaleGiven ? 1 : 0) + (size > 0 ? 1 : 0) + (viewW > 0 ? 1 : 0) > 1)
        return Usage("--scale, --size and --viewport do not go together");

    zel::swf::Player player;
    player.SetStartDate(startDate);
    if (trace) {
        player.SetTraceHandler([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
        // Ignored requests on a line of their own, apart from the traces.
        player.SetNoticeHandler([](std::string_view line) {
            std::fprintf(stderr, "swf2png: %.*s\n", static_cast<int>(line.size()), line.data());
        });
    }
    player.SetQuality(quality);
    // Scripts measure an unscaled stage by the picture.
    if (viewW > 0) player.SetViewSize(viewW, viewH);
    player.PutLoop(true);
    player.PutMovie(files[0]);
    if (player.IsEmpty()) {
        std::fprintf(stderr, "swf2png: %s: %s\n", files[0].c_str(), player.LastError().c_str());
        return 1;
    }
    player.Play();
    int shown = 1;
    if (!inputPath.empty()) {
        std::vector<zel::tools::InputEvent> events;
        std::string text, error;
        if (!ReadFile(inputPath, text) || !zel::tools::ParseInputEvents(text, events, error)) {
            std::fprintf(stderr, "swf2png: %s: %s\n", inputPath.c_str(),
                         error.empty() ? "cannot read the file" : error.c_str());
            return 1;
        }
        // Picture pixels to stage pixels, as the picture places the stage.
        zel::swf::Rect st = player.StageRect();
        double sw = st.Width() / 20.0, sh = st.Height() / 20.0;
        double k = scale, ox = 0, oy = 0;
        if (size > 0 && std::max(sw, sh) > 0) k = static_cast<double>(size) / std::max(sw, sh);
        if (viewW > 0 && sw > 0 && sh > 0) {
            k = std::min(viewW / sw, viewH / sh);
            ox = (viewW - sw * k) / 2;
            oy = (viewH - sh * k) / 2;
        }
        bool held = false;
        for (const auto& e : events) {
            using Kind = zel::tools::InputEvent::Kind;
            if (e.kind == Kind::Wait) {
                if (shown < frames) {
                    player.StepFrame();
                    ++shown;
                }
                continue;
            }
            if (e.kind == Kind::Other) continue;
            if (e.kind == Kind::Down) held = true;
            if (e.kind == Kind::Up) held = false;
            player.SetPointer((e.x - ox) / k, (e.y - oy) / k, held);
        }
    }
    for (; shown < frames; ++shown)
        player.StepFrame();
    if (trace) {
        // The first frame's scripts run when it is first shown or stepped.
        if (frames == 1) player.AdvanceClock(0);
        std::fflush(stdout);
        if (files.size() == 1) return 0;
    }

    if (size > 0) {
        const zel::swf::Rect stage = player.StageRect();
        const double longer = std::max(stage.Width(), stage.Height()) / 20.0;  // twips to pixels
        if (longer > 0) scale = static_cast<double>(size) / longer;
    }
    zel::swf::Surface s;
    if (viewW > 0)
        player.Render(s, viewW, viewH);
    else
        player.RenderStage(s, scale);
    if (player.IsEmpty() || s.width <= 0 || s.height <= 0) {
        std::fprintf(stderr, "swf2png: %s: %s\n", files[0].c_str(),
                     player.LastError().empty() ? "nothing to render" : player.LastError().c_str());
        return 1;
    }
    Unpremultiply(s.pixels);
    if (!WritePngFile(files[1], s)) {
        std::fprintf(stderr, "swf2png: %s: cannot write the PNG file\n", files[1].c_str());
        return 1;
    }
    return 0;
}
