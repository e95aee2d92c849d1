/*
 * Holds a process-wide, unowned platform pointer; Sys throws PlatformError while it is null,
 * before SetPlatform.
 */
#include "platform/platform.h"

namespace zel {

namespace {
Platform* current = nullptr;
}

Platform& Sys() {
    if (!current) throw PlatformError("no platform set");
    return *current;
}

void SetPlatform(Platform* platform) {
    current = platform;
}

}  // namespace zel
