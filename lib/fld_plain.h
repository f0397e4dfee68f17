// The delimited take's result, its finishing step, its plain way and the first step of its
// quoted way, inline so that the getters take their common fields in their own code; the
// other ways are in scanner.cpp. Private to the library and its tests.
#ifndef FLD_PLAIN_H
#define FLD_PLAIN_H

#include "fld_bytes.h"

#include <algorithm>
#include <cstdint>

// What every way of the delimited take makes of the field at pos, counted from pos: the
// trimmed text [begin, end) of its copy, and its last byte (the separator that ends it, or
// the byte at reclen). A field at or past reclen is empty with its last byte at 0.
struct FldCut {
    uint32_t begin;
    uint32_t end;
    uint32_t last;
};

// The field buffer size a take asks for: the field's width, 0 at or past reclen.
inline uint32_t fld_cut_width(const FLDSTREAM *s, const FldCut &cut) {
    return s->pos < s->reclen ? cut.last + 1 : 0;
}

// The finishing step of every delimited take: copies the trimmed text into the field buffer,
// which holds the field's width, counts the field, steps pos over it (while the record is not
// used up) and tells where the text lies in the record. The text is shorter than `bound`.
// The way's field starts before reclen (the plain and the quoted way, which leave a stream
// whose fldno is at its cap to the others, so that their count is one addition), or anywhere.
enum class FldStart : uint8_t { BeforeReclen, Anywhere };
// The finishing step below without the copy, for a way that has copied the text already
// into the field buffer `to`: the field starts at `start`, its text at `from`, both as they
// were before the copy. The buffer comes in as the way holds it: after a store through it
// the compiler would load s->fldbuf again.
template <FldStart where>
FLD_ALWAYS_INLINE void fld_finish_copied(FLDSTREAM *s, char *to, uint32_t start, const char *from,
                                         const FldCut &cut, FldText *text) {
    const uint32_t length = cut.end - cut.begin;
    to[length] = '\0';
    if (where == FldStart::BeforeReclen)
        fld_count_field_below_max(s);
    else
        fld_count_field(s);
    if (where == FldStart::BeforeReclen || start <= s->reclen)
        s->pos = static_cast<uint16_t>(start + cut.last + 1); // <= reclen + 1
    *text = {from, from + length};
}

template <uint32_t bound = UINT16_MAX + 1U, FldStart where = FldStart::Anywhere>
FLD_ALWAYS_INLINE void fld_finish_take(FLDSTREAM *s, const FldCut &cut, FldText *text) {
    const uint32_t start = s->pos;
    const char *from = s->recbuf + start + cut.begin;
    const uint32_t length = cut.end - cut.begin;
    // A short text in one move of a whole block where the record buffer holds one, the bytes
    // after it as good as any (the NUL ends the text); else in moves of its length. The field
    // buffer of a way whose texts are shorter than a block holds one (fld_finishes_inline).
    char *const to = s->fldbuf;
    if (bound <= fld_simd::BLOCK &&
        start + cut.begin + fld_simd::BLOCK <= static_cast<uint32_t>(s->reccap) + 1)
        std::memcpy(to, from, fld_simd::BLOCK);
    else
        fld_simd::copy_below<bound>(to, from, length);
    fld_finish_copied<where>(s, to, start, from, cut, text);
}

