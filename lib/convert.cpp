// The numeric conversions of the getters with their own range rules, which hold whatever
// the platform's strtol, strtoul and strtod do: integers at 32 bits, and exact edges of
// the double range. Plain decimal text, the common case, has a fast path that gives the
// same results without them.
#include "fld_internal.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int16_t BASE_PREFIXED = 0;
constexpr int16_t BASE_SMALLEST = 2;
constexpr int16_t BASE_LARGEST = 36;

bool base_converts(int16_t base) {
    return base == BASE_PREFIXED || (base >= BASE_SMALLEST && base <= BASE_LARGEST);
}

// A base that no conversion takes converts nothing. errno stays as it was: the caller's
// test for unconverted text reports it, and no range error is involved.
void convert_nothing(const char *text, char **end) {
    if (end != nullptr) *end = const_cast<char *>(text);
}

// Plain decimal numbers, by far the most common text, are converted without the standard
// conversions; anything else (other bases and prefixes, other spellings, values at the edges
// of the range) is left to them. Where the fast path answers, it gives the same value, end
// position and errno as they would.

constexpr int EXACT_DIGITS = 18; // a magnitude of this many decimal digits is exact in 64 bits

bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

} // namespace

namespace {
// [sign] digits in base 10 (or base 0 without a leading 0), at most EXACT_DIGITS of them: true
// with the sign, the magnitude and the stop; false for any other text, nothing stored.
bool scan_decimal(const char *start, const char *end, int16_t base, bool *negative,
                  uint64_t *magnitude, const char **stop) {
    const char *p = start;
    if (p == end) return false;
    *negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (base != 10 && (base != 0 || (p != end && *p == '0'))) return false;
    const char *digits = p;
    uint64_t number = 0; // wraps beyond EXACT_DIGITS digits, which are refused below
    for (; p != end; ++p) {
        const auto digit = static_cast<unsigned char>(*p - '0');
        if (digit > 9) break;
        number = number * 10 + digit;
    }
    if (p == digits || p - digits > EXACT_DIGITS) return false;
    *magnitude = number;
    *stop = p;
    return true;
}
} // namespace

// [sign] digits in base 10 (or base 0 without a leading 0), under the 32-bit rules.
FldDecimal fld_decimal_integer(const char *start, const char *end, bool as_unsigned, int16_t base,
                               int64_t *value, const char **stop) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scan_decimal(start, end, base, &negative, &magnitude, stop)) return FldDecimal::Other;
    if (as_unsigned) {
        if (magnitude > UINT32_MAX) {
            *value = UINT32_MAX;
            return FldDecimal::Range;
        }
        const auto low = static_cast<uint32_t>(magnitude);
        *value = negative ? 0U - low : low;
        return FldDecimal::Value;
    }
    const int64_t number =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (number > INT32_MAX || number < INT32_MIN) {
        *value = number > 0 ? INT32_MAX : INT32_MIN;
        return FldDecimal::Range;
    }
    *value = number;
    return FldDecimal::Value;
}

FldDecimal fld_decimal_integer64(const char *start, const char *end, int16_t base, int64_t *value,
                                 const char **stop) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scan_decimal(start, end, base, &negative, &magnitude, stop)) return FldDecimal::Other;
    // Below 10^18: exact in both kinds, and its negation the unsigned one's wrap.
    const auto number = static_cast<int64_t>(magnitude);
    *value = negative ? -number : number;
    return FldDecimal::Value;
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int LARGEST_EXACT_POWER = 22;
constexpr uint64_t LARGEST_EXACT_MANTISSA = uint64_t{1} << 53;
constexpr ptrdiff_t SIGNIFICANT_DIGITS = 19; // what a 64-bit mantissa holds without overflow
constexpr int EXPONENT_CAP = 100000; // far beyond any double; keeps the sum from overflowing

// Adds the digits from p on to the mantissa (which wraps past SIGNIFICANT_DIGITS of them);
// returns the end of the digits.
const char *gather_digits(const char *p, const char *end, uint64_t &mantissa) {
    for (; p != end; ++p) {
        const auto digit = static_cast<unsigned char>(*p - '0');
        if (digit > 9) break;
        mantissa = mantissa * 10 + digit;
    }
    return p;
}

uint64_t accumulate(uint64_t mantissa, const char *from, const char *to) {
    for (; from != to; ++from)
        mantissa = mantissa * 10 + static_cast<uint64_t>(*from - '0');
    return mantissa;
}

// The digits of a plain decimal number, whole part and fraction, as mantissa * 10^scale.
// `complete` when the mantissa holds every significant digit (leading zeros are not).
struct DecimalDigits {
    uint64_t mantissa = 0;
    int scale = 0;
    bool complete = true;
};

