// Delimited value getters, and the getter protocol that the column getters share: the
// order of the tests after a conversion and the repair-and-retry loop with the handler.
#include "fld_internal.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr float SMALLEST_FLOAT = std::numeric_limits<float>::denorm_min(); // 2^-149

const char *skip_space(const char *text) {
    while (fld_is_space(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// Plain decimal numbers, by far the most common text, are converted here without the
// standard conversions; anything else (other bases and prefixes, other spellings, values at
// the edges of the range) is left to them. Where this path answers, it gives the same value,
// end position and errno as they would. `start` is past the leading whitespace.

constexpr int EXACT_DIGITS = 18; // a magnitude of this many decimal digits is exact in 64 bits

bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// [sign] digits in base 10 (or base 0 without a leading 0), under the 32-bit rules.
bool convert_decimal_integer(const char *start, bool as_unsigned, int16_t base, FldValue *value,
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
            value->integer = UINT32_MAX;
        } else {
            const auto low = static_cast<uint32_t>(magnitude);
            value->integer = negative ? 0U - low : low;
        }
        return true;
    }
    const int64_t number =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (number > INT32_MAX || number < INT32_MIN) {
        errno = ERANGE;
        value->integer = number > 0 ? INT32_MAX : INT32_MIN;
    } else {
        value->integer = number;
    }
    return true;
}

// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int LARGEST_EXACT_POWER = 22;
constexpr uint64_t LARGEST_EXACT_MANTISSA = uint64_t{1} << 53;
constexpr int SIGNIFICANT_DIGITS = 19; // what a 64-bit mantissa collects before it could overflow
constexpr int EXPONENT_CAP = 100000;   // far beyond any double; keeps the sum from overflowing

// The digits of a plain decimal number as mantissa * 10^scale, as long as the mantissa holds
// them all.
struct DecimalDigits {
    uint64_t mantissa = 0;
    int significant = 0; // digits in the mantissa, leading zeros not counted
    int scale = 0;
    bool any = false;     // a digit was written at all
    bool complete = true; // every significant digit is in the mantissa

    void add(char c, bool fraction) {
        any = true;
        if (mantissa == 0 && c == '0') {
            if (fraction) --scale;
            return;
        }
        if (significant == SIGNIFICANT_DIGITS) {
            complete = false;
            return;
        }
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++significant;
        if (fraction) --scale;
    }
};

// [sign] digits [. digits] [e [sign] digits] that the rest of the text does not continue,
// whose value is zero or a normal double. Numbers whose digits and power of ten are both
// exact doubles are one correctly rounded multiplication or division; others go through
// from_chars.
bool convert_decimal_real(const char *start, FldValue *value, const char **end) {
    const char *p = start;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char *number = negative ? start : p; // from_chars takes a minus but no plus
    DecimalDigits digits;
    for (; is_digit(*p); ++p)
        digits.add(*p, false);
    if (*p == '.') {
        for (++p; is_digit(*p); ++p)
            digits.add(*p, true);
    }
    if (!digits.any) return false;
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
        value->real = negative ? -0.0 : 0.0;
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
        value->real = negative ? -magnitude : magnitude;
        *end = p;
        return true;
    }
    double converted = 0;
    const std::from_chars_result result = std::from_chars(number, p, converted);
    if (result.ec != std::errc() || result.ptr != p) return false;
    const double magnitude = std::fabs(converted);
    if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX)) return false;
    value->real = converted;
    *end = p;
    return true;
}

bool convert_fast(const char *start, FldKind kind, int16_t base, FldValue *value,
                  const char **end) {
    switch (kind) {
    case FldKind::Float:
    case FldKind::Double:
        return convert_decimal_real(start, value, end);
    case FldKind::Int:
    case FldKind::Long:
        return convert_decimal_integer(start, false, base, value, end);
    case FldKind::Uint:
    case FldKind::Ulong:
        return convert_decimal_integer(start, true, base, value, end);
    default:
        return false;
    }
}

// Runs the kind's conversion; returns the end of the text it used.
const char *convert(const char *text, FldKind kind, int16_t base, FldValue *value) {
    char *end = nullptr;
    switch (kind) {
    case FldKind::Char:
    case FldKind::ColumnChar:
        value->integer = str_first_char(text, &end);
        break;
    case FldKind::Float:
    case FldKind::Double:
        value->real = fld_strtod(text, &end);
        break;
    case FldKind::Int:
    case FldKind::Long:
        value->integer = fld_strtol32(text, &end, base);
        break;
    case FldKind::Uint:
    case FldKind::Ulong:
        value->integer = fld_strtoul32(text, &end, base);
        break;
    }
    return end;
}

