// Delimited value getters, and the getter protocol that the column getters share: the
// order of the tests after a conversion and the repair-and-retry loop with the handler.
#include "fld_internal.h"

#include <cerrno>
#include <cfloat>
#include <limits>

namespace {

constexpr float SMALLEST_FLOAT = std::numeric_limits<float>::denorm_min(); // 2^-149

const char *skip_space(const char *text) {
    while (fld_is_space(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// Plain decimal text, by far the most common, has a fast conversion; everything else goes to
// the standard conversions. `start` is past the leading whitespace.
bool convert_fast(const char *start, FldKind kind, int16_t base, FldValue *value,
                  const char **end) {
    switch (kind) {
    case FldKind::Float:
    case FldKind::Double:
        return fld_decimal_real(start, &value->real, end);
    case FldKind::Int:
    case FldKind::Long:
        return fld_decimal_integer(start, false, base, &value->integer, end);
    case FldKind::Uint:
    case FldKind::Ulong:
        return fld_decimal_integer(start, true, base, &value->integer, end);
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

template <FldKind kind> bool take_delimited(FLDSTREAM *s, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
    const char *text = fld_take_field(s, 0);
    return text != nullptr && fld_convert_as<kind>(s, text, base, value);
}

} // namespace

template <FldKind kind> int16_t fld_parse_as(const char *text, int16_t base, FldValue *value) {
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

// One parse per kind, so that each getter runs its own conversion and range test without
// choosing them again for every field.
template int16_t fld_parse_as<FldKind::Char>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::ColumnChar>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Float>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Double>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Int>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Uint>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Long>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Ulong>(const char *, int16_t, FldValue *);

int16_t fld_parse_text(const char *text, FldKind kind, int16_t base, FldValue *value) {
    switch (kind) {
    case FldKind::Char:
        return fld_parse_as<FldKind::Char>(text, base, value);
    case FldKind::ColumnChar:
        return fld_parse_as<FldKind::ColumnChar>(text, base, value);
    case FldKind::Float:
        return fld_parse_as<FldKind::Float>(text, base, value);
    case FldKind::Double:
        return fld_parse_as<FldKind::Double>(text, base, value);
    case FldKind::Int:
        return fld_parse_as<FldKind::Int>(text, base, value);
    case FldKind::Uint:
        return fld_parse_as<FldKind::Uint>(text, base, value);
    case FldKind::Long:
        return fld_parse_as<FldKind::Long>(text, base, value);
    case FldKind::Ulong:
        return fld_parse_as<FldKind::Ulong>(text, base, value);
    }
    return FLD_EDATA;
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
    return take_delimited<FldKind::Char>(s, 0, &value) ? static_cast<int16_t>(value.integer)
                                                       : int16_t{-1};
}

float fld_get_float(FLDSTREAM *s) {
    FldValue value{};
    return take_delimited<FldKind::Float>(s, 0, &value) ? static_cast<float>(value.real) : 0.0F;
}

double fld_get_double(FLDSTREAM *s) {
    FldValue value{};
    return take_delimited<FldKind::Double>(s, 0, &value) ? value.real : 0.0;
}

int16_t fld_get_int(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited<FldKind::Int>(s, base, &value) ? static_cast<int16_t>(value.integer)
                                                         : int16_t{0};
}

uint16_t fld_get_uint(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited<FldKind::Uint>(s, base, &value) ? static_cast<uint16_t>(value.integer)
                                                          : uint16_t{0};
}

int32_t fld_get_long(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited<FldKind::Long>(s, base, &value) ? static_cast<int32_t>(value.integer) : 0;
}

uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base) {
    FldValue value{};
    return take_delimited<FldKind::Ulong>(s, base, &value) ? static_cast<uint32_t>(value.integer)
                                                           : 0U;
}
