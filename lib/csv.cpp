// The standard CSV rules of a stream (RFC 4180): their setting, the take and the skip of a
// delimited field under the field rules, and the scan that tells the record read whether a
// record goes on over the next line.
//
// Under the field rules a field whose first non-blank byte is the text delimiter is delimited
// text: it runs to the closing delimiter (with FLD_CSV_DOUBLED a doubled delimiter inside is
// one), blanks inside are kept, and blanks after it up to the separator are dropped. Anything
// else there is appended as it stands. Any other field is its bytes up to the separator,
// trimmed of blanks; its delimiters are ordinary characters. With FLD_CSV_STRICT both kinds of
// oddity are FLD_EDATA. Streams without the field rules never come here: the scanner's takes
// test the rules only on their slow paths.
#include "fld_plain.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint16_t FIELD_RULES = FLD_CSV_DOUBLED | FLD_CSV_MULTILINE | FLD_CSV_STRICT;
constexpr uint16_t LINE_RULES = FLD_CSV_MULTILINE | FLD_CSV_CRLF | FLD_CSV_BOM;

// The text of a field as it is made: counted always, copied when `to` is set. A NUL byte in
// the record ends the text for good, as the field buffer's string ends there.
template <bool copy> struct Sink {
    char *to;
    uint32_t length = 0;
    bool ended = false;
    void put(const unsigned char *from, uint32_t count) {
        if (ended || count == 0) return;
        if constexpr (copy) std::memcpy(to + length, from, count);
        length += count;
    }
};

// A field as the CSV take finds it at pos: its width (leading blanks, text and the separator
// that ends it, or one past the record's last byte when none does), the length of its text and
// whether it breaks the rules.
struct Cut {
    uint32_t width;
    uint32_t length;
    bool malformed;
};

struct Scan {
    const unsigned char *text; // the record
    const uint8_t *of;         // byte classes of the stream's settings
    uint32_t end;              // reclen
    bool doubled;
    unsigned char
        cr; // '\r' when a CR LF inside delimited text becomes LF, else NUL (a stop anyway)
};

bool is(const Scan &scan, uint32_t at, uint8_t classes) {
    return (scan.of[scan.text[at]] & classes) != 0;
}

// Plain text from `lead` up to the separator: appended as it stands, trimmed of blanks at its
// end. Returns the index of the separator, or end. `strange` is set when a delimiter is in it.
template <bool copy>
uint32_t take_plain_text(const Scan &scan, uint32_t lead, Sink<copy> &sink, bool &strange) {
    uint32_t i = lead;
    uint32_t nul = UINT32_MAX;
    for (; i < scan.end; ++i) {
        const uint8_t bits = scan.of[scan.text[i]];
        if ((bits & (FLD_CLASS_SEPARATOR | FLD_CLASS_QUOTE | FLD_CLASS_NUL)) == 0) continue;
        if ((bits & FLD_CLASS_SEPARATOR) != 0) break;
        if ((bits & FLD_CLASS_NUL) != 0) {
            if (nul == UINT32_MAX) nul = i;
        } else {
            strange = true;
        }
    }
    uint32_t last = nul < i ? nul : i;
    while (last > lead && is(scan, last - 1, FLD_CLASS_SPACE))
        --last;
    sink.put(scan.text + lead, last - lead);
    if (nul < i) sink.ended = true;
    return i;
}

