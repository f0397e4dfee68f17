// Hand-written readers over the benchmark's layouts: what a line-by-line program achieves
// without a library. Each reads lines with fgets and prints the same checksum as FELDO.
//
//   fldbench-hand fromchars FILE   delimited layout, std::from_chars for the numbers
//   fldbench-hand strtod FILE      delimited layout, strtol and strtod
//   fldbench-hand columns FILE     column layout, std::from_chars over the fixed ranges
//   fldbench-hand longtext FILE    long-text layout: std::from_chars for the numbers, memchr
//                                  for the closing quote of the text
//   fldbench-hand numbers FILE     32 comma-separated numbers, std::from_chars one after
//                                  the other
//   fldbench-hand columns24 FILE   24 columns of width 8, std::from_chars over each
//   fldbench-hand lines FILE       line splitting alone (counts records)
//
// The string field's length is counted as the text between its quotes, doubled quotes
// included, which is the text FELDO's delimited string getter returns for it.
#include "checksum.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINE_SIZE = 4096;

[[noreturn]] void bad_record(const Checksum &sum) {
    std::fprintf(stderr, "fldbench-hand: malformed record %lld\n",
                 static_cast<long long>(sum.records + 1));
    std::exit(1);
}

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Past the blanks and the comma that end a field.
const char *end_field(const char *p, const Checksum &sum) {
    p = skip_blanks(p);
    if (*p != ',') bad_record(sum);
    return p + 1;
}

// The character field: one character between blanks.
const char *take_char(const char *p, Checksum &sum) {
    p = skip_blanks(p);
    sum.chars += static_cast<signed char>(*p);
    return end_field(p + 1, sum);
}

// The quoted string field: its length between the quotes, a doubled quote counting two.
void take_quoted(const char *p, Checksum &sum) {
    p = skip_blanks(p);
    if (*p != '"') bad_record(sum);
    const char *start = ++p;
    for (;; ++p) {
        if (*p == '\0') bad_record(sum);
        if (*p == '"') {
            if (p[1] != '"') break;
            ++p;
        }
    }
    sum.lengths += p - start;
}

void record_fromchars(const char *line, Checksum &sum) {
    const char *end = line + std::strlen(line);
    int64_t value = 0;
    auto number = std::from_chars(skip_blanks(line), end, value);
    if (number.ec != std::errc()) bad_record(sum);
    sum.ints += value;
    double real = 0;
    number = std::from_chars(skip_blanks(end_field(number.ptr, sum)), end, real);
    if (number.ec != std::errc()) bad_record(sum);
    add_double(sum, real);
    take_quoted(take_char(end_field(number.ptr, sum), sum), sum);
}

void record_strtod(const char *line, Checksum &sum) {
    char *after = nullptr;
    sum.ints += std::strtol(line, &after, 10);
    if (after == line) bad_record(sum);
    const char *p = end_field(after, sum);
    add_double(sum, std::strtod(p, &after));
    if (after == p) bad_record(sum);
    take_quoted(take_char(end_field(after, sum), sum), sum);
}

// A number in columns [first, last) of a line of `length` characters, blanks around it.
template <typename T>
T column_number(const char *line, size_t length, size_t first, size_t last, const Checksum &sum) {
    if (last > length) last = length;
    T value = 0;
    if (first >= last) bad_record(sum);
    const char *p = line + first;
    const char *end = line + last;
    while (p < end && *p == ' ')
        ++p;
    auto number = std::from_chars(p, end, value);
    if (number.ec != std::errc()) bad_record(sum);
    for (p = number.ptr; p < end; ++p)
        if (*p != ' ') bad_record(sum);
    return value;
}

void record_columns(const char *line, Checksum &sum) {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') --length;
    sum.ints += column_number<int64_t>(line, length, 0, 5, sum);
    add_double(sum, column_number<double>(line, length, 5, 19, sum));
    if (length < 21) bad_record(sum);
    sum.chars += static_cast<signed char>(line[19]);
    sum.lengths += static_cast<int64_t>((length < 40 ? length : 40) - 20);
}

