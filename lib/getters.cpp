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
    case FldKind::Int64:
        value->integer = fld_strtoll64(text, &end, base);
        break;
    case FldKind::Uint64:
        value->integer = fld_strtoull64(text, &end, base);
        break;
    }
    return end;
}

template <FldKind kind> using Result = FldResult<kind>;

// The end of the record buffer, up to which the quick reader may load.
const char *record_end(const FLDSTREAM *s) {
    return s->recbuf + s->reccap + 1;
}

// The end of the buffer that holds a text the take gave: the record buffer, or the field
// buffer, where the takes of the CSV rules leave their text.
const char *buffer_end_of(const FLDSTREAM *s, const char *text) {
    const auto at = reinterpret_cast<uintptr_t>(text);
    const auto record = reinterpret_cast<uintptr_t>(s->recbuf);
    if (at - record <= s->reccap) return record_end(s);
    return s->fldbuf + s->fldcap + 1;
}

// The quick reader on a field's trimmed text: true with the value in range.
template <FldKind kind>
FLD_ALWAYS_INLINE bool read_field(const char *buffer_end, const FldText &text, int16_t base,
                                  FldValue *value) {
    return fld_digits::read_trimmed<kind>(text.begin, text.end, buffer_end - text.begin, base,
                                          value) == FldDecimal::Value &&
           fld_fits(kind, *value);
}

// The exact conversion of a field that the quick reader left: the plain decimal conversion of
// its trimmed text [begin, end), else the full parse of the field buffer's copy of it.
template <FldKind kind>
FLD_NOINLINE Result<kind> converted(FLDSTREAM *s, const char *begin, const char *end,
                                    int16_t base) {
    FldValue value{};
    const bool ok =
        (!fld_way_is(FldWay::Converted) && fld_parse_plain<kind>(begin, end, base, &value)) ||
        fld_convert_as<kind>(s, s->fldbuf, base, &value);
    return fld_result_of<kind>(ok, value);
}

// Every way of the take but the plain one, and the reading of its text; out of line, so that
// the getter's common path keeps its text in registers.
template <FldKind kind> FLD_NOINLINE Result<kind> taken_after_plain(FLDSTREAM *s, int16_t base) {
    FldText text;
    if (!fld_take_after_plain(s, &text)) return fld_result_of<kind>(false, FldValue{});
    FldValue value{};
    if (read_field<kind>(buffer_end_of(s, text.begin), text, base, &value))
        return fld_cleared_errno(fld_result_of<kind>(true, value));
    return converted<kind>(s, text.begin, text.end, base);
}

// A delimited value getter: the plain way of the take and the quick reader in the getter's own
// code, every other step out of line and called last, so that the common path keeps its
// values in registers across no call but errno's.
template <FldKind kind>
FLD_ALWAYS_INLINE Result<kind> delimited_getter(FLDSTREAM *s, int16_t base) {
    if (fld_ready(s) != 0) return fld_result_of<kind>(false, FldValue{});
    FldText text;
    uint32_t digit = 0;
    constexpr uint32_t slack = kind == FldKind::Char ? 0 : fld_digits::CUT_SLACK;
    if (!fld_take_plain<slack>(s, &text, &digit)) return taken_after_plain<kind>(s, base);
    FldValue value{};
    if constexpr (kind == FldKind::Char) {
        // The plain way leaves no whitespace at either end: one character is the value.
        if (text.end - text.begin == 1) {
            value.integer = static_cast<signed char>(*text.begin);
            errno = 0; // as the full parse leaves it
            return fld_result_of<kind>(true, value);
        }
    } else if (fld_digits::read_cut<kind>(text.begin, text.end, digit, base, &value) ==
                   FldDecimal::Value &&
               fld_fits(kind, value)) {
        errno = 0;
        return fld_result_of<kind>(true, value);
    }
    return converted<kind>(s, text.begin, text.end, base);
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
template int16_t fld_parse_as<FldKind::Int64>(const char *, int16_t, FldValue *);
template int16_t fld_parse_as<FldKind::Uint64>(const char *, int16_t, FldValue *);

char *fld_get_string(FLDSTREAM *s) {
    return fld_string_getter<FldTells::Text>(s);
}

int16_t fld_get_char(FLDSTREAM *s) {
    return delimited_getter<FldKind::Char>(s, 0);
}

float fld_get_float(FLDSTREAM *s) {
    return delimited_getter<FldKind::Float>(s, 0);
}

double fld_get_double(FLDSTREAM *s) {
    return delimited_getter<FldKind::Double>(s, 0);
}

int16_t fld_get_int(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Int>(s, base);
}

uint16_t fld_get_uint(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Uint>(s, base);
}

int32_t fld_get_long(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Long>(s, base);
}

uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Ulong>(s, base);
}

int64_t fld_get_int64(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Int64>(s, base);
}

uint64_t fld_get_uint64(FLDSTREAM *s, int16_t base) {
    return delimited_getter<FldKind::Uint64>(s, base);
}