// Delimited text from just after its opening delimiter at `lead`: the text up to the closing
// delimiter, then what stands before the separator. Returns the index of the separator, or end.
template <bool copy>
uint32_t take_delimited_text(const Scan &scan, uint32_t lead, Sink<copy> &sink, bool &strange) {
    uint32_t i = lead + 1;
    uint32_t run = i; // the start of the bytes not yet put
    for (;;) {
        while (i < scan.end && !is(scan, i, FLD_CLASS_QUOTE | FLD_CLASS_NUL) &&
               scan.text[i] != scan.cr)
            ++i;
        if (i >= scan.end) {
            // Open at the end of the record (with FLD_CSV_MULTILINE: at the end of input).
            sink.put(scan.text + run, i - run);
            strange = true;
            return i;
        }
        sink.put(scan.text + run, i - run);
        if (is(scan, i, FLD_CLASS_QUOTE)) {
            if (!(scan.doubled && i + 1 < scan.end && is(scan, i + 1, FLD_CLASS_QUOTE))) break;
            sink.put(scan.text + i, 1); // one of the pair
            i += 2;
        } else if (scan.text[i] == '\0') {
            sink.ended = true;
            ++i;
        } else if (i + 1 < scan.end && scan.text[i + 1] == '\n') {
            ++i; // the CR of a CR LF line end is left out
        } else {
            sink.put(scan.text + i, 1); // a CR alone
            ++i;
        }
        run = i;
    }
    const uint32_t closing = i;
    // Blanks up to the separator are dropped; a separator that is a blank ends the field at once.
    for (i = closing + 1; i < scan.end && !is(scan, i, FLD_CLASS_SEPARATOR); ++i) {
        // The NULs where the line end was cut off are no text.
        if (is(scan, i, FLD_CLASS_SPACE | FLD_CLASS_NUL)) continue;
        strange = true;
        bool ignored = false;
        return take_plain_text(scan, closing + 1, sink, ignored);
    }
    return i;
}

// `to` is written through when `copy` is set (the tidy check sees the measuring instance).
template <bool copy>
Cut cut_field(const FLDSTREAM *s, const FldClasses &classes,
              char *to) { // NOLINT(readability-non-const-parameter)
    const uint32_t start = s->pos;
    const uint32_t end = s->reclen;
    if (start >= end) return {0, 0, false};
    const uint16_t rules = fld_state_of(s).csv_rules;
    const Scan scan{reinterpret_cast<const unsigned char *>(s->recbuf), classes.of, end,
                    (rules & FLD_CSV_DOUBLED) != 0,
                    static_cast<unsigned char>((rules & FLD_CSV_CRLF) != 0 ? '\r' : '\0')};
    uint32_t lead = start;
    while (lead < end && is(scan, lead, FLD_CLASS_SPACE))
        ++lead;
    Sink<copy> sink{to};
    bool strange = false;
    uint32_t stop = end;
    if (lead < end && is(scan, lead, FLD_CLASS_QUOTE))
        stop = take_delimited_text(scan, lead, sink, strange);
    else if (lead < end)
        stop = take_plain_text(scan, lead, sink, strange);
    return {stop - start + 1, sink.length, strange};
}

bool fits(const FLDSTREAM *s, uint32_t size) {
    return s->fldbuf != nullptr && s->fldcap >= size;
}

} // namespace

FldLineState fld_line_state[FLD_STATE_SLOTS] = {};

int16_t fld_set_csv_rules(FLDSTREAM *s, uint16_t rules) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if ((rules & ~FLD_CSV_ALL) != 0) return fld_raise(s, FLD_EARG);
    FldStreamState &state = fld_state_of(s);
    state.csv_rules = static_cast<uint8_t>(rules);
    state.csv_fields = (rules & FIELD_RULES) != 0;
    state.csv_lines = (rules & LINE_RULES) != 0;
    // The byte classes are made again: the plain take, which knows no rules, is left out for a
    // stream with field rules (fld_classes_rebuilt).
    fld_classes_slot(s).key = 0;
    fld_plain_slot(s).key = 0;
    // Reads under line rules take the checked path, for every stream while one has them.
    fld_update_gate();
    return 0;
}

void fld_csv_forget(FLDSTREAM *s) {
    if (fld_state_of(s).csv_rules != 0) fld_set_csv_rules(s, 0);
    fld_line_state[s->id] = {};
}

uint16_t fld_csv_rules(FLDSTREAM *s) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return 0;
    }
    return fld_state_of(s).csv_rules;
}

