// The quick number readers of the getters: plain decimal text read on a mask of its digits
// and in 64-bit words of eight digits (SWAR), the same on every instruction set and byte
// order. One reader per kind of number; what it leaves (Other) goes to the one exact
// conversion, fld_parse_as. Private to the library and its tests.
#ifndef FLD_DIGITS_H
#define FLD_DIGITS_H

#include "fld_bytes.h"

#include <cstdint>
#include <cstring>

namespace fld_digits {

using fld_simd::ONES;

// The longest text the quick readers take: a sign and 19 digits, or a sign, 19 digits and a
// point. 19 digits are below 10^19, which a 64-bit word holds.
constexpr uint32_t MOST_DIGITS = 19;
constexpr uint32_t LONGEST = MOST_DIGITS + 2;
// Bytes a quick reader may load from the start of its text: the digit masks of two blocks,
// which also hold the 8-byte word loads at any digit run of a text of LONGEST bytes.
constexpr uint32_t READABLE = 2 * fld_simd::BLOCK;
static_assert(LONGEST + 8 <= READABLE, "the word loads lie within the masked blocks");

// Bytes past the digit masks of a column range that the word loads may read: a run starts
// before the range's end, and its 8-byte load ends at most 8 bytes after that.
constexpr uint32_t FLD_NUMBER_SLACK = 8;

// The value of up to eight digits in the top bytes of a text word (load_word), the first digit
// lowest, zero bytes below them. `& 0x0F...` makes each byte its digit; times 10 << 8 | 1 =
// 2561 adds ten times each byte to the one above, so byte 1 holds the first pair; >> 8 moves
// the pairs down. The same with 100 << 16 | 1 for pairs of pairs, and 10000 << 32 | 1 for the
// eight. "12345678": 1,2,3,4,5,6,7,8 -> 12,34,56,78 -> 1234,5678 -> 12345678.
inline uint64_t eight_digits(uint64_t word) {
    constexpr uint64_t DIGIT_BITS = ONES * 0x0F;               // 0x0F0F...0F
    constexpr uint64_t PAIR_BITS = ONES / 0x0101 * 0xFF;       // 0x00FF00FF...: bytes 0, 2, 4, 6
    constexpr uint64_t FOUR_BITS = ONES / 0x01010101 * 0xFFFF; // 0x0000FFFF0000FFFF
    constexpr uint64_t PAIRS = 10 << 8 | 1;
    constexpr uint64_t FOURS = 100 << 16 | 1;
    constexpr uint64_t EIGHTS = uint64_t{10000} << 32 | 1;
    word = (word & DIGIT_BITS) * PAIRS >> 8;
    word = (word & PAIR_BITS) * FOURS >> 16;
    return (word & FOUR_BITS) * EIGHTS >> 32;
}

constexpr uint64_t EIGHT_DIGIT_SCALE = 100000000;

// The value of the `count` digits (1 to MOST_DIGITS) at `digits`: a first word of 1 to 8 of
// them, then whole words of eight. 11 digits: 3, then 8.
FLD_ALWAYS_INLINE uint64_t digits_value(const char *digits, uint32_t count) {
    if (count <= 8) return eight_digits(fld_simd::load_word(digits) << (8 * (8 - count)));
    const uint32_t head = (count - 1) % 8 + 1;
    uint64_t value = eight_digits(fld_simd::load_word(digits) << (8 * (8 - head)));
    for (uint32_t at = head; at < count; at += 8)
        value = value * EIGHT_DIGIT_SCALE + eight_digits(fld_simd::load_word(digits + at));
    return value;
}

constexpr double REAL_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                         1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                         1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
// Powers of ten that a double holds exactly, each beside its negation, at 2 * n and 2 * n + 1:
// a division or a multiplication by the power of the number's sign (2 * n + 1 for a minus)
// gives the number with its sign, -0 for "-0.0", without a branch on the sign.
constexpr uint32_t LARGEST_EXACT_POWER = 22;
constexpr double SIGNED_POWERS_OF_TEN[] = {
    1e0,  -1e0,  1e1,  -1e1,  1e2,  -1e2,  1e3,  -1e3,  1e4,  -1e4,  1e5,  -1e5,
    1e6,  -1e6,  1e7,  -1e7,  1e8,  -1e8,  1e9,  -1e9,  1e10, -1e10, 1e11, -1e11,
    1e12, -1e12, 1e13, -1e13, 1e14, -1e14, 1e15, -1e15, 1e16, -1e16, 1e17, -1e17,
    1e18, -1e18, 1e19, -1e19, 1e20, -1e20, 1e21, -1e21, 1e22, -1e22};
static_assert(sizeof SIGNED_POWERS_OF_TEN == sizeof(double) * 2 * (LARGEST_EXACT_POWER + 1),
              "every exact power and its negation");
// The power 10^n with the sign of a number, `negative` telling a minus.
inline double signed_power_of_ten(uint32_t n, bool negative) {
    return SIGNED_POWERS_OF_TEN[2 * n + (negative ? 1 : 0)];
}
constexpr uint64_t POWERS_OF_TEN[] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000,
                                      10000000000000000000U};
