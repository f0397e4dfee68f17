// The block primitives of this build's instruction set, one file each: SSE2 on x86-64, NEON
// on aarch64, and the scalar loops everywhere else or with FELDO_FORCE_SCALAR. Each gives
// the same interface in namespace fld_simd:
//
//   BLOCK                    bytes of one load (16)
//   Block load(text)         the BLOCK bytes at text, all of them readable
//   store(to, block)         the block's bytes written at to, all of them writable
//   Lanes lanes_of(byte)     a byte to compare with
//   Lanes load_lanes(copies) the same from BLOCK copies of it made beforehand (16-aligned)
//   equal_mask(block, lanes), nul_mask(block), space_mask(block), digit_mask(block)
//                            bit j set where byte j is that byte, NUL, whitespace, a digit
//   equal_or_nul_mask(block, lanes)
//                            bit j set where byte j is the lanes' byte or NUL
//   any_equal_or_nul(first, second, lanes)
//                            whether a byte of the two blocks is the lanes' byte or NUL
//   stop_mask(block, first, second)
//                            bit j set where byte j is either lanes' byte or NUL
//
// and bits.h adds what is the same everywhere: lowest_bit, highest_bit, bits_below,
// prefix_parity, copy_below and the little-endian text words of the digit readers.
#ifndef FLD_SIMD_H
#define FLD_SIMD_H

#include "simd/bits.h"

#if !defined(FELDO_FORCE_SCALAR) && (defined(__SSE2__) || defined(_M_X64))
#define FLD_VECTOR_SSE2 1
#include "simd/sse2.h"
#elif !defined(FELDO_FORCE_SCALAR) && defined(__aarch64__) && defined(__ARM_NEON)
#define FLD_VECTOR_NEON 1
#include "simd/neon.h"
#else
#include "simd/scalar.h"
#endif

#endif // FLD_SIMD_H