uint32_t fld_next_record_line(const FLDSTREAM *s) {
    const FldLineState &state = fld_line_state[s->id];
    return state.record_line + state.extra_lines + (s->recno + 1 - state.line_recno);
}

uint32_t fld_line_number(FLDSTREAM *s) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return 0;
    }
    const FldLineState &state = fld_line_state[s->id];
    if (s->recno == state.line_recno) return state.record_line;
    return fld_next_record_line(s) - 1;
}

namespace {

// The quick takes of the two common fields, for a field buffer that holds them as they are and
// a fldno below its cap; they give what cut_field gives, or decline. A field without
// delimiters up to its separator reads alike under the rules and without them: the plain way
// takes it here as the getters take it in their own code.
bool take_undelimited(FLDSTREAM *s, FldText *text) {
    return fld_take_plain(s, text);
}

// A field without delimiters within the span at `bytes`, past its leading blanks at `lead`,
// on the masks that cut_well_delimited made: its bytes up to the separator, or up to reclen
// (`reclen_within` the span) when nothing or the NULs of the cut line end alone stand before
// it, trimmed of blanks. A delimiter in them (which the rules append as it stands) or another
// NUL (which ends the text there) is left to the byte loop.
template <uint32_t span>
bool cut_undelimited(const unsigned char *bytes, uint64_t space, uint64_t separator, uint64_t quote,
                     uint64_t valid, uint32_t lead, uint32_t length, bool reclen_within,
                     FldCut *cut) {
    using namespace fld_simd;
    uint64_t nul = 0;
    for (uint32_t at = 0; at < span; at += BLOCK)
        nul |= uint64_t{nul_mask(load(bytes + at))} << at;
    const uint64_t ends = separator & valid & bits_from<uint64_t>(lead);
    uint32_t last = length; // the separator, or the byte at reclen
    if (ends != 0)
        last = lowest_bit(ends);
    else if (!reclen_within)
        return false;
    const uint64_t field = bits_below<uint64_t>(last) & bits_from<uint64_t>(lead);
    const uint64_t nuls = nul & field;
    uint64_t text = field;
    if (nuls != 0) {
        // Only the cut line end's NULs, which run to reclen with no separator after them.
        const uint64_t tail = field & bits_from<uint64_t>(lowest_bit(nuls));
        if (ends != 0 || nuls != tail) return false;
        text = field & ~tail;
    }
    if ((quote & field) != 0) return false;
    const uint64_t kept = text & ~space;
    *cut = {lead, lead, last};
    if (kept != 0) *cut = {lowest_bit(kept), highest_bit(kept) + 1, last};
    return true;
}

// The widest span: four blocks on every instruction set, whose masks fill a 64-bit word. Of
// it the last byte is left out, so that a bit one past any text's still lies in the word.
constexpr uint32_t WIDE_SPAN = 64;
static_assert(WIDE_SPAN % fld_simd::BLOCK == 0, "the span is whole blocks");

// A well-formed delimited text that ends within the `span` bytes from pos, all of them in the
// record buffer: its opening delimiter the first non-blank byte, then no NUL, CR under
// FLD_CSV_CRLF, or (under FLD_CSV_DOUBLED) doubled delimiter before the closing one, and
// after that nothing but blanks (or the NULs of the cut line end) up to the separator or
// reclen. Its text is the bytes between the delimiters. Plain settings (the plain way's
// classes), their delimiter no blank.
// Under FLD_CSV_DOUBLED the pairs of delimiters before the closing one are in it: `dropped`
// has a bit at the second delimiter of each, which its text leaves out. A field whose first
// non-blank byte is no delimiter is cut_undelimited's.
template <uint32_t span>
FLD_ALWAYS_INLINE bool cut_well_delimited(const FLDSTREAM *s, const FldPlainClasses &classes,
                                          uint16_t rules, FldCut *cut, uint64_t *dropped) {
    using namespace fld_simd;
    const uint32_t start = s->pos;
    const auto *bytes = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    // What ends delimited text short of its closing delimiter: a NUL, and under FLD_CSV_CRLF a
    // CR; past it a CR is a blank.
    const Lanes cr = lanes_of((rules & FLD_CSV_CRLF) != 0 ? '\r' : '\0');
    uint64_t space = 0, separator = 0, quote = 0, stop = 0;
    for (uint32_t at = 0; at < span; at += BLOCK) {
        const Block block = load(bytes + at);
        space |= uint64_t{space_mask(block)} << at;
        separator |= uint64_t{equal_mask(block, load_lanes(classes.sep_lanes))} << at;
        quote |= uint64_t{equal_mask(block, load_lanes(classes.stop_lanes))} << at;
        stop |= uint64_t{stop_mask(block, cr, cr)} << at;
    }
    constexpr uint32_t usable = span < WIDE_SPAN ? span : WIDE_SPAN - 1;
    const uint32_t length = s->reclen - start;
    const uint64_t valid = bits_below<uint64_t>(length < usable ? length : usable);
    const uint64_t text_bits = ~space & valid;
    if (text_bits == 0) return false;
    const uint32_t lead = lowest_bit(text_bits);
    if ((quote >> lead & 1) == 0) {
        *dropped = 0;
        return cut_undelimited<span>(bytes, space, separator, quote, valid, lead, length,
                                     length < usable, cut);
    }
    const uint64_t quotes = quote & valid & bits_from<uint64_t>(lead);
    uint64_t closers = quotes & ~(uint64_t{1} << lead);
    uint64_t pairs = 0;
    if ((rules & FLD_CSV_DOUBLED) != 0) {
        // Counted from the opening delimiter, one at an even count closes the text unless the
        // next byte before reclen is another, the second of a pair, at an odd count again.
        const uint64_t odd = prefix_parity(quotes);
        closers = quotes & ~odd & ~(quotes >> 1);
        pairs = quotes & odd & quotes << 1;
    }
    if (closers == 0) return false;
    const uint32_t closing = lowest_bit(closers);
    pairs &= bits_below<uint64_t>(closing);
    // A delimiter just after the closing one, text appended without FLD_CSV_DOUBLED, is no
    // blank before the separator: the field is left to the byte loop.
    const uint64_t ends = separator & valid & bits_from<uint64_t>(closing + 1);
    uint32_t last = length; // the separator, or the byte at reclen
    if (ends != 0)
        last = lowest_bit(ends);
    else if (length >= usable)
        return false;
    const uint64_t inside = bits_below<uint64_t>(closing) & bits_from<uint64_t>(lead + 1);
    const uint64_t after = bits_below<uint64_t>(last) & bits_from<uint64_t>(closing + 1);
    if ((stop & inside) != 0 || (after & ~(space | stop)) != 0) return false;
    *cut = {lead + 1, closing, last};
    *dropped = pairs;
    return true;
}

// The finishing step of a delimited text with pairs of delimiters: its runs between the
// dropped delimiters copied one by one, each shorter than `bound`.
template <uint32_t bound>
void finish_unpaired(FLDSTREAM *s, const FldCut &cut, uint64_t dropped, FldText *text) {
    const uint32_t start = s->pos;
    const char *from = s->recbuf + start;
    uint32_t run = cut.begin;
    uint32_t length = 0;
    while (dropped != 0) {
        const uint32_t second = fld_simd::lowest_bit(dropped);
        dropped &= dropped - 1;
        fld_simd::copy_below<bound>(s->fldbuf + length, from + run, second - run);
        length += second - run;
        run = second + 1;
    }
    fld_simd::copy_below<bound>(s->fldbuf + length, from + run, cut.end - run);
    length += cut.end - run;
    s->fldbuf[length] = '\0';
    fld_count_field_below_max(s);
    s->pos = static_cast<uint16_t>(start + cut.last + 1); // <= reclen + 1
    *text = {s->fldbuf, s->fldbuf + length};
}

// The cut within `span` bytes from pos, all of them in the record buffer, and its finishing
// step. The copies move the text's bytes alone: the field buffer need only hold them, as the
// byte loop, which grows it to them, leaves it.
template <uint32_t span>
FLD_ALWAYS_INLINE bool take_within(FLDSTREAM *s, const FldPlainClasses &classes, uint16_t rules,
                                   FldText *text) {
    FldCut cut;
    uint64_t dropped = 0;
    if (!cut_well_delimited<span>(s, classes, rules, &cut, &dropped) || s->fldbuf == nullptr ||
        s->fldcap < cut.end - cut.begin || !fld_counts_on(s))
        return false;
    if (dropped != 0)
        finish_unpaired<span>(s, cut, dropped, text);
    else
        fld_finish_take<span, FldStart::BeforeReclen>(s, cut, text);
    return true;
}

// The spans other than two blocks, out of line, so that the take within two blocks, which
// holds most fields, keeps its values in registers.
FLD_NOINLINE bool take_within_other_spans(FLDSTREAM *s, const FldPlainClasses &classes,
                                          uint16_t rules, FldText *text, uint32_t readable) {
    constexpr uint32_t TWO_BLOCKS = 2 * fld_simd::BLOCK;
    constexpr uint32_t THREE_BLOCKS = 3 * fld_simd::BLOCK;
    if (readable >= WIDE_SPAN) return take_within<WIDE_SPAN>(s, classes, rules, text);
    if (readable >= THREE_BLOCKS) return take_within<THREE_BLOCKS>(s, classes, rules, text);
    return readable < TWO_BLOCKS && readable >= fld_simd::BLOCK &&
           take_within<fld_simd::BLOCK>(s, classes, rules, text);
}

// Out of line, so that the undelimited field, the commonest, takes its way in few registers.
FLD_NOINLINE bool take_well_delimited(FLDSTREAM *s, FldText *text) {
    const uint32_t start = s->pos;
    const FldPlainClasses &classes = fld_plain_slot(s);
    // Without a delimiter stop_byte is the separator's; a delimiter that is a blank (or a NUL)
    // is left to the byte loop.
    if (start >= s->reclen || classes.key != (fld_classes_key(s) | FLD_CSV_PLAIN_MARK) ||
        classes.stop_byte == classes.sep_byte || classes.stop_byte <= ' ' || fld_way_masked())
        return false;
    const uint16_t rules = fld_state_of(s).csv_rules;
    const uint32_t readable = static_cast<uint32_t>(s->reccap) + 1 - start;
    // Two blocks first, which hold most fields, then the widest span the record buffer holds
    // from pos, so that a longer field and one near its end are cut on the masks too.
    constexpr uint32_t TWO_BLOCKS = 2 * fld_simd::BLOCK;
    if (readable >= TWO_BLOCKS && take_within<TWO_BLOCKS>(s, classes, rules, text)) return true;
    return take_within_other_spans(s, classes, rules, text, readable);
}

// Every field: measured, copied, checked against FLD_CSV_STRICT.
FLD_NOINLINE bool take_cut(FLDSTREAM *s, FldText *text) {
    Cut cut;
    for (;;) {
        const FldClasses &classes = fld_classes(s);
        // The text is never longer than the record's bytes from pos: when the buffer holds
        // those, one pass copies; else a first pass measures.
        const uint32_t left = s->pos < s->reclen ? s->reclen - s->pos : 0;
        if (fits(s, left)) {
            cut = cut_field<true>(s, classes, s->fldbuf);
            break;
        }
        cut = cut_field<false>(s, classes, nullptr);
        if (fits(s, cut.length)) {
            cut = cut_field<true>(s, classes, s->fldbuf);
            break;
        }
        // The buffer grows to the field's width, as without the rules, so that the quick ways,
        // which ask for that room, take the next such field; never past the largest capacity,
        // which the text never exceeds. The handler of a failed growth may read on or change
        // the settings: measured again.
        const uint32_t room = cut.width < FLD_MAX_CAPACITY ? cut.width : FLD_MAX_CAPACITY;
        if (fld_grow_field(s, room > cut.length ? room : cut.length) != 0) return false;
    }
    s->fldbuf[cut.length] = '\0';
    fld_step_over(s, cut.width);
    const char *result = s->fldbuf;
    if (cut.malformed && (fld_state_of(s).csv_rules & FLD_CSV_STRICT) != 0) {
        result = fld_fail(s, FLD_EDATA);
        if (result == nullptr) return false;
    }
    *text = {result, result + std::strlen(result)};
    return true;
}

} // namespace

