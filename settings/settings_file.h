// Reading the settings file's lines and fields, apart from the record, so
// that the rules can be tested on their own.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zel::settings_file {

// Splits an input file into lines. CR LF, a lone LF and a lone CR each end a
// line. A line longer than `maxBytes` is cut to its first `maxBytes` bytes and
// flagged as too long; the rest of it is skipped without being stored.
class LineReader {
  public:
    LineReader(InputFile& file, size_t maxBytes);
    // False at the end of the file.
    bool ReadLine(std::string& line, bool& tooLong);
    // True when the file has no bytes left (before any read: an empty file).
    bool AtEnd();

  private:
    bool Fill();
    int Peek();
    int Get();

    InputFile& file_;
    size_t maxBytes_;
    std::array<char, 8192> buffer_{};
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

// The five texts of line 1, in the order stored: height denominator, height
// numerator, width denominator, width numerator, play order.
using FirstLine = std::array<std::string, 5>;

FirstLine SplitFirstLine(std::string_view line);

// The text after the last `separator`; empty when there is none.
std::string TitleOf(std::string_view path, char separator);

}  // namespace zel::settings_file
