// Stream settings (separator, text delimiter, column origin, context number) and the
// replacement of the field text by an error handler.
#include "fld_internal.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr uint16_t CHAR_LIMIT = 128; // settings hold 7-bit character codes

// Sets a separator or text delimiter; a code read as unsigned must be below 128.
int16_t set_char(FLDSTREAM *s, int16_t FLDSTREAM::*setting, int16_t code) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (static_cast<uint16_t>(code) >= CHAR_LIMIT) return fld_raise(s, FLD_EARG);
    s->*setting = code;
    return 0;
}
} // namespace

int16_t fld_set_separator(FLDSTREAM *s, int16_t ch) {
    return set_char(s, &FLDSTREAM::sepch, ch);
}
int16_t fld_set_quote(FLDSTREAM *s, int16_t ch) {
    return set_char(s, &FLDSTREAM::quotech, ch);
}

int16_t fld_set_context(FLDSTREAM *s, int16_t context) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (s->context < 0 || context < 0) return fld_raise(s, FLD_EARG);
    s->context = context;
    return 0;
}

int16_t fld_set_first_column(FLDSTREAM *s, int16_t first) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (first == 1) {
        s->flags = static_cast<int16_t>(s->flags | FLD_F_COL1);
    } else if (first == 0) {
        s->flags = static_cast<int16_t>(s->flags & ~FLD_F_COL1);
    } else {
        return fld_raise(s, FLD_EARG);
    }
    return 0;
}

int16_t fld_replace_field(FLDSTREAM *s, const char *text) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (text == nullptr) return fld_raise(s, FLD_EARG);
    // The length is taken in full width: a text longer than the largest capacity is a
    // growth that cannot succeed, never a wrapped 16-bit size.
    const size_t length = std::strlen(text);
    if (s->fldbuf == nullptr || s->fldcap < length) {
        const uint32_t wanted =
            length > FLD_MAX_CAPACITY ? FLD_MAX_CAPACITY + 1u : static_cast<uint32_t>(length);
        const int16_t code = fld_grow_field_to(s, wanted);
        if (code != 0) return code;
    }
    // The text may lie inside the field buffer itself (then it already fits, no growth).
    std::memmove(s->fldbuf, text, length + 1);
    fld_clear_error(s);
    return 0;
}