// Mantissas up to 2^53 are exact doubles: divided by an exact power of ten, one rounding.
constexpr uint64_t LARGEST_EXACT_MANTISSA = uint64_t{1} << 53;

// A trimmed text (nothing but the number, no whitespace at either end) of at most LONGEST
// bytes, READABLE bytes readable from its start, and bit j of `digit` set where byte j is a
// decimal digit.
struct DigitText {
    const char *begin;
    uint32_t length;
    uint64_t digit;
    // Where the number starts, and whether it leaves nothing after `end`.
    uint32_t first() const { return 0; }
    bool ends_at(uint32_t end) const { return end == length; }
};

// A text of at most 2 * BLOCK bytes with its masks (a column range): bit j of `not_space` and
// of `digit` set where byte j is not whitespace, and where it is a decimal digit, none from
// `length` on. The number is the text between its whitespace, read on the masks as they are.
struct MaskedDigits {
    const char *begin;
    uint32_t length;
    uint64_t digit;
    uint64_t not_space; // not 0
    uint32_t first() const { return fld_simd::lowest_bit(not_space); }
    bool ends_at(uint32_t end) const { return (not_space >> end) == 0; }
};

// The mask of the digits of the `length` bytes at `text` (at most READABLE), from the
// blocks that hold them.
inline uint64_t digit_mask_of(const char *text, uint32_t length) {
    using namespace fld_simd;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    uint64_t digit = digit_mask(load(bytes));
    if (length > BLOCK) digit |= uint64_t{digit_mask(load(bytes + BLOCK))} << BLOCK;
    return digit & bits_below<uint64_t>(length);
}

// The run of digits at `at`: digit has no bit at the text's length, which ends every run.
template <typename Text> uint32_t digit_run(const Text &text, uint32_t at) {
    return fld_simd::lowest_bit(~(text.digit >> at));
}

// Whether a byte is a sign, as 1 or 0 without a branch: the numbers' signs come in no order
// that a branch could foresee. '+' and '-' are 0x2B and 0x2D, the only bytes that minus 0x2B
// leave 0 or 2, the bit that `& ~2` takes away: '-' - '+' = 2, 2 & ~2 = 0; ',' gives 1.
inline uint32_t sign_width(char byte) {
    const auto offset = static_cast<uint32_t>(static_cast<unsigned char>(byte) - '+');
    uint32_t width = (offset & ~uint32_t{2}) == 0 ? 1 : 0;
#if defined(__GNUC__)
    // A value the compiler cannot see through, or it splits the reader in two on it again.
    __asm__("" : "+r"(width));
#endif
    return width;
}

// The sign at `at`, if any, stepped over: whether it is a minus.
template <typename Text> bool take_sign(const Text &text, uint32_t &at) {
    const char sign = text.begin[at];
    at += sign_width(sign);
    return sign == '-';
}

