// Column value getters: a field is the range of columns the caller names, copied untrimmed,
// and converted with the getter protocol of the delimited getters.
#include "fld_internal.h"

namespace {

// Takes the columns first to last (counted from the stream's origin) into the field buffer
// and leaves pos just after them. Null when the stream is not ready, the range is impossible
// (FLD_EARG, which no handler can repair) or the field buffer cannot hold the range.
const char *take_range(FLDSTREAM *s, uint16_t first, uint16_t last) {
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
    return fld_take_field(s, static_cast<uint16_t>(width));
}

template <FldKind kind>
bool take_column_value(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base, FldValue *value) {
    const char *text = take_range(s, first, last);
    return text != nullptr && fld_convert_as<kind>(s, text, base, value);
}

} // namespace

char *fld_col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const char *text = take_range(s, first, last);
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
