// The engine's wide types: 128-bit vectors of bytes, 16-bit and 32-bit
// integers and floats, with the few operations its kernels need. Only the
// kernel files (*_sse2.h, *_sse2.cpp, *_ssse3.cpp) use them; everything else
// calls those kernels, which say how many pixels they did, and does the rest
// in plain loops.
//
// ZEL_SIMD is 1 where the kernels are built: every x86-64 target has SSE2,
// unless the build asks for the plain loops alone (ZEL_NO_SIMD, CMake's
// ZEL_SIMD=OFF), which must give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(ZEL_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define ZEL_SIMD 1
#include <emmintrin.h>
#else
#define ZEL_SIMD 0
#endif

#if ZEL_SIMD
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace zel::swf::wide {

struct U8x16 {
    __m128i v;
};
struct U16x8 {
    __m128i v;
};
struct I32x4 {
    __m128i v;
};
struct F32x4 {
    __m128 v;
};

// Loads and stores, unaligned unless named so.
template <typename W>
inline W Load(const void* p) {
    return W{_mm_loadu_si128(static_cast<const __m128i*>(p))};
}
template <typename W>
inline void Store(void* p, W x) {
    _mm_storeu_si128(static_cast<__m128i*>(p), x.v);
}
template <typename W>
inline void StoreAligned(void* p, W x) {
    _mm_store_si128(static_cast<__m128i*>(p), x.v);
}
// The low 64 bits from memory, the rest zero.
inline U8x16 Load8(const void* p) {
    return {_mm_loadl_epi64(static_cast<const __m128i*>(p))};
}
// The low 32 bits from a value, the rest zero.
inline U8x16 From32(uint32_t x) {
    return {_mm_cvtsi32_si128(static_cast<int>(x))};
}

// Every lane the same.
inline U8x16 Splat8(uint8_t x) {
    return {_mm_set1_epi8(static_cast<char>(x))};
}
inline U16x8 Splat16(uint16_t x) {
    return {_mm_set1_epi16(static_cast<int16_t>(x))};
}
inline I32x4 Splat32(uint32_t x) {
    return {_mm_set1_epi32(static_cast<int>(x))};
}
inline F32x4 SplatF(float x) {
    return {_mm_set1_ps(x)};
}
inline I32x4 Lanes32(int32_t a, int32_t b, int32_t c, int32_t d) {
    return {_mm_setr_epi32(a, b, c, d)};
}
inline F32x4 LanesF(float a, float b, float c, float d) {
    return {_mm_setr_ps(a, b, c, d)};
}
template <typename W>
inline W Zero() {
    return W{_mm_setzero_si128()};
}

// Bitwise, on any integer type.
template <typename W>
inline W operator&(W a, W b) {
    return W{_mm_and_si128(a.v, b.v)};
}
template <typename W>
inline W operator|(W a, W b) {
    return W{_mm_or_si128(a.v, b.v)};
}
// a & ~mask.
template <typename W>
inline W AndNot(W mask, W a) {
    return W{_mm_andnot_si128(mask.v, a.v)};
}
// a where `mask` is set, b elsewhere.
template <typename W>
inline W Select(W mask, W a, W b) {
    return (mask & a) | AndNot(mask, b);
}

template <typename W>
inline W operator^(W a, W b) {
    return W{_mm_xor_si128(a.v, b.v)};
}

// Bytes.
inline U8x16 operator+(U8x16 a, U8x16 b) {
    return {_mm_add_epi8(a.v, b.v)};
}
inline U8x16 operator-(U8x16 a, U8x16 b) {
    return {_mm_sub_epi8(a.v, b.v)};
}
// (a + b + 1) >> 1.
inline U8x16 Average(U8x16 a, U8x16 b) {
    return {_mm_avg_epu8(a.v, b.v)};
}
// The even (odd) 32-bit lanes of a, then those of b.
inline U8x16 EvenLanes32(U8x16 a, U8x16 b) {
    return {_mm_unpacklo_epi64(_mm_shuffle_epi32(a.v, 0x88), _mm_shuffle_epi32(b.v, 0x88))};
}
inline U8x16 OddLanes32(U8x16 a, U8x16 b) {
    return {_mm_unpacklo_epi64(_mm_shuffle_epi32(a.v, 0xDD), _mm_shuffle_epi32(b.v, 0xDD))};
}
inline U8x16 AddSaturated(U8x16 a, U8x16 b) {
    return {_mm_adds_epu8(a.v, b.v)};
}
inline U8x16 SubSaturated(U8x16 a, U8x16 b) {
    return {_mm_subs_epu8(a.v, b.v)};
}
inline U8x16 Max(U8x16 a, U8x16 b) {
    return {_mm_max_epu8(a.v, b.v)};
}
inline U8x16 Min(U8x16 a, U8x16 b) {
    return {_mm_min_epu8(a.v, b.v)};
}
// All ones in the bytes that are equal.
inline U8x16 Equal(U8x16 a, U8x16 b) {
    return {_mm_cmpeq_epi8(a.v, b.v)};
}
// One bit a byte, its top bit.
inline uint32_t TopBits(U8x16 a) {
    return static_cast<uint32_t>(_mm_movemask_epi8(a.v));
}
// Bytes of the low (high) halves of a and b, interleaved: a0 b0 a1 b1 ...
inline U8x16 InterleaveLo(U8x16 a, U8x16 b) {
    return {_mm_unpacklo_epi8(a.v, b.v)};
}
// The low (high) eight bytes widened to 16-bit lanes.
inline U16x8 WidenLo(U8x16 a) {
    return {_mm_unpacklo_epi8(a.v, _mm_setzero_si128())};
}
inline U16x8 WidenHi(U8x16 a) {
    return {_mm_unpackhi_epi8(a.v, _mm_setzero_si128())};
}
// Each of the low four bytes into all four bytes of its 32-bit lane.
inline U8x16 SpreadBytes4(U8x16 a) {
    __m128i c = _mm_unpacklo_epi8(a.v, a.v);
    return {_mm_unpacklo_epi16(c, c)};
}

// 16-bit lanes.
inline U16x8 operator+(U16x8 a, U16x8 b) {
    return {_mm_add_epi16(a.v, b.v)};
}
inline U16x8 operator-(U16x8 a, U16x8 b) {
    return {_mm_sub_epi16(a.v, b.v)};
}
// The low 16 bits of each product.
inline U16x8 operator*(U16x8 a, U16x8 b) {
    return {_mm_mullo_epi16(a.v, b.v)};
}
// The high 16 bits of each product, unsigned.
inline U16x8 MulHi(U16x8 a, U16x8 b) {
    return {_mm_mulhi_epu16(a.v, b.v)};
}
// The product of each pair of lanes as signed numbers, in 32 bits: lanes
// 0..3 (4..7) into the low (high) result.
inline void MulSigned(U16x8 a, U16x8 b, I32x4* lo, I32x4* hi) {
    __m128i l = _mm_mullo_epi16(a.v, b.v), h = _mm_mulhi_epi16(a.v, b.v);
    *lo = {_mm_unpacklo_epi16(l, h)};
    *hi = {_mm_unpackhi_epi16(l, h)};
}
template <int N>
inline U16x8 Shr(U16x8 a) {
    return {_mm_srli_epi16(a.v, N)};
}
// v * f / 255 rounded, lane by lane, as Mul255 does: t = v * f + 128 <= 65153
// fits the lanes, and (t * 257) >> 16 equals (t + (t >> 8)) >> 8 there.
inline U16x8 Mul255(U16x8 v, U16x8 f) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(v.v, f.v), _mm_set1_epi16(128));
    return {_mm_mulhi_epu16(t, _mm_set1_epi16(257))};
}
// Lanes compared as signed numbers.
inline U16x8 Min(U16x8 a, U16x8 b) {
    return {_mm_min_epi16(a.v, b.v)};
}
inline U16x8 Max(U16x8 a, U16x8 b) {
    return {_mm_max_epi16(a.v, b.v)};
}
// All ones in the lanes where a > b.
inline U16x8 Greater(U16x8 a, U16x8 b) {
    return {_mm_cmpgt_epi16(a.v, b.v)};
}
// a - b, 0 where b is the larger (unsigned lanes).
inline U16x8 SubSaturated(U16x8 a, U16x8 b) {
    return {_mm_subs_epu16(a.v, b.v)};
}
inline U16x8 Lanes16(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f, int16_t g,
                     int16_t h) {
    return {_mm_setr_epi16(a, b, c, d, e, f, g, h)};
}
// The alpha lane of each of the two pixels (16-bit channels) into all four of its lanes.
inline U16x8 Alphas(U16x8 a) {
    return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.v, 0xFF), 0xFF)};
}
// Both to bytes, saturated: a's lanes first.
inline U8x16 PackBytes(U16x8 a, U16x8 b) {
    return {_mm_packus_epi16(a.v, b.v)};
}
// The 64-bit halves of a and b: both low ones, both high ones.
template <typename W>
inline W HalvesLo(W a, W b) {
    return W{_mm_unpacklo_epi64(a.v, b.v)};
}
template <typename W>
inline W HalvesHi(W a, W b) {
    return W{_mm_unpackhi_epi64(a.v, b.v)};
}

