// Delimited field scanner: measuring a field from the stream's position, copying its
// trimmed text into the field buffer, fixed-width takes, and stepping over fields.
//
// With vector masks (fld_bytes.h), a field that ends within the first 32 bytes from pos,
// nearly every field, is worked out on bit masks of its bytes: where it ends, what is copied
// and what the three trims keep, in one pass without a byte loop. Longer fields, records too
// close to the end of the record buffer for a vector load, and every field in a build
// without vector masks take the same steps byte by byte over the class table. For plain
// settings the shorter take of fld_plain.h comes first.
#include "fld_plain.h"

FldClasses fld_stream_classes[FLD_CLASS_SLOTS];
FldPlainClasses fld_plain_classes[FLD_CLASS_SLOTS];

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

FldMatch match_of(int16_t setting, bool any_space) {
    if (any_space) return FldMatch::AnySpace;
    return static_cast<uint16_t>(setting) < FIRST_HIGH_CODE ? FldMatch::Byte : FldMatch::Nothing;
}

// The delimited field at pos: its width (leading whitespace, text and the separator that
// ends it, or one past the last character when none does), the bytes that a take copies
// from pos, which end at the width or at a NUL inside it, and the trimmed text
// [begin, end) of the copy, all counted from pos.
struct Field {
    uint32_t width;
    uint32_t copied;
    uint32_t begin;
    uint32_t end;
};

// ---- The masked pass ----------------------------------------------------------------------

// Masks of up to 32 bytes from pos; Bits has room for two bits more than the block.
template <typename Bits> struct Masks { Bits space, separator, quote, nul; };

using fld_plain::bits_below;
using fld_plain::running_parity;

// Cuts whole runs of the class `cut` off both ends of [begin, end).
template <typename Bits> void trim_masked(Bits cut, uint32_t &begin, uint32_t &end) {
    const Bits kept = ~cut & bits_below<Bits>(end) & ~bits_below<Bits>(begin);
    if (kept == 0) {
        end = begin;
        return;
    }
    begin = fld_lowest_bit(kept);
    end = fld_highest_bit(kept) + 1;
}

// The field from the masks of the first `span` bytes at pos (16 or 32; the masks cover at
// least the bytes up to the one at reclen, or the whole span), of which `length` lie before
// reclen; false when the field may go on beyond them. With `trim`, the trimmed text too.
template <typename Bits, uint32_t span, bool trim>
bool cut_block(const Masks<Bits> &m, uint32_t length, Field &field) {
    const Bits valid = length < span ? bits_below<Bits>(length) : bits_below<Bits>(span);
    // Leading whitespace is skipped whatever the settings; it never ends the field.
    const Bits text = valid & ~bits_below<Bits>(fld_lowest_bit(~m.space | ~valid));
    const Bits quotes = m.quote & text;
    // A separator ends the field outside delimiters. A delimiter switches before the
    // separator test of its own byte, so one that is both closes a stretch and ends there.
    const Bits inside = quotes != 0 ? running_parity(quotes) : 0;
    const Bits ends = m.separator & text & ~inside;
    uint32_t last = 0; // the last byte of the width: the separator, or the byte at reclen
    if (ends != 0)
        last = fld_lowest_bit(ends);
    else if (length < span)
        last = length;
    else
        return false;
    field.width = last + 1;
    const Bits nuls = m.nul & bits_below<Bits>(last + 1);
    field.copied = nuls != 0 ? fld_lowest_bit(nuls) : last + 1;
    if constexpr (!trim) return true;
    // The copy holds no NUL, so the separator mask serves the separator trim even when the
    // separator is the NUL (which trims nothing); without text delimiters the quote mask is
    // empty, as the whitespace trim before it has left nothing more for it to cut.
    field.begin = 0;
    field.end = field.copied;
    trim_masked(m.separator, field.begin, field.end);
    trim_masked(m.space, field.begin, field.end);
    if ((m.quote & bits_below<Bits>(field.end)) != 0) trim_masked(m.quote, field.begin, field.end);
    return true;
}