// The range test that follows a clean conversion.
bool fits(FldKind kind, const FldValue &value) {
    switch (kind) {
    case FldKind::Float: {
        // Beyond the largest float is out of range. Below it the double rule holds at float
        // precision: a nonzero magnitude under the smallest subnormal float (about 1.4e-45)
        // is out of range, anything else, subnormal floats included, narrows to the nearest.
        const double magnitude = value.real < 0 ? -value.real : value.real;
        return !(magnitude > FLT_MAX) && !(magnitude > 0 && magnitude < SMALLEST_FLOAT);
    }
    case FldKind::Int:
        return value.integer >= INT16_MIN && value.integer <= INT16_MAX;
    case FldKind::Uint:
        return value.integer <= UINT16_MAX;
    default:
        return true;
    }
}

bool take_delimited(FLDSTREAM *s, FldKind kind, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
    const char *text = fld_take_field(s, 0);
    return text != nullptr && fld_convert_field(s, text, kind, base, value);
}

} // namespace

int16_t fld_parse_text(const char *text, FldKind kind, int16_t base, FldValue *value) {
    if (kind == FldKind::ColumnChar) {
        // Any character at the column is a value, a blank included.
        if (text[0] == '\0') return FLD_EMISSING;
        value->integer = static_cast<signed char>(text[0]);
        return 0;
    }
    // Empty text, or text of whitespace only, holds no value. For the numeric and character
    // getters both are missing data: a delimited field of blanks between text delimiters is
    // reported like an empty one rather than read as a zero that nobody wrote.
    const char *start = skip_space(text);
    if (*start == '\0') return FLD_EMISSING;
    errno = 0;
    const char *end = nullptr;
    if (!convert_fast(start, kind, base, value, &end)) end = convert(text, kind, base, value);
    while (fld_is_space(static_cast<unsigned char>(*end)))
        ++end;
    // A range error outranks trailing text; a value that fits 32 bits but not 16 is only
    // tested once the text is known to be clean.
    if (errno == ERANGE) return FLD_ERANGE;
    if (*end != '\0') return FLD_EDATA;
    if (errno != 0) return FLD_ERANGE;
    if (!fits(kind, *value)) return FLD_ERANGE;
    return 0;
}

bool fld_convert_field(FLDSTREAM *s, const char *text, FldKind kind, int16_t base,
                       FldValue *value) {
    // fld_fail hands back the field buffer only when the handler cleared the error, with the
    // stream still open; the handler's replacement is parsed like the field was.
    while (text != nullptr) {
        const int16_t code = fld_parse_text(text, kind, base, value);
        if (code == 0) return true;
        text = fld_fail(s, code);
    }
    return false;
}

char *fld_get_string(FLDSTREAM *s) {
    if (fld_ready(s) != 0) return nullptr;
    if (s->pos <= s->reclen) return fld_take_field(s, 0);
    // No field left: the attempt still counts as a field for the handler's report.
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    return fld_fail(s, FLD_EMISSING);
}

int16_t fld_get_char(FLDSTREAM *s) {
    FldValue value{};
    return take_delimited(s, FldKind::Char, 0, &value) ? static_cast<int16_t>(value.integer)
                                                       : int16_t{-1};
}

float fld_get_float(FLDSTREAM *s) {
    FldValue value{};
    return take_delimited(s, FldKind::Float, 0, &value) ? static_cast<float>(value.real) : 0.0F;
}

double fld_get_double(FLDSTREAM *s) {
    FldValue value{};
    return take_delimited(s, FldKind::Double, 0, &value) ? value.real : 0.0;
}

int16_t fld_get_int(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited(s, FldKind::Int, base, &value) ? static_cast<int16_t>(value.integer)
                                                         : int16_t{0};
}

uint16_t fld_get_uint(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited(s, FldKind::Uint, base, &value) ? static_cast<uint16_t>(value.integer)
                                                          : uint16_t{0};
}

int32_t fld_get_long(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited(s, FldKind::Long, base, &value) ? static_cast<int32_t>(value.integer) : 0;
}

uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited(s, FldKind::Ulong, base, &value) ? static_cast<uint32_t>(value.integer)
                                                           : 0U;
}
