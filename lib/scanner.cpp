// Delimited field scanner: measuring a field from the stream's position, copying it into
// the field buffer, trimming it, and stepping over fields.
#include "fld_internal.h"

#include <cstring>
#include <type_traits>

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

// The scan looks at eight bytes at a time for the few that matter (the separator, the text
// delimiter, a NUL) and passes every other byte without a look of its own.
constexpr uint64_t EACH_BYTE = 0x0101010101010101ULL;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr uint32_t WORD = sizeof(uint64_t);

// Masks with the high bit of a byte set when the byte is zero, equal to c, or below n (n up
// to 128). Above the first flagged byte a flag may be false, the first one never is.
inline uint64_t zero_bytes(uint64_t word) {
    return (word - EACH_BYTE) & ~word & HIGH_BITS;
}
inline uint64_t bytes_equal(uint64_t word, unsigned char c) {
    return zero_bytes(word ^ (EACH_BYTE * c));
}
inline uint64_t bytes_below(uint64_t word, unsigned char n) {
    return (word - EACH_BYTE * n) & ~word & HIGH_BITS;
}

// How many bytes of the word come before its first flagged one.
inline uint32_t before_first_flag(uint64_t flags) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<uint32_t>(__builtin_ctzll(flags)) / 8;
#else
    (void)flags;
    return 0; // the byte-wise step below finds it
#endif
}

enum class Separator { AnyWhitespace, Exactly, Never };

