// What the hardware allows on the delimited layout: a reader that gives up everything a
// line-by-line library keeps (reading through the program's FILE*, one line at a time,
// copies of the fields) to show how fast these files can be read at all.
//
//   fldbench-limit delimited FILE   1 MiB freads, memchr for the line ends, SSE2 masks of
//                                   the separators, quotes and blanks of each line, numbers
//                                   converted with std::from_chars straight from the buffer
//   fldbench-limit lines FILE       1 MiB freads and memchr alone: the floor under any reader
//
// It prints the same checksum as FELDO's reader, the string's length counted as the text
// between its quotes, doubled quotes included.
#include "checksum.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t CHUNK = size_t{1} << 20;
constexpr size_t BLOCK = 64;      // bytes per mask
constexpr size_t MASKED_LINE = 4; // blocks a line may span on the masked path
constexpr int FIELDS = 4;

// Room past the data for whole-block loads over a line that ends near the buffer's end.
alignas(64) char buffer[CHUNK + BLOCK * MASKED_LINE];

[[noreturn]] void bad_record(const Checksum &sum) {
    std::fprintf(stderr, "fldbench-limit: malformed record %lld\n",
                 static_cast<long long>(sum.records + 1));
    std::exit(1);
}

// Bit i of each mask stands for byte i of a 64-byte block.
struct BlockMasks {
    uint64_t separators;
    uint64_t quotes;
    uint64_t nonblank;
};

#if defined(__SSE2__)
uint64_t byte_mask(__m128i bytes, __m128i wanted) {
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}

BlockMasks block_masks(const char *block) {
    const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    BlockMasks masks{0, 0, 0};
    uint64_t blanks = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
        masks.separators |= byte_mask(bytes, comma) << (16 * i);
        masks.quotes |= byte_mask(bytes, quote) << (16 * i);
        blanks |= (byte_mask(bytes, space) | byte_mask(bytes, tab)) << (16 * i);
    }
    masks.nonblank = ~blanks;
    return masks;
}
#else
BlockMasks block_masks(const char *block) {
    BlockMasks masks{0, 0, 0};
    for (size_t i = 0; i < BLOCK; ++i) {
        uint64_t bit = uint64_t{1} << i;
        masks.separators |= block[i] == ',' ? bit : 0;
        masks.quotes |= block[i] == '"' ? bit : 0;
        masks.nonblank |= block[i] != ' ' && block[i] != '\t' ? bit : 0;
    }
    return masks;
}
#endif

// Bit i set when an odd number of quotes stand at or before byte i: inside a quoted text.
uint64_t inside_quotes(uint64_t quotes) {
    for (int shift = 1; shift < 64; shift *= 2)
        quotes ^= quotes << shift;
    return quotes;
}

int lowest_bit(uint64_t bits) {
    return __builtin_ctzll(bits);
}

int highest_bit(uint64_t bits) {
    return 63 - __builtin_clzll(bits);
}

// One line's masks, block by block, and the separators outside quotes.
struct LineMasks {
    uint64_t nonblank[MASKED_LINE];
    size_t blocks;
    size_t separator[FIELDS - 1];
    int separators;
};

void mask_line(const char *line, size_t length, LineMasks &masks) {
    masks.blocks = (length + BLOCK - 1) / BLOCK;
    masks.separators = 0;
    uint64_t carry = 0; // all ones when the previous block ended inside quotes
    for (size_t b = 0; b < masks.blocks; ++b) {
        BlockMasks block = block_masks(line + b * BLOCK);
        size_t left = length - b * BLOCK;
        uint64_t valid = left >= BLOCK ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
        uint64_t inside = inside_quotes(block.quotes & valid) ^ carry;
        carry = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
        masks.nonblank[b] = block.nonblank & valid;
        for (uint64_t seps = block.separators & valid & ~inside;
             seps != 0 && masks.separators < FIELDS - 1; seps &= seps - 1)
            masks.separator[masks.separators++] = b * BLOCK + lowest_bit(seps);
    }
}

