// swfasm [--version N] [--frames N] SCRIPT.txt OUT.swf: assembles the script
// (the language of swf/writer/actions.h) into the first frame of a movie of
// N frames (default 1) and SWF version N (default 10). Exit status 1 on an
// assembly error (its line named), 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "swf/writer/actions.h"
#include "swf/writer/movie_writer.h"

int main(int argc, char** argv) {
    int version = 10, frames = 1;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--version" || a == "--frames") && i + 1 < argc) {
            int v = std::atoi(argv[++i]);
            (a == "--version" ? version : frames) = v;
        } else if (in.empty()) {
            in = a;
        } else {
            out = a;
        }
    }
    if (in.empty() || out.empty() || version < 1 || version > 40 || frames < 1 || frames > 16000) {
        std::fprintf(stderr, "usage: swfasm [--version N] [--frames N] SCRIPT.txt OUT.swf\n");
        return 2;
    }
    std::ifstream f(in);
    std::stringstream text;
    text << f.rdbuf();
    try {
        zel::swf::writer::MovieWriter m({0, 11000, 0, 8000}, 24, static_cast<uint8_t>(version));
        m.Actions(zel::swf::writer::ActionWriter().Asm(text.str())).ShowFrame();
        for (int i = 1; i < frames; ++i)
            m.ShowFrame();
        std::vector<uint8_t> bytes = m.Build();
        std::ofstream o(out, std::ios::binary);
        o.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        return o ? 0 : 1;
    } catch (const zel::swf::writer::AssemblyError& e) {
        std::fprintf(stderr, "swfasm: %s: %s\n", in.c_str(), e.what());
        return 1;
    }
}
