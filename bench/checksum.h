// What every reader in the benchmark prints: the number of records and four sums over the
// values it read, so that the driver can tell whether two readers saw the same data.
#ifndef FLDBENCH_CHECKSUM_H
#define FLDBENCH_CHECKSUM_H

#include <cstdint>
#include <cstdio>
#include <cstring>

struct Checksum {
    int64_t records = 0;
    int64_t ints = 0;   // sum of the integer fields
    double doubles = 0; // sum of the double fields, in record order
    // Sum of the doubles' bit patterns, modulo 2^64: unlike the sum of the values, which
    // rounds a last-bit difference in one value away, it changes with any bit of any value.
    uint64_t double_bits = 0;
    int64_t chars = 0;   // sum of the character codes
    int64_t lengths = 0; // sum of the string lengths
};

inline void add_double(Checksum &sum, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    sum.doubles += value;
    sum.double_bits += bits;
}

// One line, parsed by the driver; %.17g keeps every bit of the double sum.
inline void print_checksum(const Checksum &sum) {
    std::printf("records=%lld ints=%lld doubles=%.17g dbits=%llu chars=%lld lengths=%lld\n",
                static_cast<long long>(sum.records), static_cast<long long>(sum.ints), sum.doubles,
                static_cast<unsigned long long>(sum.double_bits), static_cast<long long>(sum.chars),
                static_cast<long long>(sum.lengths));
}

#endif // FLDBENCH_CHECKSUM_H