// A magnitude with its sign, without a branch: the two's complement negation, all bits
// flipped and one added, where `negative` is 1. 5 and a minus: 5 ^ ~0 = ~5, ~5 + 1 = -5.
inline int64_t signed_magnitude(uint64_t magnitude, bool negative) {
    const uint64_t minus = negative ? 1 : 0;
    return static_cast<int64_t>((magnitude ^ (0 - minus)) + minus);
}

// Digits of a magnitude that the 64-bit kinds always hold: below 10^18, whose negation is
// the value of both (the unsigned one's as the wrap of strtoull).
constexpr uint32_t WIDE_DIGITS = 18;

// [sign] 1 to 19 digits, in base 10 or in base 0 without a leading 0 (which would make it
// octal), within 32 bits (up to WIDE_DIGITS digits for the 64-bit kinds); never a minus for
// the 32-bit unsigned kinds, whose conversion wraps it at 32 bits.
template <FldKind kind, typename Text>
FLD_ALWAYS_INLINE FldDecimal read_integer(const Text &text, int16_t base, FldValue *value) {
    constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
    constexpr bool wide = kind == FldKind::Int64 || kind == FldKind::Uint64;
    uint32_t at = text.first();
    const bool negative = take_sign(text, at);
    const uint32_t count = digit_run(text, at);
    if (count == 0 || count > MOST_DIGITS || !text.ends_at(at + count)) return FldDecimal::Other;
    if ((as_unsigned && negative) || !(base == 10 || (base == 0 && text.begin[at] != '0')))
        return FldDecimal::Other;
    if (wide && count > WIDE_DIGITS) return FldDecimal::Other;
    const uint64_t magnitude = digits_value(text.begin + at, count);
    // Beyond 32 bits the conversion reports the range error.
    const uint64_t most = wide          ? ~uint64_t{0}
                          : as_unsigned ? UINT32_MAX
                          : negative    ? uint64_t{1} << 31
                                        : INT32_MAX;
    if (magnitude > most) return FldDecimal::Other;
    value->integer = signed_magnitude(magnitude, negative);
    return FldDecimal::Value;
}

// Whether a real that the quick reader made stands: the rounding is to nearest and, for a
// text with a point, the point is the locale's decimal point; elsewhere strtod decides. Asked
// last, once the value is made, so that the calls it makes find little to keep.
FLD_ALWAYS_INLINE bool real_stands(bool has_point) {
    return fld_rounds_to_nearest() && (!has_point || fld_decimal_point_is_dot());
}

// Digits of an exponent that the quick reader of reals takes: any more are left to the exact
// conversion, as are the powers beyond the exact ones that fewer make.
constexpr uint32_t EXPONENT_DIGITS = 4;

// The exponent of a number in exponent notation, from its 'e' or 'E' at `at`: [sign] 1 to
// EXPONENT_DIGITS digits that end the text; true with its value.
template <typename Text>
FLD_ALWAYS_INLINE bool take_exponent(const Text &text, uint32_t at, int32_t *exponent) {
    if (at >= text.length || (text.begin[at] != 'e' && text.begin[at] != 'E')) return false;
    ++at;
    const bool negative = take_sign(text, at);
    const uint32_t count = digit_run(text, at);
    if (count == 0 || count > EXPONENT_DIGITS || !text.ends_at(at + count)) return false;
    const auto magnitude = static_cast<int32_t>(digits_value(text.begin + at, count));
    *exponent = negative ? -magnitude : magnitude;
    return true;
}

// The value of a mantissa of at most 2^53 times 10^power, with its sign, the power within the
// exact ones: one correctly rounded division or multiplication of exact operands.
FLD_ALWAYS_INLINE double scaled_mantissa(uint64_t mantissa, int32_t power, bool negative) {
    const auto real = static_cast<double>(mantissa);
    if (power < 0) return real / signed_power_of_ten(static_cast<uint32_t>(-power), negative);
    return real * signed_power_of_ten(static_cast<uint32_t>(power), negative);
}