// Scans from i (past the leading whitespace) to the separator that ends the field, or to
// `end`. `quote` is the text delimiter, or -1 when there is none.
template <Separator kind>
uint32_t scan_to_separator(const unsigned char *text, uint32_t i, uint32_t end,
                           unsigned char separator, int quote, uint32_t &nul) {
    constexpr unsigned char ABOVE_WHITESPACE = ' ' + 1;
    bool inside = false;
    while (i < end) {
        if (end - i >= WORD) {
            uint64_t word;
            std::memcpy(&word, text + i, WORD);
            uint64_t flags = zero_bytes(word);
            if (quote >= 0) flags |= bytes_equal(word, static_cast<unsigned char>(quote));
            if (!inside && kind == Separator::AnyWhitespace)
                flags |= bytes_below(word, ABOVE_WHITESPACE);
            if (!inside && kind == Separator::Exactly) flags |= bytes_equal(word, separator);
            if (flags == 0) {
                i += WORD;
                continue;
            }
            i += before_first_flag(flags);
        }
        const unsigned char c = text[i];
        note_nul(c, i, nul);
        // The delimiter switch comes before the separator test, so a character that is both
        // opens a shielded stretch outside and closes it (ending the field) inside.
        if (quote >= 0 && c == quote) inside = !inside;
        if (!inside && kind == Separator::AnyWhitespace && fld_is_space(c)) break;
        if (!inside && kind == Separator::Exactly && c == separator) break;
        ++i;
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
    // Settings of 128 and more match no byte: such a delimiter never switches, such a
    // separator never ends a field.
    const auto exact = [](int16_t code) { return static_cast<uint16_t>(code) < FIRST_HIGH_CODE; };
    const int quote = s->quotech != ANY_WHITESPACE && exact(s->quotech) ? s->quotech : -1;
    const auto separator = static_cast<unsigned char>(s->sepch);
    if (s->sepch == ANY_WHITESPACE)
        i = scan_to_separator<Separator::AnyWhitespace>(text, i, end, separator, quote, nul);
    else if (exact(s->sepch))
        i = scan_to_separator<Separator::Exactly>(text, i, end, separator, quote, nul);
    else
        i = scan_to_separator<Separator::Never>(text, i, end, separator, quote, nul);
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

// Grows the field buffer until it holds the field that `measure` finds on the stream as it
// is. The handler of a failed growth may move pos or read on (even grow the record buffer),
// so after a growth the field is measured again and the take works with the stream as the
// handler left it; the capacity only grows, so this ends. False when the buffer cannot grow.
template <typename Measure> bool fit_field(FLDSTREAM *s, Measure measure) {
    for (;;) {
        const uint16_t size = measure();
        if (s->fldbuf != nullptr && s->fldcap >= size) return true;
        if (fld_grow_field(s, size) != 0) return false;
    }
}

// The trims work on a text whose length is known. They change the same bytes as a trim that
// measures the text: the characters cut at the right become NULs, and a cut at the left
// moves the rest of the text with its NUL to the start. Each removes a whole run.

// The character tests of a trim: ch 32 (whitespace), an exact character, or nothing at all
// (0, and codes that no byte below 128 matches).
struct Whitespace {
    bool operator()(unsigned char c) const { return fld_is_space(c); }
};
struct Exactly {
    unsigned char code;
    bool operator()(unsigned char c) const { return c == code; }
};
struct Nothing {
    bool operator()(unsigned char) const { return false; }
};

template <typename Visit> auto with_trim_test(int16_t ch, Visit visit) {
    if (ch == ANY_WHITESPACE) return visit(Whitespace{});
    if (ch == 0 || static_cast<uint16_t>(ch) >= FIRST_HIGH_CODE) return visit(Nothing{});
    return visit(Exactly{static_cast<unsigned char>(ch)});
}

template <typename Trims> size_t trim_right_run(char *text, size_t length, Trims trims) {
    if constexpr (std::is_same_v<Trims, Nothing>) return length;
    while (length > 0 && trims(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
    return length;
}

template <typename Trims> size_t trim_left_run(char *text, size_t length, Trims trims) {
    if constexpr (std::is_same_v<Trims, Nothing>) return length;
    size_t cut = 0;
    while (cut < length && trims(static_cast<unsigned char>(text[cut])))
        ++cut;
    if (cut == 0) return length;
    std::memmove(text, text + cut, length - cut + 1);
    return length - cut;
}

template <typename Trims> size_t trim_run(char *text, size_t length, Trims trims) {
    return trim_left_run(text, trim_right_run(text, length, trims), trims);
}

size_t trim_left_known(char *text, size_t length, int16_t ch) {
    return with_trim_test(ch, [&](auto trims) { return trim_left_run(text, length, trims); });
}

size_t trim_right_known(char *text, size_t length, int16_t ch) {
    return with_trim_test(ch, [&](auto trims) { return trim_right_run(text, length, trims); });
}

size_t trim_known(char *text, size_t length, int16_t ch) {
    return with_trim_test(ch, [&](auto trims) { return trim_run(text, length, trims); });
}

// Separator first, then whitespace, then delimiters: blanks and separators just inside a
// pair of delimiters survive. The tests of both settings are chosen once per field.
void trim_field_known(const FLDSTREAM *s, char *text, size_t length) {
    // With no delimiter the last pass would trim whitespace again, which is gone already.
    const int16_t quotech = s->quotech == ANY_WHITESPACE ? 0 : s->quotech;
    with_trim_test(s->sepch, [&](auto is_separator) {
        return with_trim_test(quotech, [&](auto is_quote) {
            const size_t kept = trim_run(text, trim_run(text, length, is_separator), Whitespace{});
            return trim_run(text, kept, is_quote);
        });
    });
}

// Short copies and fills are the rule for fields: these move at most two words per run and
// write exactly the bytes asked for.
inline void copy_run(char *to, const unsigned char *from, size_t count) {
    if (count >= 8 && count <= 16) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4 && count < 8) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count > 16) {
        std::memcpy(to, from, count);
    } else {
        if (count > 0) to[0] = static_cast<char>(from[0]);
        if (count > 1) to[1] = static_cast<char>(from[1]);
        if (count > 2) to[2] = static_cast<char>(from[2]);
    }
}

inline void zero_run(char *to, size_t count) {
    if (count >= 8 && count <= 16) {
        const uint64_t zero = 0;
        std::memcpy(to, &zero, 8);
        std::memcpy(to + count - 8, &zero, 8);
    } else if (count >= 4 && count < 8) {
        const uint32_t zero = 0;
        std::memcpy(to, &zero, 4);
        std::memcpy(to + count - 4, &zero, 4);
    } else if (count > 16) {
        std::memset(to, 0, count);
    } else {
        if (count > 0) to[0] = '\0';
        if (count > 1) to[1] = '\0';
        if (count > 2) to[2] = '\0';
    }
}

// The field text that copying `copied` characters to the field buffer and trimming them in
// place (fld_trim_field) leaves, written there directly from the record, with every byte up
// to the copy's NUL as the copy and the trims leave it:
//   [0, kept)          the text, then its NUL
//   (kept, q)          text bytes that the cut of delimiters at the left left behind
//   [q, length]        NULs: delimiters cut at the right and the NUL after them
//   (length, cut_end)  text bytes that the cut of blanks at the left left behind
//   [cut_end, copied]  NULs: blanks and separators cut at the right, and the copy's NUL
// (length is the text's length after the blank pass, q after the right cut of delimiters).
// Returns false, having written nothing, when the separator pass would cut at the left (the
// copy starts with a separator); the caller then copies and trims.
template <typename IsSeparator, typename IsQuote>
bool write_trimmed(char *out, const unsigned char *copy, size_t copied, IsSeparator is_separator,
                   IsQuote is_quote) {
    size_t cut_end = copied; // separator pass, right
    while (cut_end > 0 && is_separator(copy[cut_end - 1]))
        --cut_end;
    if (cut_end > 0 && is_separator(copy[0])) return false;
    while (cut_end > 0 && fld_is_space(copy[cut_end - 1])) // blank pass, right
        --cut_end;
    size_t blanks = 0; // blank pass, left: the text then starts at copy + blanks
    if (cut_end > 0)
        while (fld_is_space(copy[blanks]))
            ++blanks;
    const unsigned char *text = copy + blanks;
    const size_t length = cut_end - blanks;
    size_t q = length; // delimiter pass
    while (q > 0 && is_quote(text[q - 1]))
        --q;
    size_t quotes = 0;
    if (q > 0)
        while (is_quote(text[quotes]))
            ++quotes;
    const size_t kept = q - quotes;
    copy_run(out, text + quotes, kept);
    out[kept] = '\0';
    if (quotes > 1) copy_run(out + kept + 1, text + kept + 1, quotes - 1);
    zero_run(out + q, length - q + 1);
    if (blanks > 1) copy_run(out + length + 1, copy + length + 1, blanks - 1);
    zero_run(out + cut_end, copied - cut_end + 1);
    return true;
}

// A fixed-width take: `width` characters from pos, as many as the record text has, untrimmed.
char *take_fixed(FLDSTREAM *s, uint16_t width) {
    uint16_t size = 0;
    const auto measure = [&] { return size = s->pos <= s->reclen ? width : 0; };
    if (!fit_field(s, measure)) return nullptr;
    char *text = s->fldbuf;
    size_t copied = 0;
    if (size > 0) {
        const char *from = s->recbuf + s->pos;
        copied = strnlen(from, size);
        copy_run(text, reinterpret_cast<const unsigned char *>(from), copied);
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
    if (text != nullptr) trim_left_known(text, std::strlen(text), ch);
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
    MeasuredField field{};
    const auto measure = [&] { return (field = measure_field(s)).width; };
    if (!fit_field(s, measure)) return nullptr;
    char *text = s->fldbuf;
    const size_t copied = field.copied;
    const auto *copy =
        copied > 0 ? reinterpret_cast<const unsigned char *>(s->recbuf) + s->pos : nullptr;
    const bool written = copied > 0 && with_trim_test(s->sepch, [&](auto is_separator) {
                             const int16_t quotech = s->quotech == ANY_WHITESPACE ? 0 : s->quotech;
                             return with_trim_test(quotech, [&](auto is_quote) {
                                 return write_trimmed(text, copy, copied, is_separator, is_quote);
                             });
                         });
    if (!written) {
        if (copied > 0) std::memcpy(text, copy, copied);
        text[copied] = '\0';
        trim_field_known(s, text, copied);
    }
    step_over(s, field.width <= 1 ? 1 : field.width);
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
