// The shortest delimited take, for plain settings (one separator byte and one delimiter byte
// or none, fld_bytes.h), inline so that the getters work their fields out in their own code.
// A field that ends within the first 16 bytes from pos (32 for text, 48 when those were not
// enough) is cut from masks of its bytes: without delimiters at its first stop, with them by
// their parity. Whatever the masks do not settle goes to the scanner's other takes. Private
// to the library and its tests.
#ifndef FLD_PLAIN_H
#define FLD_PLAIN_H

#include "fld_bytes.h"

#include <cstdint>
#include <cstring>

namespace fld_plain {

template <typename Bits> constexpr Bits bits_below(uint32_t n) {
    return (Bits{1} << n) - 1;
}

// Bits up to bit n, included.
template <typename Bits> constexpr Bits bits_through(uint32_t n) {
    return (Bits{2} << n) - 1;
}

template <typename Bits> constexpr Bits bits_from(uint32_t n) {
    return ~bits_below<Bits>(n);
}

// Bit j: the parity of the set bits from 0 to j (the delimiters met up to byte j, included).
template <typename Bits> Bits running_parity(Bits bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    if constexpr (sizeof(Bits) > 4) bits ^= bits << 16;
    return bits;
}

// Copies n bytes, at most `span`, between buffers that do not overlap; up to 32 of them
// without a call.
template <uint32_t span>
FLD_ALWAYS_INLINE void copy_within_span(char *to, const char *from, uint32_t n) {
    if (span > 32 && n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        if (n >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        }
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        to[0] = from[0];
    }
}

#ifdef FLD_VECTOR_SSE2
// The `span` bytes from pos (16 or 32), in vector registers.
template <uint32_t span> struct Blocks { __m128i part[span / 16]; };

template <uint32_t span> Blocks<span> load_blocks(const unsigned char *text) {
    Blocks<span> blocks;
    for (size_t i = 0; i < span / 16; ++i)
        blocks.part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + 16 * i));
    return blocks;
}

// Bit j of the mask: lane j of what `test` makes of the blocks is all ones.
template <typename Bits, uint32_t span, typename Test>
Bits mask_of(const Blocks<span> &blocks, Test test) {
    Bits bits = 0;
    for (size_t i = 0; i < span / 16; ++i)
        bits |= Bits{static_cast<uint32_t>(_mm_movemask_epi8(test(blocks.part[i])))} << (16 * i);
    return bits;
}

// Where a field whose copy ends at a NUL, at `nul`, ends itself, from the stops (bytes that
// are a separator, the delimiter or NUL) of the `span` bytes at pos: at reclen when that is
// where the NUL is or no stop lies between them. UINT32_MAX when the first `span` bytes do
// not tell.
template <typename Bits, uint32_t span>
FLD_ALWAYS_INLINE uint32_t last_after_nul(Bits stops, uint32_t nul, uint32_t length) {
    // Past a NUL just before reclen (where a record's newline was) no stop can lie.
    if (nul == length || nul + 1 == length) return length;
    if (nul > length || length > span) return UINT32_MAX;
    const Bits between = bits_below<Bits>(length) & bits_from<Bits>(nul + 1);
    return (stops & between) == 0 ? length : UINT32_MAX;
}

// The masks of the plain take over the `span` bytes at pos.
template <typename Bits, uint32_t span> struct PlainMasks {
    Blocks<span> blocks;
    Bits space;
    Bits stops; // a separator, the delimiter or NUL; and bit `span`, past them all
};

// A field's place as the plain take finds it, counted from pos: its copy's trimmed text
// [begin, end), and its last byte.
struct PlainField {
    uint32_t begin;
    uint32_t end;
    uint32_t last;
};

// The field at pos with a delimiter, the first stop after the leading whitespace, at
// `first` (and its text from `lead`): a separator ends the field only outside delimiters.
// The copy runs up to the separator or a NUL before it; the separator trim cuts the
// separator, and then the whitespace and the delimiter trims work on the rest. False when
// the span does not tell, or a NUL cuts the copy just after a separator (which that trim
// would cut).
template <typename Bits, uint32_t span>
FLD_ALWAYS_INLINE bool cut_quoted(const PlainMasks<Bits, span> &m, const FldPlainClasses &classes,
                                  uint32_t lead, uint32_t length, PlainField &field) {
    const __m128i stop = _mm_load_si128(reinterpret_cast<const __m128i *>(classes.stop_lanes));
    const Bits valid = length < span ? bits_below<Bits>(length) : bits_below<Bits>(span);
    const Bits quotes =
        mask_of<Bits>(m.blocks, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, stop); });
    const Bits nuls = mask_of<Bits>(
        m.blocks, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, _mm_setzero_si128()); });
    const Bits separators = m.stops & ~(quotes | nuls | Bits{1} << span);
    const Bits from_lead = valid & bits_from<Bits>(lead);
    // With one or two delimiters, the common case, the shielded bytes run from the first up
    // to the second; with more, their running parity tells.
    const Bits delimiters = quotes & from_lead;
    const Bits opening = delimiters & (~delimiters + 1);
    const Bits others = delimiters ^ opening;
    const auto parity = [](Bits bits) {
        bits = running_parity(bits);
        if constexpr (span > 32) bits ^= bits << 32;
        return bits;
    };
    const Bits inside = (others & (others - 1)) == 0 ? others - opening : parity(delimiters);
    const Bits ends = separators & from_lead & ~inside;
    uint32_t last = length;
    if (ends != 0)
        last = fld_lowest_bit(ends);
    else if (length > span)
        return false;
    const uint32_t nul = fld_lowest_bit(nuls | Bits{1} << span);
    uint32_t copied = last; // the copy without the separator that ends it
    if (nul <= last) {
        if (nul >= span || ((separators >> (nul - 1)) & 1) != 0) return false;
        copied = nul;
    } else if (ends == 0) {
        return false; // the byte at reclen would be copied: the general take's case
    }
    const Bits text = ~m.space & bits_below<Bits>(copied) & bits_from<Bits>(lead);
    const Bits kept = ~quotes & bits_through<Bits>(fld_highest_bit(text)) & bits_from<Bits>(lead);
    field.begin = field.end = lead;
    if (kept != 0) {
        field.begin = fld_lowest_bit(kept);
        field.end = fld_highest_bit(kept) + 1;
    }
    field.last = last;
    return true;
}

