// The program's icon, 32 x 32, as PNG bytes carried in the Linux program.
// Generated at build time from platform/resources/zel.png.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::resources {

extern const uint8_t kIconPng[];
extern const size_t kIconPngSize;

}  // namespace zel::resources