// The masked pass over the field at pos; false when it does not end within 32 bytes, the
// record buffer has no room for the vector loads, or the build has no vector masks.
template <bool trim> bool cut_masked(const FLDSTREAM *s, const FldClasses &classes, Field &field) {
    const uint32_t start = s->pos;
    const uint32_t end = s->reclen;
    if (start >= end) {
        field = {0, 0, 0, 0};
        return true;
    }
#ifdef FLD_VECTOR_SSE2
    const uint32_t length = end - start;
    const uint32_t buffer_end = static_cast<uint32_t>(s->reccap) + 1;
    if (start + 16 > buffer_end) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    const FldMasks low = fld_masks_vector(text, classes);
    if (cut_block<uint32_t, 16, trim>({low.space, low.separator, low.quote, low.nul}, length,
                                      field))
        return true;
    if (length < 16 || start + 32 > buffer_end) return false;
    const FldMasks high = fld_masks_vector(text + 16, classes);
    const auto both = [](uint32_t a, uint32_t b) { return uint64_t{a} | uint64_t{b} << 16; };
    return cut_block<uint64_t, 32, trim>({both(low.space, high.space),
                                          both(low.separator, high.separator),
                                          both(low.quote, high.quote), both(low.nul, high.nul)},
                                         length, field);
#else
    (void)classes;
    return false;
#endif
}

// ---- The byte loop --------------------------------------------------------------------------

Field measure_bytewise(const FLDSTREAM *s, const uint8_t *of) {
    const uint32_t start = s->pos;
    const uint32_t end = s->reclen;
    if (start >= end) return {0, 0, 0, 0};
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    uint32_t i = start;
    while (i < end && (of[text[i]] & FLD_CLASS_SPACE) != 0)
        ++i;
    uint32_t nul = UINT32_MAX;
    bool inside = false;
    for (; i < end; ++i) {
        const uint8_t bits = of[text[i]];
        if ((bits & (FLD_CLASS_SEPARATOR | FLD_CLASS_QUOTE | FLD_CLASS_NUL)) == 0) continue;
        if ((bits & FLD_CLASS_NUL) != 0 && nul == UINT32_MAX) nul = i;
        // The delimiter switch comes before the separator test, so a character that is both
        // opens a shielded stretch outside and closes it (ending the field) inside.
        if ((bits & FLD_CLASS_QUOTE) != 0) inside = !inside;
        if (!inside && (bits & FLD_CLASS_SEPARATOR) != 0) break;
    }
    if (i == end && text[i] == '\0' && nul == UINT32_MAX) nul = i;
    const uint32_t width = i - start + 1;
    const uint32_t copy_end = nul < start + width ? nul : start + width;
    return {width, copy_end - start, 0, 0};
}

// The three trims of a delimited field worked out on the copied bytes [begin, end) before
// anything is copied: separators, then whitespace, then text delimiters, each pass cutting
// whole runs at the right and then at the left. Because of this order, blanks and
// separators just inside a pair of delimiters survive.
void trim_run(const unsigned char *text, const uint8_t *of, uint8_t cut, uint32_t &begin,
              uint32_t &end) {
    while (end > begin && (of[text[end - 1]] & cut) != 0)
        --end;
    while (begin < end && (of[text[begin]] & cut) != 0)
        ++begin;
}

void trim_bytewise(const FLDSTREAM *s, const uint8_t *of, Field &field) {
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + s->pos;
    field.begin = 0;
    field.end = field.copied;
    trim_run(text, of, FLD_CLASS_SEPARATOR, field.begin, field.end);
    trim_run(text, of, FLD_CLASS_SPACE, field.begin, field.end);
    trim_run(text, of, FLD_CLASS_QUOTE, field.begin, field.end);
}

Field measure(const FLDSTREAM *s, const FldClasses &classes) {
    Field field;
    if (cut_masked<false>(s, classes, field)) return field;
    return measure_bytewise(s, classes.of);
}

// ---- Takes and steps -----------------------------------------------------------------------

// pos moves over a field of the given width (at least 1) while the record is not used up.
int16_t step_over(FLDSTREAM *s, uint32_t width) {
    fld_count_field(s);
    if (s->pos > s->reclen) return -1;
    const uint32_t next = static_cast<uint32_t>(s->pos) + (width <= 1 ? 1U : width);
    // A fixed-width step beyond the largest position uses the record up instead of wrapping.
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
    return 0;
}

bool fits(const FLDSTREAM *s, uint32_t size) {
    return s->fldbuf != nullptr && s->fldcap >= size;
}

// Makes the field buffer hold `size` characters. The handler of a failed growth may move
// pos, read on or change the settings, so the caller measures again after a growth.
enum class Fit { Fits, Grew, Failed };
Fit fit_field(FLDSTREAM *s, uint32_t size) {
    if (fits(s, size)) return Fit::Fits;
    return fld_grow_field(s, static_cast<uint16_t>(size)) == 0 ? Fit::Grew : Fit::Failed;
}

