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
