// The script reference cases of ../shared/avm1: plays every case with
// `swf2png --trace --frames N` (in parallel, each with a time-out and a memory
// cap), compares what it traced with the case's output.txt (exactly, or with
// numbers within the case's approximations), and writes a table of every case.
//
//   zel_avm1_cases --swf2png PATH --cases DIR [--out DIR] [--only NAME]
//                  [--jobs N] [--timeout SECONDS] [--memory-mb N]
//                  [--baseline FILE [--update]]
//
// --memory-mb caps each run's address space (2048 by default; 0: no cap, for
// sanitizer builds, which reserve far more address space than they use).
//
// A case is eligible when it needs no simulated input (input.json) and is not
// a known failure. Exit status: 1 when a case crashed or ran out of time, or a
// case named in the baseline (the cases that passed before) no longer passes;
// 0 otherwise, whatever the rate (the table reports it); 77 (a CTest skip)
// when the cases folder is absent. --update rewrites the baseline with the
// cases that pass now.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs swf2png once for each case folder and holds what it printed against the folder's
// output.txt. main reads the folders into CaseSpec values, keeps up to a set number of children
// going through Spawn, polls them, and turns each one that ends into a Result with the help of
// Compare. The cases and results vectors run in parallel, so a running child carries an index into
// both. Children write to files, not pipes, so nothing has to be drained while they run. The
// baseline is read before --update rewrites it, so regressions are judged against the old list.
struct CaseSpec {
    std::string name;
    fs::path dir;
    // Never below 1 after ReadCase, even when the value in the file is no number.
    int frames = 1;
    bool knownFailure = false;
    bool needsInput = false;
    // Set by the mere presence of the approximations section; without it the lines must match
    // exactly.
    bool approximate = false;
    // At 0 a number may still be spelled differently, as 1.0 and 1, but not differ in value.
    double epsilon = 0;
    // When empty, every number in a line may differ; otherwise only the number that a pattern's
    // first group picks out.
    std::vector<std::string> patterns;
    int viewWidth = 0, viewHeight = 0;  // what shows the movie; 0: the stage
    // A case that is not eligible is still played and listed, and still fails the run if it
    // crashes or times out. It only stays out of the eligible rate.
    bool Eligible() const { return !knownFailure && !needsInput; }
};

// Crash and Timeout fail the whole run for any case, while a plain Fail does so only when the
// baseline names the case.
enum class Outcome { Pass, Fail, Crash, Timeout };

struct Result {
    Outcome outcome = Outcome::Fail;
    // Empty for a pass; otherwise it goes into a cell of the Markdown table.
    std::string detail;
    double seconds = 0;
};

// The reversed search's base() points just past the last character that is not a space, so the
// second erase takes only the tail. A string of spaces is already empty by then. The lambda takes
// an unsigned char because isspace is undefined for negative values.
std::string Trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// The strings of a TOML array of basic or literal strings.
std::vector<std::string> TomlStrings(const std::string& v) {
    std::vector<std::string> out;
    for (size_t i = 0; i < v.size(); ++i) {
        char q = v[i];
        // Brackets, commas and spaces between the strings are passed over. The opening quote is
        // remembered, so the other kind may stand inside the string.
        if (q != '"' && q != '\'') continue;
        std::string s;
        size_t j = i + 1;
        for (; j < v.size() && v[j] != q; ++j) {
            // Only double-quoted strings have escapes. Apart from n and t, the character after the
            // backslash is taken as it is, so a pattern written "\\d" arrives as \d; a
            // single-quoted '\d' keeps its backslash without this step.
            if (q == '"' && v[j] == '\\' && j + 1 < v.size()) {
                char e = v[++j];
                s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                s += v[j];
            }
        }
        out.push_back(s);
        // j is at the closing quote, and the loop's own increment steps past it. Otherwise that
        // quote would open another string.
        i = j;
    }
    return out;
}