bool fld_csv_take(FLDSTREAM *s, FldText *text) {
    // The getters take most fields without delimiters on their own plain way: of those that
    // come here, delimited text is the commoner.
    return take_well_delimited(s, text) || take_undelimited(s, text) || take_cut(s, text);
}

int16_t fld_csv_skip(FLDSTREAM *s) {
    return fld_step_over(s, cut_field<false>(s, fld_classes(s), nullptr).width);
}

namespace {

// The delimiters among the record bytes [at, to), at most 64 of them from at: bit j for the
// byte at + j. `count` is set to the bytes the bits cover. Blocks are loaded while they lie
// in the record buffer; the bytes near its end are tested one by one.
uint64_t delimiters_from(const FLDSTREAM *s, const FldClasses &classes, uint32_t at, uint32_t to,
                         uint32_t &count) {
    using namespace fld_simd;
    constexpr uint32_t MOST = 64;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + at;
    const uint32_t readable = static_cast<uint32_t>(s->reccap) + 1 - at;
    count = to - at < MOST ? to - at : MOST;
    const Lanes quote = load_lanes(classes.quote_lanes);
    uint64_t bits = 0;
    uint32_t j = 0;
    for (; j < count && j + BLOCK <= readable; j += BLOCK)
        bits |= uint64_t{equal_mask(load(text + j), quote)} << j;
    for (; j < count; ++j)
        bits |= uint64_t{text[j] == classes.quote_byte} << j;
    return count < MOST ? bits & bits_below<uint64_t>(count) : bits;
}

} // namespace

