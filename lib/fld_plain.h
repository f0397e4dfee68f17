// The delimited take's result, its finishing step and its plain way, inline so that the
// getters take their common fields in their own code; the other ways are in scanner.cpp.
// Private to the library and its tests.
#ifndef FLD_PLAIN_H
#define FLD_PLAIN_H

#include "fld_bytes.h"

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
template <uint32_t bound = UINT16_MAX + 1U>
FLD_ALWAYS_INLINE void fld_finish_take(FLDSTREAM *s, const FldCut &cut, FldText *text) {
    const uint32_t start = s->pos;
    const char *from = s->recbuf + start + cut.begin;
    const uint32_t length = cut.end - cut.begin;
    fld_simd::copy_below<bound>(s->fldbuf, from, length);
    s->fldbuf[length] = '\0';
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    if (start <= s->reclen) s->pos = static_cast<uint16_t>(start + cut.last + 1); // <= reclen + 1
    *text = {from, from + length};
}

// The plain way: plain settings (fld_plain_slot), a field that starts before reclen with a
// block of the record buffer from pos, and past its leading whitespace a first stop in that
// block that is a separator, or the NUL at reclen; no delimiter before it. The text is then
// what lies between the whitespace, and nothing else is trimmed. False for the other ways.
FLD_ALWAYS_INLINE bool fld_cut_plain(const FLDSTREAM *s, FldCut *cut) {
    using namespace fld_simd;
    const uint32_t start = s->pos;
    if (start >= s->reclen || start + BLOCK > static_cast<uint32_t>(s->reccap) + 1) return false;
    const FldPlainClasses &classes = fld_plain_slot(s);
    if (classes.key != fld_classes_key(s) || fld_way_masked()) return false;
    const uint32_t length = s->reclen - start;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf) + start;
    const Block block = load(text);
    const uint32_t space = space_mask(block);
    const uint32_t stops = equal_mask(block, load_lanes(classes.sep_lanes)) |
                           equal_mask(block, load_lanes(classes.stop_lanes)) | nul_mask(block);
    // The first stop after the leading whitespace (which never ends a field); bit BLOCK
    // stands for one beyond the block.
    const uint32_t lead = lowest_bit(~space);
    const uint32_t first = lowest_bit((stops | 1U << BLOCK) & bits_from<uint32_t>(lead));
    if (first >= BLOCK) return false;
    const unsigned char byte = text[first];
    // A separator before reclen, or the NUL at it; past reclen the byte there is text.
    if (byte == classes.sep_byte ? first > length : (byte != 0 || first != length)) return false;
    const uint32_t kept = ~space & bits_below<uint32_t>(first);
    *cut = {0, 0, first};
    if (kept != 0) *cut = {lowest_bit(kept), highest_bit(kept) + 1, first};
    return true;
}

// The plain way with its finishing step, when the field buffer holds the field as it is.
FLD_ALWAYS_INLINE bool fld_take_plain(FLDSTREAM *s, FldText *text) {
    FldCut cut;
    if (!fld_cut_plain(s, &cut) || s->fldbuf == nullptr || s->fldcap <= cut.last) return false;
    fld_finish_take<fld_simd::BLOCK>(s, cut, text);
    return true;
}

// Every other way, for a take that the plain one left: the masked way, and the general take
// that grows the field buffer.
bool fld_take_after_plain(FLDSTREAM *s, FldText *text);

#endif // FLD_PLAIN_H