// Goes line by line with the last header seen in section. Keys it does not know are ignored, and
// whatever the file leaves out keeps the default from CaseSpec.
CaseSpec ReadCase(const fs::path& dir) {
    CaseSpec c;
    c.name = dir.filename().string();
    c.dir = dir;
    c.needsInput = fs::exists(dir / "input.json");
    std::ifstream in(dir / "test.toml");
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            // For [approximations] the bracket is found at 15, so 14 characters are taken from
            // position 1.
            section = Trim(line.substr(1, line.find(']') - 1));
            if (section == "approximations") c.approximate = true;
            continue;
        }
        // The first equals sign splits the line, so those inside an inline table or a pattern stay
        // in the value.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        // The frame count and the known failure flag count only above the first header; the same
        // key inside a section is ignored.
        if (section.empty()) {
            if (key == "num_frames" || key == "num_ticks")
                c.frames = std::max(1, std::atoi(value.c_str()));
            if (key == "known_failure") c.knownFailure = value == "true";
        } else if (section == "player_options" && key == "viewport_dimensions") {
            // { width = W, height = H, scale_factor = S }
            auto field = [&](const char* name) {
                std::smatch m;
                std::regex re(std::string(name) + R"(\s*=\s*(\d+))");
                // A field that is absent gives 0. The viewport is passed on only when both sizes
                // are above 0, so one size alone leaves the stage's own.
                return std::regex_search(value, m, re) ? std::atoi(m[1].str().c_str()) : 0;
            };
            c.viewWidth = field("width");
            c.viewHeight = field("height");
        } else if (section == "approximations") {
            if (key == "epsilon") c.epsilon = std::atof(value.c_str());
            if (key == "number_patterns") c.patterns = TomlStrings(value);
        }
    }
    return c;
}

// getline adds no empty line after a final newline, so texts with and without one give the same
// list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        // Only one carriage return goes: a traced line that ends in its own, followed by CRLF,
        // keeps the first of the two.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // some outputs end lines in CRLF
        out.push_back(line);
    }
    return out;
}

bool Near(const std::string& a, const std::string& b, double eps) {
    char* ea = nullptr;
    char* eb = nullptr;
    double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    // NaN compares unequal to everything, itself included, so a pair of them needs a test of its
    // own. NaN against a number falls through to the last line, where the comparison is false.
    if (std::isnan(x) && std::isnan(y)) return true;
    // Two equal infinities must be caught here, since their difference is NaN and would fail the
    // test below.
    if (x == y) return true;
    return std::fabs(x - y) <= eps;
}

// Numbers in lines that differ only in numbers, within epsilon.
bool SameApproximately(const std::string& got, const std::string& want, const CaseSpec& c) {
    // Patterns narrow what may differ. One pattern has to account for the whole difference between
    // the two lines: its first group is masked in both, the rest must be the same text, and the
    // two masked numbers must be near.
    if (!c.patterns.empty()) {
        // The first group of each pattern is a number that may differ.
        for (const std::string& p : c.patterns) {
            std::regex re;
            try {
                re = std::regex(p);
            } catch (const std::regex_error&) {
                // A pattern that std::regex cannot compile is passed over, and the others still
                // get their turn.
                continue;
            }
            std::smatch mg, mw;
            // A pattern without a group has a match size of 1 and nothing to mask, so it cannot
            // excuse a difference.
            if (std::regex_search(got, mg, re) && std::regex_search(want, mw, re) &&
                mg.size() > 1 && mw.size() > 1) {
                // With the pattern "x: (\S+)" and the line "x: 1.51 px", the group starts at 3 and
                // is 4 long, which leaves "x: # px".
                std::string g = got.substr(0, static_cast<size_t>(mg.position(1))) + "#" +
                                got.substr(static_cast<size_t>(mg.position(1) + mg.length(1)));
                std::string w = want.substr(0, static_cast<size_t>(mw.position(1))) + "#" +
                                want.substr(static_cast<size_t>(mw.position(1) + mw.length(1)));
                if (g == w && Near(mg[1].str(), mw[1].str(), c.epsilon)) return true;
            }
        }
        // There is no falling back to the comparison of every number once a case names patterns.
        return false;
    }
    // Static, so that the expression is compiled once and not for each line compared.
    static const std::regex number(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|NaN|-?Infinity)");
    std::vector<std::string> ng, nw;
    // Masking checks the text first: "x=1.001 y=2" and "x=1 y=2" both become "x=# y=#". Only then
    // are the numbers paired, by their order in the line.
    std::string rg = std::regex_replace(got, number, "#");
    std::string rw = std::regex_replace(want, number, "#");
    if (rg != rw) return false;
    for (auto it = std::sregex_iterator(got.begin(), got.end(), number);
         it != std::sregex_iterator(); ++it)
        ng.push_back(it->str());
    for (auto it = std::sregex_iterator(want.begin(), want.end(), number);
         it != std::sregex_iterator(); ++it)
        nw.push_back(it->str());
    // Equal masked text does not prove equal counts, because a # that the script traced itself
    // looks like a masked number: "a #" and "a 1" mask alike. Without this test the loop could
    // read past the end of nw.
    if (ng.size() != nw.size()) return false;
    for (size_t i = 0; i < ng.size(); ++i)
        if (!Near(ng[i], nw[i], c.epsilon)) return false;
    return true;
}

