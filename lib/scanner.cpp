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

// The extent of the delimited field at pos: its width, separator included, and how many of
// those characters a take copies (up to a NUL inside the width, which ends the copy).
struct MeasuredField {
    uint16_t width;
    uint16_t copied;
};

constexpr uint32_t NO_NUL = UINT32_MAX;

// Notes the first NUL met; a NUL is an ordinary character for the scan but ends the copy.
inline void note_nul(unsigned char c, uint32_t i, uint32_t &nul) {
    if (c == '\0' && nul == NO_NUL) nul = i;
}

// The separator and delimiter tests of the scan loops: `code` is a setting (an exact
// character below 128, never a byte from 128 up).
inline bool is_code(unsigned char c, int16_t code) {
    return c < FIRST_HIGH_CODE && c == static_cast<uint16_t>(code);
}

// The largest byte that can be the separator, the text delimiter or a NUL. Every byte above
// it is ordinary text, which the scan loops pass with a single test.
unsigned char highest_special(int16_t sepch, int16_t quotech) {
    const auto exact = [](int16_t code) {
        return static_cast<uint16_t>(code) < FIRST_HIGH_CODE ? static_cast<unsigned>(code) : 0U;
    };
    const unsigned separator = sepch == ANY_WHITESPACE ? ' ' : exact(sepch);
    const unsigned quote = quotech == ANY_WHITESPACE ? 0U : exact(quotech);
    return static_cast<unsigned char>(separator > quote ? separator : quote);
}

// Scans from i (past the leading whitespace) to the separator that ends the field, or to
// `end`; IsSeparator is the stream's separator test.
template <typename IsSeparator>
uint32_t scan_to_separator(const unsigned char *text, uint32_t i, uint32_t end, int16_t quotech,
                           unsigned char highest, IsSeparator is_separator, uint32_t &nul) {
    if (quotech == ANY_WHITESPACE) {
        for (; i < end; ++i) {
            const unsigned char c = text[i];
            if (c > highest) continue;
            if (is_separator(c)) break;
            note_nul(c, i, nul);
        }
        return i;
    }
    // The delimiter switch comes before the separator test, so a character that is both
    // opens a shielded stretch outside and closes it (ending the field) inside.
    bool inside = false;
    for (; i < end; ++i) {
        const unsigned char c = text[i];
        if (c > highest) continue;
        note_nul(c, i, nul);
        if (is_code(c, quotech)) inside = !inside;
        if (!inside && is_separator(c)) break;
    }
    return i;
}

MeasuredField measure_field(const FLDSTREAM *s) {
    const uint32_t start = s->pos;
    const uint32_t end = s->reclen;
    if (start >= end) return {0, 0};
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    uint32_t i = start;
    while (i < end && fld_is_space(text[i]))
        ++i;
    uint32_t nul = NO_NUL;
    const int16_t sepch = s->sepch;
    const unsigned char highest = highest_special(sepch, s->quotech);
    if (sepch == ANY_WHITESPACE)
        i = scan_to_separator(text, i, end, s->quotech, highest, fld_is_space, nul);
    else
        i = scan_to_separator(
            text, i, end, s->quotech, highest,
            [sepch](unsigned char c) { return is_code(c, sepch); }, nul);
    // The width takes in the separator, or one past the last character when none ended the
    // field (so that the step over it uses the record up); the copy covers the same span.
    note_nul(text[i], i, nul);
    const auto width = static_cast<uint16_t>(i - start + 1);
    return {width, nul == NO_NUL ? width : static_cast<uint16_t>(nul - start)};
}

// pos moves over a field of the given width (at least 1) while the record is not used up.
int16_t step_over(FLDSTREAM *s, uint16_t width) {
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    if (s->pos > s->reclen) return -1;
    const uint32_t next = static_cast<uint32_t>(s->pos) + (width == 0 ? 1U : width);
    // A fixed-width step beyond the largest position uses the record up instead of wrapping.
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
    return 0;
}

// Makes the field buffer hold `size` characters; growing only when it does not already.
bool fit_field(FLDSTREAM *s, uint16_t size) {
    if (s->fldbuf != nullptr && s->fldcap >= size) return true;
    return fld_grow_field(s, size) == 0;
}

