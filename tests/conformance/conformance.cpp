// Conformance against ../shared/conformance: renders every case with
// build/swf2png (the case's quality, frame count and triggers), compares each
// image with its reference under the case's own tolerance and outlier rule,
// and prints a table with, per image, the match and the share of pixels whose
// every channel is within the tolerance.
//
//   zel_conformance --swf2png PATH --cases DIR [--out DIR] [--only NAME]
//
// Exit status: 0 when every case rendered (whether or not it matched: the
// table reports, it does not judge), 1 when swf2png crashed or failed on a
// case, 77 (a CTest skip) when the cases folder is absent.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace fs = std::filesystem;

namespace {

struct ImageRule {
    std::string name;
    int trigger = -1;
    int tolerance = 0;
    long maxOutliers = 0;
    bool knownFailure = false;
};

struct CaseSpec {
    std::string name;
    fs::path dir;
    int numFrames = 1;
    std::string quality = "high";
    std::vector<ImageRule> images;
};

std::string Trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// The few parts of test.toml that the README describes.
CaseSpec ReadCase(const fs::path& dir) {
    CaseSpec c;
    c.name = dir.filename().string();
    c.dir = dir;
    std::ifstream in(dir / "test.toml");
    std::string line, section;
    std::map<std::string, ImageRule> images;
    std::vector<std::string> order;
    const std::regex quality("quality\\s*=\\s*\"(low|high)\"");
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            section = Trim(line.substr(1, line.find(']') - 1));
            const std::string prefix = "image_comparisons.";
            if (section.rfind(prefix, 0) == 0) {
                std::string name = section.substr(prefix.size());
                if (!images.count(name)) order.push_back(name);
                images[name].name = name;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        std::smatch m;
        if (section.empty() && key == "num_frames") c.numFrames = std::atoi(value.c_str());
        if (section == "player_options" && std::regex_search(line, m, quality)) c.quality = m[1];
        const std::string prefix = "image_comparisons.";
        if (section.rfind(prefix, 0) == 0) {
            ImageRule& img = images[section.substr(prefix.size())];
            if (key == "trigger") img.trigger = std::atoi(value.c_str());
            if (key == "tolerance") img.tolerance = std::atoi(value.c_str());
            if (key == "max_outliers") img.maxOutliers = std::atol(value.c_str());
            if (key == "known_failure") img.knownFailure = value == "true";
        }
    }
    for (const auto& n : order)
        c.images.push_back(images[n]);
    return c;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

struct Result {
    bool rendered = false;
    std::string error;
    bool matched = false;
    long outliers = 0;
    double share = 0;
};

// Also writes `diff`: pixels beyond the tolerance in red over a faded copy
// of the rendering.
Result Compare(const fs::path& actual, const fs::path& expected, const ImageRule& rule,
               const fs::path& diff) {
    Result r;
    r.rendered = true;
    int aw, ah, ac, ew, eh, ec;
    unsigned char* a = stbi_load(actual.string().c_str(), &aw, &ah, &ac, 4);
    unsigned char* e = stbi_load(expected.string().c_str(), &ew, &eh, &ec, 4);
    if (!a || !e) {
        r.error = !a ? "cannot read the rendered PNG" : "cannot read the reference PNG";
    } else if (aw != ew || ah != eh) {
        r.error = "size " + std::to_string(aw) + "x" + std::to_string(ah) + ", reference " +
                  std::to_string(ew) + "x" + std::to_string(eh);
    } else {
        long within = 0;
        size_t n = static_cast<size_t>(aw) * static_cast<size_t>(ah);
        std::vector<unsigned char> d(n * 4);
        for (size_t i = 0; i < n; ++i) {
            bool ok = true;
            for (int ch = 0; ch < 4; ++ch) {
                if (std::abs(int{a[i * 4 + ch]} - int{e[i * 4 + ch]}) > rule.tolerance) {
                    ++r.outliers;
                    ok = false;
                }
            }
            within += ok;
            for (int ch = 0; ch < 3; ++ch)
                d[i * 4 + ch] = ok ? static_cast<unsigned char>(a[i * 4 + ch] / 4 + 160) : 0;
            if (!ok) d[i * 4] = 255;
            d[i * 4 + 3] = 255;
        }
        stbi_write_png(diff.string().c_str(), aw, ah, 4, d.data(), aw * 4);
        r.share = n ? 100.0 * within / static_cast<double>(n) : 100.0;
        r.matched = r.outliers <= rule.maxOutliers;
    }
    if (a) stbi_image_free(a);
    if (e) stbi_image_free(e);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::string swf2png, casesDir, outDir, only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--swf2png")
            swf2png = v;
        else if (k == "--cases")
            casesDir = v;
        else if (k == "--out")
            outDir = v;
        else if (k == "--only")
            only = v;
    }
    if (swf2png.empty() || casesDir.empty()) {
        std::fprintf(
            stderr,
            "usage: zel_conformance --swf2png PATH --cases DIR [--out DIR] [--only NAME]\n");
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(casesDir, ec)) {
        std::printf("conformance: SKIPPED: the reference corpus %s is absent\n", casesDir.c_str());
        return 77;
    }
    if (outDir.empty()) outDir = (fs::temp_directory_path() / "zel_conformance").string();
    fs::create_directories(outDir, ec);

    std::vector<CaseSpec> cases;
    for (const auto& entry : fs::directory_iterator(casesDir)) {
        if (entry.is_directory() && fs::exists(entry.path() / "test.toml") &&
            fs::exists(entry.path() / "test.swf") &&
            (only.empty() || entry.path().filename() == only)) {
            cases.push_back(ReadCase(entry.path()));
        }
    }
    std::sort(cases.begin(), cases.end(),
              [](const CaseSpec& a, const CaseSpec& b) { return a.name < b.name; });

    std::ostringstream table;
    table << "| case | image | frames | quality | tolerance | max outliers | outlier channels | "
             "pixels within | matched |\n"
          << "|---|---|---:|---|---:|---:|---:|---:|---|\n";
    int images = 0, matched = 0, failures = 0, casesAt99 = 0;
    for (const CaseSpec& c : cases) {
        bool caseAt99 = true;
        for (const ImageRule& img : c.images) {
            ++images;
            int frames = img.trigger > 0 ? img.trigger : c.numFrames;
            fs::path png = fs::path(outDir) / (c.name + "." + img.name + ".png");
            fs::remove(png, ec);
            std::string cmd =
                Quote(swf2png) + " --frames " + std::to_string(frames) + " --quality " + c.quality +
                " " + Quote((c.dir / "test.swf").string()) + " " + Quote(png.string()) + " 2>&1";
            int status = std::system(cmd.c_str());
            Result r;
            if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                r.error =
                    WIFSIGNALED(status)
                        ? "swf2png crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                        : "swf2png failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
                ++failures;
            } else {
                r = Compare(png, c.dir / (img.name + ".expected.png"), img,
                            fs::path(outDir) / (c.name + "." + img.name + ".diff.png"));
            }
            matched += r.matched;
            caseAt99 = caseAt99 && r.share >= 99.0;
            char share[32];
            std::snprintf(share, sizeof share, "%.2f%%", r.share);
            table << "| " << c.name << " | " << img.name << " | " << frames << " | " << c.quality
                  << " | " << img.tolerance << " | " << img.maxOutliers << " | " << r.outliers
                  << " | " << share << " | " << (r.matched ? "yes" : "no")
                  << (img.knownFailure ? " (known failure)" : "")
                  << (r.error.empty() ? "" : " (" + r.error + ")") << " |\n";
        }
        casesAt99 += caseAt99;
    }
    table << "\n"
          << matched << " of " << images << " images matched under their own rule; " << casesAt99
          << " of " << cases.size()
          << " cases have every image at 99% or more of pixels within tolerance";
    if (failures) table << "; swf2png failed on " << failures << " image(s)";
    table << ".\n";
    std::printf("%s", table.str().c_str());
    std::ofstream(fs::path(outDir) / "conformance.md") << table.str();
    return failures ? 1 : 0;
}
