// The block primitives on SSE2 (every x86-64): a block of 16 bytes in one register, masks by
// compares and one movemask. Included through simd.h only.
#ifndef FLD_SIMD_SSE2_H
#define FLD_SIMD_SSE2_H

#include <cstdint>
#include <emmintrin.h>

namespace fld_simd {

constexpr const char *NAME = "sse2";
constexpr uint32_t BLOCK = 16; // bytes of one load; its masks have one bit per byte

struct Block {
    __m128i bytes;
};
// A byte in every lane, for equal_mask.
struct Lanes {
    __m128i bytes;
};

// The 16 bytes at `text`, all of them readable.
inline Block load(const unsigned char *text) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(text))};
}
// Writes the block's 16 bytes at `to`.
inline void store(unsigned char *to, Block block) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), block.bytes);
}
inline Lanes lanes_of(uint8_t byte) {
    return {_mm_set1_epi8(static_cast<char>(byte))};
}
// The same from BLOCK copies of the byte, 16-byte aligned, made beforehand: one load.
inline Lanes load_lanes(const uint8_t *copies) {
    return {_mm_load_si128(reinterpret_cast<const __m128i *>(copies))};
}

inline uint32_t mask_of_lanes(__m128i lanes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
}
// Bit j: byte j equals the lanes' byte.
inline uint32_t equal_mask(Block block, Lanes lanes) {
    return mask_of_lanes(_mm_cmpeq_epi8(block.bytes, lanes.bytes));
}
inline uint32_t nul_mask(Block block) {
    return mask_of_lanes(_mm_cmpeq_epi8(block.bytes, _mm_setzero_si128()));
}
// Bit j: byte j equals the lanes' byte, or is NUL.
inline uint32_t equal_or_nul_mask(Block block, Lanes lanes) {
    return mask_of_lanes(_mm_or_si128(_mm_cmpeq_epi8(block.bytes, lanes.bytes),
                                      _mm_cmpeq_epi8(block.bytes, _mm_setzero_si128())));
}
// Lanes that are 0 where the byte equals the lanes' byte or is NUL, and no other: the smaller
// of the byte and the byte XOR the lanes' byte, one of which is 0 just there. Against '"'
// (0x22): '"' gives min(0x22, 0x00) = 0, NUL min(0x00, 0x22) = 0, 'a' min(0x61, 0x43) = 0x43.
inline __m128i zero_where_equal_or_nul(__m128i bytes, __m128i lanes) {
    return _mm_min_epu8(bytes, _mm_xor_si128(bytes, lanes));
}
// Whether a byte of the two blocks equals the lanes' byte or is NUL: the zeros of both joined
// by one more min, then one compare and one movemask.
inline bool any_equal_or_nul(Block first, Block second, Lanes lanes) {
    const __m128i both = _mm_min_epu8(zero_where_equal_or_nul(first.bytes, lanes.bytes),
                                      zero_where_equal_or_nul(second.bytes, lanes.bytes));
    return mask_of_lanes(_mm_cmpeq_epi8(both, _mm_setzero_si128())) != 0;
}
// Bit j: byte j equals either lanes' byte, or is NUL; the compares joined before one movemask.
inline uint32_t stop_mask(Block block, Lanes first, Lanes second) {
    const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(block.bytes, first.bytes),
                                        _mm_cmpeq_epi8(block.bytes, second.bytes));
    return mask_of_lanes(_mm_or_si128(either, _mm_cmpeq_epi8(block.bytes, _mm_setzero_si128())));
}
// Whitespace, all ones in the lanes of ' ' and of 9 to 13. The bytes 9 to 13 plus 119 are
// the signed bytes -128 to -124, and only they lie below -123: '\t' (9) + 119 = 128 = -128.
inline __m128i space_lanes(__m128i bytes) {
    const __m128i control =
        _mm_cmpgt_epi8(_mm_set1_epi8(-123), _mm_add_epi8(bytes, _mm_set1_epi8(119)));
    return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
}
inline uint32_t space_mask(Block block) {
    return mask_of_lanes(space_lanes(block.bytes));
}
// Decimal digits, the bytes that minus '0' are at most 9 unsigned: '7' - '0' = 7 stays, min
// with 9 is 7, equal; '/' - '0' = 255, min is 9, not equal.
inline uint32_t digit_mask(Block block) {
    const __m128i value = _mm_sub_epi8(block.bytes, _mm_set1_epi8('0'));
    return mask_of_lanes(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
}

} // namespace fld_simd

#endif // FLD_SIMD_SSE2_H
