// Conformance against ../shared/conformance: renders every case with
// build/swf2png (the case's quality, viewport, frame count, triggers and
// input events), compares each image with its reference under every rule of
// the case's test.toml, and writes a table (conformance.md in the output
// folder) with, per image, the match and the share of pixels whose every
// channel is within the tolerance (the largest tolerance of an image's rules
// when it has several).
//
//   zel_conformance --swf2png PATH --cases DIR [--out DIR] [--only NAME]
//
// Exit status: 0 when every case rendered (whether or not it matched: the
// table reports, it does not judge), 1 when swf2png crashed or failed on a
// case or a manifest could not be read, 77 (a CTest skip) when the cases
// folder is absent.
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

// One rule of an image: at most `maxOutliers` pixel channels beyond `tolerance`.
struct Check {
    // A channel that differs by exactly this much is still within tolerance, since only a larger
    // difference counts as an outlier.
    int tolerance = 0;
    // Counted in channels, not pixels: one pixel that is off in red, green and blue adds three.
    long maxOutliers = 0;
};

// One image to render and compare for a case. ReadCase fills it from the manifest, and Compare
// looks only at `rules`, which stays empty until the whole manifest has been read.
struct ImageRule {
    std::string name;
    int trigger = -1;           // the 1-based frame after which it is taken; -1: the last
    Check single;               // tolerance and max_outliers of the image's own table
    std::vector<Check> checks;  // [[image_comparisons.NAME.checks]]; single when empty
    bool knownFailure = false;
    std::vector<Check> rules;  // what the image must meet, filled after reading
};

// What one case folder asks for. The defaults hold for each setting the manifest leaves out, and
// `problems` ends up in the notes below the result table without stopping the case.
struct CaseSpec {
    std::string name;
    fs::path dir;
    int numFrames = 1;
    std::string quality = "high";
    int viewportW = 0, viewportH = 0;  // 0: the stage at its own size
    double viewportScale = 1;
    bool video = false;  // with_video, or a video case by name
    bool hasInput = false;
    std::vector<ImageRule> images;
    std::vector<std::string> problems;  // what the manifest holds that is not understood
};

// The subset of TOML that the manifests use: [tables], [[arrays of
// tables]], dotted and quoted keys, integers, floats, booleans, strings and
// one level of { inline tables }.
struct Value {
    std::string text;  // strings unquoted; numbers and booleans as written
    bool isString = false;
    std::map<std::string, Value> table;  // inline tables
    bool isTable = false;
    // Both number readers give 0 for text that does not start with a number; nothing is reported
    // then.
    long AsLong() const { return std::strtol(text.c_str(), nullptr, 10); }
    double AsDouble() const { return std::strtod(text.c_str(), nullptr); }
    bool AsBool() const { return text == "true"; }
};

// A cursor over one line of the manifest. Each public method skips blanks first and moves on past
// what it accepts, so ReadCase can chain the calls with || and stop at the first that fails. After
// a failure the position is somewhere inside the line, and the caller gives the line up.
class TomlLine {
  public:
    // Keeps a reference, not a copy: the string must outlive this object and stay unchanged while
    // it is parsed.
    explicit TomlLine(const std::string& s) : s_(s) {}
    // True at the end of the line or at a comment. It serves both to pass over empty lines and to
    // check that nothing follows a value.
    bool Done() {
        Skip();
        return i_ >= s_.size() || s_[i_] == '#';
    }
    // Consumes `c` only when it comes next; otherwise just the blanks before it are gone, so
    // another character can be tried.
    bool Eat(char c) {
        Skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A dotted key path.
    bool Key(std::vector<std::string>& path) {
        path.clear();
        do {
            Skip();
            std::string part;
            // A quoted part may hold dots without being split: image_comparisons."a.b" gives two
            // parts, not three.
            if (i_ < s_.size() && s_[i_] == '"') {
                if (!Quoted(part)) return false;
            } else {
                while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) ||
                                          s_[i_] == '_' || s_[i_] == '-'))
                    part += s_[i_++];
                // Rejects an empty bare part, as in "a..b" or a line that starts with "=".
                if (part.empty()) return false;
            }
            path.push_back(part);
        } while (Eat('.'));
        return true;
    }
    // Reads one value into `v`, which must be fresh, because text is appended to it. The first
    // character decides: a quote starts a string, a brace an inline table, and anything else a
    // bare word whose meaning is left to the As... methods.
    bool Parse(Value& v) {
        Skip();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '"') {
            v.isString = true;
            return Quoted(v.text);
        }
        if (s_[i_] == '{') {
            ++i_;
            v.isTable = true;
            if (Eat('}')) return true;
            do {
                std::vector<std::string> k;
                Value item;
                // Keys inside an inline table must be single names. A comma before the closing
                // brace fails here, as Key then finds no name.
                if (!Key(k) || k.size() != 1 || !Eat('=') || !Parse(item)) return false;
                v.table[k[0]] = item;
            } while (Eat(','));
            return Eat('}');
        }
        // A bare word ends at a comma or brace too, so that in { width = 550, height = 400 } the
        // first item is read as "550" and the comma is left for the loop above.
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != '#' &&
               !std::isspace(static_cast<unsigned char>(s_[i_])))
            v.text += s_[i_++];
        return !v.text.empty();
    }

  private:
    void Skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
    }
    // Expects the cursor on the opening quote. A backslash is dropped and the character after it
    // taken as it stands, so an escaped quote does not end the string. Returns false when the
    // closing quote is missing.
    bool Quoted(std::string& out) {
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            out += s_[i_++];
        }
        return Eat('"');
    }
    const std::string& s_;
    size_t i_ = 0;
};

