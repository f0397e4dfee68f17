// A slow reference of the field scanner and the getters, written step by step from their
// rules: character by character scanning, trims in place that measure the text every time,
// and the standard conversions (with the library's own range rules) for every number. The
// differential tests run it beside the library; nothing of it ships.
#ifndef FELDO_TEST_REFERENCE_H
#define FELDO_TEST_REFERENCE_H

#include "fld_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace feldo_ref {

inline bool is_space(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline bool matches(int16_t setting, int16_t c) {
    if (static_cast<uint16_t>(c) >= 128) return false;
    if (setting == 32) return is_space(static_cast<unsigned char>(c));
    return static_cast<uint16_t>(c) == static_cast<uint16_t>(setting);
}

// The separator test of the scanner: a NUL never separates (the one inside a record read is
// where its newline was).
inline bool separates(const FLDSTREAM *s, unsigned char c) {
    return c != 0 && matches(s->sepch, c);
}

// A delimited field is left while pos is at most the end of the text: reclen, or one less
// when the last counted byte is the NUL of the removed newline.
inline bool field_left(const FLDSTREAM *s) {
    const bool newline = s->reclen > 0 && s->recbuf[s->reclen - 1] == '\0';
    return s->pos <= s->reclen - (newline ? 1 : 0);
}

inline uint16_t field_width(const FLDSTREAM *s) {
    uint32_t i = s->pos;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    while (i < s->reclen && is_space(text[i]))
        ++i;
    if (s->quotech == 32) {
        while (i < s->reclen && !separates(s, text[i]))
            ++i;
    } else {
        bool inside = false;
        while (i < s->reclen) {
            const unsigned char c = text[i];
            if (matches(s->quotech, c)) inside = !inside;
            if (!inside && separates(s, c)) break;
            ++i;
        }
    }
    return s->pos < s->reclen ? static_cast<uint16_t>(i - s->pos + 1) : 0;
}

inline int16_t advance(FLDSTREAM *s, uint16_t width) {
    const bool delimited = width == 0;
    if (delimited) width = field_width(s);
    int16_t result = -1;
    if (delimited ? field_left(s) : s->pos <= s->reclen) {
        const uint32_t next = uint32_t{s->pos} + (width == 0 ? 1 : width);
        s->pos = next > 65535 ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
        result = 0;
    }
    if (s->fldno < 32767) s->fldno = static_cast<int16_t>(s->fldno + 1);
    return result;
}

inline bool trims(unsigned char c, int16_t ch) {
    if (ch == 32) return is_space(c);
    if (ch == 0 || static_cast<uint16_t>(ch) >= 128) return false;
    return c == ch;
}

// Steps over up to `count` delimited fields, as far as the record has them.
inline int16_t skip_fields(FLDSTREAM *s, uint16_t count) {
    if (fld_ready(s) != 0) return -1;
    uint16_t skipped = 0;
    while (skipped < count && advance(s, 0) == 0)
        ++skipped;
    return static_cast<int16_t>(skipped);
}

inline char *trim_left(char *text, int16_t ch) {
    if (text == nullptr || ch == 0 || *text == '\0') return text;
    char *first = text;
    while (*first != '\0' && trims(static_cast<unsigned char>(*first), ch))
        ++first;
    if (first != text) std::memmove(text, first, std::strlen(first) + 1);
    return text;
}

inline char *trim_right(char *text, int16_t ch) {
    if (text == nullptr || ch == 0) return text;
    size_t length = std::strlen(text);
    while (length > 0 && trims(static_cast<unsigned char>(text[length - 1]), ch)) {
        text[length - 1] = '\0';
        --length;
    }
    return text;
}

inline char *trim(char *text, int16_t ch) {
    return trim_left(trim_right(text, ch), ch);
}

inline char *trim_field(const FLDSTREAM *s, char *text) {
    trim(text, s->sepch);
    trim(text, 32);
    return trim(text, s->quotech);
}

// The scanner's take: width 0 for the next delimited field, else that many characters from
// pos.
inline char *take_field(FLDSTREAM *s, uint16_t width) {
    uint16_t n = 0;
    if (width == 0)
        n = field_width(s);
    else if (s->pos <= s->reclen)
        n = width;
    if (fld_grow_field(s, n) != 0) return nullptr;
    uint16_t copied = 0;
    while (copied < n && s->recbuf[s->pos + copied] != '\0') {
        s->fldbuf[copied] = s->recbuf[s->pos + copied];
        ++copied;
    }
    s->fldbuf[copied] = '\0';
    advance(s, n <= 1 ? 1 : n);
    if (width == 0) trim_field(s, s->fldbuf);
    return s->fldbuf;
}

inline int16_t first_char(const char *text, char **end) {
    if (end != nullptr) *end = const_cast<char *>(text);
    while (is_space(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '\0') return -1;
    if (end != nullptr) *end = const_cast<char *>(text + 1);
    return static_cast<signed char>(*text);
}

// The getter protocol's parse, with the standard conversions (the library's own range rules
// over strtol, strtoul and strtod) for every text.
inline int16_t parse(const char *text, FldKind kind, int16_t base, FldValue *value) {
    if (kind == FldKind::ColumnChar) {
        if (*text == '\0') return FLD_EMISSING;
        value->integer = static_cast<signed char>(*text);
        return 0;
    }
    const char *p = text;
    while (is_space(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '\0') return FLD_EMISSING;
    errno = 0;
    char *end = nullptr;
    switch (kind) {
    case FldKind::Char:
    case FldKind::ColumnChar:
        value->integer = first_char(text, &end);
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
    case FldKind::Uint64:
        end = const_cast<char *>(text);
        if (base == 0 || (base >= 2 && base <= 36))
            value->integer = kind == FldKind::Int64
                                 ? static_cast<int64_t>(std::strtoll(text, &end, base))
                                 : static_cast<int64_t>(std::strtoull(text, &end, base));
        break;
    }
    while (is_space(static_cast<unsigned char>(*end)))
        ++end;
    if (errno == ERANGE) return FLD_ERANGE;
    if (*end != '\0') return FLD_EDATA;
    if (errno != 0) return FLD_ERANGE;
    switch (kind) {
    case FldKind::Float: {
        const double m = value->real < 0 ? -value->real : value->real;
        if (m > 3.4028234663852886e38 || (m > 0 && m < 1.40129846432481707e-45)) return FLD_ERANGE;
        break;
    }
    case FldKind::Int:
        if (value->integer < -32768 || value->integer > 32767) return FLD_ERANGE;
        break;
    case FldKind::Uint:
        if (value->integer > 65535) return FLD_ERANGE;
        break;
    default:
        break;
    }
    return 0;
}

inline bool convert_field(FLDSTREAM *s, const char *text, FldKind kind, int16_t base,
                          FldValue *value) {
    while (text != nullptr) {
        const int16_t code = parse(text, kind, base, value);
        if (code == 0) return true;
        text = fld_fail(s, code);
    }
    return false;
}

// A delimited getter (string getter apart) as a value in a FldValue; false gives the default.
inline bool get(FLDSTREAM *s, FldKind kind, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
    const char *text = take_field(s, 0);
    return text != nullptr && convert_field(s, text, kind, base, value);
}

inline char *get_string(FLDSTREAM *s) {
    if (fld_ready(s) != 0) return nullptr;
    if (field_left(s)) return take_field(s, 0);
    if (s->fldno < 32767) s->fldno = static_cast<int16_t>(s->fldno + 1);
    return fld_fail(s, FLD_EMISSING);
}

inline const char *take_range(FLDSTREAM *s, uint16_t first, uint16_t last) {
    if (fld_ready(s) != 0) return nullptr;
    const uint16_t origin = (s->flags & FLD_F_COL1) != 0 ? 1 : 0;
    if (last < first || first < origin) {
        fld_raise(s, FLD_EARG);
        return nullptr;
    }
    s->pos = static_cast<uint16_t>(first - origin);
    const uint32_t width = uint32_t{last} - first + 1;
    if (width > 65534) {
        fld_grow_field(s, width);
        return nullptr;
    }
    return take_field(s, static_cast<uint16_t>(width));
}

inline bool col(FLDSTREAM *s, FldKind kind, uint16_t first, uint16_t last, int16_t base,
                FldValue *value) {
    const char *text = take_range(s, first, last);
    return text != nullptr && convert_field(s, text, kind, base, value);
}

inline char *col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const char *text = take_range(s, first, last);
    if (text == nullptr) return nullptr;
    if (*text != '\0') return s->fldbuf;
    return fld_fail(s, FLD_EMISSING);
}

} // namespace feldo_ref

#endif // FELDO_TEST_REFERENCE_H