// Copies the trimmed text into the field buffer, steps over the field and tells where the
// text lies in the record.
void finish_take(FLDSTREAM *s, const Field &field, FldText *text) {
    const char *from = s->recbuf + s->pos + field.begin;
    const uint32_t length = field.end - field.begin;
    fld_copy_short(s->fldbuf, from, length);
    s->fldbuf[length] = '\0';
    step_over(s, field.width);
    *text = {from, from + length};
}

// What the masked take made of a field.
enum class Short { Taken, Longer, Other };

// The masked take of a field whose masks, over the `span` bytes from pos, cover at least
// the bytes up to the one at reclen: Taken when the field ends within them, fits the field
// buffer as it is and fldno is below its cap; Longer when it goes on beyond them; Other for the
// general take. These are the steps of cut_block and finish_take written out in one: built from
// those two the common take costs about a third more instructions per field.
template <typename Bits, uint32_t span>
FLD_ALWAYS_INLINE Short take_masked(FLDSTREAM *s, const Masks<Bits> &m, uint32_t length,
                                    FldText *out) {
    const Bits valid = length < span ? bits_below<Bits>(length) : bits_below<Bits>(span);
    // Leading whitespace is skipped whatever the settings; it never ends the field.
    const Bits in_text = valid & ~bits_below<Bits>(fld_lowest_bit(~m.space | ~valid));
    // A separator ends the field outside delimiters. A delimiter switches before the
    // separator test of its own byte, so one that is both closes a stretch and ends there.
    Bits ends = m.separator & in_text;
    const Bits quotes = m.quote & in_text;
    // Delimiters matter only up to the first separator (the whole block when there is none):
    // with none there the field ends at that separator and holds no delimiter. Delimiters of
    // the fields after it are left alone.
    const bool quoted = (quotes & (ends ^ (ends - 1))) != 0;
    if (quoted) ends &= ~running_parity(quotes);
    uint32_t last = length; // the last byte of the width: the separator, or the one at reclen
    if (ends != 0)
        last = fld_lowest_bit(ends);
    else if (length >= span)
        return Short::Longer;
    if (s->fldbuf == nullptr || s->fldcap <= last || !fld_counts_on(s)) return Short::Other;
    uint32_t begin = 0;
    uint32_t end = 0;
    // The copy holds no NUL, so the separator mask serves the separator trim even when the
    // separator is the NUL (which trims nothing); without text delimiters the quote mask is
    // empty, as the whitespace trim before it has left nothing more for it to cut.
    if (!quoted) {
        // Without delimiters the copy is leading whitespace, text without a separator, and
        // the separator that ends it: trimming separators and then whitespace cuts the same
        // as cutting both at once. The copy's bits: up to the separator and below the first
        // NUL (all bits but the top one when there is none).
        const Bits copy = bits_below<Bits>(last + 1) & ((m.nul ^ (m.nul - 1)) >> 1);
        const Bits kept = copy & ~(m.separator | m.space);
        if (kept != 0) {
            begin = fld_lowest_bit(kept);
            end = fld_highest_bit(kept) + 1;
        }
    } else {
        const Bits nuls = m.nul & bits_below<Bits>(last + 1);
        end = nuls != 0 ? fld_lowest_bit(nuls) : last + 1;
        trim_masked(m.separator, begin, end);
        trim_masked(m.space, begin, end);
        if ((m.quote & bits_below<Bits>(end)) != 0) trim_masked(m.quote, begin, end);
    }
    const uint32_t start = s->pos;
    const char *from = s->recbuf + start + begin;
    const uint32_t copied = end - begin;
    // At most the span, up to 32 bytes: copied without a call for any length (and without one
    // that a compiler would take for unbounded).
    fld_plain::copy_within_span<span>(s->fldbuf, from, copied);
    s->fldbuf[copied] = '\0';
    fld_count_field_below_max(s);
    s->pos = static_cast<uint16_t>(start + last + 1); // at most reclen + 1
    *out = {from, from + copied};
    return Short::Taken;
}

#ifdef FLD_VECTOR_SSE2
// The second step of the common take, for a field that goes on past the first 16 bytes:
// the masks of the next 16 join those of the first.
FLD_NOINLINE // The masks of the first block come in two words (space and separator, quote and NUL),
             // so
    // that they travel in registers rather than through memory on the common take.
    bool
    take_two_blocks(FLDSTREAM *s, const FldClasses &classes, uint64_t low_space_separator,
                    uint64_t low_quote_nul, uint32_t length, FldText *out) {
    const uint32_t start = s->pos;
    if (start + 32 > static_cast<uint32_t>(s->reccap) + 1) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start + 16;
    const FldMasks high = fld_masks_vector(text, classes);
    const auto join = [](uint64_t low, uint32_t b) {
        return (low & UINT32_MAX) | uint64_t{b} << 16;
    };
    const Masks<uint64_t> both{
        join(low_space_separator, high.space), join(low_space_separator >> 32, high.separator),
        join(low_quote_nul, high.quote), join(low_quote_nul >> 32, high.nul)};
    return take_masked<uint64_t, 32>(s, both, length, out) == Short::Taken;
}