// The plain way: plain settings (fld_plain_slot), a field that starts before reclen with a
// block of the record buffer from pos, and past its leading whitespace a first stop in that
// block that is a separator, or a NUL at reclen or just before it (where the newline was);
// no delimiter before it. The text is then what lies between the whitespace, and nothing
// else is trimmed. False for the other ways. The CSV field rules read such a field alike: the
// way takes it for their streams too, whose classes' key carries FLD_CSV_PLAIN_MARK. Where
// `digit` is given, it gets the digit mask of the text for the number readers, bit 0 for its
// first byte, no bit past it; they load words past the text, which lie in the record buffer
// where `slack` bytes past the block do.
template <uint32_t slack = 0>
FLD_ALWAYS_INLINE bool fld_cut_plain(const FLDSTREAM *s, FldCut *cut, uint32_t *digit = nullptr) {
    using namespace fld_simd;
    const uint32_t start = s->pos;
    if (start >= s->reclen || start + BLOCK + slack > static_cast<uint32_t>(s->reccap) + 1)
        return false;
    const FldPlainClasses &classes = fld_plain_slot(s);
    const uint64_t key = fld_classes_key(s);
    if ((classes.key ^ key) != 0 && (classes.key ^ key) != FLD_CSV_PLAIN_MARK) return false;
    if (fld_way_masked()) return false;
    const uint32_t length = s->reclen - start;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    const Block block = load(text);
    const uint32_t space = space_mask(block);
    const uint32_t stops =
        stop_mask(block, load_lanes(classes.sep_lanes), load_lanes(classes.stop_lanes));
    // The first stop after the leading whitespace (which never ends a field); bit BLOCK
    // stands for one beyond the block.
    const uint32_t first = lowest_bit((stops | 1U << BLOCK) & from_lowest_bit(~space));
    if (first >= BLOCK) return false;
    const unsigned char byte = text[first];
    uint32_t last = first;
    if (fld_seldom(byte != classes.sep_byte)) {
        // The NUL at reclen, or the one just before it where the newline was: the field runs
        // to reclen, whatever the byte there.
        if (byte != 0 || first + 1 < length || first > length) return false;
        last = length;
    } else if (first > length) {
        return false; // past reclen the byte there is text
    }
    const uint32_t kept = ~space & bits_below<uint32_t>(first);
    *cut = {0, 0, last};
    if (kept != 0) *cut = {lowest_bit(kept), highest_bit(kept) + 1, last};
    // The text's digits lie among the kept bytes, which end with it.
    if (digit != nullptr) *digit = (digit_mask(block) & kept) >> cut->begin;
    return true;
}

// Whether the plain or the quoted way finishes its cut: the field buffer holds the field as it
// is, and fldno is below its cap. The plain way's field ends within a block, at most at byte
// BLOCK; it asks for a field buffer of more than a block, which holds it and the block move of
// its text, in one test (the library's own field buffers are never smaller). The library keeps
// the field buffer null just where its capacity is 0 (the fuzz targets check it after every
// call), so that a capacity above 0 tells the buffer is there.
static_assert(FLD_FIELD_MIN > fld_simd::BLOCK, "the library's field buffers hold a block");
template <uint32_t span>
FLD_ALWAYS_INLINE bool fld_finishes_inline(const FLDSTREAM *s, const FldCut &cut) {
    const uint32_t needed = span == fld_simd::BLOCK ? fld_simd::BLOCK : cut.last;
    return s->fldcap > needed && fld_counts_on(s);
}

// The plain way with its finishing step, where fld_finishes_inline; `slack` and `digit` as
// fld_cut_plain takes and gives them.
template <uint32_t slack = 0>
FLD_ALWAYS_INLINE bool fld_take_plain(FLDSTREAM *s, FldText *text, uint32_t *digit = nullptr) {
    FldCut cut;
    if (!fld_cut_plain<slack>(s, &cut, digit) || !fld_finishes_inline<fld_simd::BLOCK>(s, cut))
        return false;
    fld_finish_take<fld_simd::BLOCK, FldStart::BeforeReclen>(s, cut, text);
    return true;
}

// Bytes of one step of the quoted way's scan: two blocks, whose masks fill 32 bits.
constexpr uint32_t FLD_QUOTED_SPAN = 2 * fld_simd::BLOCK;

// The quoted way: plain settings with a delimiter, a field that starts before reclen with a
// block of the record buffer from pos, in that block past its leading whitespace an odd run of
// delimiters, then text of any length without a NUL in which the delimiters come in even runs
// (doubled), then an odd run (the closing delimiter), only whitespace, and a separator, or the
// NUL at reclen or just before it. Of such a field the masked way's trims of the separators
// and the whitespace leave the text from the first delimiter through the last, and the trim
// of the delimiters the text between the two odd runs. The text is found on masks of the
// delimiter and NUL alone, which is all that counts inside a pair, a step of FLD_QUOTED_SPAN
// bytes at a time, and the bytes around it one by one, where they are few. The way fails for
// the other fields, where a step would pass the end of the record buffer, and where
// fld_finishes_inline does not hold.