// Gives the first difference as text for the table, or an empty string when the outputs agree,
// which is what main takes as a pass.
std::string Compare(const std::string& got, const std::string& want, const CaseSpec& c) {
    if (got == want) return {};
    // A trailing carriage return in a traced line is the runtime's own (kept in
    // both); only the files' line ends may differ.
    std::vector<std::string> g = Lines(got), w = Lines(want);
    // The longer output sets the count, so lines that are missing or left over are reported too.
    size_t n = std::max(g.size(), w.size());
    for (size_t i = 0; i < n; ++i) {
        std::string a = i < g.size() ? g[i] : "(nothing)";
        std::string b = i < w.size() ? w[i] : "(nothing)";
        if (a == b) continue;
        // The bounds are tested again so that the "(nothing)" placeholder is not compared as if it
        // were a traced line.
        if (c.approximate && i < g.size() && i < w.size() && SameApproximately(a, b, c)) continue;
        // Keeps a long line to 57 characters and three dots, 60 in all. A pipe would end the
        // table's cell, so it is shown as a slash.
        auto clip = [](std::string s) {
            if (s.size() > 60) s = s.substr(0, 57) + "...";
            for (char& ch : s)
                if (ch == '|') ch = '/';
            return s;
        };
        return "line " + std::to_string(i + 1) + ": `" + clip(a) + "`, expected `" + clip(b) + "`";
    }
    // The lines are the same (a final newline aside).
    return {};
}

// An entry stays in the list until its child has been reaped. index leads to the child's places in
// cases and results.
struct Running {
    size_t index;
    pid_t pid;
    fs::path outFile;
    std::chrono::steady_clock::time_point start;
};

