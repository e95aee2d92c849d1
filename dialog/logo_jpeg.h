// The dialog's logo, a JPEG of 177 x 142 pixels carried in the program. Its
// bytes are generated at build time from platform/resources/logo.jpg.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

extern const uint8_t kLogoJpeg[];
extern const size_t kLogoJpegSize;

}  // namespace zel