// Puts a key path back together with dots, for messages and for comparing a key with the names
// ReadCase knows.
std::string Joined(const std::vector<std::string>& path) {
    std::string s;
    for (const auto& p : path)
        s += (s.empty() ? "" : ".") + p;
    return s;
}

// Reads the manifest line by line: a header line selects the table, and each key line after it
// sets a field in that table. Lines, tables and keys it does not understand are added to
// `problems` and reading goes on. Defaults and fallbacks are settled after the last line, when all
// tables have been seen.
CaseSpec ReadCase(const fs::path& dir) {
    CaseSpec c;
    c.name = dir.filename().string();
    c.dir = dir;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    c.video = c.name.rfind("video-", 0) == 0;
    c.hasInput = fs::exists(dir / "input.json");
    std::ifstream in(dir / "test.toml");
    std::string line;
    std::vector<std::string> table;  // the table the keys below belong to
    bool inChecks = false;
    // Finds the image by name or adds it, so that its own table and its checks tables reach the
    // same entry. The reference points into a vector and is invalid once another image is added;
    // fetch it anew for each line rather than keeping it.
    auto image = [&](const std::string& name) -> ImageRule& {
        for (auto& img : c.images)
            if (img.name == name) return img;
        c.images.push_back(ImageRule{});
        c.images.back().name = name;
        return c.images.back();
    };
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        TomlLine t(line);
        if (t.Done()) continue;
        auto bad = [&] { c.problems.push_back("line " + std::to_string(lineNo) + " not read"); };
        if (t.Eat('[')) {
            // A second bracket marks an array of tables, which then needs two closing brackets as
            // well.
            bool array = t.Eat('[');
            std::vector<std::string> path;
            if (!t.Key(path) || !t.Eat(']') || (array && !t.Eat(']'))) {
                bad();
                continue;
            }
            table = path;
            // Each header ends the previous check; only a checks header below turns this on again.
            inChecks = false;
            if (path.size() >= 2 && path[0] == "image_comparisons") {
                ImageRule& img = image(path[1]);
                if (array && path.size() == 3 && path[2] == "checks") {
                    // Each [[...checks]] header starts a new rule, and the keys that follow fill
                    // the last one. Two such headers for one image give two rules, both of which
                    // it must meet.
                    img.checks.push_back(Check{});
                    inChecks = true;
                } else if (array || path.size() != 2) {
                    c.problems.push_back("table " + Joined(path) + " not known");
                }
            } else if (!(path.size() == 1 && path[0] == "player_options")) {
                c.problems.push_back("table " + Joined(path) + " not known");
            }
            continue;
        }
        std::vector<std::string> key;
        Value v;
        // The final Done makes leftovers after the value an error, so a line is either read whole
        // or reported.
        if (!t.Key(key) || !t.Eat('=') || !t.Parse(v) || !t.Done()) {
            bad();
            continue;
        }
        const std::string k = Joined(key);
        bool known = true;
        if (table.empty()) {
            // Either name sets the same count; if a manifest has both, the later line wins.
            if (k == "num_frames" || k == "num_ticks")
                c.numFrames = static_cast<int>(v.AsLong());
            else
                known = false;
        } else if (table[0] == "image_comparisons" && table.size() >= 2) {
            ImageRule& img = image(table[1]);
            // back() is valid here: inChecks is set only right after a check was added to this
            // same image, and any later header clears it.
            Check& target = inChecks ? img.checks.back() : img.single;
            if (k == "tolerance")
                target.tolerance = static_cast<int>(v.AsLong());
            else if (k == "max_outliers")
                target.maxOutliers = v.AsLong();
            else if (k == "trigger" && !inChecks)
                img.trigger = static_cast<int>(v.AsLong());
            else if (k == "known_failure" && !inChecks)
                img.knownFailure = v.AsBool();
            else
                known = false;
        } else if (table.size() == 1 && table[0] == "player_options") {
            // Only the inline table form is taken; with any other value the key is reported as not
            // known. The entries "optional" and "sample_count" are accepted but have no effect.
            if (k == "with_renderer" && v.isTable) {
                for (const auto& [name, item] : v.table) {
                    if (name == "quality")
                        c.quality = item.text;
                    else if (name != "optional" && name != "sample_count")
                        c.problems.push_back("with_renderer." + name + " not known");
                }
            } else if (k == "viewport_dimensions" && v.isTable) {
                for (const auto& [name, item] : v.table) {
                    if (name == "width")
                        c.viewportW = static_cast<int>(item.AsLong());
                    else if (name == "height")
                        c.viewportH = static_cast<int>(item.AsLong());
                    else if (name == "scale_factor")
                        c.viewportScale = item.AsDouble();
                    else
                        c.problems.push_back("viewport_dimensions." + name + " not known");
                }
            } else if (k == "with_default_font") {
                // Device fonts come from the system, with a fallback that has the glyphs.
            } else if (k == "with_video") {
                // A case already marked as video by its folder name stays one, even if this key is
                // false.
                c.video = c.video || v.AsBool();
            } else {
                known = false;
            }
        } else {
            known = false;
        }
        if (!known)
            c.problems.push_back("key " + Joined(table) + (table.empty() ? "" : ".") + k +
                                 " not known");
    }
    // Without any image table the case still has one image, compared with output.expected.png. Its
    // default rule is tolerance 0 and 0 outliers, so it must match exactly.
    if (c.images.empty()) image("output");
    // Done last because checks may come after the image's own table. If there are any, they
    // replace the single rule instead of adding to it; either way each image leaves here with at
    // least one rule.
    for (auto& img : c.images)
        img.rules = img.checks.empty() ? std::vector<Check>{img.single} : img.checks;
    // main puts this word on the command line without quoting it, so only these four values may
    // leave this function.
    if (c.quality != "low" && c.quality != "medium" && c.quality != "high" && c.quality != "best") {
        c.problems.push_back("quality " + c.quality + " not known; high used");
        c.quality = "high";
    }
    // Also covers a count that is no number, which AsLong reads as 0.
    if (c.numFrames < 1) c.numFrames = 1;
    return c;
}

