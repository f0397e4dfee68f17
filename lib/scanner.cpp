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

// Whether a trim with `ch` removes the byte c: 32 removes whitespace, 0 nothing, any other
// code exactly that character (which no byte from 128 up can be).
bool trims(unsigned char c, int16_t ch) {
    if (ch == ANY_WHITESPACE) return fld_is_space(c);
    if (ch == 0 || static_cast<uint16_t>(ch) >= FIRST_HIGH_CODE) return false;
    return c == static_cast<uint16_t>(ch);
}

// What each byte is for the current separator and text delimiter. The scan and the trims of
// a field look bytes up here instead of testing the settings byte by byte; the table is
// made again only when a take meets other settings than the last one.
enum : uint8_t { SPACE = 1, SEPARATOR = 2, QUOTE = 4, NUL = 8 };

struct CharClasses {
    bool made = false;
    int16_t sepch = 0;
    int16_t quotech = 0;
    uint8_t of[256] = {};
};

const CharClasses &classes_for(const FLDSTREAM *s) {
    static CharClasses table;
    if (table.made && table.sepch == s->sepch && table.quotech == s->quotech) return table;
    table.made = true;
    table.sepch = s->sepch;
    table.quotech = s->quotech;
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = fld_is_space(static_cast<unsigned char>(c)) ? SPACE : 0;
        if (matches_setting(s->sepch, static_cast<int16_t>(c)) != 0) bits |= SEPARATOR;
        // Only in text-delimiter mode is there a delimiter at all.
        if (s->quotech != ANY_WHITESPACE && matches_setting(s->quotech, static_cast<int16_t>(c)))
            bits |= QUOTE;
        if (c == 0) bits |= NUL;
        table.of[c] = bits;
    }
    return table;
}

// The delimited field at pos: its width (leading whitespace, text and the separator that
// ends it, or one past the last character when none does) and the bytes that a take
// copies from pos, which end at the width or at a NUL inside it.
struct Field {
    uint16_t width;
    uint16_t copied;
};

Field measure_field(const FLDSTREAM *s, const uint8_t *of) {
    const uint32_t start = s->pos;
    const uint32_t end = s->reclen;
    if (start >= end) return {0, 0};
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    uint32_t i = start;
    while (i < end && (of[text[i]] & SPACE) != 0)
        ++i;
    uint32_t nul = UINT32_MAX;
    bool inside = false;
    for (; i < end; ++i) {
        const uint8_t bits = of[text[i]];
        if ((bits & (SEPARATOR | QUOTE | NUL)) == 0) continue;
        if ((bits & NUL) != 0 && nul == UINT32_MAX) nul = i;
        // The delimiter switch comes before the separator test, so a character that is both
        // opens a shielded stretch outside and closes it (ending the field) inside.
        if ((bits & QUOTE) != 0) inside = !inside;
        if (!inside && (bits & SEPARATOR) != 0) break;
    }
    if (i == end && text[i] == '\0' && nul == UINT32_MAX) nul = i;
    const uint32_t width = i - start + 1;
    const uint32_t copy_end = nul < start + width ? nul : start + width;
    return {static_cast<uint16_t>(width), static_cast<uint16_t>(copy_end - start)};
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

// Makes the field buffer hold `size` characters. The handler of a failed growth may move
// pos or read on, so the caller measures again after a growth.
enum class Fit { Fits, Grew, Failed };
Fit fit_field(FLDSTREAM *s, uint16_t size) {
    if (s->fldbuf != nullptr && s->fldcap >= size) return Fit::Fits;
    return fld_grow_field(s, size) == 0 ? Fit::Grew : Fit::Failed;
}

// The three trims of a delimited field worked out on the copied bytes [begin, end) before
// anything is copied: separators, then whitespace, then text delimiters, each pass cutting
// whole runs at the right and then at the left. Because of this order, blanks and
// separators just inside a pair of delimiters survive.
inline void trim_run(const unsigned char *text, const uint8_t *of, uint8_t cut, uint32_t &begin,
                     uint32_t &end) {
    while (end > begin && (of[text[end - 1]] & cut) != 0)
        --end;
    while (begin < end && (of[text[begin]] & cut) != 0)
        ++begin;
}

void trim_span(const unsigned char *text, const uint8_t *of, uint32_t &begin, uint32_t &end) {
    trim_run(text, of, SEPARATOR, begin, end);
    trim_run(text, of, SPACE, begin, end);
    trim_run(text, of, QUOTE, begin, end);
}

char *take_delimited(FLDSTREAM *s) {
    const uint8_t *of = classes_for(s).of;
    Field field = measure_field(s, of);
    for (Fit fit; (fit = fit_field(s, field.width)) != Fit::Fits;) {
        if (fit == Fit::Failed) return nullptr;
        of = classes_for(s).of; // the handler may have changed the settings too
        field = measure_field(s, of);
    }
    // The copy holds no NUL, and a NUL is neither separator, blank nor delimiter for a trim
    // (a setting of 0 trims nothing), so the class bits serve the trims as they are.
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    uint32_t begin = s->pos;
    uint32_t end = begin + field.copied;
    if (field.copied > 0) {
        trim_span(text, of, begin, end);
        std::memcpy(s->fldbuf, text + begin, end - begin);
    }
    s->fldbuf[end - begin] = '\0';
    step_over(s, field.width <= 1 ? 1 : field.width);
    return s->fldbuf;
}

// A fixed-width take: `width` characters from pos, as many as the record text has, untrimmed.
char *take_fixed(FLDSTREAM *s, uint16_t width) {
    uint16_t size = s->pos <= s->reclen ? width : 0;
    for (Fit fit; (fit = fit_field(s, size)) != Fit::Fits;) {
        if (fit == Fit::Failed) return nullptr;
        size = s->pos <= s->reclen ? width : 0;
    }
    const size_t copied = size > 0 ? strnlen(s->recbuf + s->pos, size) : 0;
    if (copied > 0) std::memcpy(s->fldbuf, s->recbuf + s->pos, copied);
    s->fldbuf[copied] = '\0';
    step_over(s, size <= 1 ? 1 : size);
    return s->fldbuf;
}

} // namespace

int16_t fld_is_separator(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->sepch, c);
}

int16_t fld_is_quote(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->quotech, c);
}

uint16_t fld_field_width(const FLDSTREAM *s) {
    return measure_field(s, classes_for(s).of).width;
}

int16_t fld_advance(FLDSTREAM *s, uint16_t width) {
    return step_over(s, width == 0 ? fld_field_width(s) : width);
}

char *str_trim_left(char *text, int16_t ch) {
    if (text == nullptr || ch == 0) return text;
    size_t cut = 0;
    while (text[cut] != '\0' && trims(static_cast<unsigned char>(text[cut]), ch))
        ++cut;
    if (cut > 0) std::memmove(text, text + cut, std::strlen(text + cut) + 1);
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
    str_trim(text, s->sepch);
    str_trim(text, ANY_WHITESPACE);
    return str_trim(text, s->quotech);
}

char *fld_take_field(FLDSTREAM *s, uint16_t width) {
    return width == 0 ? take_delimited(s) : take_fixed(s, width);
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
    if (text == nullptr) return -1;
    const char *at = text;
    while (fld_is_space(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '\0') return -1;
    const auto first = static_cast<int16_t>(static_cast<signed char>(*at));
    if (end != nullptr) *end = const_cast<char *>(at + 1);
    return first;
}
