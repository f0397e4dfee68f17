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
#include <limits>

#if !defined(FE_TOWARDZERO) || !defined(FE_UPWARD) || !defined(FE_DOWNWARD)
#error "the double edges are decided with directed rounding"
#endif

// Overflow is decided on a conversion with more exponent range than a double has.
static_assert(LDBL_MAX_EXP > DBL_MAX_EXP, "long double must reach beyond 2^1024");

namespace {

constexpr int16_t BASE_PREFIXED = 0;
constexpr int16_t BASE_SMALLEST = 2;
constexpr int16_t BASE_LARGEST = 36;

constexpr double SMALLEST_SUBNORMAL = std::numeric_limits<double>::denorm_min(); // 2^-1074
constexpr long double OVERFLOW_EDGE = 0x1p1024L;

bool base_converts(int16_t base) {
    return base == BASE_PREFIXED || (base >= BASE_SMALLEST && base <= BASE_LARGEST);
}

// A base that no conversion takes converts nothing. errno stays as it was: the caller's
// test for unconverted text reports it, and no range error is involved.
void convert_nothing(const char *text, char **end) {
    if (end != nullptr) *end = const_cast<char *>(text);
}

// The text converted with the given rounding direction; the caller's mode and errno are
// restored.
template <typename Real> Real convert_rounded(const char *text, int mode) {
    const int saved_errno = errno;
    const int saved = std::fegetround();
    std::fesetround(mode);
    Real value;
    if constexpr (sizeof(Real) == sizeof(double))
        value = std::strtod(text, nullptr);
    else
        value = std::strtold(text, nullptr);
    std::fesetround(saved);
    errno = saved_errno;
    return value;
}

// Whether the number written is zero exactly: rounded up it stays at most zero and rounded
// down at least zero only then.
bool written_zero(const char *text) {
    return convert_rounded<double>(text, FE_UPWARD) <= 0.0 &&
           convert_rounded<double>(text, FE_DOWNWARD) >= 0.0;
}

// Magnitudes of 2^1024 and more. Rounded toward zero the wider conversion never reaches
// 2^1024 from below, and never yields an infinity unless the text spells one.
bool beyond_double(const char *text, bool &infinity) {
    const long double floor = convert_rounded<long double>(text, FE_TOWARDZERO);
    infinity = std::isinf(floor);
    return std::fabs(floor) >= OVERFLOW_EDGE;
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

// [sign] digits in base 10 (or base 0 without a leading 0), under the 32-bit rules.
bool fld_decimal_integer(const char *start, bool as_unsigned, int16_t base, int64_t *value,
                         const char **end) {
    const char *p = start;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (base != 10 && (base != 0 || *p == '0')) return false;
    const char *digits = p;
    uint64_t magnitude = 0;
    for (; is_digit(*p); ++p) {
        if (p - digits == EXACT_DIGITS) return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (p == digits) return false;
    *end = p;
    if (as_unsigned) {
        if (magnitude > UINT32_MAX) {
            errno = ERANGE;
            *value = UINT32_MAX;
        } else {
            const auto low = static_cast<uint32_t>(magnitude);
            *value = negative ? 0U - low : low;
        }
        return true;
    }
    const int64_t number =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (number > INT32_MAX || number < INT32_MIN) {
        errno = ERANGE;
        *value = number > 0 ? INT32_MAX : INT32_MIN;
    } else {
        *value = number;
    }
    return true;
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

const char *skip_digits(const char *p) {
    while (is_digit(*p))
        ++p;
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
bool fld_decimal_real(const char *start, double *value, const char **end) {
    const char *p = start;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char *number = negative ? start : p; // from_chars takes a minus but no plus
    const char *whole = p;
    p = skip_digits(p);
    const char *whole_end = p;
    const char *fraction = p;
    if (*p == '.') {
        fraction = p + 1;
        p = skip_digits(fraction);
    }
    const char *fraction_end = p;
    if (whole == whole_end && fraction == fraction_end) return false; // no digit at all
    const DecimalDigits digits = collect_digits(whole, whole_end, fraction, fraction_end);
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        const bool exponent_negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        if (!is_digit(*q)) return false;
        for (; is_digit(*q); ++q)
            if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (*q - '0');
        if (exponent_negative) exponent = -exponent;
        p = q;
    }
    // Text that goes on (a hexadecimal prefix, a second dot, letters) is not plain decimal.
    if (*p != '\0' && !fld_is_space(static_cast<unsigned char>(*p))) return false;
    if (digits.complete && digits.mantissa == 0) {
        *value = negative ? -0.0 : 0.0;
        *end = p;
        return true;
    }
    // Both conversions below round to nearest whatever the rounding mode; strtod follows it.
    if (std::fegetround() != FE_TONEAREST) return false;
    const int power = digits.scale + exponent;
    if (digits.complete && digits.mantissa <= LARGEST_EXACT_MANTISSA &&
        power >= -LARGEST_EXACT_POWER && power <= LARGEST_EXACT_POWER) {
        // At least 1e-22 and at most 2^53 * 1e22: always a normal double.
        const auto mantissa = static_cast<double>(digits.mantissa);
        const double magnitude = power < 0 ? mantissa / EXACT_POWERS_OF_TEN[-power]
                                           : mantissa * EXACT_POWERS_OF_TEN[power];
        *value = negative ? -magnitude : magnitude;
        *end = p;
        return true;
    }
    double converted = 0;
    const std::from_chars_result result = std::from_chars(number, p, converted);
    if (result.ec != std::errc() || result.ptr != p) return false;
    const double magnitude = std::fabs(converted);
    if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX)) return false;
    *value = converted;
    *end = p;
    return true;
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

double fld_strtod(const char *text, char **end) {
    const int caller_errno = errno;
    char *stop = nullptr;
    const double nearest = std::strtod(text, &stop);
    if (end != nullptr) *end = stop;
    // The platform's own range reports differ from ours at both ends; ours are decided below.
    errno = caller_errno;
    const double magnitude = std::fabs(nearest);
    if (stop == text || std::isnan(nearest) || (magnitude >= DBL_MIN && magnitude <= DBL_MAX))
        return nearest;

    if (std::isinf(nearest)) {
        bool infinity = false;
        if (beyond_double(text, infinity)) {
            if (infinity) return nearest; // "inf" and its spellings stay what they are
            errno = ERANGE;
        }
        // Above the largest double but below 2^1024 is the largest double without an error.
        return std::copysign(DBL_MAX, nearest);
    }
    // Nonzero magnitudes below 2^-1074 round to zero or to 2^-1074; both mean underflow.
    // Anything from 2^-1074 up is a subnormal or normal value and converts to the nearest.
    const bool underflow = nearest == 0.0 ? !written_zero(text)
                                          : magnitude == SMALLEST_SUBNORMAL &&
                                                convert_rounded<double>(text, FE_TOWARDZERO) == 0.0;
    if (!underflow) return nearest;
    errno = ERANGE;
    return 0.0;
}