// The take of the common field: one that starts before reclen, ends within 32 bytes from pos
// (all of them inside the record buffer) and fits the field buffer as it is; false leaves
// everything to the general take.
// With `wide`, for text fields, which run longer than numbers: when more than 16 bytes of the
// record are left, the masks of 32 bytes are made at once and the field cut from them.
template <bool wide> bool take_short(FLDSTREAM *s, FldText *out) {
    const uint32_t start = s->pos;
    if (start >= s->reclen) return false;
    if (start + 16 > static_cast<uint32_t>(s->reccap) + 1) return false;
    const uint32_t length = s->reclen - start;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    const FldClasses &classes = fld_classes(s);
    const FldMasks low = fld_masks_vector(text, classes);
    if (wide && length > 16 && start + 32 <= static_cast<uint32_t>(s->reccap) + 1) {
        const FldMasks high = fld_masks_vector(text + 16, classes);
        const auto join = [](uint32_t a, uint32_t b) { return uint64_t{a} | uint64_t{b} << 16; };
        const Masks<uint64_t> both{join(low.space, high.space), join(low.separator, high.separator),
                                   join(low.quote, high.quote), join(low.nul, high.nul)};
        return take_masked<uint64_t, 32>(s, both, length, out) == Short::Taken;
    }
    const Short first =
        take_masked<uint32_t, 16>(s, {low.space, low.separator, low.quote, low.nul}, length, out);
    if (first != Short::Longer) return first == Short::Taken;
    return take_two_blocks(s, classes, low.space | uint64_t{low.separator} << 32,
                           low.quote | uint64_t{low.nul} << 32, length, out);
}
#endif

// Every other take: fields that start at or past reclen, run beyond 16 bytes, lie too close
// to the end of the record buffer for a vector load, or need a larger field buffer first.
FLD_NOINLINE bool take_general(FLDSTREAM *s, FldText *text) {
    if (fld_state_of(s).csv_fields) return fld_csv_take(s, text);
    const FldClasses *classes = &fld_classes(s);
    Field field;
    if (cut_masked<true>(s, *classes, field) && fits(s, field.width)) {
        finish_take(s, field, text);
        return true;
    }
    field = measure(s, *classes);
    for (Fit fit; (fit = fit_field(s, field.width)) != Fit::Fits;) {
        if (fit == Fit::Failed) return false;
        classes = &fld_classes(s);
        field = measure(s, *classes);
    }
    if (!cut_masked<true>(s, *classes, field)) trim_bytewise(s, classes->of, field);
    finish_take(s, field, text);
    return true;
}

#ifdef FLD_VECTOR_SSE2
// The takes after the first plain one: the plain take again over more bytes (for a number,
// one in delimiters too), the masked take for any settings, then the general take.
template <bool wide> FLD_NOINLINE bool take_other(FLDSTREAM *s, FldText *text) {
    // The plain take is never made for a stream with the CSV field rules; they start here.
    if (fld_state_of(s).csv_fields) return fld_csv_take(s, text);
    if (wide ? fld_plain::take_long_at_pos(s, text) : fld_plain::take_at_pos<true, true>(s, text))
        return true;
    return take_short<wide>(s, text) || take_general(s, text);
}
#endif

} // namespace

