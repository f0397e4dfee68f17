// Byte-level pieces of the field hot path: the byte classes of a stream's settings and bit
// masks of those classes over the blocks of record bytes, made with the block primitives of
// simd/ (SSE2, NEON, or scalar loops), and the short copies. A mask has bit j set when byte j
// of the block is of the class. Private to the library and its tests.
#ifndef FLD_BYTES_H
#define FLD_BYTES_H

#include "fld_internal.h"
#include "simd/simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A test that is seldom true, whose true path the compiler is to lay out of the common one.
FLD_ALWAYS_INLINE bool fld_seldom(bool test) {
#if defined(__GNUC__)
    return __builtin_expect(test, 0) != 0;
#else
    return test;
#endif
}

// What a byte is for a stream's separator and text delimiter.
enum : uint8_t {
    FLD_CLASS_SPACE = 1,
    FLD_CLASS_SEPARATOR = 2,
    FLD_CLASS_QUOTE = 4,
    FLD_CLASS_NUL = 8
};

// How a setting matches bytes: never, one byte exactly, or the whole whitespace class.
enum class FldMatch : uint8_t { Nothing, Byte, AnySpace };

// The classes of one stream's settings, made again only when its settings change.
struct FldClasses {
    uint64_t key;       // the settings these were made for (fld_classes_key); 0: none yet
    FldMatch separator; // separator: exactly sep_byte, any whitespace, or nothing
    FldMatch quote;     // text delimiter: exactly quote_byte, or nothing
    uint8_t sep_byte;
    uint8_t quote_byte;
    // Which of the masks of equal bytes and of whitespace make up the separator and the
    // delimiter masks: all bits or none, so that the masks are made without a branch.
    uint32_t sep_byte_bits;
    uint32_t sep_space_bits;
    uint32_t quote_bits;
    alignas(16) uint8_t sep_lanes[fld_simd::BLOCK]; // the byte in every lane (load_lanes)
    alignas(16) uint8_t quote_lanes[fld_simd::BLOCK];
    uint8_t of[256]; // FLD_CLASS_* bits of every byte
};

inline uint64_t fld_classes_key(const FLDSTREAM *s) {
    uint32_t settings = 0; // sepch and quotech, which lie side by side
    static_assert(offsetof(FLDSTREAM, quotech) == offsetof(FLDSTREAM, sepch) + 2, "layout");
    std::memcpy(&settings, &s->sepch, sizeof settings);
    return uint64_t{1} << 32 | settings;
}

// The classes of the stream's current settings. Each stream has its own, kept by the
// stream's id (1 to 5), so streams with different settings never make each other's classes
// again. Records with other ids (made by tests) share the rest; as the classes are found
// by their settings, sharing costs only their making.
constexpr uint16_t FLD_CLASS_SLOTS = 8;
extern FldClasses fld_stream_classes[FLD_CLASS_SLOTS];
inline FldClasses &fld_classes_slot(const FLDSTREAM *s) {
    return fld_stream_classes[static_cast<uint16_t>(s->id) % FLD_CLASS_SLOTS];
}
const FldClasses &fld_classes_rebuilt(const FLDSTREAM *s);
inline const FldClasses &fld_classes(const FLDSTREAM *s) {
    const FldClasses *classes = &fld_classes_slot(s);
    if (classes->key != fld_classes_key(s)) classes = &fld_classes_rebuilt(s);
    return *classes;
}

// What the plain way of the take needs of a stream's classes, in one cache line by the same
// slots, made with them: for plain settings only, where the separator is one byte and the
// delimiter one other byte or none, neither of them a NUL. key is the classes' key for such
// settings, else 0. stop_lanes holds the delimiter's byte, or the separator's when there is
// no delimiter, so that the bytes equal to sep_lanes, to stop_lanes or to NUL are those
// where a field may end or change.
struct alignas(64) FldPlainClasses {
    uint64_t key;
    uint8_t sep_byte;
    uint8_t stop_byte;
    alignas(16) uint8_t sep_lanes[fld_simd::BLOCK];
    alignas(16) uint8_t stop_lanes[fld_simd::BLOCK];
};
extern FldPlainClasses fld_plain_classes[FLD_CLASS_SLOTS];
inline FldPlainClasses &fld_plain_slot(const FLDSTREAM *s) {
    const uint32_t slot = static_cast<uint16_t>(s->id) & (FLD_CLASS_SLOTS - 1U);
    FldPlainClasses *classes = &fld_plain_classes[slot];
#if defined(__GNUC__)
    // The address once, in a register: left to itself the compiler makes it again for each
    // of the lanes' loads beside the key's.
    __asm__("" : "+r"(classes));
#endif
    return *classes;
}

// Masks of one block: bit j for byte j.
struct FldMasks {
    uint32_t space;
    uint32_t separator;
    uint32_t quote;
    uint32_t nul;
};

// The masks of the BLOCK bytes at `text`, all of which must be readable.
inline FldMasks fld_masks_vector(const unsigned char *text, const FldClasses &classes) {
    using namespace fld_simd;
    const Block block = load(text);
    FldMasks masks;
    masks.space = space_mask(block);
    masks.separator = (equal_mask(block, load_lanes(classes.sep_lanes)) & classes.sep_byte_bits) |
                      (masks.space & classes.sep_space_bits);
    masks.quote = equal_mask(block, load_lanes(classes.quote_lanes)) & classes.quote_bits;
    masks.nul = nul_mask(block);
    return masks;
}

#ifdef FLD_VECTOR_SSE2
// The whitespace lanes under the names the differential test holds against the class test.
inline __m128i fld_space_lanes(__m128i bytes) {
    return fld_simd::space_lanes(bytes);
}
inline __m128i fld_space_lanes_signed(__m128i bytes) {
    return fld_simd::space_lanes(bytes);
}
#endif

inline uint32_t fld_lowest_bit(uint64_t mask) {
    return fld_simd::lowest_bit(mask);
}
inline uint32_t fld_lowest_bit(uint32_t mask) {
    return fld_simd::lowest_bit(mask);
}

// Copies n bytes between buffers that do not overlap; short lengths take a few fixed-size
// moves instead of a call.
inline void fld_copy_short(char *to, const char *from, size_t n) {
    fld_simd::copy_below<UINT16_MAX + 1U>(to, from, n);
}

// ---- The take's ways, for the tests ---------------------------------------------------------
// The delimited take and the column takes choose among ways that all give the same field.
// Test and fuzz builds compile the library with FELDO_TEST_WAYS, where fld_forced_way makes
// every take go one way, so that one test binary holds each against the reference; the
// shipped library has no such switch and always chooses.
enum class FldWay : uint8_t {
    Chosen,    // as the take chooses
    Masked,    // never the plain way nor the column ranges on masks
    Bounded,   // Masked, with every step loaded as if at the end of the record buffer
    Stepped,   // Masked, with the trims of a long field for every field
    Converted, // as chosen, but the quick number readers answer nothing
};
#ifdef FELDO_TEST_WAYS
extern FldWay fld_forced_way;
inline FldWay fld_way() {
    return fld_forced_way;
}
#else
constexpr FldWay fld_way() {
    return FldWay::Chosen;
}
#endif
inline bool fld_way_is(FldWay way) {
    return fld_way() == way;
}
inline bool fld_way_masked() {
    return fld_way() == FldWay::Masked || fld_way() == FldWay::Bounded ||
           fld_way() == FldWay::Stepped;
}

#endif // FLD_BYTES_H
