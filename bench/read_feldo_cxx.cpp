// Reads a benchmark file through FELDO's C++ layer (fldstream.hpp) and prints its checksum:
// what the C readers of fldbench-feldo read, with the same getters under the layer.
//
//   fldbench-feldo-cxx delimited FILE   comma separated, double-quote delimited: get<int32_t>,
//                                       get<double>, get<char>, get<std::string_view>
//
// Any error the library reports ends the program with status 1.
#include "checksum.h"
#include "fldstream.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "delimited") != 0) {
        std::fprintf(stderr, "usage: %s delimited FILE\n", argv[0]);
        return 2;
    }
    feldo::on_error([](feldo::error_event &event) {
        std::fprintf(stderr, "fldbench-feldo-cxx: error %d at record %lu, field %d\n", event.code,
                     static_cast<unsigned long>(event.record), event.field);
        std::exit(1);
    });
    feldo::stream in = feldo::stream::open(argv[2]);
    if (!in) return 1;
    in.separator(',').quote('"');
    Checksum sum;
    for (feldo::stream &record : in.records()) {
        ++sum.records;
        sum.ints += record.get<int32_t>();
        add_double(sum, record.get<double>());
        sum.chars += record.get<char>();
        sum.lengths += static_cast<int64_t>(record.get<std::string_view>().size());
    }
    if (in.error() != 0) return 1;
    print_checksum(sum);
    return 0;
}