// Makes one shell word of `s`. Nothing is special between single quotes except the quote itself,
// so that one is written by closing the quotes, adding an escaped quote and opening them again:
// it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char ch : s)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// The outcome for one image. When `error` is set there was no pixel comparison: `outliers` is
// empty, `share` is 0 and `matched` is false.
struct Result {
    bool rendered = false;
    std::string error;
    bool matched = false;
    std::vector<long> outliers;  // per rule: pixel channels beyond its tolerance
    double share = 0;            // pixels within the largest tolerance, percent
};

// Also writes `diff`: pixels beyond the largest tolerance in red over a
// faded copy of the rendering.
Result Compare(const fs::path& actual, const fs::path& expected, const ImageRule& rule,
               const fs::path& diff) {
    Result r;
    r.rendered = true;
    int aw, ah, ac, ew, eh, ec;
    // The last argument asks for four channels whatever the file holds, so both buffers are RGBA
    // and can be indexed alike.
    unsigned char* a = stbi_load(actual.string().c_str(), &aw, &ah, &ac, 4);
    unsigned char* e = stbi_load(expected.string().c_str(), &ew, &eh, &ec, 4);
    // The most lenient tolerance decides the share of good pixels and the colours of the diff,
    // while each rule counts its own outliers.
    int loosest = 0;
    for (const Check& c : rule.rules)
        loosest = std::max(loosest, c.tolerance);
    if (!a || !e) {
        r.error = !a ? "cannot read the rendered PNG" : "cannot read the reference PNG";
    } else if (aw != ew || ah != eh) {
        // Images of different size are not compared at all, and no diff is written for them.
        r.error = "size " + std::to_string(aw) + "x" + std::to_string(ah) + ", reference " +
                  std::to_string(ew) + "x" + std::to_string(eh);
    } else {
        r.outliers.assign(rule.rules.size(), 0);
        long within = 0;
        size_t n = static_cast<size_t>(aw) * static_cast<size_t>(ah);
        std::vector<unsigned char> d(n * 4);
        for (size_t i = 0; i < n; ++i) {
            bool ok = true;
            // Alpha counts like the colours. With rules of tolerance 2 and 10, a channel that is
            // off by 5 is an outlier for the first rule only, and the pixel still counts as
            // within.
            for (int ch = 0; ch < 4; ++ch) {
                int delta = std::abs(int{a[i * 4 + ch]} - int{e[i * 4 + ch]});
                for (size_t k = 0; k < rule.rules.size(); ++k)
                    r.outliers[k] += delta > rule.rules[k].tolerance;
                ok = ok && delta <= loosest;
            }
            within += ok;
            // Good pixels are squeezed into the light range 160 to 223, for example 200 becomes
            // 200 / 4 + 160 = 210, so that the red ones stand out. Bad pixels get 0 here and full
            // red below.
            for (int ch = 0; ch < 3; ++ch)
                d[i * 4 + ch] = ok ? static_cast<unsigned char>(a[i * 4 + ch] / 4 + 160) : 0;
            if (!ok) d[i * 4] = 255;
            // The diff is opaque even where the rendering is transparent, so that no marked pixel
            // is hidden.
            d[i * 4 + 3] = 255;
        }
        stbi_write_png(diff.string().c_str(), aw, ah, 4, d.data(), aw * 4);
        r.share = n ? 100.0 * static_cast<double>(within) / static_cast<double>(n) : 100.0;
        r.matched = true;
        // The image must meet all its rules; having exactly maxOutliers outliers still passes.
        for (size_t k = 0; k < rule.rules.size(); ++k)
            r.matched = r.matched && r.outliers[k] <= rule.rules[k].maxOutliers;
    }
    // Reached on the error paths too, where one image may have loaded and the other not.
    if (a) stbi_image_free(a);
    if (e) stbi_image_free(e);
    return r;
}