// The first byte in [from, to) that is not a blank, or `to`.
size_t first_nonblank(const LineMasks &masks, size_t from, size_t to) {
    if (from >= to) return to;
    if (to <= BLOCK) { // most lines: one block, no loop
        uint64_t bits = masks.nonblank[0] & (~uint64_t{0} << from);
        size_t at = bits != 0 ? static_cast<size_t>(lowest_bit(bits)) : to;
        return at < to ? at : to;
    }
    for (size_t b = from / BLOCK; b < masks.blocks && b * BLOCK < to; ++b) {
        uint64_t bits = masks.nonblank[b];
        if (b == from / BLOCK) bits &= ~uint64_t{0} << (from % BLOCK);
        if (bits != 0) {
            size_t at = b * BLOCK + lowest_bit(bits);
            return at < to ? at : to;
        }
    }
    return to;
}

// One past the last byte before `to` that is not a blank, or 0.
size_t end_nonblank(const LineMasks &masks, size_t to) {
    for (size_t b = (to + BLOCK - 1) / BLOCK; b-- > 0;) {
        uint64_t bits = masks.nonblank[b];
        if (to - b * BLOCK < BLOCK) bits &= (uint64_t{1} << (to - b * BLOCK)) - 1;
        if (bits != 0) return b * BLOCK + highest_bit(bits) + 1;
    }
    return 0;
}

// A number filling [from, to) of the line, blanks around it.
template <typename T>
T take_number(const char *line, const LineMasks &masks, size_t from, size_t to,
              const Checksum &sum) {
    T value = 0;
    const char *start = line + first_nonblank(masks, from, to);
    auto number = std::from_chars(start, line + to, value);
    if (number.ec != std::errc() ||
        first_nonblank(masks, static_cast<size_t>(number.ptr - line), to) != to)
        bad_record(sum);
    return value;
}

void take_line(const char *line, size_t length, Checksum &sum) {
    if (length > BLOCK * MASKED_LINE) bad_record(sum);
    LineMasks masks;
    mask_line(line, length, masks);
    if (masks.separators != FIELDS - 1) bad_record(sum);
    const size_t *sep = masks.separator;
    sum.ints += take_number<int64_t>(line, masks, 0, sep[0], sum);
    add_double(sum, take_number<double>(line, masks, sep[0] + 1, sep[1], sum));
    size_t letter = first_nonblank(masks, sep[1] + 1, sep[2]);
    if (letter == sep[2] || first_nonblank(masks, letter + 1, sep[2]) != sep[2]) bad_record(sum);
    sum.chars += static_cast<signed char>(line[letter]);
    size_t open = first_nonblank(masks, sep[2] + 1, length);
    size_t close = end_nonblank(masks, length);
    if (close < open + 2 || line[open] != '"' || line[close - 1] != '"') bad_record(sum);
    sum.lengths += static_cast<int64_t>(close - open - 2);
}

void count_line(const char *, size_t, Checksum &) {}

// Reads the file in 1 MiB chunks and hands each line, without its newline, to `take`.
template <typename Take> void read_lines(FILE *in, Take take, Checksum &sum) {
    size_t kept = 0; // bytes of an unfinished line moved to the buffer's start
    for (;;) {
        size_t got = std::fread(buffer + kept, 1, CHUNK - kept, in);
        const char *p = buffer;
        const char *end = buffer + kept + got;
        if (got == 0) {
            if (kept > 0) { // a last line without a newline
                take(p, kept, sum);
                ++sum.records;
            }
            return;
        }
        while (const char *newline =
                   static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
            take(p, static_cast<size_t>(newline - p), sum);
            ++sum.records;
            p = newline + 1;
        }
        kept = static_cast<size_t>(end - p);
        if (kept == CHUNK) bad_record(sum);
        std::memmove(buffer, p, kept);
    }
}

} // namespace

int main(int argc, char **argv) {
    bool delimited = argc == 3 && std::strcmp(argv[1], "delimited") == 0;
    if (argc != 3 || (!delimited && std::strcmp(argv[1], "lines") != 0)) {
        std::fprintf(stderr, "usage: %s delimited|lines FILE\n", argv[0]);
        return 2;
    }
    FILE *in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    Checksum sum;
    if (delimited)
        read_lines(in, take_line, sum);
    else
        read_lines(in, count_line, sum);
    std::fclose(in);
    print_checksum(sum);
    return 0;
}
