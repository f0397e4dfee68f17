// Column value getters: a field is the range of columns the caller names, copied untrimmed,
// and converted with the getter protocol of the delimited getters.
#include "fld_bytes.h"

#include <cstring>

namespace {

// The bytes of the record text from pos, at most `size`: the text ends at its first NUL.
// (The C library's bounded search beats vector loads written out here on ranges this short.)
uint32_t text_within(const FLDSTREAM *s, uint32_t size) {
    const char *from = s->recbuf + s->pos;
    if (size == 1) return from[0] != '\0' ? 1 : 0;
    return static_cast<uint32_t>(strnlen(from, size));
}

// Takes the columns first to last (counted from the stream's origin) into the field buffer
// and leaves pos just after them. Null when the stream is not ready, the range is impossible
// (FLD_EARG, which no handler can repair) or the field buffer cannot hold the range. `text`
// tells where the copied characters lie in the record.
// Inline in every getter, so that a getter's own range (one column for fld_col_char) is
// known where the range is taken.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const char *
take_range(FLDSTREAM *s, uint16_t first, uint16_t last, FldText *text) {
    if (fld_ready(s) != 0) return nullptr;
    const uint16_t origin = (s->flags & FLD_F_COL1) != 0 ? 1 : 0;
    if (last < first || first < origin) {
        fld_raise(s, FLD_EARG);
        return nullptr;
    }
    s->pos = static_cast<uint16_t>(first - origin);
    // A range wider than any field buffer (its width may not even fit 16 bits) fails like a
    // field buffer that cannot grow, whether or not the record reaches it.
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (width > FLD_MAX_CAPACITY) {
        fld_grow_field(s, width);
        return nullptr;
    }
    if (s->pos > s->reclen || s->reclen > s->reccap || s->fldbuf == nullptr || s->fldcap < width) {
        // Past the record, or a field buffer to grow first: the general take.
        const char *taken = fld_take_fixed(s, static_cast<uint16_t>(width));
        if (taken != nullptr) *text = {taken, taken + std::strlen(taken)};
        return taken;
    }
    const char *from = s->recbuf + s->pos;
    const uint32_t copied = text_within(s, width);
    fld_copy_short(s->fldbuf, from, copied);
    s->fldbuf[copied] = '\0';
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    const uint32_t next = s->pos + width;
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
    *text = {from, from + copied};
    return s->fldbuf;
}

// Skips the blanks that start [begin, end) eight at a time while eight bytes remain: a
// number right-aligned in a wide range starts with a run of them. Other whitespace is left to
// the parse's own skip.
const char *skip_blank_words(const char *begin, const char *end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_M_X64)
    constexpr uint64_t BLANKS = 0x2020202020202020;
    while (end - begin >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, begin, sizeof word);
        // The lowest byte that is not a blank is the first one in the text.
        const uint64_t other = word ^ BLANKS;
        if (other != 0) return begin + (fld_lowest_bit(other) >> 3);
        begin += 8;
    }
#endif
    return begin;
}

template <FldKind kind>
bool take_column_value(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base, FldValue *value) {
    FldText text;
    if (take_range(s, first, last, &text) == nullptr) return false;
    if constexpr (kind == FldKind::ColumnChar) {
        // Any character at the column is a value, a blank included.
        if (text.begin != text.end) {
            value->integer = static_cast<signed char>(*text.begin);
            return true;
        }
    } else if (fld_parse_plain<kind>(skip_blank_words(text.begin, text.end), text.end, base,
                                     value)) {
        return true;
    }
    return fld_convert_as<kind>(s, s->fldbuf, base, value);
}

} // namespace

char *fld_col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    FldText span;
    const char *text = take_range(s, first, last, &span);
    if (text == nullptr) return nullptr;
    // Blanks are returned as they are; only a range with nothing in it is missing.
    if (text[0] != '\0') return s->fldbuf;
    return fld_fail(s, FLD_EMISSING);
}

int16_t fld_col_char(FLDSTREAM *s, uint16_t column) {
    FldValue value{};
    return take_column_value<FldKind::ColumnChar>(s, column, column, 0, &value)
               ? static_cast<int16_t>(value.integer)
               : int16_t{-1};
}

float fld_col_float(FLDSTREAM *s, uint16_t first, uint16_t last) {
    FldValue value{};
    return take_column_value<FldKind::Float>(s, first, last, 0, &value)
               ? static_cast<float>(value.real)
               : 0.0F;
}

double fld_col_double(FLDSTREAM *s, uint16_t first, uint16_t last) {
    FldValue value{};
    return take_column_value<FldKind::Double>(s, first, last, 0, &value) ? value.real : 0.0;
}

int16_t fld_col_int(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    FldValue value{};
    return take_column_value<FldKind::Int>(s, first, last, base, &value)
               ? static_cast<int16_t>(value.integer)
               : int16_t{0};
}

uint16_t fld_col_uint(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    FldValue value{};
    return take_column_value<FldKind::Uint>(s, first, last, base, &value)
               ? static_cast<uint16_t>(value.integer)
               : uint16_t{0};
}

int32_t fld_col_long(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    FldValue value{};
    return take_column_value<FldKind::Long>(s, first, last, base, &value)
               ? static_cast<int32_t>(value.integer)
               : 0;
}

uint32_t fld_col_ulong(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    FldValue value{};
    return take_column_value<FldKind::Ulong>(s, first, last, base, &value)
               ? static_cast<uint32_t>(value.integer)
               : 0U;
}