// What the quoted way finds of a field at pos, counted from pos.
struct FldQuoted {
    const unsigned char *text; // at pos
    uint32_t length;           // bytes before reclen
    uint32_t room;             // bytes of the record buffer
    uint32_t begin;            // the text's first byte, past the opening run
};

// The byte past the run of delimiters at `at`, which is one, within the field's length.
FLD_ALWAYS_INLINE uint32_t fld_run_end(const FldQuoted &q, uint32_t at, uint8_t quote) {
    ++at;
    while (at < q.length && q.text[at] == quote)
        ++at;
    return at;
}

// Past the closing run, which ends at `after`: only whitespace, then a separator or the NUL
// at reclen or just before it (where the newline was); then true with the field's last byte.
// Whitespace there is passed on the masks of a block where the record buffer holds one, byte
// by byte past it.
FLD_ALWAYS_INLINE bool fld_quoted_last(const FldQuoted &q, uint32_t after,
                                       const FldPlainClasses &classes, uint32_t *last) {
    using namespace fld_simd;
    const uint8_t sep_byte = classes.sep_byte;
    // A separator may be a whitespace byte too.
    const auto passed = [&](uint32_t at) {
        return at < q.length && q.text[at] != sep_byte && fld_is_space(q.text[at]);
    };
    uint32_t stop = after;
    if (passed(stop)) {
        if (after + BLOCK <= q.room) {
            // Bit BLOCK of the inverted mask stands for one beyond the block.
            const Block block = load(q.text + after);
            const uint32_t other =
                ~space_mask(block) | equal_mask(block, load_lanes(classes.sep_lanes));
            stop = std::min(q.length, after + lowest_bit(other));
        }
        while (passed(stop))
            ++stop;
    }
    *last = stop;
    if (q.text[stop] == sep_byte) return true;
    // The field runs to reclen, whatever the byte there.
    *last = q.length;
    return q.text[stop] == 0 && stop + 1 >= q.length;
}

// The quoted way past its first step, for a text that goes on past it; `from` is the first
// byte not scanned (fld_take_quoted_on, scanner.cpp).
bool fld_take_quoted_on(FLDSTREAM *s, FldText *taken, const FldQuoted &field, uint32_t from);

