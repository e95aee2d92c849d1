// The one error type of the format module. Readers throw it; the loader turns
// it into a clear message and the player stays empty. Nothing above the
// loader sees an exception.
#pragma once

#include <stdexcept>
#include <string>

namespace zel::swf {

class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace zel::swf
