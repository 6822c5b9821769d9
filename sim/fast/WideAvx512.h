/*
 * Gives the kernels stateless operations on eight lanes at once: doubles and 64-bit words fill a
 * 512-bit register, 32-bit integers a 256-bit one. Comparisons yield a mask with one bit per lane,
 * lane 0 lowest, and the masked loads, stores, selects and compressions take such a mask back. A
 * kernel can thus load a partial group, compute on all lanes, and keep or write just the lanes
 * that count.
 */
#pragma once

// The vocabulary of Wide.h on 512-bit registers (AVX-512 F, VL and DQ). Included only by
// the kernels compiled for it and by the tests of the vocabulary.

#include "sim/fast/Wide.h"

#ifdef TRELVO_VECTORS
// The intrinsics compile only inside functions that enable these extensions, so each member
// carries the attribute itself and the including file needs no special flags. The popcnt entry
// serves count.
#define TRELVO_AVX512_TARGET __attribute__((target("avx512f,avx512vl,avx512dq,popcnt")))

/// The vocabulary on 512-bit registers (AVX-512 F, VL and DQ).
struct TAvx512Lanes {
  using D = __m512d;
  using I = __m256i;

  TRELVO_AVX512_TARGET static D set1(double x) { return _mm512_set1_pd(x); }
  TRELVO_AVX512_TARGET static D zero() { return _mm512_setzero_pd(); }
  // Lanes outside m become 0.0 and their memory is not read, so a short last group may end at the
  // edge of an array.
  TRELVO_AVX512_TARGET static D load(TLaneMask m, const double* p) {
    return _mm512_maskz_loadu_pd(m, p);
  }
  TRELVO_AVX512_TARGET static D loadOr(D rest, TLaneMask m, const double* p) {
    return _mm512_mask_loadu_pd(rest, m, p);
  }
  // Places outside m keep what they held.
  TRELVO_AVX512_TARGET static void store(double* p, TLaneMask m, D a) {
    _mm512_mask_storeu_pd(p, m, a);
  }
  TRELVO_AVX512_TARGET static D add(D a, D b) { return _mm512_add_pd(a, b); }
  TRELVO_AVX512_TARGET static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  TRELVO_AVX512_TARGET static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  TRELVO_AVX512_TARGET static D div(D a, D b) { return _mm512_div_pd(a, b); }
  // Rounds once, after the addition, so the result can differ in the last bit from mul followed by
  // add.
  TRELVO_AVX512_TARGET static D mulAdd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
  // When either operand is NaN the result is b, so the order of the arguments matters; max does
  // the same.
  TRELVO_AVX512_TARGET static D min(D a, D b) { return _mm512_min_pd(a, b); }
  TRELVO_AVX512_TARGET static D max(D a, D b) { return _mm512_max_pd(a, b); }
  // Clears the sign bit and leaves the other 63 as they are.
  TRELVO_AVX512_TARGET static D abs(D a) {
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MAX)));
  }
  TRELVO_AVX512_TARGET static D floor(D a) {
    return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  }
  // The power of two at or below |a|, as a double: 10.0 gives 3.0, and 0.0 gives minus infinity.
  TRELVO_AVX512_TARGET static D exponent(D a) { return _mm512_getexp_pd(a); }
  // Moves every lane down by s and fills the top with 1.0: for s = 2 the result is a2 to a7, then
  // 1, 1. The instruction takes its count as a constant, hence the switch; any s other than 1 or 2
  // shifts by 4.
  TRELVO_AVX512_TARGET static D shiftInOnes(D a, int s) {
    const __m512i ones = _mm512_castpd_si512(_mm512_set1_pd(1.0));
    const __m512i v = _mm512_castpd_si512(a);
    switch (s) {
      case 1:
        return _mm512_castsi512_pd(_mm512_alignr_epi64(ones, v, 1));
      case 2:
        return _mm512_castsi512_pd(_mm512_alignr_epi64(ones, v, 2));
      default:
        return _mm512_castsi512_pd(_mm512_alignr_epi64(ones, v, 4));
    }
  }
  TRELVO_AVX512_TARGET static D broadcastFirst(D a) {
    return _mm512_permutexvar_pd(_mm512_setzero_si512(), a);
  }
  TRELVO_AVX512_TARGET static double first(D a) { return _mm512_cvtsd_f64(a); }
  TRELVO_AVX512_TARGET static D select(TLaneMask m, D a, D b) {
    return _mm512_mask_mov_pd(b, m, a);
  }
  // Halves are folded together, giving ((a0+a4)+(a2+a6)) + ((a1+a5)+(a3+a7)). Floating-point
  // addition depends on grouping, so another order could change the last bits.
  TRELVO_AVX512_TARGET static double sumOf(D a) {
    const __m256d q = _mm256_add_pd(_mm512_extractf64x4_pd(a, 1), _mm512_castpd512_pd256(a));
    const __m128d p = _mm_add_pd(_mm256_extractf128_pd(q, 1), _mm256_castpd256_pd128(q));
    return _mm_cvtsd_f64(_mm_add_pd(p, _mm_unpackhi_pd(p, p)));
  }
  TRELVO_AVX512_TARGET static double maxOf(D a) {
    const __m256d q = _mm256_max_pd(_mm512_extractf64x4_pd(a, 1), _mm512_castpd512_pd256(a));
    const __m128d p = _mm_max_pd(_mm256_extractf128_pd(q, 1), _mm256_castpd256_pd128(q));
    return _mm_cvtsd_f64(_mm_max_pd(p, _mm_unpackhi_pd(p, p)));
  }
  // False in a lane where either operand is NaN, as are less and lessEqual; ordered tells those
  // lanes apart.
  TRELVO_AVX512_TARGET static TLaneMask greater(D a, D b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
  }
  TRELVO_AVX512_TARGET static TLaneMask less(D a, D b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
  }
  TRELVO_AVX512_TARGET static TLaneMask ordered(D a, D b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_ORD_Q);
  }
  // Rounds toward zero, so -2.9 gives -2; NaN or a value outside the int32_t range gives
  // INT32_MIN.
  TRELVO_AVX512_TARGET static I truncToInt(D a) { return _mm512_cvttpd_epi32(a); }
  TRELVO_AVX512_TARGET static TLaneMask lessEqual(D a, D b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ);
  }
  // Both sides are rounded to float before comparing, which can differ from a comparison in
  // doubles: a = 8.9999999999 becomes 9.0f, so with r = 3 the answer is false.
  TRELVO_AVX512_TARGET static TLaneMask lessThanSquareAsFloats(D a, I r) {
    const __m256 f = _mm256_cvtepi32_ps(r);
    return _mm256_cmp_ps_mask(_mm512_cvtpd_ps(a), _mm256_mul_ps(f, f), _CMP_LT_OQ);
  }
  // Packs the kept lanes to the front in order and zeroes the rest. All eight places are written
  // whatever keep holds, so out needs room for eight.
  TRELVO_AVX512_TARGET static void compress(double* out, TLaneMask keep, D a) {
    _mm512_storeu_pd(out, _mm512_maskz_compress_pd(keep, a));
  }

  /// How many lanes a mask holds, by the processor's population count.
  TRELVO_AVX512_TARGET static int count(TLaneMask m) { return __builtin_popcount(m); }
  TRELVO_AVX512_TARGET static I set1i(int32_t x) { return _mm256_set1_epi32(x); }
  TRELVO_AVX512_TARGET static I loadi(TLaneMask m, const int32_t* p) {
    return _mm256_maskz_loadu_epi32(m, p);
  }
  TRELVO_AVX512_TARGET static void storei(int32_t* p, TLaneMask m, I a) {
    _mm256_mask_storeu_epi32(p, m, a);
  }
  TRELVO_AVX512_TARGET static I subi(I a, I b) { return _mm256_sub_epi32(a, b); }
  TRELVO_AVX512_TARGET static I addi(I a, I b) { return _mm256_add_epi32(a, b); }
  TRELVO_AVX512_TARGET static I absi(I a) { return _mm256_abs_epi32(a); }
  TRELVO_AVX512_TARGET static I selecti(TLaneMask m, I a, I b) {
    return _mm256_mask_mov_epi32(b, m, a);
  }
  TRELVO_AVX512_TARGET static TLaneMask greateri(I a, I b) { return _mm256_cmpgt_epi32_mask(a, b); }
  TRELVO_AVX512_TARGET static TLaneMask equali(I a, I b) { return _mm256_cmpeq_epi32_mask(a, b); }
  // Goes through memory because k is known only at run time; it must lie in 0 to 7.
  TRELVO_AVX512_TARGET static int32_t lane(I a, int k) {
    alignas(32) int32_t v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), a);
    return v[k];
  }
  TRELVO_AVX512_TARGET static I withLane(I a, int k, int32_t x) {
    return _mm256_mask_mov_epi32(a, static_cast<__mmask8>(1u << k), _mm256_set1_epi32(x));
  }
  /// By eight loads, two indexes to a 64-bit word: on the processor measured, a gather
  /// instruction took twice as long.
  TRELVO_AVX512_TARGET static D gather(const double* base, I index) {
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const int64_t pairs[4] = {_mm_cvtsi128_si64(low), _mm_extract_epi64(low, 1),
                              _mm_cvtsi128_si64(high), _mm_extract_epi64(high, 1)};
    // For k = 5 this takes the upper half of pairs[2]. The casts keep 32 bits and restore their
    // sign, so negative indexes work. No mask applies: all eight indexes must point at readable
    // doubles.
    const auto at = [&](int k) {
      return base + static_cast<int32_t>(static_cast<uint32_t>(pairs[k / 2] >> (32 * (k % 2))));
    };
    const __m128d w01 = _mm_loadh_pd(_mm_load_sd(at(0)), at(1));
    const __m128d w23 = _mm_loadh_pd(_mm_load_sd(at(2)), at(3));
    const __m128d w45 = _mm_loadh_pd(_mm_load_sd(at(4)), at(5));
    const __m128d w67 = _mm_loadh_pd(_mm_load_sd(at(6)), at(7));
    // The widening cast leaves the upper lanes undefined; the three inserts then fill them all.
    return _mm512_insertf64x2(
        _mm512_insertf64x2(_mm512_insertf64x2(_mm512_castpd128_pd512(w01), w23, 1), w45, 2), w67,
        3);
  }

  using E = __m512i;
  TRELVO_AVX512_TARGET static E loade(TLaneMask m, const uint64_t* p) {
    return _mm512_maskz_loadu_epi64(m, p);
  }
  // Reads the 16 bits starting at `bit` as a signed number: the left shift puts their top bit at
  // 63 and the arithmetic right shift copies it down. With bit = 16, a field of 0xFFFE gives -2.0.
  // `bit` must be 0 to 48.
  TRELVO_AVX512_TARGET static D shortField(E e, int bit) {
    return _mm512_cvtepi64_pd(
        _mm512_srai_epi64(_mm512_slli_epi64(e, static_cast<unsigned>(48 - bit)), 48));
  }
  TRELVO_AVX512_TARGET static E shiftRight(E e, int s) {
    return _mm512_srli_epi64(e, static_cast<unsigned>(s));
  }
  TRELVO_AVX512_TARGET static E ande(E e, uint64_t bits) {
    return _mm512_and_si512(e, _mm512_set1_epi64(static_cast<int64_t>(bits)));
  }
  TRELVO_AVX512_TARGET static TLaneMask anyOf(E e, uint64_t bits) {
    return _mm512_test_epi64_mask(e, _mm512_set1_epi64(static_cast<int64_t>(bits)));
  }
  TRELVO_AVX512_TARGET static TLaneMask equale(E e, uint64_t x) {
    return _mm512_cmpeq_epi64_mask(e, _mm512_set1_epi64(static_cast<int64_t>(x)));
  }
  // Each lane picks its own bit of the one word; an index of 64 or more shifts everything out and
  // gives false.
  TRELVO_AVX512_TARGET static TLaneMask bitOf(uint64_t word, E index) {
    return _mm512_test_epi64_mask(
        _mm512_srlv_epi64(_mm512_set1_epi64(static_cast<int64_t>(word)), index),
        _mm512_set1_epi64(1));
  }
  TRELVO_AVX512_TARGET static TLaneMask signs(E e) { return _mm512_movepi64_mask(e); }
  // Keeps the low half of each kept word, packed to the front; eight places are always written,
  // zeros after the last kept.
  TRELVO_AVX512_TARGET static void compressLow32(uint32_t* out, TLaneMask keep, E e) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm512_cvtepi64_epi32(_mm512_maskz_compress_epi64(keep, e)));
  }
};
#endif
