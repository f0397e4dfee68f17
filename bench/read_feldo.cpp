// Reads a benchmark file with FELDO and prints its checksum.
//
//   fldbench-feldo delimited FILE   comma separated, double-quote delimited, delimited getters
//   fldbench-feldo columns FILE     the column layout, column getters, columns from 1
//   fldbench-feldo longtext FILE    the long-text layout: two integers, a double, a long
//                                   quoted text and a character, delimited getters
//   fldbench-feldo numbers FILE     32 comma-separated numbers: fld_get_long sixteen times,
//                                   then fld_get_double sixteen times
//   fldbench-feldo numbers64 FILE   the same with fld_get_int64 for the integers
//   fldbench-feldo columns24 FILE   24 columns of width 8: fld_col_long twelve times, then
//                                   fld_col_double twelve times, columns from 1
//   fldbench-feldo records FILE     record reading alone, as a baseline
//   fldbench-feldo csvrules FILE    the delimited layout with every CSV rule on (FLD_CSV_ALL):
//                                   a doubled quote inside a string is one character
//   fldbench-feldo memory FILE      the delimited layout read from the file's bytes in memory
//                                   (fld_open_memory), the file mapped before the reading
//   fldbench-feldo alternate ODD EVEN
//                                   two streams with different settings read in turns: the
//                                   delimited layout's odd records from ODD, separator `,`,
//                                   and its even records from EVEN, separator `;`; the
//                                   checksum is that of the whole file read on one stream
//
// Any error the library reports ends the program with status 1: a benchmark figure is only
// worth something when every field was read as data.
#include "checksum.h"
#include "fldstream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void fail_on_error(FLDSTREAM *s) {
    if (fld_is_valid(s))
        std::fprintf(stderr, "fldbench-feldo: error %d at record %lu, field %d\n", fld_error(s),
                     static_cast<unsigned long>(s->recno), s->fldno);
    else
        std::fprintf(stderr, "fldbench-feldo: error without a stream\n");
    std::exit(1);
}

// Reads a record of `s` and its four fields into `sum`; false at the end of the input.
bool add_delimited_record(FLDSTREAM *s, Checksum &sum) {
    if (fld_read_record(s) == nullptr) return false;
    ++sum.records;
    sum.ints += fld_get_long(s, 10);
    add_double(sum, fld_get_double(s));
    sum.chars += fld_get_char(s);
    sum.lengths += static_cast<int64_t>(std::strlen(fld_get_string(s)));
    return true;
}

Checksum read_delimited(FLDSTREAM *s) {
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    Checksum sum;
    while (add_delimited_record(s, sum)) {
    }
    return sum;
}

// The same reading with every standard CSV rule on: the strings' doubled quotes undoubled,
// CR LF and the byte order mark taken off, a record going on over lines while a quoted text is
// open, any malformed field an error.
Checksum read_delimited_csv(FLDSTREAM *s) {
    fld_set_csv_rules(s, FLD_CSV_ALL);
    return read_delimited(s);
}

// The getters alternate between two streams whose settings differ, record by record.
Checksum read_alternately(FLDSTREAM *odd, FLDSTREAM *even) {
    fld_set_separator(odd, ',');
    fld_set_quote(odd, '"');
    fld_set_separator(even, ';');
    fld_set_quote(even, '"');
    Checksum sum;
    while (add_delimited_record(odd, sum) && add_delimited_record(even, sum)) {
    }
    return sum;
}

Checksum read_columns(FLDSTREAM *s) {
    fld_set_first_column(s, 1);
    Checksum sum;
    while (fld_read_record(s) != nullptr) {
        ++sum.records;
        sum.ints += fld_col_long(s, 1, 5, 10);
        add_double(sum, fld_col_double(s, 6, 19));
        sum.chars += fld_col_char(s, 20);
        sum.lengths += static_cast<int64_t>(std::strlen(fld_col_string(s, 21, 40)));
    }
    return sum;
}

Checksum read_longtext(FLDSTREAM *s) {
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    Checksum sum;
    while (fld_read_record(s) != nullptr) {
        ++sum.records;
        sum.ints += fld_get_long(s, 10);
        add_double(sum, fld_get_double(s));
        sum.lengths += static_cast<int64_t>(std::strlen(fld_get_string(s)));
        sum.chars += fld_get_char(s);
        sum.ints += fld_get_long(s, 10);
    }
    return sum;
}

