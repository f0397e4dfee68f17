// The block primitives on NEON (every aarch64): a block of 16 bytes in one register, masks by
// compares and a sum of each lane's bit. Included through simd.h only.
#ifndef FLD_SIMD_NEON_H
#define FLD_SIMD_NEON_H

#include <arm_neon.h>
#include <cstdint>

namespace fld_simd {

constexpr const char *NAME = "neon";
constexpr uint32_t BLOCK = 16; // bytes of one load; its masks have one bit per byte

struct Block {
    uint8x16_t bytes;
};
// A byte in every lane, for equal_mask.
struct Lanes {
    uint8x16_t bytes;
};

// The 16 bytes at `text`, all of them readable.
inline Block load(const unsigned char *text) {
    return {vld1q_u8(text)};
}
// Writes the block's 16 bytes at `to`.
inline void store(unsigned char *to, Block block) {
    vst1q_u8(to, block.bytes);
}
inline Lanes lanes_of(uint8_t byte) {
    return {vdupq_n_u8(byte)};
}
// The same from BLOCK copies of the byte, made beforehand.
inline Lanes load_lanes(const uint8_t *copies) {
    return {vld1q_u8(copies)};
}

// NEON has no movemask: each all-ones lane keeps its own bit of 1, 2, 4 ... 128 (the two
// halves alike), and the sum of each half's lanes is that half's mask. Lanes 0 and 3 set:
// 1 + 8 = 0b1001.
inline uint32_t mask_of_lanes(uint8x16_t lanes) {
    static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(weights));
    return uint32_t{vaddv_u8(vget_low_u8(bits))} | uint32_t{vaddv_u8(vget_high_u8(bits))} << 8;
}
// Bit j: byte j equals the lanes' byte.
inline uint32_t equal_mask(Block block, Lanes lanes) {
    return mask_of_lanes(vceqq_u8(block.bytes, lanes.bytes));
}
inline uint32_t nul_mask(Block block) {
    return mask_of_lanes(vceqzq_u8(block.bytes));
}
inline uint32_t equal_or_nul_mask(Block block, Lanes lanes) {
    return mask_of_lanes(vorrq_u8(vceqq_u8(block.bytes, lanes.bytes), vceqzq_u8(block.bytes)));
}
// Whether a byte of the two blocks equals the lanes' byte or is NUL: the smaller of each byte
// and the byte XOR the lanes' byte is 0 just there (against '"', 0x22: '"' gives
// min(0x22, 0x00) = 0, 'a' min(0x61, 0x43) = 0x43), and the least of all lanes tells.
inline bool any_equal_or_nul(Block first, Block second, Lanes lanes) {
    const uint8x16_t zeros_first = vminq_u8(first.bytes, veorq_u8(first.bytes, lanes.bytes));
    const uint8x16_t zeros_second = vminq_u8(second.bytes, veorq_u8(second.bytes, lanes.bytes));
    return vminvq_u8(vminq_u8(zeros_first, zeros_second)) == 0;
}
inline uint32_t stop_mask(Block block, Lanes first, Lanes second) {
    const uint8x16_t either =
        vorrq_u8(vceqq_u8(block.bytes, first.bytes), vceqq_u8(block.bytes, second.bytes));
    return mask_of_lanes(vorrq_u8(either, vceqzq_u8(block.bytes)));
}
// Whitespace: ' ', or 9 to 13 (those minus 9 are the bytes at most 4 unsigned).
inline uint32_t space_mask(Block block) {
    const uint8x16_t control = vcleq_u8(vsubq_u8(block.bytes, vdupq_n_u8(9)), vdupq_n_u8(4));
    return mask_of_lanes(vorrq_u8(control, vceqq_u8(block.bytes, vdupq_n_u8(' '))));
}
// Decimal digits: the bytes that minus '0' are at most 9 unsigned.
inline uint32_t digit_mask(Block block) {
    return mask_of_lanes(vcleq_u8(vsubq_u8(block.bytes, vdupq_n_u8('0')), vdupq_n_u8(9)));
}

} // namespace fld_simd

#endif // FLD_SIMD_NEON_H