// [sign] digits [. digits] [e [sign] digits], 1 to 19 digits, whose mantissa is an exact
// double and whose power of ten (the exponent less the fraction's digits) is an exact one:
// one correctly rounded division or multiplication, which is what the conversion gives where
// double operations are evaluated in double and the rounding is to nearest (real_stands).
template <typename Text> FLD_ALWAYS_INLINE FldDecimal read_real(const Text &text, double *value) {
    uint32_t at = text.first();
    const bool negative = take_sign(text, at);
    const uint32_t whole = digit_run(text, at);
    const uint32_t point = at + whole;
    const bool has_point = point < text.length && text.begin[point] == '.';
    const uint32_t fraction = has_point ? digit_run(text, point + 1) : 0;
    const uint32_t after = has_point ? point + 1 + fraction : point;
    int32_t exponent = 0;
    if (!text.ends_at(after) && !take_exponent(text, after, &exponent)) return FldDecimal::Other;
    if (whole + fraction == 0 || whole + fraction > MOST_DIGITS) return FldDecimal::Other;
    uint64_t mantissa = 0;
    if (fraction == 0) {
        mantissa = digits_value(text.begin + at, whole);
    } else if (whole + fraction <= 8) {
        // All the digits in one word: the whole part from a load at the number, the fraction
        // from a load one byte further, which leaves the point out. "12.5": the bytes 1 2 of
        // "12.5" and 5 of "2.5" make "125".
        const uint64_t number = fld_simd::load_word(text.begin + at);
        const uint64_t shifted = fld_simd::load_word(text.begin + at + 1);
        const uint64_t whole_bytes = fld_simd::bits_below<uint64_t>(8 * whole); // whole <= 7
        const uint64_t digits = (number & whole_bytes) | (shifted & ~whole_bytes);
        mantissa = eight_digits(digits << (8 * (8 - whole - fraction)));
    } else if (whole - 1 < 8 && fraction <= 8) {
        // Each part within a word of its own, read as digits_value reads a short run, without
        // its tests: "123.456789" is 123 * 10^6 + 456789.
        const uint64_t high =
            eight_digits(fld_simd::load_word(text.begin + at) << (8 * (8 - whole)));
        const uint64_t low =
            eight_digits(fld_simd::load_word(text.begin + point + 1) << (8 * (8 - fraction)));
        mantissa = high * POWERS_OF_TEN[fraction] + low;
    } else {
        const uint64_t high = whole != 0 ? digits_value(text.begin + at, whole) : 0;
        mantissa = high * POWERS_OF_TEN[fraction] + digits_value(text.begin + point + 1, fraction);
    }
    // On 32-bit x86 with x87 arithmetic the division or multiplication rounds twice; a whole
    // number, and zero, are exact.
    if (mantissa > LARGEST_EXACT_MANTISSA ||
        (!FLD_EXACT_DOUBLE_ARITHMETIC && (fraction != 0 || exponent != 0) && mantissa != 0))
        return FldDecimal::Other;
    // The sign comes with the power: a quotient's or a product's sign is its operands', zero's
    // included.
    double real = 0;
    if (exponent == 0) {
        real = static_cast<double>(mantissa) / signed_power_of_ten(fraction, negative);
    } else {
        const int32_t power = exponent - static_cast<int32_t>(fraction);
        if (power < -static_cast<int32_t>(LARGEST_EXACT_POWER) ||
            power > static_cast<int32_t>(LARGEST_EXACT_POWER))
            return FldDecimal::Other;
        real = scaled_mantissa(mantissa, power, negative);
    }
    if (!real_stands(has_point)) return FldDecimal::Other;
    *value = real;
    return FldDecimal::Value;
}

