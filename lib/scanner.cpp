// Delimited field scanner: measuring a field from the stream's position, copying it into
// the field buffer, trimming it, and stepping over fields.
#include "fld_internal.h"

#include <cstring>

namespace {

constexpr int16_t ANY_WHITESPACE = 32; // as sepch: any whitespace separates; as quotech: none
constexpr uint16_t FIRST_HIGH_CODE = 128;

// The test that fld_is_separator and fld_is_quote share: codes of 128 and more (negative ones
// included) never match, 32 stands for the whole whitespace class.
int16_t matches_setting(int16_t setting, int16_t c) {
    const auto code = static_cast<uint16_t>(c);
    if (code >= FIRST_HIGH_CODE) return 0;
    if (setting == ANY_WHITESPACE) return fld_is_space(static_cast<unsigned char>(code)) ? 1 : 0;
    return code == static_cast<uint16_t>(setting) ? 1 : 0;
}

// Whether a text byte is removed by a trim with `ch`: 32 removes whitespace, 0 nothing, any
// other code exactly that character (which no byte from 128 up can be).
bool trims(unsigned char c, int16_t ch) {
    if (ch == ANY_WHITESPACE) return fld_is_space(c);
    if (ch == 0 || static_cast<uint16_t>(ch) >= FIRST_HIGH_CODE) return false;
    return c == static_cast<uint16_t>(ch);
}

} // namespace

int16_t fld_is_separator(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->sepch, c);
}

int16_t fld_is_quote(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->quotech, c);
}

uint16_t fld_field_width(const FLDSTREAM *s) {
    const uint16_t start = s->pos;
    const uint16_t end = s->reclen;
    if (start >= end) return 0;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    uint32_t i = start;
    while (i < end && fld_is_space(text[i]))
        ++i;
    if (s->quotech == ANY_WHITESPACE) {
        while (i < end && fld_is_separator(s, text[i]) == 0)
            ++i;
    } else {
        // The delimiter switch comes before the separator test, so a character that is both
        // opens a shielded stretch outside and closes it (ending the field) inside.
        bool inside = false;
        for (; i < end; ++i) {
            if (fld_is_quote(s, text[i]) != 0) inside = !inside;
            if (!inside && fld_is_separator(s, text[i]) != 0) break;
        }
    }
    // The separator is part of the field; a field that runs to the end of the record counts
    // one past its last character, so that the step over it uses the record up.
    return static_cast<uint16_t>(i - start + 1);
}

int16_t fld_advance(FLDSTREAM *s, uint16_t width) {
    if (width == 0) width = fld_field_width(s);
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    if (s->pos > s->reclen) return -1;
    const uint32_t next = static_cast<uint32_t>(s->pos) + (width == 0 ? 1U : width);
    // A fixed-width step beyond the largest position uses the record up instead of wrapping.
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
    return 0;
}

char *str_trim_left(char *text, int16_t ch) {
    if (text == nullptr || ch == 0) return text;
    const char *kept = text;
    while (*kept != '\0' && trims(static_cast<unsigned char>(*kept), ch))
        ++kept;
    if (kept != text) std::memmove(text, kept, std::strlen(kept) + 1);
    return text;
}

char *str_trim_right(char *text, int16_t ch) {
    if (text == nullptr || ch == 0) return text;
    for (size_t length = std::strlen(text);
         length > 0 && trims(static_cast<unsigned char>(text[length - 1]), ch); --length)
        text[length - 1] = '\0';
    return text;
}

char *str_trim(char *text, int16_t ch) {
    return str_trim_left(str_trim_right(text, ch), ch);
}

char *fld_trim_field(const FLDSTREAM *s, char *text) {
    // Separator first, then whitespace, then delimiters: blanks and separators just inside a
    // pair of delimiters survive.
    str_trim(text, s->sepch);
    str_trim(text, ANY_WHITESPACE);
    return str_trim(text, s->quotech);
}

char *fld_take_field(FLDSTREAM *s, uint16_t width) {
    const bool delimited = width == 0;
    uint16_t size = 0;
    if (delimited)
        size = fld_field_width(s);
    else if (s->pos <= s->reclen)
        size = width;
    if (fld_grow_field(s, size) != 0) return nullptr;
    // Copy at most `size` characters, stopping at the NUL that ends the record text.
    size_t copied = 0;
    if (size > 0 && s->recbuf != nullptr) {
        const char *from = s->recbuf + s->pos;
        while (copied < size && from[copied] != '\0')
            ++copied;
        std::memcpy(s->fldbuf, from, copied);
    }
    s->fldbuf[copied] = '\0';
    fld_advance(s, size <= 1 ? 1 : size);
    if (delimited) fld_trim_field(s, s->fldbuf);
    return s->fldbuf;
}

int16_t fld_skip_fields(FLDSTREAM *s, uint16_t count) {
    if (fld_ready(s) != 0) return -1;
    uint16_t skipped = 0;
    while (skipped < count && fld_advance(s, 0) == 0)
        ++skipped;
    return static_cast<int16_t>(skipped);
}

int16_t str_first_char(const char *text, char **end) {
    if (end != nullptr) *end = const_cast<char *>(text);
    const char *at = text;
    while (fld_is_space(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '\0') return -1;
    const auto first = static_cast<int16_t>(static_cast<signed char>(*at));
    if (end != nullptr) *end = const_cast<char *>(at + 1);
    return first;
}
