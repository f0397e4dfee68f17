// The block primitives without vector instructions: a block is 16 bytes in memory, and each
// mask is made in a loop over them. Every build without SSE2 or NEON, and any build with
// FELDO_FORCE_SCALAR. Included through simd.h only.
#ifndef FLD_SIMD_SCALAR_H
#define FLD_SIMD_SCALAR_H

#include <cstdint>
#include <cstring>

namespace fld_simd {

constexpr const char *NAME = "scalar";
constexpr uint32_t BLOCK = 16; // bytes of one load; its masks have one bit per byte

struct Block {
    unsigned char bytes[BLOCK];
};
struct Lanes {
    unsigned char byte;
};

inline Block load(const unsigned char *text) {
    Block block;
    std::memcpy(block.bytes, text, BLOCK);
    return block;
}
inline void store(unsigned char *to, const Block &block) {
    std::memcpy(to, block.bytes, BLOCK);
}
inline Lanes lanes_of(uint8_t byte) {
    return {byte};
}
inline Lanes load_lanes(const uint8_t *copies) {
    return {copies[0]};
}

// Bit j: byte j passes the test.
template <typename Test> inline uint32_t mask_where(const Block &block, Test test) {
    uint32_t mask = 0;
    for (uint32_t j = 0; j < BLOCK; ++j)
        mask |= (test(block.bytes[j]) ? 1U : 0U) << j;
    return mask;
}
inline uint32_t equal_mask(const Block &block, Lanes lanes) {
    return mask_where(block, [lanes](unsigned char c) { return c == lanes.byte; });
}
inline uint32_t nul_mask(const Block &block) {
    return mask_where(block, [](unsigned char c) { return c == 0; });
}
inline uint32_t equal_or_nul_mask(const Block &block, Lanes lanes) {
    return mask_where(block, [lanes](unsigned char c) { return c == lanes.byte || c == 0; });
}
inline bool any_equal_or_nul(const Block &first, const Block &second, Lanes lanes) {
    return (equal_or_nul_mask(first, lanes) | equal_or_nul_mask(second, lanes)) != 0;
}
inline uint32_t stop_mask(const Block &block, Lanes first, Lanes second) {
    return mask_where(block, [first, second](unsigned char c) {
        return c == first.byte || c == second.byte || c == 0;
    });
}
// Whitespace: ' ', or 9 to 13 (those minus 9 are the bytes at most 4 unsigned).
inline uint32_t space_mask(const Block &block) {
    return mask_where(block, [](unsigned char c) { return c == ' ' || unsigned(c - 9) <= 4; });
}
inline uint32_t digit_mask(const Block &block) {
    return mask_where(block, [](unsigned char c) { return unsigned(c - '0') <= 9; });
}

} // namespace fld_simd

#endif // FLD_SIMD_SCALAR_H
