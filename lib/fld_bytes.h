// Byte-level helpers of the field hot path: the byte classes of a stream's settings, bit
// masks of those classes over blocks of 16 record bytes, and short copies.
//
// A mask has bit j set when byte j of the block is of the class. SSE2 builds the masks of
// 16 bytes at once on x86-64. Everywhere else, and in a build with FELDO_FORCE_SCALAR, there
// are no masks: the scanner looks every byte up in the class table. Private to the library
// and its tests.
#ifndef FLD_BYTES_H
#define FLD_BYTES_H

#include "fld_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#if !defined(FELDO_FORCE_SCALAR) && (defined(__SSE2__) || defined(_M_X64))
#define FLD_VECTOR_SSE2 1
#include <emmintrin.h>
#endif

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
    // For the vector masks: each setting's byte in every lane, and which of the masks of
    // equal bytes and of whitespace make up the separator and delimiter masks (all bits or
    // none).
    uint32_t sep_byte_bits;
    uint32_t sep_space_bits;
    uint32_t quote_bits;
    alignas(16) uint8_t sep_lanes[16];
    alignas(16) uint8_t quote_lanes[16];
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

// What the scanner's shortest take needs of a stream's classes, in one cache line by the
// same slots, made with them: for plain settings only, where the separator is one byte and
// the delimiter one other byte or none, neither of them a NUL. key is the classes' key for
// such settings, else 0. stop_lanes holds the delimiter's byte, or the separator's when there
// is no delimiter, so that the bytes equal to sep_lanes, to stop_lanes or to NUL are those
// where a field may end or change.
struct alignas(64) FldPlainClasses {
    uint64_t key;
    uint8_t sep_byte;
    uint8_t stop_byte;
    alignas(16) uint8_t sep_lanes[16];
    alignas(16) uint8_t stop_lanes[16];
};
extern FldPlainClasses fld_plain_classes[FLD_CLASS_SLOTS];
inline FldPlainClasses &fld_plain_slot(const FLDSTREAM *s) {
    const uint32_t slot = static_cast<uint16_t>(s->id) & (FLD_CLASS_SLOTS - 1U);
    return fld_plain_classes[slot];
}
inline const FldClasses &fld_classes(const FLDSTREAM *s) {
    const FldClasses *classes = &fld_classes_slot(s);
    if (classes->key != fld_classes_key(s)) classes = &fld_classes_rebuilt(s);
    return *classes;
}

// Masks of one block: bit j for byte j.
struct FldMasks {
    uint32_t space;
    uint32_t separator;
    uint32_t quote;
    uint32_t nul;
};

#ifdef FLD_VECTOR_SSE2
inline uint32_t fld_equal_mask(__m128i bytes, uint8_t value) {
    const __m128i equal = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal));
}

// Whitespace: 32, or 9 to 13 (those minus 9 are the bytes at most 4); all ones in the lanes
// of whitespace bytes.
inline __m128i fld_space_lanes(__m128i bytes) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(9));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    return _mm_or_si128(control, blank);
}
// The same lanes in one step fewer: the bytes 9 to 13 plus 119 are the signed bytes -128 to
// -124, and only they lie below -123.
inline __m128i fld_space_lanes_signed(__m128i bytes) {
    const __m128i control =
        _mm_cmpgt_epi8(_mm_set1_epi8(-123), _mm_add_epi8(bytes, _mm_set1_epi8(119)));
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    return _mm_or_si128(control, blank);
}
inline uint32_t fld_space_mask(__m128i bytes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(fld_space_lanes(bytes)));
}

// The masks of the 16 bytes at `text`, all of which must be readable.
inline FldMasks fld_masks_vector(const unsigned char *text, const FldClasses &classes) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    const auto lanes = [](const uint8_t *setting) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(setting));
    };
    const auto equal = [bytes](__m128i other) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, other)));
    };
    FldMasks masks;
    masks.space = fld_space_mask(bytes);
    masks.separator = (equal(lanes(classes.sep_lanes)) & classes.sep_byte_bits) |
                      (masks.space & classes.sep_space_bits);
    masks.quote = equal(lanes(classes.quote_lanes)) & classes.quote_bits;
    masks.nul = equal(_mm_setzero_si128());
    return masks;
}
#endif

// Bits below bit n (n up to 63).
constexpr uint64_t fld_bits_below(uint32_t n) {
    return (uint64_t{1} << n) - 1;
}

// The lowest and the highest set bit of a mask that is not 0.
#if defined(_MSC_VER) && !defined(__clang__)
inline uint32_t fld_lowest_bit(uint64_t mask) {
    unsigned long index = 0;
    _BitScanForward64(&index, mask);
    return static_cast<uint32_t>(index);
}
inline uint32_t fld_highest_bit(uint64_t mask) {
    unsigned long index = 0;
    _BitScanReverse64(&index, mask);
    return static_cast<uint32_t>(index);
}
inline uint32_t fld_lowest_bit(uint32_t mask) {
    unsigned long index = 0;
    _BitScanForward(&index, mask);
    return static_cast<uint32_t>(index);
}
inline uint32_t fld_highest_bit(uint32_t mask) {
    unsigned long index = 0;
    _BitScanReverse(&index, mask);
    return static_cast<uint32_t>(index);
}
#else
inline uint32_t fld_lowest_bit(uint64_t mask) {
    return static_cast<uint32_t>(__builtin_ctzll(mask));
}
inline uint32_t fld_highest_bit(uint64_t mask) {
    return 63 - static_cast<uint32_t>(__builtin_clzll(mask));
}
inline uint32_t fld_lowest_bit(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask));
}
inline uint32_t fld_highest_bit(uint32_t mask) {
    return 31 - static_cast<uint32_t>(__builtin_clz(mask));
}
#endif

// Copies n bytes between buffers that do not overlap; short lengths take a few fixed-size
// moves instead of a call.
inline void fld_copy_short(char *to, const char *from, size_t n) {
    if (n >= 16) {
        if (n > 64) {
            std::memcpy(to, from, n);
            return;
        }
        if (n > 32) {
            std::memcpy(to, from, 32);
            std::memcpy(to + n - 32, from + n - 32, 32);
            return;
        }
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

#endif // FLD_BYTES_H
