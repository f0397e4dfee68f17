// Plain decimal numbers read on bit masks of their text, for the getters' common paths: the
// text is described by its start and length, and by masks where bit j tells whether byte j
// is not whitespace (`not_space`) and whether it is a decimal digit (`digit`). Private to the
// library and its tests.
#ifndef FLD_DIGITS_H
#define FLD_DIGITS_H

#include "fld_bytes.h"

#include <cstdint>
#include <cstring>

#ifdef FLD_VECTOR_SSE2

namespace fld_digits {

// Decimal digits: the bytes that minus '0' are at most 9.
FLD_ALWAYS_INLINE uint32_t digit_mask(__m128i block) {
    const __m128i value = _mm_sub_epi8(block, _mm_set1_epi8('0'));
    const __m128i small = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
    return static_cast<uint32_t>(_mm_movemask_epi8(small));
}

// The value of up to eight decimal digits that fill the top bytes of a little-endian word,
// the first digit lowest, below them zero bytes: pairs, then fours, then all eight.
FLD_ALWAYS_INLINE uint32_t eight_digits(uint64_t word) {
    word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return static_cast<uint32_t>((word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32);
}

// Whether the top `count` bytes (1 to 8) of a little-endian word are decimal digits: their
// high nibble is 3, and adding 6 leaves it so. A byte that carries into the next one by that
// addition fails on its own high nibble.
FLD_ALWAYS_INLINE bool digits_on_top(uint64_t word, uint32_t count) {
    constexpr uint64_t HIGH = 0xF0F0F0F0F0F0F0F0;
    const uint64_t nibbles = (word & HIGH) | ((word + 0x0606060606060606) & HIGH) >> 4;
    const uint64_t top = ~uint64_t{0} << (8 * (8 - count));
    return ((nibbles ^ 0x3333333333333333) & top) == 0;
}

// The value of the `count` digits (1 to 8) at `at` in the text, read in one load.
template <typename Text>
FLD_ALWAYS_INLINE uint32_t digits_at(const Text &text, uint32_t at, uint32_t count) {
    uint64_t word = 0;
    std::memcpy(&word, text.begin + at, sizeof word);
    return eight_digits(word << (8 * (8 - count)));
}

// Length of the run of digits at `at`.
template <typename Text> FLD_ALWAYS_INLINE uint32_t digit_run(const Text &text, uint32_t at) {
    return fld_lowest_bit(~(text.digit >> at));
}

// The sign at `at`, stepped over.
template <typename Text> FLD_ALWAYS_INLINE bool take_sign(const Text &text, uint32_t &at) {
    const char sign = text.begin[at];
    if (sign != '-' && sign != '+') return false;
    ++at;
    return sign == '-';
}

constexpr uint64_t POWERS_OF_TEN[] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};
constexpr double REAL_POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The commonest numbers read on the masks of their text, with the values the plain decimal
// conversions give: [sign] up to 8 digits (in base 10, or base 0 without a leading 0) for
// the integers; [sign] up to 8 digits [. up to 8 digits], 15 digits at most, for the reals;
// only whitespace around them. False for every other text, which the conversions decide.
// A digit run is read in one load of the 8 bytes from its start (or from one byte after, to
// leave out a point); such a run starts before the range's end, so FLD_NUMBER_SLACK bytes of the
// record buffer after the range's blocks hold every load.
constexpr uint32_t FLD_NUMBER_SLACK = 8;

// Whether a plain integer of the kind, its sign and its first digit is read here in `base`:
// base 10, or base 0 without a leading 0 (which would make it octal); never a negative one
// for the unsigned kinds, whose conversion wraps it.
template <FldKind kind>
FLD_ALWAYS_INLINE bool plain_integer_kind(bool negative, int16_t base, char first_digit) {
    constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
    return !(as_unsigned && negative) && (base == 10 || (base == 0 && first_digit != '0'));
}

template <FldKind kind, typename Text>
FLD_ALWAYS_INLINE bool fld_plain_integer(const Text &text, int16_t base, FldValue *value) {
    uint32_t at = fld_lowest_bit(text.not_space);
    const bool negative = take_sign(text, at);
    const uint32_t count = digit_run(text, at);
    if (count == 0 || count > 8 || (text.not_space >> (at + count)) != 0) return false;
    if (!plain_integer_kind<kind>(negative, base, text.begin[at])) return false;
    const int64_t magnitude = digits_at(text, at, count);
    value->integer = negative ? -magnitude : magnitude;
    return true;
}

// The same integers in one 8-byte load, when [begin, end) holds nothing else (a trimmed
// field) and the load at the digits is readable: [sign] 1 to 8 digits.
template <FldKind kind>
inline bool fld_word_integer(const char *begin, const char *end, const char *readable_end,
                             int16_t base, FldValue *value) {
    const char *digits = begin;
    const bool negative = *digits == '-';
    if (negative || *digits == '+') ++digits;
    const auto count = static_cast<uint32_t>(end - digits);
    if (count - 1 >= 8 || readable_end - digits < 8) return false;
    if (!plain_integer_kind<kind>(negative, base, *digits)) return false;
    uint64_t word = 0;
    std::memcpy(&word, digits, sizeof word);
    word <<= 8 * (8 - count); // the digits in the top bytes, zero bytes below them
    if (!digits_on_top(word, count)) return false;
    const int64_t magnitude = eight_digits(word);
    value->integer = negative ? -magnitude : magnitude;
    return true;
}

// The reals as the plain decimal conversion reads them where the locale's decimal point is
// the point and the rounding is to nearest: whether the process is in that state is left to
// fld_real_stands, asked with `has_point`, which tells whether the text has a point.
template <FldKind kind, typename Text>
FLD_ALWAYS_INLINE bool fld_plain_real_digits(const Text &text, FldValue *value, bool *has_point) {
    uint32_t at = fld_lowest_bit(text.not_space);
    const bool negative = take_sign(text, at);
    const uint32_t whole = digit_run(text, at);
    const uint32_t point = at + whole;
    uint32_t fraction = 0;
    uint32_t after = point; // past the number
    *has_point = point < text.length && text.begin[point] == '.';
    if (*has_point) {
        fraction = digit_run(text, point + 1);
        after = point + 1 + fraction;
    }
    if (whole == 0 || whole > 8 || fraction > 8 || whole + fraction > 15 ||
        (text.not_space >> after) != 0)
        return false;
    uint64_t mantissa = 0;
    if (fraction == 0) {
        mantissa = digits_at(text, at, whole);
    } else if (whole + fraction <= 8) {
        // All the digits in one word: the whole part from a load at the number, the fraction
        // from a load one byte further, which leaves the point out.
        uint64_t number = 0;
        uint64_t shifted = 0;
        std::memcpy(&number, text.begin + at, sizeof number);
        std::memcpy(&shifted, text.begin + at + 1, sizeof shifted);
        const uint64_t whole_bytes = fld_bits_below(8 * whole); // whole is at most 7 here
        const uint64_t digits = (number & whole_bytes) | (shifted & ~whole_bytes);
        mantissa = eight_digits(digits << (8 * (8 - whole - fraction)));
    } else {
        mantissa = uint64_t{digits_at(text, at, whole)} * POWERS_OF_TEN[fraction] +
                   digits_at(text, point + 1, fraction);
    }
    if (mantissa == 0) {
        value->real = negative ? -0.0 : 0.0;
        return true;
    }
    // One correctly rounded division, as the conversion makes it where the arithmetic is
    // exact double, and in the rounding mode to nearest.
    if (!FLD_EXACT_DOUBLE_ARITHMETIC && fraction != 0) return false;
    const auto exact = static_cast<double>(static_cast<int64_t>(mantissa)); // below 10^15
    const double magnitude = fraction != 0 ? exact / REAL_POWERS_OF_TEN[fraction] : exact;
    value->real = negative ? -magnitude : magnitude;
    return true;
}

// Whether a real that fld_plain_real_digits read stands: the rounding is to nearest and, for
// a text with a point, the point is the locale's decimal point. Asked last, once the value is
// made, so that the calls it makes find little to keep; elsewhere strtod decides.
FLD_ALWAYS_INLINE bool fld_real_stands(bool has_point) {
    return fld_rounds_to_nearest() && (!has_point || fld_decimal_point_is_dot());
}

template <FldKind kind, typename Text>
FLD_ALWAYS_INLINE bool fld_plain_real(const Text &text, FldValue *value) {
    bool has_point = false;
    return fld_plain_real_digits<kind>(text, value, &has_point) && fld_real_stands(has_point);
}

} // namespace fld_digits

using fld_digits::FLD_NUMBER_SLACK;
using fld_digits::fld_plain_integer;
using fld_digits::fld_plain_real;
using fld_digits::fld_plain_real_digits;
using fld_digits::fld_real_stands;
using fld_digits::fld_word_integer;

#endif

#endif // FLD_DIGITS_H
