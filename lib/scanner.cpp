// Delimited field scanner: cutting a field from the stream's position, copying its trimmed
// text into the field buffer, fixed-width takes, and stepping over fields. The take's ways
// are listed below, before take_general; all of them work on block masks (simd/).
#include "fld_plain.h"

FldClasses fld_stream_classes[FLD_CLASS_SLOTS];
FldPlainClasses fld_plain_classes[FLD_CLASS_SLOTS];
#ifdef FELDO_TEST_WAYS
FldWay fld_forced_way = FldWay::Chosen;
#endif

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

// ---- The masked way -------------------------------------------------------------------------
// Any settings, any length: the field is cut on the masks of STEP bytes at a time, the parity
// of the delimiters and the leading whitespace carried from step to step, so that a long field
// costs its steps and no byte loop. Near the end of the record buffer a step is loaded from a
// copy of the bytes that are left.

constexpr uint32_t STEP = 2 * fld_simd::BLOCK; // bytes of one step, 32: its masks fill 32 bits
constexpr uint64_t STEP_BITS = fld_simd::bits_below<uint64_t>(STEP);
constexpr uint32_t NO_NUL = UINT32_MAX;

using fld_simd::bits_below;
using fld_simd::bits_from;
using fld_simd::highest_bit;
using fld_simd::lowest_bit;

// The masks of one step: bit j for byte j.
struct StepMasks {
    uint64_t space, separator, quote, nul;
};

// The record bytes a way reads: from pos to the end of the record buffer.
struct Window {
    const unsigned char *text; // at pos
    uint32_t room;             // bytes of the record buffer from pos
    uint32_t length;           // of them before reclen
};

Window window_of(const FLDSTREAM *s) {
    const uint32_t start = s->pos;
    return {reinterpret_cast<const unsigned char *>(s->recbuf) + start,
            static_cast<uint32_t>(s->reccap) + 1 - start, static_cast<uint32_t>(s->reclen) - start};
}

// The masks of the step at `offset` from pos; near the end of the record buffer, of a copy
// of the bytes left there, the others read as NUL (they lie past reclen, where nothing counts).
FLD_NOINLINE const unsigned char *copy_of_rest(const unsigned char *from, uint32_t left,
                                               unsigned char (&rest)[STEP]) {
    std::memset(rest, 0, sizeof rest);
    std::memcpy(rest, from, left < STEP ? left : STEP);
    return rest;
}

FLD_ALWAYS_INLINE StepMasks step_masks(const Window &w, uint32_t offset,
                                       const FldClasses &classes) {
    const unsigned char *from = w.text + offset;
    alignas(16) unsigned char rest[STEP];
    if (w.room - offset < STEP || fld_way_is(FldWay::Bounded))
        from = copy_of_rest(from, w.room - offset, rest);
    StepMasks m{0, 0, 0, 0};
    for (uint32_t at = 0; at < STEP; at += fld_simd::BLOCK) {
        const FldMasks block = fld_masks_vector(from + at, classes);
        m.space |= uint64_t{block.space} << at;
        m.separator |= uint64_t{block.separator} << at;
        m.quote |= uint64_t{block.quote} << at;
        m.nul |= uint64_t{block.nul} << at;
    }
    return m;
}

// Cuts whole runs of the class `cut` off both ends of [begin, end), on masks that cover it.
void trim_in_step(uint64_t cut, uint32_t &begin, uint32_t &end) {
    const uint64_t kept = ~cut & bits_below<uint64_t>(end) & bits_from<uint64_t>(begin);
    if (kept == 0) {
        end = begin;
        return;
    }
    begin = lowest_bit(kept);
    end = highest_bit(kept) + 1;
}

// The same for a field longer than a step: the run at the right end step by step backwards,
// then the one at the left end forwards.
template <uint64_t StepMasks::*cut>
void trim_stepwise(const Window &w, const FldClasses &classes, uint32_t &begin, uint32_t &end) {
    while (end > begin) {
        const uint32_t from = end - begin > STEP ? end - STEP : begin;
        const uint64_t other =
            ~(step_masks(w, from, classes).*cut) & bits_below<uint64_t>(end - from);
        if (other != 0) {
            end = from + highest_bit(other) + 1;
            break;
        }
        end = from;
    }
    while (begin < end) {
        const uint32_t span = end - begin < STEP ? end - begin : STEP;
        const uint64_t other = ~(step_masks(w, begin, classes).*cut) & bits_below<uint64_t>(span);
        if (other != 0) {
            begin += lowest_bit(other);
            break;
        }
        begin += span;
    }
}

// What the masked way works out: with Need::Width only the field's last byte.
enum class Need : uint8_t { Width, Text };

// What the scan carries from step to step, and what it has found.
struct Scan {
    uint64_t carried = 0;  // all ones while the step starts inside a pair of delimiters
    bool leading = true;   // no byte but whitespace before the step
    uint32_t nul = NO_NUL; // the first NUL of the field
    uint32_t last = 0;     // the field's last byte, once found
};

