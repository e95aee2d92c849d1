// The program's logo, carried in the test program as in the settings dialog.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::tests {

extern const uint8_t kLogoJpeg[];
extern const size_t kLogoJpegSize;

}  // namespace zel::tests
