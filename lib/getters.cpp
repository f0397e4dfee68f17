// Delimited value getters, and the getter protocol that the column getters share: the
// order of the tests after a conversion and the repair-and-retry loop with the handler.
#include "fld_digits.h"
#include "fld_internal.h"
#include "fld_plain.h"

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <limits>

namespace {

const char *skip_space(const char *text) {
    while (fld_is_space(static_cast<unsigned char>(*text)))
        ++text;
    return text;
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

// The quick reader on a field's trimmed text, then the one exact conversion.
template <FldKind kind>
FLD_ALWAYS_INLINE bool convert_field(FLDSTREAM *s, const FldText &text, int16_t base,
                                     FldValue *value) {
    const char *const buffer_end = s->recbuf + s->reccap + 1;
    if (fld_digits::read_trimmed<kind>(text.begin, text.end, buffer_end - text.begin, base,
                                       value) == FldDecimal::Value &&
        fld_fits(kind, *value)) {
        errno = 0; // as the full parse leaves it
        return true;
    }
    return fld_convert_as<kind>(s, s->fldbuf, base, value);
}

// Every way of the take but the plain one, and the conversion of its text; out of line, with
// a text of its own, so that the getter's common path keeps its text in registers.
template <FldKind kind>
FLD_NOINLINE bool take_after_plain(FLDSTREAM *s, int16_t base, FldValue *value) {
    FldText text;
    return fld_take_after_plain(s, &text) && convert_field<kind>(s, text, base, value);
}

// The plain way of the take in the getter's own code, every other way out of line.
template <FldKind kind> bool take_delimited(FLDSTREAM *s, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
    FldText text;
    if (kind == FldKind::Char) {
        if (!fld_take_plain(s, &text)) return take_after_plain<kind>(s, base, value);
        // The plain way leaves no whitespace at either end: one character is the value.
        if (text.end - text.begin == 1) {
            value->integer = static_cast<signed char>(*text.begin);
            errno = 0;
            return true;
        }
    } else if (!fld_take_plain(s, &text) && !fld_take_after_plain(s, &text)) {
        return false;
    }
    return convert_field<kind>(s, text, base, value);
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
    switch (fld_convert_fast<kind>(start, start + std::strlen(start), base, value, &end)) {
    case FldDecimal::Range:
        errno = ERANGE;
        break;
    case FldDecimal::Other:
        end = convert(text, kind, base, value);
        break;
    case FldDecimal::Value:
        break;
    }
    while (fld_is_space(static_cast<unsigned char>(*end)))
        ++end;
    // A range error outranks trailing text; a value that fits 32 bits but not 16 is only
    // tested once the text is known to be clean.
    if (errno == ERANGE) return FLD_ERANGE;
    if (*end != '\0') return FLD_EDATA;
    if (errno != 0) return FLD_ERANGE;
    if (!fld_fits(kind, *value)) return FLD_ERANGE;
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

char *fld_get_string(FLDSTREAM *s) {
    return fld_string_getter<FldTells::Text>(s);
}

int16_t fld_get_char(FLDSTREAM *s) {
    FldValue value;
    return take_delimited<FldKind::Char>(s, 0, &value) ? static_cast<int16_t>(value.integer)
                                                       : int16_t{-1};
}

float fld_get_float(FLDSTREAM *s) {
    FldValue value;
    return take_delimited<FldKind::Float>(s, 0, &value) ? static_cast<float>(value.real) : 0.0F;
}

double fld_get_double(FLDSTREAM *s) {
    FldValue value;
    return take_delimited<FldKind::Double>(s, 0, &value) ? value.real : 0.0;
}

int16_t fld_get_int(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Int>(s, base, &value) ? static_cast<int16_t>(value.integer)
                                                         : int16_t{0};
}

uint16_t fld_get_uint(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Uint>(s, base, &value) ? static_cast<uint16_t>(value.integer)
                                                          : uint16_t{0};
}

int32_t fld_get_long(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Long>(s, base, &value) ? static_cast<int32_t>(value.integer) : 0;
}

uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Ulong>(s, base, &value) ? static_cast<uint32_t>(value.integer)
                                                           : 0U;
}