// 32-bit lanes.
inline I32x4 operator+(I32x4 a, I32x4 b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline I32x4 operator-(I32x4 a, I32x4 b) {
    return {_mm_sub_epi32(a.v, b.v)};
}
template <int N>
inline I32x4 Shr(I32x4 a) {
    return {_mm_srli_epi32(a.v, N)};
}
// Shifted right as signed numbers (rounding down).
template <int N>
inline I32x4 ShrSigned(I32x4 a) {
    return {_mm_srai_epi32(a.v, N)};
}
template <int N>
inline I32x4 Shl(I32x4 a) {
    return {_mm_slli_epi32(a.v, N)};
}
// Lane k of a in every lane.
template <int K>
inline I32x4 Broadcast(I32x4 a) {
    return {_mm_shuffle_epi32(a.v, K * 0x55)};
}
// Per 32-bit lane, the sum of the products of its two 16-bit halves.
inline I32x4 MulAddPairs(I32x4 a, I32x4 b) {
    return {_mm_madd_epi16(a.v, b.v)};
}
// Lanes of a and b to 16 bits, saturated, then those of c and d, and all of
// them to bytes, saturated: four pixels of 32-bit channels to packed pixels.
inline U8x16 PackPixels(I32x4 a, I32x4 b, I32x4 c, I32x4 d) {
    return {_mm_packus_epi16(_mm_packs_epi32(a.v, b.v), _mm_packs_epi32(c.v, d.v))};
}
// The low 16 bits of each lane, each twice: l0 l0 l1 l1 l2 l2 l3 l3.
inline U16x8 Low16Twice(I32x4 a) {
    __m128i f = _mm_packs_epi32(a.v, a.v);
    return {_mm_unpacklo_epi16(f, f)};
}
// 32-bit lanes of the low (high) halves of a and b, interleaved.
template <typename W>
inline W Interleave32Lo(W a, W b) {
    return W{_mm_unpacklo_epi32(a.v, b.v)};
}
template <typename W>
inline W Interleave32Hi(W a, W b) {
    return W{_mm_unpackhi_epi32(a.v, b.v)};
}
// The four lanes (non-negative) as sizes, through general registers rather
// than memory: a store read back in parts waits for the store.
inline void ToSizes(I32x4 a, size_t out[4]) {
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
    uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(a.v));
    uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a.v, a.v)));
    out[0] = lo & 0xFFFFFFFFu;
    out[1] = lo >> 32;
    out[2] = hi & 0xFFFFFFFFu;
    out[3] = hi >> 32;
