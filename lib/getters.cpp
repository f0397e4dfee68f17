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

#ifdef FLD_VECTOR_SSE2
// A field's trimmed text in the record buffer, with the masks that fld_plain_real and
// fld_plain_integer read a number on. Every byte counts as text, whitespace inside
// included, so that a number is plain only when it is the whole text.
struct MaskedText {
    const char *begin;
    uint32_t length;
    uint64_t not_space;
    uint64_t digit;
};

// The commonest reals read on the masks of one 16-byte load of their trimmed text: where the
// text is at most 16 bytes and the record buffer holds that load and the digit loads after
// it. False for every other text, which the conversions decide.
template <FldKind kind>
bool parse_masked_real(const FLDSTREAM *s, const FldText &text, FldValue *value) {
    const auto length = static_cast<uint32_t>(text.end - text.begin);
    const char *const buffer_end = s->recbuf + s->reccap + 1;
    if (length > 16 || buffer_end - text.begin < 16 + ptrdiff_t{FLD_NUMBER_SLACK}) return false;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.begin));
    const uint64_t bytes = fld_bits_below(length);
    const MaskedText masked{text.begin, length, bytes, fld_digits::digit_mask(block) & bytes};
    return fld_plain_real<kind>(masked, value);
}

// The commonest numbers of a trimmed field read on masks or in one word, the quick path before
// the conversions.
template <FldKind kind>
bool parse_quick(const FLDSTREAM *s, const FldText &text, int16_t base, FldValue *value) {
    if constexpr (kind == FldKind::Float || kind == FldKind::Double) {
        (void)base;
        return parse_masked_real<kind>(s, text, value);
    } else {
        return fld_word_integer<kind>(text.begin, text.end, s->recbuf + s->reccap + 1, base, value);
    }
}

// fld_parse_plain for the text of a field without delimiters, which the take has trimmed of
// whitespace: there is none to skip at either end.
template <FldKind kind>
bool parse_trimmed(const FLDSTREAM *s, const FldText &text, int16_t base, FldValue *value) {
    if (text.begin == text.end) return false;
    if constexpr (kind == FldKind::Char) {
        if (text.end - text.begin != 1) return false;
        value->integer = static_cast<signed char>(*text.begin);
    } else if (!parse_quick<kind>(s, text, base, value) || !fld_fits(kind, *value)) {
        const char *stop;
        if (fld_convert_fast<kind>(text.begin, text.end, base, value, &stop) != FldDecimal::Value ||
            stop != text.end || !fld_fits(kind, *value))
            return false;
    }
    errno = 0;
    return true;
}
#endif

// The take is the scanner's, with its shortest path for numbers in the getter's own code.
template <FldKind kind> bool take_delimited(FLDSTREAM *s, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
#ifdef FLD_VECTOR_SSE2
    FldText text;
    if (fld_plain::take_at_pos<false, false>(s, &text)) {
        if (parse_trimmed<kind>(s, text, base, value)) return true;
        return fld_convert_as<kind>(s, s->fldbuf, base, value);
    }
    // The other takes have a text of their own, so that the common one stays in registers.
    FldText other;
    if (!fld_take_after_plain(s, &other)) return false;
    if (fld_parse_plain<kind>(other.begin, other.end, base, value)) return true;
#else
    FldText text;
    if (!fld_take_delimited_text(s, &text)) return false;
    if (fld_parse_plain<kind>(text.begin, text.end, base, value)) return true;
#endif
    return fld_convert_as<kind>(s, s->fldbuf, base, value);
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
    if (fld_ready(s) != 0) return nullptr;
    if (fld_field_left(s)) {
#ifdef FLD_VECTOR_SSE2
        FldText text;
        if (fld_plain::take_at_pos<true, true>(s, &text) || fld_take_text_after_plain(s, &text))
            return s->fldbuf;
        return nullptr;
#else
        return fld_take_delimited(s);
#endif
    }
    // No field left: the attempt still counts as a field for the handler's report.
    fld_count_field(s);
    return fld_fail(s, FLD_EMISSING);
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

// The 64-bit getters, compiled after the others, find the compiler's inlining budget for the
// unit used up: their common steps are inlined by request, as the others' are by choice.
FLD_FLATTEN int64_t fld_get_int64(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Int64>(s, base, &value) ? value.integer : 0;
}

FLD_FLATTEN uint64_t fld_get_uint64(FLDSTREAM *s, int16_t base) {
    FldValue value;
    return take_delimited<FldKind::Uint64>(s, base, &value) ? static_cast<uint64_t>(value.integer)
                                                            : 0U;
}