// The quick reader of a kind: Value with the value stored (range of the 16-bit kinds not yet
// tested), or Other for the exact conversion.
template <FldKind kind, typename Text>
FLD_ALWAYS_INLINE FldDecimal read_quick(const Text &text, int16_t base, FldValue *value) {
    if (fld_way_is(FldWay::Converted)) return FldDecimal::Other;
    if constexpr (kind == FldKind::Float || kind == FldKind::Double) {
        (void)base;
        return read_real(text, &value->real);
    } else if constexpr (kind == FldKind::Char) {
        (void)base;
        if (text.length != 1 || fld_is_space(static_cast<unsigned char>(text.begin[0])))
            return FldDecimal::Other;
        value->integer = static_cast<signed char>(text.begin[0]);
        return FldDecimal::Value;
    } else {
        return read_integer<kind>(text, base, value);
    }
}

// The quick reader on the masks of a text (a column range) whose `not_space` and `digit` masks
// cover it: the text between its whitespace, which must hold nothing else. The word loads at
// its digit runs end at most FLD_NUMBER_SLACK bytes past the text, which must be readable.
// Other for a text of whitespace only.
template <FldKind kind, typename Masked>
FLD_ALWAYS_INLINE FldDecimal read_masked(const Masked &text, int16_t base, FldValue *value) {
    if (text.not_space == 0) return FldDecimal::Other;
    return read_quick<kind>(MaskedDigits{text.begin, text.length, text.digit, text.not_space}, base,
                            value);
}

// ---- A column of up to eight bytes in one word ------------------------------------------
// A narrow column range is read from one text word (load_word) of its bytes, classified in
// the word itself: each test below leaves the top bit of a byte set where the byte is of the
// class, exactly, with no carry or borrow from one byte into the next.

constexpr uint32_t WORD_BYTES = 8;
constexpr uint64_t TOP_BITS = ONES * 0x80;  // the top bit of every byte
constexpr uint64_t LOW_SEVEN = ONES * 0x7F; // the other seven
constexpr uint32_t TOP_OF_BYTE = 7;         // the top bit's place in its byte

// The top bit of every byte of `word` that is a decimal digit. The exclusive or with '0' turns
// the digits into 0 to 9, and their low seven bits plus 0x80 - 10 = 0x76 reach the top bit
// from 10 up, again within the byte; or-ing in the byte's own top bit marks every non-digit.
// '7' (0x37): 0x07 + 0x76 = 0x7D, a digit; ':' (0x3A): 0x0A + 0x76 = 0x80, not one; 0xB7:
// 0x87 has its top bit, not one.
inline uint64_t digit_bytes(uint64_t word) {
    constexpr uint64_t TEN_UP = ONES * (0x80 - 10);
    const uint64_t offset = word ^ ONES * '0';
    return ~(((offset & LOW_SEVEN) + TEN_UP) | offset) & TOP_BITS;
}

// Every bit of the bytes whose top bit is set in `top` (a mask of TOP_BITS): top bits 80 00 80
// become FF 00 FF. Shifting a top bit down to its byte's lowest and taking 0xFF times it fills
// the byte and never reaches the next.
inline uint64_t whole_bytes(uint64_t top) {
    return (top >> TOP_OF_BYTE) * 0xFF;
}

// The bits of the first `width` bytes (1 to 8) of a word: 3 gives 0x0000000000FFFFFF.
inline uint64_t first_bytes(uint32_t width) {
    return ~uint64_t{0} >> (8 * (WORD_BYTES - width));
}

constexpr uint64_t BLANKS = ONES * ' ';

// The word of a column of `width` bytes (1 to 8) with the bytes past it made blanks, which
// is how the number reads: blanks may follow it. "12" in a word of "12ab5678": "12      ".
inline uint64_t blanks_past(uint64_t word, uint32_t width) {
    const uint64_t column = first_bytes(width);
    return (word & column) | (BLANKS & ~column);
}

// The lowest bit of the first byte whose top bit is set in `top` (a mask of TOP_BITS, not 0):
// its lowest set bit moved down to the byte's bit 0. Top bits 80 00 80 00 00 (from byte 0)
// give 0x0000000001, byte 0; 00 80 gives 0x0100, byte 1.
inline uint64_t first_byte_bit(uint64_t top) {
    return (top & (~top + 1)) >> TOP_OF_BYTE;
}

