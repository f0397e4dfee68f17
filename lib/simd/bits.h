// Bit and word steps that every instruction set shares: the lowest and highest set bit of a
// mask, bit ranges, the running parity of a mask, short copies, and little-endian words of
// text for the digit readers. Plain C++; private to the library and its tests.
#ifndef FLD_SIMD_BITS_H
#define FLD_SIMD_BITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The short copies sit in their callers, where their length's tests are few.
#if defined(__GNUC__)
#define FLD_SIMD_INLINE inline __attribute__((always_inline))
#else
#define FLD_SIMD_INLINE inline
#endif

namespace fld_simd {

// Bits below bit n, n at most the width of Bits less one: bits_below<uint32_t>(3) == 0b111.
template <typename Bits> constexpr Bits bits_below(uint32_t n) {
    return static_cast<Bits>((Bits{1} << n) - 1);
}

// Bits from bit n up: bits_from<uint32_t>(3) == 0xFFFFFFF8.
template <typename Bits> constexpr Bits bits_from(uint32_t n) {
    return static_cast<Bits>(~bits_below<Bits>(n));
}

// The bits from the lowest set bit of `mask` (not 0) up: those of `mask - 1` cleared, which
// are the bits below it and it itself flipped, and those of `mask` set again, which brings the
// lowest one back. 0b0110100: mask - 1 = 0b0110011, ~ = ...1001100, | mask = ...1111100.
template <typename Bits> constexpr Bits from_lowest_bit(Bits mask) {
    return static_cast<Bits>(~(mask - 1) | mask);
}

// The lowest and the highest set bit of a mask that is not 0.
#if defined(_MSC_VER) && !defined(__clang__)
inline uint32_t lowest_bit(uint64_t mask) {
    unsigned long index = 0;
    _BitScanForward64(&index, mask);
    return static_cast<uint32_t>(index);
}
inline uint32_t highest_bit(uint64_t mask) {
    unsigned long index = 0;
    _BitScanReverse64(&index, mask);
    return static_cast<uint32_t>(index);
}
#else
inline uint32_t lowest_bit(uint64_t mask) {
    return static_cast<uint32_t>(__builtin_ctzll(mask));
}
inline uint32_t highest_bit(uint64_t mask) {
    return 63 - static_cast<uint32_t>(__builtin_clzll(mask));
}
#endif
#if defined(_MSC_VER) && !defined(__clang__)
inline uint32_t lowest_bit(uint32_t mask) {
    return lowest_bit(uint64_t{mask});
}
#else
inline uint32_t lowest_bit(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask));
}
#endif
inline uint32_t highest_bit(uint32_t mask) {
    return highest_bit(uint64_t{mask});
}

// Bit j of the result: the parity of the set bits 0 to j of `bits`, a prefix XOR. With the
// delimiters of a text as `bits`, it marks the bytes inside a pair, the opening delimiter
// included and the closing one not: 0b01001000 -> 0b00111000. Each shift doubles the span
// already summed: after `x ^= x << 1` bit j holds bits j-1..j, after `<< 2` bits j-3..j, and
// so on to all 64.
inline uint64_t prefix_parity(uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// Copies n bytes, n below `bound`, between buffers that do not overlap, in at most two moves
// of the largest power of two not above n, the second one ending at n (so that they overlap
// in the middle): n = 11 is the 8 bytes at 0 and the 8 at 3. Above 64 bytes, one call.
template <uint32_t bound> FLD_SIMD_INLINE void copy_below(char *to, const char *from, size_t n) {
    if (bound > 64 && n > 64) {
        std::memcpy(to, from, n);
    } else if (bound > 32 && n > 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (bound > 16 && n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        // 1 to 3 bytes: the first, the middle and the last, which coincide as needed.
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// ---- Words of eight text bytes (SWAR) ------------------------------------------------------
// The digit readers treat eight bytes of text as one 64-bit word whose byte j, bits 8j to
// 8j + 7, is text byte j, whatever the machine's byte order.

// 0x0101...01: a one in each byte. Times a byte value b it spreads b into all eight bytes.
constexpr uint64_t ONES = ~uint64_t{0} / 0xFF;

inline uint64_t load_word(const char *text) {
    uint64_t word = 0;
    std::memcpy(&word, text, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

} // namespace fld_simd

#endif // FLD_SIMD_BITS_H
