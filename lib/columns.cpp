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
// text's first NUL. Where the vector loads could be made (`masked`), bit j of `not_space` and
// of `digit` tells whether byte j of the copy is not whitespace, and whether it is a decimal
// digit, so that a plain number is read on the bits.
struct RangeText {
    const char *begin;
    uint32_t length;
    bool masked;
    uint64_t not_space;
    uint64_t digit;
};

// Whether a range of `width` bytes with `room` bytes of the record buffer from its start is
// cut on the masks of one or two 16-byte loads, with `slack` bytes more in the buffer after
// the loads.
constexpr bool cut_on_masks(uint32_t width, uint32_t room, uint32_t slack) {
#ifdef FLD_VECTOR_SSE2
    return (width <= 16 && room >= 16 + slack) || (width <= 32 && room >= 32 + slack);
#else
    (void)width;
    (void)room;
    (void)slack;
    return false;
#endif
}

// The copy of a range of `width` bytes at `from`, of which `room` lie in the record buffer.
// Ranges of up to 32 bytes with room for whole blocks are cut on the masks of one or two
// 16-byte loads; the bytes they read past the range are in the buffer and never used. With
// `masked_only` the caller has found that the range is cut on masks.
template <bool spaces, bool masked_only>
FLD_ALWAYS_INLINE RangeText cut_range(const char *from, uint32_t width, uint32_t room) {
#ifdef FLD_VECTOR_SSE2
    const auto *bytes = reinterpret_cast<const __m128i *>(from);
    using fld_digits::digit_mask;
    if (width <= 16 && room >= 16) {
        const __m128i low = _mm_loadu_si128(bytes);
        const uint32_t ends = fld_equal_mask(low, 0) | uint32_t{1} << width;
        const uint32_t length = fld_lowest_bit(ends);
        if constexpr (!spaces) return {from, length, true, 0, 0};
        const auto copy = static_cast<uint32_t>(fld_bits_below(length));
        return {from, length, true, ~fld_space_mask(low) & copy, digit_mask(low) & copy};
    }
    if (masked_only || (width <= 32 && room >= 32)) {
        const __m128i low = _mm_loadu_si128(bytes);
        const __m128i high = _mm_loadu_si128(bytes + 1);
        const uint64_t ends =
            fld_equal_mask(low, 0) | uint64_t{fld_equal_mask(high, 0)} << 16 | uint64_t{1} << width;
        const uint32_t length = fld_lowest_bit(ends);
        if constexpr (!spaces) return {from, length, true, 0, 0};
        const uint64_t copy = fld_bits_below(length);
        const uint64_t blanks = fld_space_mask(low) | uint64_t{fld_space_mask(high)} << 16;
        const uint64_t digits = digit_mask(low) | uint64_t{digit_mask(high)} << 16;
        return {from, length, true, ~blanks & copy, digits & copy};
    }
#else
    (void)room;
#endif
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
// starts within the record and fits the field buffer as it is; with `masked`, a range that
// is cut on masks too, with `slack` bytes of the buffer after the loads.
template <bool masked, uint32_t slack = 0>
FLD_ALWAYS_INLINE bool takes_in_place(const FLDSTREAM *s, uint16_t first, uint16_t last,
                                      uint32_t width) {
    if (s != fld_hot_stream || !fld_ready_as_open(s)) return false;
    const uint32_t origin = static_cast<uint32_t>(s->flags) & FLD_F_COL1;
    const uint32_t start = first - origin; // wraps far beyond reclen when first < origin
    // Ranges cut on masks are 1 to 32 columns wide, which a width that wrapped never is: that
    // test stands for the tests of the order and of the width.
    const bool possible = masked ? width - 1 < 32 : (last >= first && width <= FLD_MAX_CAPACITY);
    if (!(possible && start <= s->reclen && s->reclen <= s->reccap && s->fldbuf != nullptr &&
          s->fldcap >= width))
        return false;
    return !masked || cut_on_masks(width, static_cast<uint32_t>(s->reccap) + 1 - start, slack);
}

// Copies n bytes, at most 32, between buffers that do not overlap.
FLD_ALWAYS_INLINE void copy_up_to_32(char *to, const char *from, uint32_t n) {
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else {
        fld_copy_short(to, from, n);
    }
}

// The common take, once takes_in_place has found that it applies: the range is copied
// straight from the record. With `spaces` the copy's whitespace bits are made too; with
// `masked_only` the caller has found that the range is cut on masks.
template <bool spaces, bool masked_only>
FLD_ALWAYS_INLINE RangeText take_in_place(FLDSTREAM *s, uint16_t first, uint32_t width) {
    char *const field = s->fldbuf;
    const uint32_t start = first - (static_cast<uint32_t>(s->flags) & FLD_F_COL1);
    const uint16_t length = s->reclen;
    const RangeText text = cut_range<spaces, masked_only>(
        s->recbuf + start, width, static_cast<uint32_t>(s->reccap) + 1 - start);
    fld_count_field(s);
    const uint32_t next = start + width;
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(length + 1) : static_cast<uint16_t>(next);
    if constexpr (masked_only)
        copy_up_to_32(field, text.begin, text.length);
    else
        fld_copy_short(field, text.begin, text.length);
    field[text.length] = '\0';
    return text;
}

// Skips the blanks that start [begin, end) eight at a time while eight bytes remain: a
// number right-aligned in a wide range starts with a run of them. Other whitespace is left to
// the parse's own skip.
const char *skip_blank_words(const char *begin, const char *end) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_M_X64)
    constexpr uint64_t BLANKS = 0x2020202020202020;
    while (end - begin >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, begin, sizeof word);
        // The lowest byte that is not a blank is the first one in the text.
        const uint64_t other = word ^ BLANKS;
        if (other != 0) return begin + (fld_lowest_bit(other) >> 3);
        begin += 8;
    }
