// Column value getters: a field is the range of columns the caller names, copied untrimmed,
// and converted with the getter protocol of the delimited getters.
#include "fld_bytes.h"
#include "fld_digits.h"

#include <cerrno>
#include <cstring>

// The steps of the common take are forced inline (FLD_ALWAYS_INLINE): left to itself the
// compiler calls some of them, with the range's text passed through memory.

namespace {

// The bytes a range copies from the record: they end at the range's end or at the record
// text's first NUL. Where the range is cut on block masks (`masked`), bit j of `not_space`
// and of `digit` tells whether byte j of the copy is not whitespace, and whether it is a
// decimal digit, so that a plain number is read on the bits.
struct RangeText {
    const char *begin;
    uint32_t length;
    bool masked;
    uint64_t not_space;
    uint64_t digit;
};

// Tells the compiler what the caller has made sure of, so that it leaves out the tests that
// follow from it (those of a range's width against a block, below).
FLD_ALWAYS_INLINE void given(bool fact) {
#if defined(__GNUC__)
    if (!fact) __builtin_unreachable();
#else
    (void)fact;
#endif
}

// Ranges of up to MASKED_WIDTH columns are cut on the masks of one or two blocks.
constexpr uint32_t MASKED_WIDTH = 2 * fld_simd::BLOCK;

// The bytes that the masks of a range of `width` bytes load: its blocks.
constexpr uint32_t masked_bytes(uint32_t width) {
    return width <= fld_simd::BLOCK ? fld_simd::BLOCK : MASKED_WIDTH;
}

// Whether a range of `width` bytes with `room` bytes of the record buffer from its start is
// cut on masks, with `slack` bytes more in the buffer after its blocks.
inline bool cut_on_masks(uint32_t width, uint32_t room, uint32_t slack) {
    return width <= MASKED_WIDTH && room >= masked_bytes(width) + slack && !fld_way_masked();
}

// What a range's cut makes beside its length: the masks of whitespace and digits, or not.
enum class Classes : uint8_t { Length, Digits };
// Whether the caller has found that the range is cut on masks.
enum class Found : uint8_t { Not, OnMasks };

// The masks of the `blocks` blocks at `from`: the first NUL (or `width`), and the copy's
// whitespace and digits.
template <Classes classes, uint32_t blocks>
FLD_ALWAYS_INLINE RangeText masks_of_range(const char *from, uint32_t width) {
    using namespace fld_simd;
    const auto *bytes = reinterpret_cast<const unsigned char *>(from);
    uint64_t nul = uint64_t{1} << width;
    uint64_t space = 0;
    uint64_t digit = 0;
    for (uint32_t at = 0; at < blocks * BLOCK; at += BLOCK) {
        const Block block = load(bytes + at);
        nul |= uint64_t{nul_mask(block)} << at;
        if constexpr (classes == Classes::Digits) {
            space |= uint64_t{space_mask(block)} << at;
            digit |= uint64_t{digit_mask(block)} << at;
        }
    }
    const uint32_t length = lowest_bit(nul);
    const uint64_t copy = bits_below<uint64_t>(length);
    return {from, length, true, ~space & copy, digit & copy};
}

// The copy of a range of `width` bytes at `from`, of which `room` lie in the record buffer:
// on the masks of its blocks where cut_on_masks allows (the bytes they read past the range
// are in the buffer and never used), else by a bounded search.
template <Classes classes, Found found>
FLD_ALWAYS_INLINE RangeText cut_range(const char *from, uint32_t width, uint32_t room) {
    if (found == Found::OnMasks || cut_on_masks(width, room, 0)) {
        if (width <= fld_simd::BLOCK) return masks_of_range<classes, 1>(from, width);
        return masks_of_range<classes, 2>(from, width);
    }
    // The C library's bounded search beats a byte loop written out here.
    const uint32_t length =
        width == 1 ? (from[0] != '\0' ? 1 : 0) : static_cast<uint32_t>(strnlen(from, width));
    return {from, length, false, 0, 0};
}

// Takes the columns first to last (counted from the stream's origin) into the field buffer
// and leaves pos just after them. Null when the stream is not ready, the range is impossible
// (FLD_EARG, which no handler can repair) or the field buffer cannot hold the range. `text`
// tells where the copied characters lie. Every take that the common one below leaves.
FLD_NOINLINE const char *take_range_general(FLDSTREAM *s, uint16_t first, uint16_t last,
                                            RangeText *text) {
    if (fld_ready(s) != 0) return nullptr;
    const uint16_t origin = (s->flags & FLD_F_COL1) != 0 ? 1 : 0;
    if (last < first || first < origin) {
        fld_raise(s, FLD_EARG);
        return nullptr;
    }
    s->pos = static_cast<uint16_t>(first - origin);
    // A range wider than any field buffer (its width may not even fit 16 bits) fails like a
    // field buffer that cannot grow, whether or not the record reaches it.
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (width > FLD_MAX_CAPACITY) {
        fld_grow_field(s, width);
        return nullptr;
    }
    // Past the record, or a field buffer to grow first.
    const char *taken = fld_take_fixed(s, static_cast<uint16_t>(width));
    if (taken != nullptr) *text = {taken, static_cast<uint32_t>(std::strlen(taken)), false, 0, 0};
    return taken;
}

// Whether the common take applies: the stream read last, ready, a possible range that
// starts within the record and fits the field buffer as it is; with Found::OnMasks, a range
// that is cut on masks too, with `slack` bytes of the buffer after its blocks.
template <Found found, uint32_t slack = 0>
FLD_ALWAYS_INLINE bool takes_in_place(const FLDSTREAM *s, uint16_t first, uint16_t last,
                                      uint32_t width) {
    if (s != fld_hot_stream || !fld_ready_as_open(s)) return false;
    const uint32_t origin = static_cast<uint32_t>(s->flags) & FLD_F_COL1;
    const uint32_t start = first - origin; // wraps far beyond reclen when first < origin
    // Ranges cut on masks are 1 to MASKED_WIDTH columns wide, which a width that wrapped
    // never is: that test stands for the tests of the order and of the width.
    const bool possible = found == Found::OnMasks ? width - 1 < MASKED_WIDTH
                                                  : (last >= first && width <= FLD_MAX_CAPACITY);
    // A range cut on masks is copied in one move of a block when it is no wider: the field
    // buffer holds a block (the library's own always do).
    const uint32_t capacity =
        found == Found::OnMasks && width < fld_simd::BLOCK ? fld_simd::BLOCK : width;
    if (!(possible && start <= s->reclen && s->reclen <= s->reccap && s->fldbuf != nullptr &&
          s->fldcap >= capacity))
        return false;
    return found == Found::Not ||
           cut_on_masks(width, static_cast<uint32_t>(s->reccap) + 1 - start, slack);
}

// The common take, once takes_in_place has found that it applies: the range is copied
// straight from the record, with the masks that `classes` asks for.
template <Classes classes, Found found>
FLD_ALWAYS_INLINE RangeText take_in_place(FLDSTREAM *s, uint16_t first, uint32_t width) {
    char *const field = s->fldbuf;
    const uint32_t start = first - (static_cast<uint32_t>(s->flags) & FLD_F_COL1);
    const uint16_t length = s->reclen;
    const RangeText text = cut_range<classes, found>(s->recbuf + start, width,
                                                     static_cast<uint32_t>(s->reccap) + 1 - start);
    fld_count_field(s);
    const uint32_t next = start + width;
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(length + 1) : static_cast<uint16_t>(next);
    if constexpr (found == Found::OnMasks) {
        // The range's blocks hold it, and the field buffer holds a block and the range
        // (takes_in_place): a range of one block in one move of it, a wider one in two moves of
        // a block, the second ending at the range's end. The NUL ends the text.
        using fld_simd::BLOCK;
        if (width <= BLOCK) {
            std::memcpy(field, text.begin, BLOCK);
        } else {
            std::memcpy(field, text.begin, BLOCK);
            std::memcpy(field + width - BLOCK, text.begin + width - BLOCK, BLOCK);
        }
    } else
        fld_copy_short(field, text.begin, text.length);
    field[text.length] = '\0';
    return text;
}

// The quick reader on a range cut on masks: the text between its whitespace, which must hold
// nothing else. True with the value in range; false for the exact conversion.
template <FldKind kind>
FLD_ALWAYS_INLINE bool read_range(const RangeText &text, int16_t base, FldValue *value) {
    return fld_digits::read_masked<kind>(text, base, value) == FldDecimal::Value &&
           fld_fits(kind, *value);
}

// Takes the range and converts it: the common take in place, else the general one.
enum class Place : uint8_t { General, InPlace };
template <FldKind kind, Place place>
FLD_ALWAYS_INLINE bool take_column_value(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base,
                                         FldValue *value) {
    RangeText text;
    if constexpr (place == Place::InPlace) {
        text = take_in_place < kind != FldKind::ColumnChar ? Classes::Digits : Classes::Length,
        Found::Not > (s, first, static_cast<uint32_t>(last) - first + 1);
    } else if (take_range_general(s, first, last, &text) == nullptr) {
        return false;
    }
    if constexpr (kind == FldKind::ColumnChar) {
        // Any character at the column is a value, a blank included.
        if (text.length != 0) {
            value->integer = static_cast<signed char>(*text.begin);
            return true;
        }
    } else if (text.masked && read_range<kind>(text, base, value)) {
        errno = 0;
        return true;
    }
    return fld_convert_as<kind>(s, s->fldbuf, base, value);
}

template <FldKind kind> using Result = FldResult<kind>;
template <FldKind kind> Result<kind> result_of(bool ok, const FldValue &value) {
    return fld_result_of<kind>(ok, value);
}

// A value getter for every take that the inline one leaves: in place without masks, or the
// general take.
template <FldKind kind>
FLD_NOINLINE Result<kind> column_general(FLDSTREAM *s, uint16_t first, uint16_t last,
                                         int16_t base) {
    FldValue value{};
    const bool ok =
        takes_in_place<Found::Not>(s, first, last, static_cast<uint32_t>(last) - first + 1)
            ? take_column_value<kind, Place::InPlace>(s, first, last, base, &value)
            : take_column_value<kind, Place::General>(s, first, last, base, &value);
    return result_of<kind>(ok, value);
}

// The exact conversion, when the quick reading did not answer: the plain decimal conversion of
// the range's `length` bytes at `begin`, else the full parse of the field buffer's copy.
template <FldKind kind>
FLD_NOINLINE Result<kind> column_converted(FLDSTREAM *s, const char *begin, uint32_t length,
                                           int16_t base) {
    FldValue value{};
    const bool ok = (!fld_way_is(FldWay::Converted) &&
                     fld_parse_plain<kind>(begin, begin + length, base, &value)) ||
                    fld_convert_as<kind>(s, s->fldbuf, base, &value);
    return result_of<kind>(ok, value);
}

constexpr bool is_real(FldKind kind) {
    return kind == FldKind::Float || kind == FldKind::Double;
}

// Ranges of up to WORD_WIDTH columns are read in one word of the record (fld_digits).
constexpr uint32_t WORD_WIDTH = fld_digits::WORD_BYTES;

// Whether the take of a range of 1 to WORD_WIDTH columns from `first` reads it in one word:
// the stream read last, ready, a range that starts within the record and a word of the record
// buffer from its start. `start` is where the range starts in the record; it wraps far beyond
// reclen when `first` lies before the origin.
FLD_ALWAYS_INLINE bool reads_word(const FLDSTREAM *s, uint16_t first, uint32_t *start_out) {
    if (s != fld_hot_stream || !fld_ready_as_open(s)) return false;
    const uint32_t start = first - (static_cast<uint32_t>(s->flags) & FLD_F_COL1);
    *start_out = start;
    const uint32_t capacity = s->reccap;
    return start <= s->reclen && s->reclen <= capacity && start + WORD_WIDTH <= capacity + 1 &&
           !fld_way_masked();
}

// Whether the field buffer holds a word and its NUL; asked once the word is read, so that the
// reading keeps fewer values.
FLD_ALWAYS_INLINE bool holds_word(const FLDSTREAM *s) {
    return s->fldbuf != nullptr && s->fldcap >= WORD_WIDTH;
}

// A numeric getter on a range of 1 to WORD_WIDTH columns: the word of its bytes read first,
// and only a plain number in it taken, copied into the field buffer; anything else, a NUL
// among its bytes included, takes the general way.
template <FldKind kind>
FLD_ALWAYS_INLINE Result<kind> column_word_getter(FLDSTREAM *s, uint16_t first, uint16_t last,
                                                  uint32_t width, int16_t base) {
    uint32_t start = 0;
    if (!reads_word(s, first, &start)) return column_general<kind>(s, first, last, base);
    // Asked first, while little is held across the call.
    const bool point_is_dot = is_real(kind) && fld_decimal_point_is_dot();
    const char *const from = s->recbuf + start;
    const uint64_t word = fld_simd::load_word(from);
    FldValue value{};
    // A NUL is no blank, sign, point or digit: the quick reader declines a word with one.
    if (fld_digits::read_column_word<kind>(word, width, base, point_is_dot, &value) !=
            FldDecimal::Value ||
        !fld_fits(kind, value) || !holds_word(s))
        return column_general<kind>(s, first, last, base);
    fld_count_field(s);
    s->pos = static_cast<uint16_t>(start + width); // start + WORD_WIDTH fits the record buffer
    char *const field = s->fldbuf;
    std::memcpy(field, from, WORD_WIDTH);
    field[width] = '\0';
    errno = 0; // as the full parse leaves it
    return result_of<kind>(true, value);
}

// A numeric getter on a range wider than a word: the common take on masks and the quick
// reading of a plain number, every other step out of line. One instance for the ranges of one
// block, which the tests of the width then know, one for those of two.
template <FldKind kind, uint32_t blocks>
FLD_NOINLINE Result<kind> column_masked_getter(FLDSTREAM *s, uint16_t first, uint16_t last,
                                               uint32_t width, int16_t base) {
    given(blocks == 1 ? width <= fld_simd::BLOCK : width > fld_simd::BLOCK);
    if (!takes_in_place<Found::OnMasks, FLD_NUMBER_SLACK>(s, first, last, width))
        return column_general<kind>(s, first, last, base);
    const RangeText text = take_in_place<Classes::Digits, Found::OnMasks>(s, first, width);
    FldValue value{};
    if (read_range<kind>(text, base, &value)) {
        errno = 0; // as the full parse leaves it
        return result_of<kind>(true, value);
    }
    return column_converted<kind>(s, text.begin, text.length, base);
}

// The reals' getter on a range of a word, out of line: the reals' reading needs a frame (the
// control words of the arithmetic are read through memory), which the compiler makes on
// entry, and the getter that chooses it would make it for the wider ranges too.
template <FldKind kind>
FLD_NOINLINE Result<kind> column_word_getter_framed(FLDSTREAM *s, uint16_t first, uint16_t last,
                                                    uint32_t width, int16_t base) {
    return column_word_getter<kind>(s, first, last, width, base);
}

// A numeric getter: the range of a word inline for the integers, whose reading needs a frame
// only past the tests that choose it, every other way out of line.
template <FldKind kind>
FLD_ALWAYS_INLINE Result<kind> column_getter(FLDSTREAM *s, uint16_t first, uint16_t last,
                                             int16_t base) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (width - 1 < WORD_WIDTH) {
        if constexpr (is_real(kind))
            return column_word_getter_framed<kind>(s, first, last, width, base);
        else
            return column_word_getter<kind>(s, first, last, width, base);
    }
    if (width <= fld_simd::BLOCK) return column_masked_getter<kind, 1>(s, first, last, width, base);
    return column_masked_getter<kind, 2>(s, first, last, width, base);
}