// Gives the parent the child's process id; the child itself never returns from here. It leaves
// through execl or _exit, and _exit does not flush the stdio buffers copied from the parent, which
// would print their contents twice. swf2png has to be an absolute path, because the child changes
// folder before execl.
pid_t Spawn(const std::string& swf2png, const CaseSpec& c, const fs::path& outFile,
            size_t memoryMb) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Opened before chdir, so a relative output folder still means the one seen from where the
    // parent was started.
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 and 127 are kept for failures to get swf2png going; main reports exit codes from 126 on
    // as crashes.
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    int devnull = open("/dev/null", O_WRONLY);
    // Only standard output is compared, so messages on standard error are dropped.
    if (devnull >= 0) dup2(devnull, 2);
    if (chdir(c.dir.c_str()) != 0) _exit(126);
    // The references were recorded at UTC+05:45 with the clock at
    // 2001-02-03 04:05:06 local time; dates print in local time.
    setenv("TZ", "<+0545>-5:45", 1);
    // Megabytes to bytes: 2048 << 20 is 2147483648. Resource limits survive execl, so the cap set
    // here holds for swf2png.
    if (memoryMb) {
        rlimit mem{memoryMb << 20, memoryMb << 20};
        setrlimit(RLIMIT_AS, &mem);
    }
    std::string frames = std::to_string(c.frames);
    // The date passed is 2001-02-02 22:20:06 UTC in milliseconds; 5 hours 45 minutes later is the
    // local time named above. Both calls have to keep the same date, or the traces of cases with a
    // viewport would show another clock.
    if (c.viewWidth > 0 && c.viewHeight > 0) {
        std::string view = std::to_string(c.viewWidth) + "x" + std::to_string(c.viewHeight);
        execl(swf2png.c_str(), swf2png.c_str(), "--trace", "--frames", frames.c_str(), "--date",
              "981152406000", "--viewport", view.c_str(), "test.swf", static_cast<char*>(nullptr));
    } else {
        execl(swf2png.c_str(), swf2png.c_str(), "--trace", "--frames", frames.c_str(), "--date",
              "981152406000", "test.swf", static_cast<char*>(nullptr));
    }
    // Reached only when execl failed, as it does not return otherwise.
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    std::string swf2png, casesDir, outDir, only, baseline;
    bool update = false;
    // hardware_concurrency may answer 0 when it cannot tell, hence the floor of 1.
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double timeout = 20;
    size_t memoryMb = 2048;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        // Takes the option's value and moves i past it, so that the loop does not read the value
        // as an option. At the end of the line it gives an empty string: a final --jobs becomes 0
        // through atoi and then 1.
        auto v = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (k == "--swf2png")
            swf2png = v();
        else if (k == "--cases")
            casesDir = v();
        else if (k == "--out")
            outDir = v();
        else if (k == "--only")
            only = v();
        else if (k == "--jobs")
            jobs = std::max(1, std::atoi(v().c_str()));
        else if (k == "--timeout")
            timeout = std::atof(v().c_str());
        else if (k == "--memory-mb")
            memoryMb = static_cast<size_t>(std::max(0, std::atoi(v().c_str())));
        else if (k == "--baseline")
            baseline = v();
        else if (k == "--update")
            update = true;
    }
    if (swf2png.empty() || casesDir.empty()) {
        std::fprintf(stderr,
                     "usage: zel_avm1_cases --swf2png PATH --cases DIR [--out DIR] [--only NAME] "
                     "[--jobs N] [--timeout S] [--memory-mb N] [--baseline FILE [--update]]\n");
        return 2;
    }
    std::error_code ec;
    // The overload with an error code answers false for a folder that is absent, where the other
    // could throw.
    if (!fs::is_directory(casesDir, ec)) {
        std::printf("avm1 cases: SKIPPED: the reference cases %s are absent\n", casesDir.c_str());
        return 77;
    }
    // Needed because each child changes to its case's folder before it starts the program.
    swf2png = fs::absolute(swf2png).string();
    if (outDir.empty()) outDir = (fs::temp_directory_path() / "zel_avm1_cases").string();
    fs::create_directories(fs::path(outDir) / "traces", ec);

    std::vector<CaseSpec> cases;
    for (const auto& entry : fs::directory_iterator(casesDir)) {
        if (!entry.is_directory() || !fs::exists(entry.path() / "test.swf") ||
            !fs::exists(entry.path() / "test.toml"))
            continue;
        if (!only.empty() && entry.path().filename() != only) continue;
        cases.push_back(ReadCase(entry.path()));
    }
    // A directory iterator promises no order; sorting keeps the table and the rewritten baseline
    // stable from run to run.
    std::sort(cases.begin(), cases.end(),
              [](const CaseSpec& a, const CaseSpec& b) { return a.name < b.name; });

    // Sized once for all cases, since children end in any order and each result goes to its case's
    // own place.
    std::vector<Result> results(cases.size());
    std::vector<Running> running;
    size_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (next < cases.size() && static_cast<int>(running.size()) < jobs) {
            fs::path out = fs::path(outDir) / "traces" / (cases[next].name + ".txt");
            running.push_back({next, Spawn(swf2png, cases[next], out, memoryMb), out,
                               std::chrono::steady_clock::now()});
            ++next;
        }
        // The pause keeps the polling from using up a core. It also means a run may be measured
        // some milliseconds too long.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            // With WNOHANG the answer is 0 while the child still runs, and its process id once it
            // has ended and been reaped.
            pid_t r = waitpid(it->pid, &status, WNOHANG);
            double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - it->start).count();
            Result& res = results[it->index];
            // The time counts only for a child that is still running. One that ended just before
            // this poll is judged by its output, even when it is past the limit.
            if (r == 0 && elapsed > timeout) {
                kill(it->pid, SIGKILL);
                // SIGKILL cannot be caught, so this blocking wait is for reaping the child and not
                // for giving it more time.
                waitpid(it->pid, &status, 0);
                res.outcome = Outcome::Timeout;
                res.detail = "no end after " + std::to_string(static_cast<int>(timeout)) + " s";
                res.seconds = elapsed;
                // erase gives the entry that follows, which is why the loop's header has no
                // increment.
                it = running.erase(it);
                continue;
            }
            if (r == 0) {
                ++it;
                continue;
            }
            res.seconds = elapsed;
            const CaseSpec& c = cases[it->index];
            if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 126)) {
                res.outcome = Outcome::Crash;
                res.detail = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                 : "exit " + std::to_string(WEXITSTATUS(status));
            } else {
                // The child has been reaped by now, so its output file is complete. Both files are
                // read as binary, which leaves the handling of line ends to Lines.
                std::ifstream g(it->outFile, std::ios::binary),
                    w(c.dir / "output.txt", std::ios::binary);
                std::stringstream gs, ws;
                gs << g.rdbuf();
                ws << w.rdbuf();
                std::string diff = Compare(gs.str(), ws.str(), c);
                // A failing exit code below 126 fails the case even when the trace is right. When
                // the trace differs as well, that difference is kept as the detail.
                if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && diff.empty())
                    diff = "swf2png exit " + std::to_string(WEXITSTATUS(status));
                res.outcome = diff.empty() ? Outcome::Pass : Outcome::Fail;
                res.detail = diff;
            }
            it = running.erase(it);
        }
    }

    std::set<std::string> expected;
    if (!baseline.empty()) {
        // A baseline file that does not exist yet reads as an empty list, so a first run with
        // --update can create it.
        std::ifstream b(baseline);
        std::string line;
        while (std::getline(b, line))
            if (!Trim(line).empty() && line[0] != '#') expected.insert(Trim(line));
    }

    int eligible = 0, passedEligible = 0, passed = 0, broken = 0;
    std::vector<std::string> regressions;
    std::ostringstream table;
    table << "| case | eligible | result | detail |\n|---|---|---|---|\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const CaseSpec& c = cases[i];
        const Result& r = results[i];
        const char* word = r.outcome == Outcome::Pass    ? "pass"
                           : r.outcome == Outcome::Fail  ? "FAIL"
                           : r.outcome == Outcome::Crash ? "CRASH"
                                                         : "TIMEOUT";
        std::string why = c.needsInput     ? "no (input)"
                          : c.knownFailure ? "no (known failure)"
                                           : "yes";
        table << "| " << c.name << " | " << why << " | " << word << " | " << r.detail << " |\n";
        if (r.outcome == Outcome::Pass) ++passed;
        if (c.Eligible()) {
            ++eligible;
            if (r.outcome == Outcome::Pass) ++passedEligible;
        }
        if (r.outcome == Outcome::Crash || r.outcome == Outcome::Timeout) {
            ++broken;
            std::printf("%s: %s (%s)\n", c.name.c_str(), word, r.detail.c_str());
        }
        // Only cases that were played are looked up, so --only does not turn the rest of the
        // baseline into regressions.
        if (expected.count(c.name) && r.outcome != Outcome::Pass) regressions.push_back(c.name);
    }
    // With no cases at all the rate is 0, not a division by zero.
    auto pct = [](int a, int b) { return b ? 100.0 * a / b : 0.0; };
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "passed %d of %d eligible cases (%.1f%%), %d of %d in all (%.1f%%); %d crashed "
                  "or timed out",
                  passedEligible, eligible, pct(passedEligible, eligible), passed,
                  static_cast<int>(cases.size()), pct(passed, static_cast<int>(cases.size())),
                  broken);
    std::ofstream md(fs::path(outDir) / "avm1.md");
    md << "# Script reference cases\n\n" << summary << "\n\n" << table.str();
    std::printf("avm1 cases: %s\ntable: %s\n", summary, (fs::path(outDir) / "avm1.md").c_str());
    for (const std::string& n : regressions)
        std::printf("%s: REGRESSION (passed before)\n", n.c_str());

    // Not after --only, since the file would then lose every case that was not played.
    if (update && !baseline.empty() && only.empty()) {
        std::ofstream b(baseline);
        b << "# Reference cases that pass; the test fails when one of them stops passing.\n"
             "# Rewritten by: zel_avm1_cases ... --baseline THIS --update\n";
        for (size_t i = 0; i < cases.size(); ++i)
            if (results[i].outcome == Outcome::Pass) b << cases[i].name << "\n";
    }
    // An update does not hide a regression: expected still holds the names from before the
    // rewrite, so that run gives 1 as well.
    return broken > 0 || !regressions.empty() ? 1 : 0;
}