#else
    (void)end; // big-endian: the parse's own skip passes the blanks
#endif
    return begin;
}

// The parse of a range's copy for the common case, as fld_parse_plain does it; with the
// whitespace bits the blanks around the number are cut without a byte loop.
template <FldKind kind>
FLD_ALWAYS_INLINE bool parse_range(const RangeText &text, int16_t base, FldValue *value) {
    const char *end = text.begin + text.length;
    if (!text.masked)
        return fld_parse_plain<kind>(skip_blank_words(text.begin, end), end, base, value);
    if (text.not_space == 0) return false;
    const char *stop = nullptr;
    if (fld_convert_fast<kind>(text.begin + fld_lowest_bit(text.not_space), end, base, value,
                               &stop) != FldDecimal::Value)
        return false;
    // Only whitespace may follow the number.
    const auto used = static_cast<uint32_t>(stop - text.begin);
    if ((text.not_space & ~fld_bits_below(used)) != 0 || !fld_fits(kind, *value)) return false;
    errno = 0;
    return true;
}

// Takes the range and converts it: the common take where `in_place`, else the general one.
template <FldKind kind, bool in_place>
FLD_ALWAYS_INLINE bool take_column_value(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base,
                                         FldValue *value) {
    RangeText text;
    if constexpr (in_place) {
        text = take_in_place<kind != FldKind::ColumnChar, false>(
            s, first, static_cast<uint32_t>(last) - first + 1);
    } else if (take_range_general(s, first, last, &text) == nullptr) {
        return false;
    }
    if constexpr (kind == FldKind::ColumnChar) {
        // Any character at the column is a value, a blank included.
        if (text.length != 0) {
            value->integer = static_cast<signed char>(*text.begin);
            return true;
        }
    } else if (parse_range<kind>(text, base, value)) {
        return true;
    }
    return fld_convert_as<kind>(s, s->fldbuf, base, value);
}

// What a value getter returns: the value, or the getter's default when it gives up.
template <FldKind kind> auto result_of(bool ok, const FldValue &value) {
    if constexpr (kind == FldKind::ColumnChar) {
        return ok ? static_cast<int16_t>(value.integer) : int16_t{-1};
    } else if constexpr (kind == FldKind::Float) {
        return ok ? static_cast<float>(value.real) : 0.0F;
    } else if constexpr (kind == FldKind::Double) {
        return ok ? value.real : 0.0;
    } else if constexpr (kind == FldKind::Int) {
        return ok ? static_cast<int16_t>(value.integer) : int16_t{0};
    } else if constexpr (kind == FldKind::Uint) {
        return ok ? static_cast<uint16_t>(value.integer) : uint16_t{0};
    } else if constexpr (kind == FldKind::Long) {
        return ok ? static_cast<int32_t>(value.integer) : int32_t{0};
    } else if constexpr (kind == FldKind::Int64) {
        return ok ? value.integer : int64_t{0};
    } else if constexpr (kind == FldKind::Uint64) {
        return ok ? static_cast<uint64_t>(value.integer) : uint64_t{0};
    } else {
        return ok ? static_cast<uint32_t>(value.integer) : 0U;
    }
}
template <FldKind kind> using Result = decltype(result_of<kind>(true, FldValue{}));

// A value getter for every take that the inline one leaves: in place without masks, or the
// general take.
template <FldKind kind>
FLD_NOINLINE Result<kind> column_general(FLDSTREAM *s, uint16_t first, uint16_t last,
                                         int16_t base) {
    FldValue value{};
    const bool ok = takes_in_place<false>(s, first, last, static_cast<uint32_t>(last) - first + 1)
                        ? take_column_value<kind, true>(s, first, last, base, &value)
                        : take_column_value<kind, false>(s, first, last, base, &value);
    return result_of<kind>(ok, value);
}

