// Writes the movies that the saver's end-to-end tests play: each one a stage
// filled with its own colour, with a white square that moves on every frame,
// so that frames differ; and the hostile movies of the project's writer.
// Usage: make_test_movies FOLDER FRAMES FPS NAME:RRGGBB...
//        make_test_movies FOLDER --hostile
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "swf/writer/hostile.h"
#include "swf/writer/movie_writer.h"
#include "swf/writer/shape_builder.h"

namespace {

using namespace zel::swf;

// Lengths here are 20 units to a pixel, so the square of 400 units is 20 pixels wide. Each shape
// is defined before it is placed, and every ShowFrame closes one frame; a frame count of zero or
// less gives a movie in which no frame is shown.
std::vector<uint8_t> ColourMovie(Rgba colour, int frames, double fps) {
    const int32_t w = 8000, h = 6000;  // 400 x 300 pixels
    writer::MovieWriter movie(Rect{0, w, 0, h}, fps, 8);
    movie.Background(Rgba{0x80, 0x80, 0x80, 0xFF});
    writer::ShapeBuilder stage(1);
    stage.Rect(0, 0, w, h, stage.AddFill(writer::SolidFill(colour)));
    movie.DefineShape(stage.Build());
    writer::ShapeBuilder square(2);
    square.Rect(0, 0, 400, 400, square.AddFill(writer::SolidFill(Rgba{0xFF, 0xFF, 0xFF, 0xFF})));
    movie.DefineShape(square.Build());
    movie.Place(1, 1);
    movie.Place(2, 2);
    for (int f = 0; f < frames; ++f) {
        // Frame 0 leaves the square where Place put it. The step is (8000 - 400) / frames, so with
        // 4 frames the square goes to 1900, 3800 and 5700 and its right edge stays on the stage.
        // The literal 400.0 keeps the division from rounding down.
        if (f > 0) movie.Move(2, Matrix::Translate(f * (w - 400.0) / frames, 200));
        movie.ShowFrame();
    }
    return movie.Build();
}

// A failed open leaves the stream in a failed state that the write does not clear, so the one test
// at the end reports it as well.
bool Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    // This form has three arguments, so it must be tested before the count check below, which
    // would reject it.
    if (argc == 3 && std::string(argv[2]) == "--hostile") {
        for (const auto& [name, bytes] : zel::swf::writer::hostile::All())
            if (!Write(std::string(argv[1]) + "/" + name + ".swf", bytes)) return 1;
        for (const auto& [name, bytes] : zel::swf::writer::hostile::Overloading())
            if (!Write(std::string(argv[1]) + "/" + name + ".swf", bytes)) return 1;
        return 0;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FOLDER FRAMES FPS NAME:RRGGBB...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int frames = std::atoi(argv[2]);
    const double fps = std::atof(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        // "red:FF0000" splits at the first colon into red.swf and the colour 0xFF0000.
        const size_t colon = arg.find(':');
        if (colon == std::string::npos) return 2;
        const unsigned long rgb = std::strtoul(arg.c_str() + colon + 1, nullptr, 16);
        // The casts keep the low byte: for 0x336699 the shifts give 0x33, 0x3366 (cut to 0x66) and
        // 0x336699 (cut to 0x99).
        const Rgba colour{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                          static_cast<uint8_t>(rgb), 0xFF};
        if (!Write(folder + "/" + arg.substr(0, colon) + ".swf", ColourMovie(colour, frames, fps)))
            return 1;
    }
    return 0;
}