// A number of the delimited layouts after the blanks before it.
template <typename T>
const char *take_number(const char *p, const char *end, T &value, const Checksum &sum) {
    auto number = std::from_chars(skip_blanks(p), end, value);
    if (number.ec != std::errc()) bad_record(sum);
    return number.ptr;
}

// The long text has no quotes inside, so its closing quote is the next one.
void record_longtext(const char *line, Checksum &sum) {
    const char *end = line + std::strlen(line);
    int64_t value = 0;
    const char *p = end_field(take_number(line, end, value, sum), sum);
    sum.ints += value;
    double real = 0;
    p = end_field(take_number(p, end, real, sum), sum);
    add_double(sum, real);
    p = skip_blanks(p);
    if (*p != '"') bad_record(sum);
    const auto *closing = static_cast<const char *>(std::memchr(p + 1, '"', end - (p + 1)));
    if (closing == nullptr) bad_record(sum);
    sum.lengths += closing - (p + 1);
    p = take_char(end_field(closing + 1, sum), sum);
    take_number(p, end, value, sum);
    sum.ints += value;
}

constexpr int NUMBER_FIELDS = 16; // of each kind in the numbers layout
constexpr int WIDE_FIELDS = 12;   // of each kind in the columns24 layout
constexpr size_t WIDE_WIDTH = 8;

// The numbers follow each other with a comma between them and no blanks.
void record_numbers(const char *line, Checksum &sum) {
    const char *end = line + std::strlen(line);
    const char *p = line;
    for (int i = 0; i < 2 * NUMBER_FIELDS; ++i) {
        std::from_chars_result number{};
        if (i < NUMBER_FIELDS) {
            int64_t value = 0;
            number = std::from_chars(p, end, value);
            sum.ints += value;
        } else {
            double real = 0;
            number = std::from_chars(p, end, real);
            add_double(sum, real);
        }
        const char next = i + 1 < 2 * NUMBER_FIELDS ? ',' : '\n';
        if (number.ec != std::errc() || *number.ptr != next) bad_record(sum);
        p = number.ptr + 1;
    }
}

void record_columns24(const char *line, Checksum &sum) {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') --length;
    size_t first = 0;
    for (int i = 0; i < WIDE_FIELDS; ++i, first += WIDE_WIDTH)
        sum.ints += column_number<int64_t>(line, length, first, first + WIDE_WIDTH, sum);
    for (int i = 0; i < WIDE_FIELDS; ++i, first += WIDE_WIDTH)
        add_double(sum, column_number<double>(line, length, first, first + WIDE_WIDTH, sum));
}

void record_line(const char *, Checksum &) {}

struct Mode {
    const char *name;
    void (*take_record)(const char *line, Checksum &sum);
};

constexpr Mode MODES[] = {{"fromchars", record_fromchars}, {"strtod", record_strtod},
                          {"columns", record_columns},     {"longtext", record_longtext},
                          {"numbers", record_numbers},     {"columns24", record_columns24},
                          {"lines", record_line}};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s fromchars|strtod|columns|longtext|numbers|columns24|lines FILE\n",
                     argv[0]);
        return 2;
    }
    void (*take_record)(const char *, Checksum &) = nullptr;
    for (const Mode &mode : MODES)
        if (std::strcmp(argv[1], mode.name) == 0) take_record = mode.take_record;
    FILE *in = std::fopen(argv[2], "r");
    if (take_record == nullptr || in == nullptr) {
        std::fprintf(stderr, "fldbench-hand: cannot read %s as %s\n", argv[2], argv[1]);
        return 2;
    }
    Checksum sum;
    static char line[LINE_SIZE];
    while (std::fgets(line, LINE_SIZE, in) != nullptr) {
        take_record(line, sum);
        ++sum.records;
    }
    std::fclose(in);
    print_checksum(sum);
    return 0;
}