// One step of the scan, at `offset` from pos: true once the field's last byte is found.
FLD_ALWAYS_INLINE bool scan_step(Scan &scan, const StepMasks &m, uint32_t offset, uint32_t length) {
    const uint32_t left = length - offset; // bytes before reclen from the step's start
    // The bytes up to the one at reclen, which ends the field if nothing else does.
    const uint64_t valid = left < STEP ? bits_below<uint64_t>(left + 1) : STEP_BITS;
    uint64_t text = valid;
    if (scan.leading) {
        // Leading whitespace is skipped whatever the settings; it never ends the field.
        const uint64_t lead = ~m.space & valid;
        if (lead == 0 && left >= STEP) return false;
        text &= bits_from<uint64_t>(lowest_bit(lead | uint64_t{1} << STEP));
        scan.leading = false;
    }
    // A separator ends the field outside delimiters. A delimiter switches before the
    // separator test of its own byte, so one that is both closes a stretch and ends there.
    const uint64_t inside = fld_simd::prefix_parity(m.quote & text) ^ scan.carried;
    scan.carried = 0 - (inside >> (STEP - 1) & 1);
    const uint64_t ends = m.separator & text & ~inside;
    const uint64_t nuls = m.nul & valid;
    if (scan.nul == NO_NUL && nuls != 0) scan.nul = offset + lowest_bit(nuls);
    if (ends != 0) {
        scan.last = offset + lowest_bit(ends);
        return true;
    }
    scan.last = length;
    return left < STEP;
}

// The steps after the first, for a field that goes on past it.
FLD_NOINLINE void scan_on(Scan &scan, const Window &w, const FldClasses &classes) {
    for (uint32_t offset = STEP;; offset += STEP)
        if (scan_step(scan, step_masks(w, offset, classes), offset, w.length)) return;
}

template <Need need> FldCut cut_masked(const FLDSTREAM *s, const FldClasses &classes) {
    if (s->pos >= s->reclen) return {0, 0, 0};
    const Window w = window_of(s);
    Scan scan;
    const StepMasks m = step_masks(w, 0, classes);
    const bool in_first_step = scan_step(scan, m, 0, w.length);
    if (!in_first_step) scan_on(scan, w, classes);
    const uint32_t last = scan.last;
    const uint32_t nul = scan.nul;
    if constexpr (need == Need::Width) return {0, 0, last};
    // The copy ends at the first NUL or after the last byte; then three trims, each cutting
    // whole runs at the right and then at the left: separators, whitespace, delimiters.
    // Because of this order, blanks and separators just inside a pair of delimiters survive.
    FldCut cut{0, nul <= last ? nul : last + 1, last};
    if (in_first_step && !fld_way_is(FldWay::Stepped)) {
        // The copy holds no NUL, so the separator mask serves the separator trim even when
        // the separator is the NUL (which trims nothing).
        trim_in_step(m.separator, cut.begin, cut.end);
        trim_in_step(m.space, cut.begin, cut.end);
        if ((m.quote & bits_below<uint64_t>(cut.end)) != 0)
            trim_in_step(m.quote, cut.begin, cut.end);
        return cut;
    }
    trim_stepwise<&StepMasks::separator>(w, classes, cut.begin, cut.end);
    trim_stepwise<&StepMasks::space>(w, classes, cut.begin, cut.end);
    trim_stepwise<&StepMasks::quote>(w, classes, cut.begin, cut.end);
    return cut;
}

// ---- The take --------------------------------------------------------------------------------
//
// One take, in ways that each give the same FldCut and share fld_finish_take:
//
//   way      condition                                                   where
//   plain    plain settings; past the leading whitespace the first stop  fld_plain.h, inline
//            in the first block is a separator, or a NUL at reclen or    in the getters
//            just before it (where the newline was)
//   quoted   plain settings with a delimiter; past the leading           fld_plain.h, inline
//            whitespace (within a block) a pair of delimiters around     in the string getter;
//            text of any length without a NUL, doubled delimiters in     past its first step
//            it, then only whitespace and a separator or such a NUL      fld_take_quoted_on
//   masked   everything else, any settings and length                    cut_masked
//   general  the field buffer must grow first (the handler of a failed   take_general
//            growth may change anything, so the field is cut again)
//
// The column takes cut their ranges on the same block masks (columns.cpp).

// Makes the field buffer hold `size` characters. The handler of a failed growth may move
// pos, read on or change the settings, so the caller cuts again after a growth.
enum class Fit : uint8_t { Fits, Grew, Failed };
Fit fit_field(FLDSTREAM *s, uint32_t size) {
    if (s->fldbuf != nullptr && s->fldcap >= size) return Fit::Fits;
    return fld_grow_field(s, static_cast<uint16_t>(size)) == 0 ? Fit::Grew : Fit::Failed;
}

FLD_NOINLINE bool take_general(FLDSTREAM *s, FldText *text) {
    for (;;) {
        const FldCut cut = cut_masked<Need::Text>(s, fld_classes(s));
        const Fit fit = fit_field(s, fld_cut_width(s, cut));
        if (fit == Fit::Failed) return false;
        if (fit == Fit::Fits) {
            fld_finish_take(s, cut, text);
            return true;
        }
    }
}