// Every bit of the bytes from the one whose lowest bit is `first_bit` (first_byte_bit) to the
// one whose top bit is `last_top`: 2 << last_top less first_bit, which wraps to the right bits
// where last_top is 63. 0x100 and top bit 31: 0x00000000FFFFFF00, bytes 1 to 3.
inline uint64_t bytes_between(uint64_t first_bit, uint32_t last_top) {
    return (uint64_t{2} << last_top) - first_bit;
}

// Whether the byte whose lowest bit is `bit` (a power of two on a byte's boundary) is `byte`:
// the byte kept by 0xFF times the bit, against the byte times it.
inline bool byte_is(uint64_t word, uint64_t bit, char byte) {
    return (word & bit * 0xFF) == bit * static_cast<unsigned char>(byte);
}

// The value of the digits of `digits` up to the byte whose top bit is `last_top`, every other
// byte below it 0: eight_digits on the word moved up so that the last digit is its top byte,
// the bytes below the number becoming leading zeros. "  -4021" with the blanks and the sign
// made 0 and last_top 55 (byte 6): moved up one byte, 00 00 00 00 34 30 32 31, 4021.
inline uint64_t value_up_to(uint64_t digits, uint32_t last_top) {
    return eight_digits(digits << (63 - last_top));
}

// Whether the bytes of a blank-padded column word outside the bytes of its number (`number`,
// as bytes_between makes them) are blanks, but for a sign just before the number's first
// byte, whose lowest bit is `first_bit`; `negative` tells a minus there. The bytes that differ
// from blanks are found by the exclusive or with them: a sign is '-' ^ ' ' = 0x0D or
// '+' ^ ' ' = 0x0B in the byte before the number, and nothing else may differ. "  -7" with
// "7" the number (byte 3): 00 00 0D 00 outside it, a minus.
inline bool blanks_around(uint64_t word, uint64_t number, uint64_t first_bit, bool *negative) {
    const uint64_t stray = (word ^ BLANKS) & ~number;
    // The lowest bit of the byte before the number, or 0 when the number starts the word.
    const uint64_t sign_place = first_bit >> 8;
    const uint64_t minus = static_cast<uint64_t>('-' ^ ' ') * sign_place;
    const uint64_t plus = static_cast<uint64_t>('+' ^ ' ') * sign_place;
    *negative = stray != 0 && stray == minus;
    return stray == 0 || stray == minus || stray == plus;
}

// The integers' quick reader on a blank-padded column word (blanks_past) that holds no NUL:
// blanks, [sign] 1 to 8 digits, blanks, in base 10 or in base 0 without a leading 0. The same
// texts and values as read_integer, where it answers.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_column_integer(uint64_t word, int16_t base, FldValue *value) {
    constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
    const uint64_t digit = digit_bytes(word);
    if (digit == 0) return FldDecimal::Other;
    const uint64_t first = first_byte_bit(digit);
    const uint32_t last = fld_simd::highest_bit(digit);
    const uint64_t number = bytes_between(first, last);
    bool negative = false;
    if ((number & TOP_BITS) != digit || !blanks_around(word, number, first, &negative) ||
        (as_unsigned && negative))
        return FldDecimal::Other;
    if (base != 10 && (base != 0 || byte_is(word, first, '0'))) return FldDecimal::Other;
    const auto magnitude = static_cast<int64_t>(value_up_to(word & number, last));
    value->integer = negative ? -magnitude : magnitude;
    return FldDecimal::Value;
}

