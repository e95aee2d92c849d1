// The engine's text on Windows, in a real Win32 process under Wine: the
// system's ANSI code page and its conversions, device fonts from the fonts
// folder, and text drawn by the engine's own rasteriser.
// Prints one line per failed check and a closing "N passed, M failed".
//
// Environment: ZEL_EXPECTED_ACP, the ANSI code page the run must have.
#include <windows.h>

#include <string>

#include "swf/player/player.h"
#include "swf/text/device_fonts.h"
#include "swf/text/encoding.h"
#include "text_fixtures.h"

using namespace zel::swf;

namespace {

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
#define CHECK(condition) Check((condition), #condition, __LINE__)

std::string Environment(const char* name) {
    char buf[256];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// Pixels of a stage rendering that are not the white background.
int Inked(std::vector<uint8_t> movie) {
    Player p;
    if (!p.LoadMovieData(std::move(movie))) return -1;
    Surface s;
    p.RenderStage(s, 1.0);
    int n = 0;
    for (size_t i = 0; i + 4 <= s.pixels.size(); i += 4)
        if (s.pixels[i] < 200 || s.pixels[i + 1] < 200 || s.pixels[i + 2] < 200) ++n;
    return n;
}

}  // namespace

int main() {
    const std::string acp = Environment("ZEL_EXPECTED_ACP");
    if (!acp.empty()) CHECK(std::to_string(GetACP()) == acp);
    CHECK(text::SystemAnsiCodePage() == static_cast<int>(GetACP()));

    CHECK(text::CodePageToUtf8("\x93\xfa\x96\x7b", 932) == "\xE6\x97\xA5\xE6\x9C\xAC");
    CHECK(text::CodePageToUtf8("\x80", 1252) == "\xE2\x82\xAC");
    CHECK(text::CodePageToUtf8("\xC0", 1251) == "\xD0\x90");
    if (GetACP() == 932) CHECK(text::MovieStringToUtf8("\x93\xfa", 5) == "\xE6\x97\xA5");
    CHECK(text::MovieStringToUtf8("\xE6\x97\xA5", 8) == "\xE6\x97\xA5");

    // Device fonts: the fonts folder has faces for Latin text; any character
    // draws something (a face that has it, else the engine's box).
    auto sans = text::DeviceFonts::Shared().Get("_sans", false, false);
    text::DeviceTypeface::Glyph a = sans->Find('A');
    CHECK(a.face != nullptr);
    CHECK(a.face != text::MissingGlyphBoxes().get());
    CHECK(a.face && a.face->Outline(a.glyph) != nullptr);
    text::DeviceTypeface::Glyph ja = sans->Find(U'\u65E5');
    CHECK(ja.face && ja.face->Outline(ja.glyph) != nullptr);
    Report(std::string("U+65E5 from ") +
           (ja.face == text::MissingGlyphBoxes().get() ? "the engine's box" : "a system font"));

    CHECK(Inked(fixtures::StaticTextMovie()) > 200);
    CHECK(Inked(fixtures::DeviceTextMovie()) > 200);
    CHECK(Inked(fixtures::Cp932TextMovie()) > 50);
    CHECK(Inked(fixtures::Font4Movie()) > 100);

    Report(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    return failed == 0 ? 0 : 1;
}