// The masked way when the field buffer holds the field as it is, else the general take.
bool take_masked(FLDSTREAM *s, FldText *text) {
    // The plain and quoted ways are never taken for a stream with the CSV field rules; they
    // start here.
    if (fld_state_of(s).csv_fields) return fld_csv_take(s, text);
    const FldCut cut = cut_masked<Need::Text>(s, fld_classes(s));
    if (s->fldbuf == nullptr || s->fldcap < fld_cut_width(s, cut)) return take_general(s, text);
    fld_finish_take(s, cut, text);
    return true;
}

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
    return static_cast<uint16_t>(fld_cut_width(s, cut_masked<Need::Width>(s, fld_classes(s))));
}

int16_t fld_skip_field(FLDSTREAM *s) {
    if (!fld_field_left(s)) {
        fld_count_field(s);
        return -1;
    }
    if (fld_state_of(s).csv_fields) return fld_csv_skip(s);
    return fld_step_over(s, fld_field_width(s));
}

// The quoted way's steps after the first. The text goes into the field buffer as it is
// scanned, where the buffer holds the whole rest of the record: then the field fits whatever
// way takes it, and another way taken after this one's failure writes its own text over what
// this one wrote. The steps that hold no delimiter are stored whole, the last one up to the
// text's end. A text with a doubled delimiter is copied at the end, as is one whose field
// buffer is smaller.
FLD_NOINLINE bool fld_take_quoted_on(FLDSTREAM *s, FldText *taken, const FldQuoted &field,
                                     uint32_t from) {
    using namespace fld_simd;
    // A copy of its own, which the stores below cannot change for the compiler.
    const FldQuoted q = field;
    const FldPlainClasses &classes = fld_plain_slot(s);
    const uint8_t quote = classes.stop_byte;
    const Lanes lanes = load_lanes(classes.stop_lanes);
    // The steps start before reclen and lie in the record buffer.
    const uint32_t steps_end = std::min(q.length, q.room - FLD_QUOTED_SPAN + 1);
    // From here on the field buffer holds the first step where it holds the rest of the record.
    if (from >= steps_end) return false;
    bool copying =
        from == q.begin + FLD_QUOTED_SPAN && s->fldbuf != nullptr && s->fldcap > q.length;
    alignas(16) unsigned char scratch[FLD_QUOTED_SPAN];
    auto *to = copying ? reinterpret_cast<unsigned char *>(s->fldbuf) : scratch;
    // The first step, scanned already, holds text only.
    store(to, load(q.text + q.begin));
    store(to + BLOCK, load(q.text + q.begin + BLOCK));
    size_t stride = copying ? FLD_QUOTED_SPAN : 0;
    to += stride;
    uint32_t found = 0;
    uint32_t after = 0;
    Block first;
    Block second;
    for (;;) {
        for (;; from += FLD_QUOTED_SPAN, to += stride) {
            if (from >= steps_end) return false;
            first = load(q.text + from);
            second = load(q.text + from + BLOCK);
            if (any_equal_or_nul(first, second, lanes)) {
                found = from + lowest_bit(equal_or_nul_mask(first, lanes) |
                                          equal_or_nul_mask(second, lanes) << BLOCK);
                break;
            }
            store(to, first);
            store(to + BLOCK, second);
        }
        if (found >= q.length || q.text[found] == 0) return false;
        after = fld_run_end(q, found, quote);
        if ((after - found) % 2 != 0) break;
        copying = false;
        to = scratch;
        stride = 0;
        from = after;
    }
    uint32_t last = 0;
    if (!fld_quoted_last(q, after, classes, &last)) return false;
    const FldCut cut{q.begin, found, last};
    if (!copying) {
        if (!fld_finishes_inline<FLD_QUOTED_SPAN>(s, cut)) return false;
        fld_finish_take(s, cut, taken);
        return true;
    }
    if (!fld_counts_on(s)) return false;
    // The last step whole where the field buffer holds it, else its text.
    if (to + FLD_QUOTED_SPAN <= reinterpret_cast<unsigned char *>(s->fldbuf) + s->fldcap + 1) {
        store(to, first);
        store(to + BLOCK, second);
    } else {
        copy_below<FLD_QUOTED_SPAN>(reinterpret_cast<char *>(to),
                                    reinterpret_cast<const char *>(q.text) + from, found - from);
    }
    fld_finish_copied<FldStart::BeforeReclen>(
        s, s->fldbuf, s->pos, reinterpret_cast<const char *>(q.text) + q.begin, cut, taken);
    return true;
}

FLD_NOINLINE bool fld_take_after_plain(FLDSTREAM *s, FldText *text) {
    return take_masked(s, text);
}

bool fld_take_delimited_text(FLDSTREAM *s, FldText *text) {
    return fld_take_plain(s, text) || fld_take_quoted(s, text) || take_masked(s, text);
}

char *fld_take_delimited(FLDSTREAM *s) {
    FldText text;
    return fld_take_delimited_text(s, &text) ? s->fldbuf : nullptr;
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
    fld_step_over(s, size);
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