// The quoted way with its finishing step: the fields whose text ends within the first step
// here, the others by fld_take_quoted_on. With `csv` for a stream with the CSV field rules
// (its classes' key carries FLD_CSV_PLAIN_MARK), the fields they read alike: one delimiter at
// either end of a text that ends within the first step, with no delimiter (which they would
// take as one of a pair, or append) and no CR (which they leave out before a newline under
// FLD_CSV_CRLF) in it.
template <bool csv>
FLD_ALWAYS_INLINE bool fld_take_quoted_as(FLDSTREAM *s, const FldPlainClasses &classes,
                                          FldText *taken) {
    using namespace fld_simd;
    const uint32_t start = s->pos;
    // Without a delimiter stop_byte is the separator's.
    if (classes.stop_byte == classes.sep_byte || fld_way_masked()) return false;
    FldQuoted q{reinterpret_cast<const unsigned char *>(s->recbuf) + start, s->reclen - start,
                static_cast<uint32_t>(s->reccap) + 1 - start, 0};
    const uint8_t quote = classes.stop_byte;
    // The leading whitespace within the block; bit BLOCK of the inverted mask stands for one
    // beyond it.
    const uint32_t open = lowest_bit(~space_mask(load(q.text)));
    if (open >= BLOCK || open >= q.length || q.text[open] != quote) return false;
    q.begin = fld_run_end(q, open, quote);
    if ((q.begin - open) % 2 == 0 || q.begin + FLD_QUOTED_SPAN > q.room) return false;
    if (csv && q.begin - open != 1) return false;
    // Inside the pair: each run of delimiters either doubled, the text going on after it, or
    // odd, the pair closed at its last.
    const Block first = load(q.text + q.begin);
    const Block second = load(q.text + q.begin + BLOCK);
    uint32_t stops = equal_or_nul_mask(first, load_lanes(classes.stop_lanes)) |
                     equal_or_nul_mask(second, load_lanes(classes.stop_lanes)) << BLOCK;
    uint32_t found = 0;
    uint32_t after = q.begin;
    for (;;) {
        if (stops == 0)
            return !csv &&
                   fld_take_quoted_on(s, taken, q, std::max(after, q.begin + FLD_QUOTED_SPAN));
        found = q.begin + lowest_bit(stops);
        if (found >= q.length || q.text[found] == 0) return false;
        after = fld_run_end(q, found, quote);
        if (csv && after - found != 1) return false;
        if ((after - found) % 2 != 0) break;
        const uint32_t scanned = after - q.begin;
        stops = scanned >= FLD_QUOTED_SPAN ? 0 : stops & bits_from<uint32_t>(scanned);
    }
    if (csv) {
        const uint32_t cr = equal_mask(first, lanes_of('\r')) | equal_mask(second, lanes_of('\r'))
                                                                    << BLOCK;
        if ((cr & bits_below<uint32_t>(found - q.begin)) != 0) return false;
    }
    uint32_t last = 0;
    if (!fld_quoted_last(q, after, classes, &last)) return false;
    const FldCut cut{q.begin, found, last};
    if (!fld_finishes_inline<FLD_QUOTED_SPAN>(s, cut)) return false;
    if (s->fldcap < FLD_QUOTED_SPAN - 1) {
        fld_finish_take<FLD_QUOTED_SPAN, FldStart::BeforeReclen>(s, cut, taken);
        return true;
    }
    // The step whole, where the field buffer holds it: the bytes after the text are as good
    // as any, and its length's tests are gone.
    char *const to = s->fldbuf;
    store(reinterpret_cast<unsigned char *>(to), first);
    store(reinterpret_cast<unsigned char *>(to) + BLOCK, second);
    fld_finish_copied<FldStart::BeforeReclen>(
        s, to, start, reinterpret_cast<const char *>(q.text) + q.begin, cut, taken);
    return true;
}

// The quoted way for the stream's classes, those of the CSV field rules by their key's mark.
FLD_ALWAYS_INLINE bool fld_take_quoted(FLDSTREAM *s, FldText *taken) {
    const uint32_t start = s->pos;
    if (start >= s->reclen || start + fld_simd::BLOCK > static_cast<uint32_t>(s->reccap) + 1)
        return false;
    const FldPlainClasses &classes = fld_plain_slot(s);
    if (classes.key == fld_classes_key(s)) return fld_take_quoted_as<false>(s, classes, taken);
    return classes.key == (fld_classes_key(s) | FLD_CSV_PLAIN_MARK) &&
           fld_take_quoted_as<true>(s, classes, taken);
}

// Every other way, for a take that the plain one left: the masked way, and the general take
// that grows the field buffer.
bool fld_take_after_plain(FLDSTREAM *s, FldText *text);

// fld_get_string, and fld_get_string_length with `tells` Length. Text fields run longer than
// numbers and are often delimited: the quoted way, else the masked one.
template <FldTells tells> FLD_ALWAYS_INLINE FldStringAnswer<tells> fld_string_getter(FLDSTREAM *s) {
    if (fld_ready(s) != 0) return fld_no_string<tells>();
    if (!fld_field_left(s)) {
        // No field left: the attempt still counts as a field for the handler's report.
        fld_count_field(s);
        return fld_missing_string<tells>(s);
    }
    FldText text;
    if (!fld_take_quoted(s, &text) && !fld_take_after_plain(s, &text))
        return fld_no_string<tells>();
    if constexpr (tells == FldTells::Text)
        return s->fldbuf;
    else
        return static_cast<size_t>(text.end - text.begin);
}

#endif // FLD_PLAIN_H