DecimalDigits collect_digits(const char *whole, const char *whole_end, const char *fraction,
                             const char *fraction_end) {
    DecimalDigits digits;
    const auto fraction_digits = static_cast<int>(fraction_end - fraction);
    digits.scale = -fraction_digits;
    while (whole != whole_end && *whole == '0')
        ++whole;
    if (whole == whole_end)
        while (fraction != fraction_end && *fraction == '0')
            ++fraction;
    if ((whole_end - whole) + (fraction_end - fraction) > SIGNIFICANT_DIGITS) {
        digits.complete = false; // and the value is not zero: a significant digit is nonzero
        return digits;
    }
    digits.mantissa = accumulate(accumulate(0, whole, whole_end), fraction, fraction_end);
    return digits;
}

} // namespace

// [sign] digits [. digits] [e [sign] digits] that the rest of the text does not continue,
// whose value is zero or a normal double. Numbers whose digits and power of ten are both
// exact doubles are one correctly rounded multiplication or division; others go through
// from_chars.
FldDecimal fld_decimal_real(const char *start, const char *end, double *value, const char **stop) {
    const char *p = start;
    if (p == end) return FldDecimal::Other;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char *number = negative ? start : p; // from_chars takes a minus but no plus
    // One pass over the digits gathers them as a mantissa, exact while there are at most
    // SIGNIFICANT_DIGITS of them; longer runs are gathered again without their leading zeros.
    uint64_t mantissa = 0;
    const char *whole = p;
    p = gather_digits(p, end, mantissa);
    const char *whole_end = p;
    const char *fraction = p;
    if (p != end && *p == '.') {
        // The point is the decimal point only where the locale's is; elsewhere strtod decides.
        if (!fld_decimal_point_is_dot()) return FldDecimal::Other;
        fraction = ++p;
        p = gather_digits(p, end, mantissa);
    }
    const char *fraction_end = p;
    const ptrdiff_t digit_count = (whole_end - whole) + (fraction_end - fraction);
    if (digit_count == 0) return FldDecimal::Other;
    DecimalDigits digits{mantissa, -static_cast<int>(fraction_end - fraction), true};
    if (digit_count > SIGNIFICANT_DIGITS)
        digits = collect_digits(whole, whole_end, fraction, fraction_end);
    int exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        const bool exponent_negative = q != end && *q == '-';
        if (q != end && (*q == '-' || *q == '+')) ++q;
        if (q == end || !is_digit(*q)) return FldDecimal::Other;
        for (; q != end && is_digit(*q); ++q)
            if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (*q - '0');
        if (exponent_negative) exponent = -exponent;
        p = q;
    }
    // Text that goes on (a hexadecimal prefix, a second dot, letters) is not plain decimal.
    if (p != end && !fld_is_space(static_cast<unsigned char>(*p))) return FldDecimal::Other;
    if (digits.complete && digits.mantissa == 0) {
        *value = negative ? -0.0 : 0.0;
        *stop = p;
        return FldDecimal::Value;
    }
    // Both conversions below give the nearest double, and only in that rounding mode of the
    // arithmetic; strtod follows the mode. Both round in the arithmetic's precision too: where
    // that is not double (the x87's), only an exact power of ten, 10^0, is left to them.
    if (!fld_rounds_to_nearest()) return FldDecimal::Other;
    const int power = digits.scale + exponent;
    if (digits.complete && digits.mantissa <= LARGEST_EXACT_MANTISSA &&
        power >= -LARGEST_EXACT_POWER && power <= LARGEST_EXACT_POWER &&
        (FLD_EXACT_DOUBLE_ARITHMETIC || power == 0)) {
        // At least 1e-22 and at most 2^53 * 1e22: always a normal double.
        const auto mantissa = static_cast<double>(digits.mantissa);
        const double magnitude = power < 0 ? mantissa / EXACT_POWERS_OF_TEN[-power]
                                           : mantissa * EXACT_POWERS_OF_TEN[power];
        *value = negative ? -magnitude : magnitude;
        *stop = p;
        return FldDecimal::Value;
    }
    if (!FLD_EXACT_DOUBLE_ARITHMETIC) return FldDecimal::Other;
    double converted = 0;
    const std::from_chars_result result = std::from_chars(number, p, converted);
    if (result.ec != std::errc() || result.ptr != p) return FldDecimal::Other;
    const double magnitude = std::fabs(converted);
    if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX)) return FldDecimal::Other;
    *value = converted;
    *stop = p;
    return FldDecimal::Value;
}

