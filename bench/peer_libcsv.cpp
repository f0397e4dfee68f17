// Reads the delimited layout with libcsv, converting each field in its field callback, and
// prints the same checksum as FELDO.
//
// libcsv removes the blanks around unquoted fields and the quotes of quoted ones and turns
// a doubled quote into one; the string length counts each quote twice again so that it
// matches the text between the quotes as the file holds it.
//
// Usage: fldbench-libcsv FILE
#include "checksum.h"

#include <csv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t CHUNK = 1 << 16;

struct Reader {
    Checksum sum;
    int field = 0; // index of the field within the current record
};

int64_t quotes_in(const char *text, size_t length) {
    int64_t count = 0;
    for (const char *p = text;
         (p = static_cast<const char *>(std::memchr(p, '"', length - (p - text)))) != nullptr; ++p)
        ++count;
    return count;
}

void on_field(void *data, size_t length, void *context) {
    auto *reader = static_cast<Reader *>(context);
    const char *text = static_cast<const char *>(data); // NUL-terminated: CSV_APPEND_NULL
    switch (reader->field++) {
    case 0:
        reader->sum.ints += std::strtol(text, nullptr, 10);
        break;
    case 1:
        add_double(reader->sum, std::strtod(text, nullptr));
        break;
    case 2:
        reader->sum.chars += static_cast<signed char>(text[0]);
        break;
    case 3:
        reader->sum.lengths += static_cast<int64_t>(length) + quotes_in(text, length);
        break;
    default:
        break;
    }
}

void on_record(int, void *context) {
    auto *reader = static_cast<Reader *>(context);
    ++reader->sum.records;
    reader->field = 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE *in = std::fopen(argv[1], "rb");
    csv_parser parser;
    if (in == nullptr || csv_init(&parser, CSV_APPEND_NULL) != 0) {
        std::fprintf(stderr, "fldbench-libcsv: cannot read %s\n", argv[1]);
        return 2;
    }
    Reader reader;
    static char chunk[CHUNK];
    size_t got;
    while ((got = std::fread(chunk, 1, CHUNK, in)) > 0) {
        if (csv_parse(&parser, chunk, got, on_field, on_record, &reader) != got) {
            std::fprintf(stderr, "fldbench-libcsv: %s\n", csv_strerror(csv_error(&parser)));
            return 1;
        }
    }
    csv_fini(&parser, on_field, on_record, &reader);
    csv_free(&parser);
    std::fclose(in);
    print_checksum(reader.sum);
    return 0;
}
