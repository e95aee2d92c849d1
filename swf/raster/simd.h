// SSE2 where the target always has it (every x86-64 compiler defines one of
// these); other targets take the plain loops beside each use.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define ZEL_RASTER_SSE2 1
#include <emmintrin.h>
#else
#define ZEL_RASTER_SSE2 0
#endif