#else
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), a.v);
    for (int k = 0; k < 4; ++k)
        out[k] = t[k];
#endif
}

// Floats.
inline F32x4 operator+(F32x4 a, F32x4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline F32x4 operator-(F32x4 a, F32x4 b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline F32x4 operator*(F32x4 a, F32x4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
inline F32x4 Sqrt(F32x4 a) {
    return {_mm_sqrt_ps(a.v)};
}
// a > b ? a : b, and b where a is NaN (min alike).
inline F32x4 Max(F32x4 a, F32x4 b) {
    return {_mm_max_ps(a.v, b.v)};
}
inline F32x4 Min(F32x4 a, F32x4 b) {
    return {_mm_min_ps(a.v, b.v)};
}
// All ones in the lanes where a < b.
inline I32x4 Less(F32x4 a, F32x4 b) {
    return {_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))};
}
// Truncated towards zero.
inline I32x4 Truncate(F32x4 a) {
    return {_mm_cvttps_epi32(a.v)};
}

#if defined(__SSSE3__)
// Bytes of a picked by the indices in the bytes of `order`.
inline U8x16 Shuffle(U8x16 a, U8x16 order) {
    return {_mm_shuffle_epi8(a.v, order.v)};
}
inline U8x16 Bytes16(int8_t b0, int8_t b1, int8_t b2, int8_t b3, int8_t b4, int8_t b5, int8_t b6,
                     int8_t b7, int8_t b8, int8_t b9, int8_t b10, int8_t b11, int8_t b12,
                     int8_t b13, int8_t b14, int8_t b15) {
    return {_mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15)};
}
// Per 16-bit lane, the sum of the products of a's two unsigned bytes with
// b's two signed ones.
inline U16x8 MulAddBytes(U8x16 a, U8x16 b) {
    return {_mm_maddubs_epi16(a.v, b.v)};
}
#endif

}  // namespace zel::swf::wide
#endif