// What a string getter answers: fld_col_string the text, fld_col_string_length its length
// (FLD_NO_STRING where the other returns null). Both take a range in the same steps.
template <FldTells tells> using StringAnswer = FldStringAnswer<tells>;

// The string getter's answer once the range's `length` bytes are taken: blanks are returned as
// they are; only a range with nothing in it is missing.
template <FldTells tells> StringAnswer<tells> string_of(FLDSTREAM *s, uint32_t length) {
    if (length == 0) return fld_missing_string<tells>(s);
    if constexpr (tells == FldTells::Text)
        return s->fldbuf;
    else
        return length;
}

template <FldTells tells>
FLD_NOINLINE StringAnswer<tells> col_string_general(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (takes_in_place<Found::Not>(s, first, last, width))
        return string_of<tells>(s,
                                take_in_place<Classes::Length, Found::Not>(s, first, width).length);
    RangeText text;
    if (take_range_general(s, first, last, &text) == nullptr) return fld_no_string<tells>();
    return string_of<tells>(s, text.length);
}

template <FldTells tells>
FLD_ALWAYS_INLINE StringAnswer<tells> col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (!takes_in_place<Found::OnMasks>(s, first, last, width))
        return col_string_general<tells>(s, first, last);
    return string_of<tells>(s,
                            take_in_place<Classes::Length, Found::OnMasks>(s, first, width).length);
}