constexpr int NUMBER_FIELDS = 16; // of each kind in the numbers layout
constexpr int WIDE_FIELDS = 12;   // of each kind in the columns24 layout
constexpr uint16_t WIDE_WIDTH = 8;

Checksum read_numbers(FLDSTREAM *s) {
    fld_set_separator(s, ',');
    Checksum sum;
    while (fld_read_record(s) != nullptr) {
        ++sum.records;
        for (int i = 0; i < NUMBER_FIELDS; ++i)
            sum.ints += fld_get_long(s, 10);
        for (int i = 0; i < NUMBER_FIELDS; ++i)
            add_double(sum, fld_get_double(s));
    }
    return sum;
}

Checksum read_numbers64(FLDSTREAM *s) {
    fld_set_separator(s, ',');
    Checksum sum;
    while (fld_read_record(s) != nullptr) {
        ++sum.records;
        for (int i = 0; i < NUMBER_FIELDS; ++i)
            sum.ints += fld_get_int64(s, 10);
        for (int i = 0; i < NUMBER_FIELDS; ++i)
            add_double(sum, fld_get_double(s));
    }
    return sum;
}

Checksum read_columns24(FLDSTREAM *s) {
    fld_set_first_column(s, 1);
    Checksum sum;
    while (fld_read_record(s) != nullptr) {
        ++sum.records;
        uint16_t first = 1;
        for (int i = 0; i < WIDE_FIELDS; ++i, first += WIDE_WIDTH)
            sum.ints += fld_col_long(s, first, first + WIDE_WIDTH - 1, 10);
        for (int i = 0; i < WIDE_FIELDS; ++i, first += WIDE_WIDTH)
            add_double(sum, fld_col_double(s, first, first + WIDE_WIDTH - 1));
    }
    return sum;
}

Checksum read_records(FLDSTREAM *s) {
    Checksum sum;
    while (fld_read_record(s) != nullptr)
        ++sum.records;
    return sum;
}

FLDSTREAM *open_or_exit(const char *name) {
    FLDSTREAM *s = fld_open(name, "r");
    if (s == nullptr) std::exit(1);
    return s;
}

// The whole file mapped into memory for the rest of the program (its pages read in at once, as a
// program that holds its data in memory has them), and a stream over it.
FLDSTREAM *open_in_memory_or_exit(const char *name) {
    const int fd = open(name, O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) std::exit(1);
    const auto size = static_cast<size_t>(status.st_size);
    void *data =
        size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) std::exit(1);
    close(fd);
    FLDSTREAM *s = fld_open_memory(static_cast<const char *>(data), size, name);
    if (s == nullptr) std::exit(1);
    return s;
}

struct Mode {
    const char *name;
    Checksum (*read)(FLDSTREAM *s);
};

constexpr Mode MODES[] = {{"delimited", read_delimited}, {"columns", read_columns},
                          {"longtext", read_longtext},   {"numbers", read_numbers},
                          {"columns24", read_columns24}, {"records", read_records},
                          {"numbers64", read_numbers64}, {"csvrules", read_delimited_csv}};

} // namespace

int main(int argc, char **argv) {
    const bool alternate = argc == 4 && std::strcmp(argv[1], "alternate") == 0;
    const bool memory = argc == 3 && std::strcmp(argv[1], "memory") == 0;
    const Mode *mode = memory ? &MODES[0] : nullptr;
    for (const Mode &candidate : MODES)
        if (argc == 3 && std::strcmp(argv[1], candidate.name) == 0) mode = &candidate;
    if (mode == nullptr && !alternate) {
        std::fprintf(
            stderr,
            "usage: %s "
            "delimited|csvrules|columns|longtext|numbers|numbers64|columns24|records|memory "
            "FILE\n"
            "       %s alternate ODD EVEN\n",
            argv[0], argv[0]);
        return 2;
    }
    fld_set_error_handler(fail_on_error);
    FLDSTREAM *s = memory ? open_in_memory_or_exit(argv[2]) : open_or_exit(argv[2]);
    FLDSTREAM *even = alternate ? open_or_exit(argv[3]) : nullptr;
    const Checksum sum = alternate ? read_alternately(s, even) : mode->read(s);
    if (fld_error(s) != 0) fail_on_error(s);
    if (even != nullptr && fld_error(even) != 0) fail_on_error(even);
    print_checksum(sum);
    return 0;
}