// The rest of a value getter after the common take, when the quick reading did not answer.
// The text comes in its parts, which travel in registers.
template <FldKind kind>
FLD_NOINLINE Result<kind> column_converted(FLDSTREAM *s, const char *begin, uint32_t length,
                                           uint64_t not_space, int16_t base) {
    FldValue value{};
    const RangeText text{begin, length, true, not_space, 0};
    const bool ok =
        parse_range<kind>(text, base, &value) || fld_convert_as<kind>(s, s->fldbuf, base, &value);
    return result_of<kind>(ok, value);
}

// A value with errno cleared, as the full parse leaves it; out of line, as the one call that
// the common take makes, so that the getters call nothing else there and keep their state in
// the registers that need no saving.
template <typename Value> FLD_NOINLINE Value cleared_errno(Value value) {
    errno = 0;
    return value;
}

// A real read on the masks, once the state of the process is found to let it stand (errno
// cleared, as the full parse leaves it); else the conversion. Out of line, the one call of the
// common take, which asks the process in it.
#ifdef FLD_VECTOR_SSE2
template <FldKind kind>
FLD_NOINLINE Result<kind> checked_real(FLDSTREAM *s, const char *begin, uint32_t length,
                                       uint64_t not_space, double real, bool has_point) {
    if (!fld_real_stands(has_point)) return column_converted<kind>(s, begin, length, not_space, 0);
    errno = 0;
    return result_of<kind>(true, FldValue{0, real});
}
#endif

// A numeric getter: the common take and the quick reading of a plain number inline, every
// other step out of line, so that the common call stays short.
template <FldKind kind>
FLD_ALWAYS_INLINE Result<kind> column_getter(FLDSTREAM *s, uint16_t first, uint16_t last,
                                             int16_t base) {
#ifdef FLD_VECTOR_SSE2
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (!takes_in_place<true, FLD_NUMBER_SLACK>(s, first, last, width))
        return column_general<kind>(s, first, last, base);
    const RangeText text = take_in_place<true, true>(s, first, width);
    FldValue value{};
    bool plain = false;
    if constexpr (kind == FldKind::Float || kind == FldKind::Double) {
        bool has_point = false;
        plain = text.masked && text.not_space != 0 &&
                fld_plain_real_digits<kind>(text, &value, &has_point);
        if (plain && fld_fits(kind, value))
            return checked_real<kind>(s, text.begin, text.length, text.not_space, value.real,
                                      has_point);
    } else {
        plain = text.masked && text.not_space != 0 && fld_plain_integer<kind>(text, base, &value);
        if (plain && fld_fits(kind, value)) return cleared_errno(result_of<kind>(true, value));
    }
    return column_converted<kind>(s, text.begin, text.length, text.not_space, base);
#else
    return column_general<kind>(s, first, last, base);
#endif
}

// The string getter's result once the range is taken.
char *string_of(FLDSTREAM *s, const char *text) {
    // Blanks are returned as they are; only a range with nothing in it is missing.
    if (text[0] != '\0') return s->fldbuf;
    return fld_fail(s, FLD_EMISSING);
}

FLD_NOINLINE char *col_string_general(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (takes_in_place<false>(s, first, last, width)) {
        take_in_place<false, false>(s, first, width);
        return string_of(s, s->fldbuf);
    }
    RangeText text;
    const char *taken = take_range_general(s, first, last, &text);
    return taken != nullptr ? string_of(s, taken) : nullptr;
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
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (!takes_in_place<true>(s, first, last, width)) return col_string_general(s, first, last);
    // Blanks are returned as they are; only a range with nothing in it is missing.
    if (take_in_place<false, true>(s, first, width).length != 0) return s->fldbuf;
    return fld_fail(s, FLD_EMISSING);
}

int16_t fld_col_char(FLDSTREAM *s, uint16_t column) {
    if (!takes_in_place<false>(s, column, column, 1))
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

namespace {
// The length of the handler's replacement for an empty range, if it gave one.
FLD_NOINLINE size_t replacement_length(FLDSTREAM *s) {
    const char *replaced = fld_fail(s, FLD_EMISSING);
    return replaced != nullptr ? std::strlen(replaced) : FLD_NO_STRING;
}

FLD_NOINLINE size_t col_string_length_general(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    RangeText text{};
    if (takes_in_place<false>(s, first, last, width))
        text = take_in_place<false, false>(s, first, width);
    else if (take_range_general(s, first, last, &text) == nullptr)
        return FLD_NO_STRING;
    return text.length != 0 ? text.length : replacement_length(s);
}
} // namespace

// The steps of fld_col_string, kept apart so that its own code stays as it is.
size_t fld_col_string_length(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const uint32_t width = static_cast<uint32_t>(last) - first + 1;
    if (!takes_in_place<true>(s, first, last, width))
        return col_string_length_general(s, first, last);
    const uint32_t length = take_in_place<false, true>(s, first, width).length;
    return length != 0 ? length : replacement_length(s);
}
