#pragma once

// The vector forms of the pixel kernels, on x86-64 only: the 32-bit builds and the other
// processors keep the plain forms.

#include "formats/pixel_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_X86_KERNELS 1
#else
#define QUORVEX_X86_KERNELS 0
#endif

#if QUORVEX_X86_KERNELS
namespace quorvex {

extern const PixelKernels sse2Kernels;
extern const PixelKernels ssse3Kernels;
extern const PixelKernels avx2Kernels;

} // namespace quorvex
#endif