// The take of a field for plain settings from the `span` bytes at pos, all of them inside
// the record buffer, of which `length` lie before reclen: a field of text without delimiters,
// or, with `quoted`, of one pair of them around its text with nothing but whitespace outside.
// False when the field is not of that kind, does not end within the span, does not fit the
// field buffer as it is or fldno is at its cap, leaving it all to the takes below.
//
// Without a delimiter the copy runs up to the first stop after the leading whitespace, a
// separator or a NUL: the three trims cut the whitespace around the text and the separator,
// which are all there is to cut.
template <typename Bits, uint32_t span, bool quoted>
FLD_ALWAYS_INLINE bool take_plain(FLDSTREAM *s, const FldPlainClasses &classes,
                                  const unsigned char *text, uint32_t length, FldText *out) {
    PlainMasks<Bits, span> m;
    m.blocks = load_blocks<span>(text);
    const __m128i separator = _mm_load_si128(reinterpret_cast<const __m128i *>(classes.sep_lanes));
    const __m128i stop = _mm_load_si128(reinterpret_cast<const __m128i *>(classes.stop_lanes));
    m.space = mask_of<Bits>(m.blocks, fld_space_lanes_signed);
    m.stops = mask_of<Bits>(m.blocks,
                            [&](__m128i bytes) {
                                const __m128i ends =
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, separator),
                                                 _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
                                return _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, stop));
                            }) |
              Bits{1} << span;
    // The first stop after the leading whitespace (which never ends a field).
    const uint32_t lead = fld_lowest_bit(~m.space);
    const uint32_t first = fld_lowest_bit(m.stops & bits_from<Bits>(lead));
    if (first >= span) return false;
    const unsigned char byte = text[first];
    PlainField field{0, 0, first};
    if (byte == classes.sep_byte) {
        if (first > length) return false; // the byte at reclen is text: the general take's
    } else if (byte == classes.stop_byte) {
        if (!quoted || !cut_quoted<Bits, span>(m, classes, lead, length, field)) return false;
    } else {
        field.last = last_after_nul<Bits, span>(m.stops, first, length);
        if (field.last == UINT32_MAX) return false;
    }
    if (byte != classes.stop_byte || byte == classes.sep_byte) {
        const Bits kept = ~m.space & bits_below<Bits>(first);
        if (kept != 0) {
            field.begin = fld_lowest_bit(kept);
            field.end = fld_highest_bit(kept) + 1;
        }
    }
    if (s->fldbuf == nullptr || s->fldcap <= field.last || !fld_counts_on(s)) return false;
    const uint32_t start = s->pos;
    const char *from = s->recbuf + start + field.begin;
    const uint32_t copied = field.end - field.begin;
    copy_within_span<span>(s->fldbuf, from, copied);
    s->fldbuf[copied] = '\0';
    fld_count_field_below_max(s);
    s->pos = static_cast<uint16_t>(start + field.last + 1); // at most reclen + 1
    *out = {from, from + copied};
    return true;
}

// The plain take of the field at pos, when the settings are plain and the field starts before
// reclen with room for the vector loads. With `wide`, for text fields, which run longer than
// numbers: with more than 16 bytes of the record left, the masks of 32 bytes.
template <bool wide, bool quoted> FLD_ALWAYS_INLINE bool take_at_pos(FLDSTREAM *s, FldText *out) {
    const uint32_t start = s->pos;
    const uint32_t last_byte = s->reccap; // of the record buffer
    if (start >= s->reclen || start + 15 > last_byte) return false;
    // Classes yet to be made for the settings are made by the takes below.
    const FldPlainClasses &classes = fld_plain_slot(s);
    if (classes.key != fld_classes_key(s)) return false;
    const uint32_t length = s->reclen - start;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    if (wide && length > 16 && start + 31 <= last_byte)
        return take_plain<uint64_t, 32, quoted>(s, classes, text, length, out);
    return take_plain<uint32_t, 16, quoted>(s, classes, text, length, out);
}

// The plain take of a field that may run longer than 32 bytes, over the 48 bytes from pos:
// for text fields that the take over 32 bytes left.
FLD_ALWAYS_INLINE bool take_long_at_pos(FLDSTREAM *s, FldText *out) {
    const uint32_t start = s->pos;
    if (start >= s->reclen || start + 48 > static_cast<uint32_t>(s->reccap) + 1) return false;
    const uint32_t length = s->reclen - start;
    const FldPlainClasses &classes = fld_plain_slot(s);
    if (length <= 32 || classes.key != fld_classes_key(s)) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    return take_plain<uint64_t, 48, true>(s, classes, text, length, out);
}
#endif

} // namespace fld_plain

#ifdef FLD_VECTOR_SSE2
// The takes after the plain one that fld_take_delimited_text starts with (take_at_pos<false,
// false>), and after the one of fld_take_delimited (take_at_pos<true, true>), for a getter
// that has tried that one itself.
bool fld_take_after_plain(FLDSTREAM *s, FldText *text);
bool fld_take_text_after_plain(FLDSTREAM *s, FldText *text);
#endif

#endif // FLD_PLAIN_H