// The character getter's NUL at the column, which the general parse reports as missing;
// out of line, so that the common take needs no frame.
FLD_NOINLINE int16_t missing_character(FLDSTREAM *s) {
    FldValue value{};
    return result_of<FldKind::ColumnChar>(
        fld_convert_as<FldKind::ColumnChar>(s, s->fldbuf, 0, &value), value);
}

} // namespace

char *fld_col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    return col_string<FldTells::Text>(s, first, last);
}

size_t fld_col_string_length(FLDSTREAM *s, uint16_t first, uint16_t last) {
    return col_string<FldTells::Length>(s, first, last);
}

int16_t fld_col_char(FLDSTREAM *s, uint16_t column) {
    if (!takes_in_place<Found::Not>(s, column, column, 1))
        return column_general<FldKind::ColumnChar>(s, column, column, 0);
    // The common take of one column, written out: the character, or a NUL, which the general
    // parse reports as missing.
    char *const field = s->fldbuf;
    const uint32_t start = column - (static_cast<uint32_t>(s->flags) & FLD_F_COL1);
    const uint16_t length = s->reclen;
    const char c = s->recbuf[start];
    fld_count_field(s);
    s->pos =
        start == UINT16_MAX ? static_cast<uint16_t>(length + 1) : static_cast<uint16_t>(start + 1);
    field[0] = c;
    if (c != '\0') {
        field[1] = '\0';
        return static_cast<signed char>(c);
    }
    return missing_character(s);
}

float fld_col_float(FLDSTREAM *s, uint16_t first, uint16_t last) {
    return column_getter<FldKind::Float>(s, first, last, 0);
}

double fld_col_double(FLDSTREAM *s, uint16_t first, uint16_t last) {
    return column_getter<FldKind::Double>(s, first, last, 0);
}

int16_t fld_col_int(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Int>(s, first, last, base);
}

uint16_t fld_col_uint(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Uint>(s, first, last, base);
}

int32_t fld_col_long(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Long>(s, first, last, base);
}

uint32_t fld_col_ulong(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Ulong>(s, first, last, base);
}

int64_t fld_col_int64(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Int64>(s, first, last, base);
}

uint64_t fld_col_uint64(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    return column_getter<FldKind::Uint64>(s, first, last, base);
}
