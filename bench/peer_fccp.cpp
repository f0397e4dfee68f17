// Reads the delimited layout with Fast C++ CSV Parser (CSVReader, blanks trimmed, doubled
// quotes as the escape) into an integer, a double, a character and a string, and prints
// the same checksum as FELDO.
//
// The parser takes the quotes off and turns a doubled quote into one; the string length
// counts each quote twice again so that it matches the text between the quotes as the
// file holds it. Its own number conversion is not correctly rounded, so its double sum
// may differ from the others in the last digits.
//
// Usage: fldbench-fccp FILE
#include "checksum.h"

// The header's error reporting trips a string truncation warning that is no fault here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#endif
#include <libfccp/csv.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        io::CSVReader<4, io::trim_chars<' ', '\t'>, io::double_quote_escape<',', '"'>> reader(
            argv[1]);
        Checksum sum;
        long value = 0;
        double real = 0;
        char letter = 0;
        std::string text;
        while (reader.read_row(value, real, letter, text)) {
            ++sum.records;
            sum.ints += value;
            add_double(sum, real);
            sum.chars += static_cast<signed char>(letter);
            sum.lengths +=
                static_cast<int64_t>(text.size() + std::count(text.begin(), text.end(), '"'));
        }
        print_checksum(sum);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fldbench-fccp: %s\n", error.what());
        return 1;
    }
    return 0;
}