int32_t fld_strtol32(const char *text, char **end, int16_t base) {
    if (!base_converts(base)) {
        convert_nothing(text, end);
        return 0;
    }
    const long long wide = std::strtoll(text, end, base);
    if (wide > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (wide < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    return static_cast<int32_t>(wide);
}

uint32_t fld_strtoul32(const char *text, char **end, int16_t base) {
    if (!base_converts(base)) {
        convert_nothing(text, end);
        return 0;
    }
    const int caller_errno = errno;
    errno = 0;
    const unsigned long long wide = std::strtoull(text, end, base);
    const bool beyond_wide = errno == ERANGE;
    errno = caller_errno;
    if (beyond_wide) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    // The wide conversion has already negated a leading minus modulo 2^64; undo that to
    // test the magnitude as written, then negate again modulo 2^32.
    const char *sign = text;
    while (fld_is_space(static_cast<unsigned char>(*sign)))
        ++sign;
    const bool negative = *sign == '-';
    const unsigned long long magnitude = negative ? 0ULL - wide : wide;
    if (magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? 0U - value : value;
}

int64_t fld_strtoll64(const char *text, char **end, int16_t base) {
    if (!base_converts(base)) {
        convert_nothing(text, end);
        return 0;
    }
    return static_cast<int64_t>(std::strtoll(text, end, base));
}

int64_t fld_strtoull64(const char *text, char **end, int16_t base) {
    if (!base_converts(base)) {
        convert_nothing(text, end);
        return 0;
    }
    return static_cast<int64_t>(std::strtoull(text, end, base));
}

namespace {

// The edges of the double range are decided on the text itself, by exact comparison with a
// power of two, so that they hold whatever rounding the platform's strtod does (or ignores).
constexpr int32_t OVERFLOW_POWER = 1024;    // 2^1024: the largest double plus half an ulp, and more
constexpr int32_t SUBNORMAL_POWER = -1074;  // 2^-1074: the smallest subnormal
constexpr int32_t EXPONENT_LIMIT = 1000000; // far beyond any double; keeps sums from overflowing

// How the magnitude a numeral writes compares with a power of two.
enum class Magnitude { ZERO, BELOW, EQUAL, ABOVE };

Magnitude compare_order(int64_t difference) {
    return difference < 0 ? Magnitude::BELOW : difference > 0 ? Magnitude::ABOVE : Magnitude::EQUAL;
}

int hex_digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The exponent after an 'e' or 'p' that the conversion used (none when p == end), capped.
int32_t read_exponent(const char *p, const char *end) {
    if (p == end) return 0;
    ++p; // the exponent letter
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int32_t exponent = 0;
    for (; p != end; ++p)
        if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (*p - '0');
    return negative ? -exponent : exponent;
}

// The decimal digits of 2^power, written as 0.DIGITS * 10^point with a nonzero first digit.
// 2^-n is 5^n * 10^-n, so both signs are a product of small factors, done once.
struct DecimalPower {
    static constexpr int CAPACITY = 800; // 5^1074 has 751 digits, 2^1024 has 309
    char digits[CAPACITY];               // most significant first
    int count = 0;
    int32_t point = 0;
};

DecimalPower decimal_power_of_two(int32_t power) {
    const int factor = power >= 0 ? 2 : 5;
    const int32_t times = power >= 0 ? power : -power;
    uint8_t reversed[DecimalPower::CAPACITY] = {1}; // least significant first
    int count = 1;
    for (int32_t i = 0; i < times; ++i) {
        int carry = 0;
        for (int d = 0; d < count; ++d) {
            const int product = reversed[d] * factor + carry;
            reversed[d] = static_cast<uint8_t>(product % 10);
            carry = product / 10;
        }
        if (carry != 0) reversed[count++] = static_cast<uint8_t>(carry);
    }
    DecimalPower result;
    result.count = count;
    for (int d = 0; d < count; ++d)
        result.digits[d] = static_cast<char>('0' + reversed[count - 1 - d]);
    result.point = power >= 0 ? count : count + power;
    return result;
}

const DecimalPower &decimal_boundary(int32_t power) {
    static const DecimalPower overflow = decimal_power_of_two(OVERFLOW_POWER);
    static const DecimalPower subnormal = decimal_power_of_two(SUBNORMAL_POWER);
    return power == OVERFLOW_POWER ? overflow : subnormal;
}

// Whether a byte of the numeral the conversion read, before its exponent, is one of the
// decimal point's: the locale's point, whatever it is, is all there is besides the digits.
bool in_decimal_point(char c) {
    return !is_digit(c) && c != 'e' && c != 'E';
}

// digits [point digits] [e exponent], from `p` up to `end` where the conversion stopped.
Magnitude compare_decimal(const char *p, const char *end, int32_t power) {
    int32_t point = 0; // digits before the decimal point, leading zeros not counted
    bool seen_point = false;
    for (; p != end && (*p == '0' || in_decimal_point(*p)); ++p) {
        if (*p != '0')
            seen_point = true;
        else if (seen_point)
            --point;
    }
    const char *significant = p; // the first nonzero digit, or the exponent after the digits
    for (; p != end && (is_digit(*p) || in_decimal_point(*p)); ++p) {
        if (!is_digit(*p))
            seen_point = true;
        else if (!seen_point && point < EXPONENT_LIMIT)
            ++point;
    }
    if (significant == p) return Magnitude::ZERO;
    const char *digits_end = p;
    const DecimalPower &boundary = decimal_boundary(power);
    const int64_t scale = static_cast<int64_t>(point) + read_exponent(p, end);
    if (scale != boundary.point) return compare_order(scale - boundary.point);
    // Same scale: compare digit by digit, a missing digit on either side counting as 0.
    int index = 0;
    for (const char *q = significant; q != digits_end; ++q) {
        if (!is_digit(*q)) continue;
        const char bound = index < boundary.count ? boundary.digits[index] : '0';
        ++index;
        if (*q != bound) return compare_order(*q - bound);
    }
    return index < boundary.count ? Magnitude::BELOW : Magnitude::EQUAL;
}

// hexdigits [point hexdigits] [p exponent] after the 0x prefix, up to `end`; the bytes
// besides the digits before the p are the locale's decimal point.
Magnitude compare_hexadecimal(const char *p, const char *end, int32_t power) {
    int64_t place = 0; // binary exponent of the lowest bit of the current digit, before the p
    int64_t leading_bit = 0;
    bool nonzero = false;
    bool below_leading = false; // a set bit below the leading one
    for (const char *q = p; q != end && hex_digit_value(*q) >= 0; ++q)
        place += 4;
    for (; p != end && *p != 'p' && *p != 'P'; ++p) {
        const int value = hex_digit_value(*p);
        if (value < 0) continue; // the point
        place -= 4;
        if (value == 0) continue;
        if (nonzero) {
            below_leading = true;
            continue;
        }
        nonzero = true;
        int top = 3;
        while ((value >> top) == 0)
            --top;
        leading_bit = place + top;
        below_leading = (value & ((1 << top) - 1)) != 0;
    }
    if (!nonzero) return Magnitude::ZERO;
    leading_bit += read_exponent(p, end);
    if (leading_bit != power) return compare_order(leading_bit - power);
    return below_leading ? Magnitude::ABOVE : Magnitude::EQUAL;
}

// The magnitude of the number that the conversion read from [numeral, end), its sign and
// leading blanks already passed, against 2^power.
Magnitude compare_with_power_of_two(const char *numeral, const char *end, int32_t power) {
    if (end - numeral > 2 && numeral[0] == '0' && (numeral[1] == 'x' || numeral[1] == 'X'))
        return compare_hexadecimal(numeral + 2, end, power);
    return compare_decimal(numeral, end, power);
}

} // namespace

double fld_strtod(const char *text, char **end) {
    const int caller_errno = errno;
    char *stop = nullptr;
    const double nearest = std::strtod(text, &stop);
    if (end != nullptr) *end = stop;
    // The platform's own range reports differ from ours at both ends; ours are decided below.
    errno = caller_errno;
    const double magnitude = std::fabs(nearest);
    if (stop == text || std::isnan(nearest) || (magnitude >= DBL_MIN && magnitude < DBL_MAX))
        return nearest;
    const char *numeral = text;
    while (fld_is_space(static_cast<unsigned char>(*numeral)))
        ++numeral;
    if (*numeral == '-' || *numeral == '+') ++numeral;
    if (*numeral == 'i' || *numeral == 'I') return nearest; // "inf" and its spellings

    if (magnitude >= DBL_MAX) {
        // 2^1024 and more is out of range; above the largest double below it is not.
        if (compare_with_power_of_two(numeral, stop, OVERFLOW_POWER) != Magnitude::BELOW)
            errno = ERANGE;
        return std::copysign(DBL_MAX, nearest);
    }
    // Nonzero magnitudes below 2^-1074 are out of range and give zero; from 2^-1074 up the
    // nearest subnormal stands.
    if (compare_with_power_of_two(numeral, stop, SUBNORMAL_POWER) != Magnitude::BELOW)
        return nearest;
    errno = ERANGE;
    return 0.0;
}