// Gives 0.0% when there is nothing to count, as in a run with video cases only, instead of
// dividing by zero. 45 of 50 is "90.0%".
std::string Percent(double part, double whole) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f%%", whole > 0 ? 100.0 * part / whole : 0.0);
    return b;
}

}  // namespace

// Collects the cases, runs swf2png once per image, compares each result and adds a table row, then
// prints the table and saves it. A failed rendering is recorded in its row and the loop goes on,
// so one bad case does not hide the others.
int main(int argc, char** argv) {
    std::string swf2png, casesDir, outDir, only;
    // Options are read in pairs of name and value. A last option without its value is not looked
    // at, and unknown names are passed over together with their value.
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
    // The error_code form returns false for a missing path instead of throwing.
    if (!fs::is_directory(casesDir, ec)) {
        std::printf("conformance: SKIPPED: the reference corpus %s is absent\n", casesDir.c_str());
        return 77;
    }
    if (outDir.empty()) outDir = (fs::temp_directory_path() / "zel_conformance").string();
    fs::create_directories(outDir, ec);

    std::vector<CaseSpec> cases;
    // A folder is a case only if it has both a manifest and a movie. With --only its name must be
    // equal to the one given, not just contain it.
    for (const auto& entry : fs::directory_iterator(casesDir)) {
        if (entry.is_directory() && fs::exists(entry.path() / "test.toml") &&
            fs::exists(entry.path() / "test.swf") &&
            (only.empty() || entry.path().filename() == only)) {
            cases.push_back(ReadCase(entry.path()));
        }
    }
    // Directory iteration has no fixed order; sorting keeps the rows in the same order from run to
    // run.
    std::sort(cases.begin(), cases.end(),
              [](const CaseSpec& a, const CaseSpec& b) { return a.name < b.name; });

    // Notes are gathered apart from the rows, since they are found while the rows are being
    // written but belong below the whole table.
    std::ostringstream table, notes;
    table << "| case | image | frames | quality | viewport | rules (tolerance / max outliers) | "
             "outlier channels | pixels within | matched |\n"
          << "|---|---|---:|---|---|---|---:|---:|---|\n";
    // Video images have counters of their own and stay out of the percentages; `failures` counts
    // images of both kinds and alone sets the final exit status.
    int images = 0, matched = 0, at99 = 0, videoImages = 0, videoMatched = 0, failures = 0;
    for (const CaseSpec& c : cases) {
        for (const auto& p : c.problems)
            notes << "- " << c.name << ": " << p << "\n";
        for (const ImageRule& img : c.images) {
            // An image with a trigger is taken by running the movie for just that many frames.
            // Each image therefore gets its own run from the start, even within one case.
            int frames = img.trigger > 0 ? img.trigger : c.numFrames;
            fs::path png = fs::path(outDir) / (c.name + "." + img.name + ".png");
            // Removes the result of an earlier run, which would otherwise be compared as if new,
            // should swf2png exit with 0 but write no image.
            fs::remove(png, ec);
            std::string cmd =
                Quote(swf2png) + " --frames " + std::to_string(frames) + " --quality " + c.quality;
            std::string viewport = "stage";
            // Both sides must be given; with only one of them the movie is rendered at its stage
            // size.
            if (c.viewportW > 0 && c.viewportH > 0) {
                // Rounds to whole pixels, halves away from zero: 275 at a scale of 1.5 is 412.5
                // and becomes 413.
                int w = static_cast<int>(std::lround(c.viewportW * c.viewportScale));
                int h = static_cast<int>(std::lround(c.viewportH * c.viewportScale));
                cmd += " --viewport " + std::to_string(w) + "x" + std::to_string(h);
                viewport = std::to_string(w) + "x" + std::to_string(h);
            }
            if (c.hasInput) cmd += " --input " + Quote((c.dir / "input.json").string());
            // Error output joins standard output, so messages from swf2png appear in the same
            // stream as the table.
            cmd += " " + Quote((c.dir / "test.swf").string()) + " " + Quote(png.string()) + " 2>&1";
            int status = std::system(cmd.c_str());
            Result r;
            // system returns a wait status, not an exit code: WEXITSTATUS means something only
            // once WIFEXITED holds, hence the order of the tests.
            if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                r.error =
                    WIFSIGNALED(status)
                        ? "swf2png crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                        : "swf2png failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
                ++failures;
            } else {
                // The reference lies in the case folder under the image's name; the rendering and
                // the diff go to the output folder, with the case name in front so that cases do
                // not overwrite each other.
                r = Compare(png, c.dir / (img.name + ".expected.png"), img,
                            fs::path(outDir) / (c.name + "." + img.name + ".diff.png"));
            }
            if (c.video) {
                ++videoImages;
                videoMatched += r.matched;
            } else {
                ++images;
                matched += r.matched;
                at99 += r.error.empty() && r.share >= 99.0;
            }
            std::string rules, outliers;
            for (size_t k = 0; k < img.rules.size(); ++k) {
                rules += (k ? ", " : "") + std::to_string(img.rules[k].tolerance) + " / " +
                         std::to_string(img.rules[k].maxOutliers);
                // After an error there are no counts, so the text stays empty and the row shows
                // "-".
                if (k < r.outliers.size())
                    outliers += (k ? ", " : "") + std::to_string(r.outliers[k]);
            }
            char share[32];
            std::snprintf(share, sizeof share, "%.2f%%", r.share);
            table << "| " << c.name << (c.video ? " (video)" : "") << " | " << img.name << " | "
                  << frames << " | " << c.quality << " | " << viewport << " | " << rules << " | "
                  << (outliers.empty() ? "-" : outliers) << " | " << share << " | "
                  << (r.matched ? "yes" : "no") << (img.knownFailure ? " (known failure)" : "")
                  << (r.error.empty() ? "" : " (" + r.error + ")") << " |\n";
        }
    }
    table << "\nVideo aside: " << at99 << " of " << images << " images (" << Percent(at99, images)
          << "; target 90%) have 99% or more of their pixels within tolerance; " << matched
          << " of " << images << " (" << Percent(matched, images)
          << "; target 50%) match under their own rules. Video cases: " << videoMatched << " of "
          << videoImages << " images matched.";
    if (failures) table << " swf2png failed on " << failures << " image(s).";
    table << "\n";
    // The position is above 0 only if some note was written, so the heading does not appear
    // without entries.
    if (notes.tellp() > 0) table << "\nManifest entries not understood:\n" << notes.str();
    std::printf("%s", table.str().c_str());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before main returns.
    std::ofstream(fs::path(outDir) / "conformance.md") << table.str();
    return failures ? 1 : 0;
}