bool fld_csv_text_open(const FLDSTREAM *s, uint32_t from, uint32_t to, bool inside) {
    const FldClasses &classes = fld_classes(s);
    if (classes.quote == FldMatch::Nothing) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    const bool doubled = (fld_state_of(s).csv_rules & FLD_CSV_DOUBLED) != 0;
    // A delimiter opens a text only when nothing but blanks stand between it and a separator,
    // or the start of the record text: `at` is where the bytes after the last delimiter looked
    // at begin, `after_text` whether the field holds text already there (or a closed delimited
    // text). The delimiters come from their masks, a word of them at a time.
    uint32_t at = from;
    bool after_text = false;
    for (uint32_t base = from; base < to;) {
        uint32_t count = 0;
        for (uint64_t quotes = delimiters_from(s, classes, base, to, count); quotes != 0;
             quotes &= quotes - 1) {
            const uint32_t quote = base + fld_simd::lowest_bit(quotes);
            if (quote < at) continue; // the second of a pair, passed already
            if (inside) {
                if (doubled && quote + 1 < to && text[quote + 1] == classes.quote_byte) {
                    at = quote + 2;
                    continue;
                }
                inside = false;
                after_text = true;
                at = quote + 1;
                continue;
            }
            uint32_t back = quote;
            while (back > at && (classes.of[text[back - 1]] & FLD_CLASS_SPACE) != 0 &&
                   (classes.of[text[back - 1]] & FLD_CLASS_SEPARATOR) == 0)
                --back;
            const bool opens =
                back == at ? !after_text : (classes.of[text[back - 1]] & FLD_CLASS_SEPARATOR) != 0;
            if (opens) {
                inside = true;
            } else {
                after_text = true;
            }
            at = quote + 1;
        }
        base += count;
    }
    return inside;
}