// The reals' quick reader on a blank-padded column word (blanks_past) that holds no NUL:
// blanks, [sign] digits [. digits], blanks, with digits on both sides of a point (a point at
// either end is left to the exact conversion). At most eight digits make a mantissa below
// 10^8, an exact double, divided by an exact power of ten: the same value as read_real.
// `point_is_dot` is fld_decimal_point_is_dot(), asked by the caller before it holds the
// word's classes, so that the call keeps few of them.
FLD_ALWAYS_INLINE FldDecimal read_column_real(uint64_t word, bool point_is_dot, double *value) {
    const uint64_t digit = digit_bytes(word);
    if (digit == 0) return FldDecimal::Other;
    const uint64_t first = first_byte_bit(digit);
    const uint32_t last = fld_simd::highest_bit(digit);
    const uint64_t number = bytes_between(first, last);
    // The one byte among the digits that may be no digit: the point.
    const uint64_t point = number & TOP_BITS & ~digit;
    bool negative = false;
    if ((point & (point - 1)) != 0 || !blanks_around(word, number, first, &negative))
        return FldDecimal::Other;
    uint64_t digits = word & whole_bytes(digit);
    uint32_t fraction = 0;
    if (point != 0) {
        const uint64_t point_bit = point >> TOP_OF_BYTE;
        if (!byte_is(word, point_bit, '.')) return FldDecimal::Other;
        // The digits before the point moved up into its byte, which closes the gap: "-1.25"
        // (2D 31 2E 32 35) keeps 00 31 00 32 35 and makes 00 00 31 32 35, "125".
        const uint64_t before = point_bit - 1;
        digits = (digits & before) << 8 | (digits & ~before);
        fraction = (last - fld_simd::lowest_bit(point)) / 8;
    }
    // On 32-bit x86 with x87 arithmetic the division rounds twice; a whole number is exact.
    if (!FLD_EXACT_DOUBLE_ARITHMETIC && fraction != 0) return FldDecimal::Other;
    const double magnitude =
        static_cast<double>(value_up_to(digits, last)) / REAL_POWERS_OF_TEN[fraction];
    if (!fld_rounds_to_nearest() || (point != 0 && !point_is_dot)) return FldDecimal::Other;
    *value = negative ? -magnitude : magnitude;
    return FldDecimal::Value;
}

// The quick reader of a kind on the word of a column of `width` bytes (1 to 8), the bytes past
// it whatever they are: Value with the value stored (range of the 16-bit kinds not yet
// tested), or Other for the exact conversion, which a NUL among the column's bytes gets too.
// `point_is_dot` is fld_decimal_point_is_dot() for the reals.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_column_word(uint64_t word, uint32_t width, int16_t base,
                                              bool point_is_dot, FldValue *value) {
    if (fld_way_is(FldWay::Converted)) return FldDecimal::Other;
    word = blanks_past(word, width);
    if constexpr (kind == FldKind::Float || kind == FldKind::Double) {
        (void)base;
        return read_column_real(word, point_is_dot, &value->real);
    } else {
        (void)point_is_dot;
        static_assert(kind != FldKind::Char && kind != FldKind::ColumnChar, "numbers only");
        return read_column_integer<kind>(word, base, value);
    }
}

// The integers' quick reader on a trimmed text of a sign and 1 to 8 characters after it,
// whose digits fit 32 bits, with `digit` its digit mask (DigitText): the digits in one word,
// tested on the mask. The same texts and values as read_integer.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_short_integer(const char *begin, uint32_t length, uint64_t digit,
                                                int16_t base, FldValue *value) {
    constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
    const bool negative = begin[0] == '-';
    const uint32_t at = sign_width(begin[0]);
    const uint32_t count = length - at; // 1 to 8
    if ((as_unsigned && negative) || !(base == 10 || (base == 0 && begin[at] != '0')))
        return FldDecimal::Other;
    if (fld_simd::lowest_bit(~(digit >> at)) != count) return FldDecimal::Other;
    const uint64_t word = fld_simd::load_word(begin + at) << (8 * (8 - count));
    value->integer = signed_magnitude(eight_digits(word), negative);
    return FldDecimal::Value;
}

// Whether the integers' quick reader takes a trimmed text of 1 to LONGEST bytes, READABLE
// of them readable, in one word: a sign and 1 to 8 more characters.
template <FldKind kind>
FLD_ALWAYS_INLINE bool is_short_integer(const char *begin, uint32_t length) {
    if constexpr (kind == FldKind::Float || kind == FldKind::Double || kind == FldKind::Char) {
        (void)begin;
        (void)length;
        return false;
    } else {
        const uint32_t digits = length - sign_width(begin[0]);
        return digits - 1 < 8 && !fld_way_is(FldWay::Converted);
    }
}

