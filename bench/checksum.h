// What every reader in the benchmark prints: the number of records and four sums over the
// values it read, so that the driver can tell whether two readers saw the same data.
#ifndef FLDBENCH_CHECKSUM_H
#define FLDBENCH_CHECKSUM_H

#include <cstdint>
#include <cstdio>

struct Checksum {
    int64_t records = 0;
    int64_t ints = 0;    // sum of the integer fields
    double doubles = 0;  // sum of the double fields, in record order
    int64_t chars = 0;   // sum of the character codes
    int64_t lengths = 0; // sum of the string lengths
};

// One line, parsed by the driver; %.17g keeps every bit of the double sum.
inline void print_checksum(const Checksum &sum) {
    std::printf("records=%lld ints=%lld doubles=%.17g chars=%lld lengths=%lld\n",
                static_cast<long long>(sum.records), static_cast<long long>(sum.ints), sum.doubles,
                static_cast<long long>(sum.chars), static_cast<long long>(sum.lengths));
}

#endif // FLDBENCH_CHECKSUM_H
