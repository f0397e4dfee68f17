// The numeric conversions of the getters with their own range rules, which hold whatever
// the platform's strtol, strtoul and strtod do: integers at 32 bits, and exact edges of
// the double range.
#include "fld_internal.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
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

} // namespace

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