// The quick readers on a trimmed text of `length` bytes, fewer than LONGEST, with `digit` its digit
// mask: the short integers' one word, else the reader of the kind. Their word loads end at
// most WORD_BYTES bytes past the text.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_with_digits(const char *begin, uint32_t length, uint64_t digit,
                                              int16_t base, FldValue *value) {
    if (is_short_integer<kind>(begin, length))
        return read_short_integer<kind>(begin, length, digit, base, value);
    return read_quick<kind>(DigitText{begin, length, digit}, base, value);
}

// The quick reader on a trimmed text [begin, end) of which `readable` bytes from begin may be
// loaded: Other without reading when it is empty, too long, or too close to the end.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_trimmed(const char *begin, const char *end, ptrdiff_t readable,
                                          int16_t base, FldValue *value) {
    const auto length = static_cast<uint32_t>(end - begin);
    if constexpr (kind == FldKind::Char) {
        (void)readable;
        return read_quick<kind>(DigitText{begin, length, 0}, base, value); // reads one byte at most
    }
    if (length - 1 >= LONGEST || readable < ptrdiff_t{READABLE}) return FldDecimal::Other;
    return read_with_digits<kind>(begin, length, digit_mask_of(begin, length), base, value);
}

// Bytes past the plain way's block that the number readers ask to lie in the record buffer
// (fld_cut_plain's slack), for their word loads past a text that ends within the block.
constexpr uint32_t CUT_SLACK = WORD_BYTES;

// The quick reader on the text [begin, end) of a field that the plain way of the take cut with
// CUT_SLACK: shorter than a block, trimmed, with `digit` its digit mask (fld_cut_plain); the
// word loads at its digit runs end at most WORD_BYTES bytes past it, where the slack lies. An
// empty text has no digits and no sign, which every reader leaves before it loads a word.
template <FldKind kind>
FLD_ALWAYS_INLINE FldDecimal read_cut(const char *begin, const char *end, uint32_t digit,
                                      int16_t base, FldValue *value) {
    static_assert(fld_simd::BLOCK <= LONGEST, "a text shorter than a block is read whole");
    return read_with_digits<kind>(begin, static_cast<uint32_t>(end - begin), digit, base, value);
}

} // namespace fld_digits

using fld_digits::FLD_NUMBER_SLACK;

// For tests: the quick reader of `kind` on the `length` bytes at `text`, as a getter gives it
// a trimmed field. Value with the value stored (the 16-bit kinds' range not tested), Other
// where the getter leaves the text to the exact conversion. Inline, so that only the programs
// that call it hold it.
inline FldDecimal fld_quick_number_text(FldKind kind, const char *text, size_t length, int16_t base,
                                        FldValue *value) {
    using namespace fld_digits;
    char padded[LONGEST + READABLE] = {};
    if (length == 0 || length > LONGEST) return FldDecimal::Other;
    std::memcpy(padded, text, length);
    const char *end = padded + length;
    switch (kind) {
    case FldKind::Char:
        return read_trimmed<FldKind::Char>(padded, end, READABLE, base, value);
    case FldKind::Float:
    case FldKind::Double:
        return read_trimmed<FldKind::Double>(padded, end, READABLE, base, value);
    case FldKind::Int:
    case FldKind::Long:
        return read_trimmed<FldKind::Long>(padded, end, READABLE, base, value);
    case FldKind::Uint:
    case FldKind::Ulong:
        return read_trimmed<FldKind::Ulong>(padded, end, READABLE, base, value);
    case FldKind::Int64:
        return read_trimmed<FldKind::Int64>(padded, end, READABLE, base, value);
    case FldKind::Uint64:
        return read_trimmed<FldKind::Uint64>(padded, end, READABLE, base, value);
    case FldKind::ColumnChar:
        break;
    }
    return FldDecimal::Other;
}

#endif // FLD_DIGITS_H