// The trims work on a text whose length is known. They change the same bytes as a trim that
// measures the text: the characters cut at the right become NULs, and a cut at the left
// moves the rest of the text with its NUL to the start.
template <typename Trims> size_t trim_right_run(char *text, size_t length, Trims trims) {
    while (length > 0 && trims(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
    return length;
}

template <typename Trims> size_t trim_run(char *text, size_t length, Trims trims) {
    length = trim_right_run(text, length, trims);
    if (length == 0) return 0;
    size_t cut = 0;
    while (trims(static_cast<unsigned char>(text[cut]))) // stops before the kept last one
        ++cut;
    if (cut == 0) return length;
    std::memmove(text, text + cut, length - cut + 1);
    return length - cut;
}

// Calls `trim` with the test for `ch`, or returns the length when ch removes nothing.
template <typename Trim> size_t with_trim_test(int16_t ch, size_t length, Trim trim) {
    if (ch == ANY_WHITESPACE) return trim([](unsigned char c) { return fld_is_space(c); });
    if (ch == 0 || static_cast<uint16_t>(ch) >= FIRST_HIGH_CODE) return length;
    const auto code = static_cast<unsigned char>(ch);
    return trim([code](unsigned char c) { return c == code; });
}

size_t trim_right_known(char *text, size_t length, int16_t ch) {
    return with_trim_test(ch, length,
                          [&](auto trims) { return trim_right_run(text, length, trims); });
}

size_t trim_known(char *text, size_t length, int16_t ch) {
    return with_trim_test(ch, length, [&](auto trims) { return trim_run(text, length, trims); });
}

// Separator first, then whitespace, then delimiters: blanks and separators just inside a
// pair of delimiters survive.
void trim_field_known(const FLDSTREAM *s, char *text, size_t length) {
    length = trim_known(text, length, s->sepch);
    length = trim_known(text, length, ANY_WHITESPACE);
    // With no delimiter the last pass would trim whitespace again, which is gone already.
    if (s->quotech != ANY_WHITESPACE) trim_known(text, length, s->quotech);
}

// A fixed-width take: `width` characters from pos, as many as the record text has, untrimmed.
char *take_fixed(FLDSTREAM *s, uint16_t width) {
    const uint16_t size = s->pos <= s->reclen ? width : 0;
    if (!fit_field(s, size)) return nullptr;
    char *text = s->fldbuf;
    size_t copied = 0;
    if (size > 0) {
        const char *from = s->recbuf + s->pos;
        copied = strnlen(from, size);
        std::memcpy(text, from, copied);
    }
    text[copied] = '\0';
    step_over(s, size <= 1 ? 1 : size);
    return text;
}

} // namespace

int16_t fld_is_separator(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->sepch, c);
}

int16_t fld_is_quote(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->quotech, c);
}

uint16_t fld_field_width(const FLDSTREAM *s) {
    return measure_field(s).width;
}

int16_t fld_advance(FLDSTREAM *s, uint16_t width) {
    return step_over(s, width == 0 ? fld_field_width(s) : width);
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
    if (text != nullptr) trim_right_known(text, std::strlen(text), ch);
    return text;
}

char *str_trim(char *text, int16_t ch) {
    if (text != nullptr) trim_known(text, std::strlen(text), ch);
    return text;
}

char *fld_trim_field(const FLDSTREAM *s, char *text) {
    if (text != nullptr) trim_field_known(s, text, std::strlen(text));
    return text;
}

char *fld_take_field(FLDSTREAM *s, uint16_t width) {
    if (width != 0) return take_fixed(s, width);
    const MeasuredField field = measure_field(s);
    if (!fit_field(s, field.width)) return nullptr;
    char *text = s->fldbuf;
    if (field.copied > 0) std::memcpy(text, s->recbuf + s->pos, field.copied);
    text[field.copied] = '\0';
    step_over(s, field.width <= 1 ? 1 : field.width);
    trim_field_known(s, text, field.copied);
    return text;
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