const FldClasses &fld_classes_rebuilt(const FLDSTREAM *s) {
    FldClasses &classes = fld_classes_slot(s);
    classes.key = fld_classes_key(s);
    // A NUL is never a separator: the text of a record read ends at its first NUL, and the
    // one NUL inside its length is the place of the removed newline, which ends no field, so
    // that a record gives the same fields with its newline and without it.
    classes.separator =
        s->sepch == 0 ? FldMatch::Nothing : match_of(s->sepch, s->sepch == ANY_WHITESPACE);
    classes.sep_byte = static_cast<uint8_t>(s->sepch);
    // Only in text-delimiter mode is there a delimiter at all.
    classes.quote = s->quotech == ANY_WHITESPACE ? FldMatch::Nothing : match_of(s->quotech, false);
    classes.quote_byte = static_cast<uint8_t>(s->quotech);
    classes.sep_byte_bits = classes.separator == FldMatch::Byte ? UINT32_MAX : 0;
    classes.sep_space_bits = classes.separator == FldMatch::AnySpace ? UINT32_MAX : 0;
    classes.quote_bits = classes.quote == FldMatch::Byte ? UINT32_MAX : 0;
    std::memset(classes.sep_lanes, classes.sep_byte, sizeof classes.sep_lanes);
    std::memset(classes.quote_lanes, classes.quote_byte, sizeof classes.quote_lanes);
    const bool no_quote = classes.quote == FldMatch::Nothing;
    const bool plain =
        classes.separator == FldMatch::Byte && classes.sep_byte != 0 &&
        (no_quote || (classes.quote_byte != 0 && classes.quote_byte != classes.sep_byte));
    FldPlainClasses &shortest = fld_plain_slot(s);
    // The plain take knows nothing of the CSV field rules: it is left out under them, but for
    // the CSV take's own use of it, which its key's mark tells.
    shortest.key = !plain                       ? 0
                   : fld_state_of(s).csv_fields ? classes.key | FLD_CSV_PLAIN_MARK
                                                : classes.key;
    shortest.sep_byte = classes.sep_byte;
    shortest.stop_byte = no_quote ? classes.sep_byte : classes.quote_byte;
    std::memset(shortest.sep_lanes, shortest.sep_byte, sizeof shortest.sep_lanes);
    std::memset(shortest.stop_lanes, shortest.stop_byte, sizeof shortest.stop_lanes);
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = fld_is_space(static_cast<unsigned char>(c)) ? FLD_CLASS_SPACE : 0;
        if (classes.separator != FldMatch::Nothing &&
            fld_is_separator(s, static_cast<int16_t>(c)) != 0)
            bits |= FLD_CLASS_SEPARATOR;
        if (classes.quote != FldMatch::Nothing && fld_is_quote(s, static_cast<int16_t>(c)) != 0)
            bits |= FLD_CLASS_QUOTE;
        if (c == 0) bits |= FLD_CLASS_NUL;
        classes.of[c] = bits;
    }
    return classes;
}

int16_t fld_is_separator(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->sepch, c);
}

int16_t fld_is_quote(const FLDSTREAM *s, int16_t c) {
    return matches_setting(s->quotech, c);
}

uint16_t fld_field_width(const FLDSTREAM *s) {
    return static_cast<uint16_t>(measure(s, fld_classes(s)).width);
}

int16_t fld_skip_field(FLDSTREAM *s) {
    if (!fld_field_left(s)) {
        fld_count_field(s);
        return -1;
    }
    if (fld_state_of(s).csv_fields) return fld_csv_skip(s);
    return step_over(s, fld_field_width(s));
}

#ifdef FLD_VECTOR_SSE2
bool fld_take_after_plain(FLDSTREAM *s, FldText *text) {
    return take_other<false>(s, text);
}

bool fld_take_text_after_plain(FLDSTREAM *s, FldText *text) {
    return take_other<true>(s, text);
}
#endif

bool fld_take_delimited_text(FLDSTREAM *s, FldText *text) {
#ifdef FLD_VECTOR_SSE2
    // Numbers are seldom in delimiters: the first take leaves them out, for a shorter path.
    if (fld_plain::take_at_pos<false, false>(s, text)) return true;
    return take_other<false>(s, text);
#else
    return take_general(s, text);
#endif
}

char *fld_take_delimited(FLDSTREAM *s) {
    FldText text;
#ifdef FLD_VECTOR_SSE2
    if (fld_plain::take_at_pos<true, true>(s, &text) || take_other<true>(s, &text))
        return s->fldbuf;
    return nullptr;
#else
    return take_general(s, &text) ? s->fldbuf : nullptr;
#endif
}

char *fld_take_fixed(FLDSTREAM *s, uint16_t width) {
    uint16_t size = s->pos <= s->reclen ? width : 0;
    for (Fit fit; (fit = fit_field(s, size)) != Fit::Fits;) {
        if (fit == Fit::Failed) return nullptr;
        size = s->pos <= s->reclen ? width : 0;
    }
    const size_t copied = size > 0 ? strnlen(s->recbuf + s->pos, size) : 0;
    fld_copy_short(s->fldbuf, s->recbuf + s->pos, copied);
    s->fldbuf[copied] = '\0';
    step_over(s, size);
    return s->fldbuf;
}

int16_t fld_skip_fields(FLDSTREAM *s, uint16_t count) {
    if (fld_ready(s) != 0) return -1;
    uint16_t skipped = 0;
    while (skipped < count && fld_skip_field(s) == 0)
        ++skipped;
    return static_cast<int16_t>(skipped < FLD_FIELD_COUNT_MAX ? skipped : FLD_FIELD_COUNT_MAX);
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
