// fldstream.hpp as a program includes it, through the public include folder alone, compiled
// with stricter warnings than the project's own: every getter, setter and the handler's event
// are instantiated, and run once over the file named on the command line.
#include <fldstream.hpp>

#include <cstdio>
#include <string>

namespace {

// Run once for each type, so the file named on the command line has to bear many more reads than a
// record has fields. That works because the handler in main puts "0" where no field is left.
template <class T> void delimited(feldo::stream &s) {
    const T value = s.get<T>();
    const std::optional<T> maybe = s.try_get<T>();
    // An error still pending here would make the throwing getter below throw before it had read a
    // field.
    s.clear_error();
    const T thrown = s.get<T>(feldo::throwing);
    (void)value;
    (void)maybe;
    (void)thrown;
}

template <class T> void columns(feldo::stream &s) {
    const T value = s.col<T>(0, 2);
    const std::optional<T> maybe = s.try_col<T>(0, 2);
    const T thrown = s.col<T>(0, 2, feldo::throwing);
    (void)value;
    (void)maybe;
    (void)thrown;
}

template <class T> void integers(feldo::stream &s) {
    delimited<T>(s);
    columns<T>(s);
    const T value = s.get<T>(16);
    // Base 0 lets the field's prefix choose, so 0x10 reads as 16.
    const std::optional<T> maybe = s.try_get<T>(0);
    const T thrown = s.get<T>(8, feldo::throwing);
    const T column = s.col<T>(0, 2, 16);
    const std::optional<T> maybe_column = s.try_col<T>(0, 2, 16);
    const T thrown_column = s.col<T>(0, 2, 16, feldo::throwing);
    (void)value;
    (void)maybe;
    (void)thrown;
    (void)column;
    (void)maybe_column;
    (void)thrown_column;
}

void every_getter(feldo::stream &s) {
    integers<int16_t>(s);
    integers<uint16_t>(s);
    integers<int32_t>(s);
    integers<uint32_t>(s);
    integers<short>(s);
    integers<unsigned>(s);
#ifdef FELDO_HAS_INT64
    integers<int64_t>(s);
    integers<uint64_t>(s);
#endif
    delimited<float>(s);
    delimited<double>(s);
    delimited<char>(s);
    delimited<std::string_view>(s);
    delimited<std::string>(s);
    columns<float>(s);
    columns<double>(s);
    columns<std::string_view>(s);
    columns<std::string>(s);
    // A character takes a single column, so it cannot go through columns(), which passes a first
    // and a last one.
    const char c = s.col<char>(0);
    const std::optional<char> maybe = s.try_col<char>(1);
    const char thrown = s.col<char>(2, feldo::throwing);
    (void)c;
    (void)maybe;
    (void)thrown;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    int events = 0;
    feldo::on_error([&events](feldo::error_event &e) {
        ++events;
        // "0" serves numbers, characters and text alike, and a successful replace leaves no error,
        // so the throwing getters go on. Only when there is no stream, no message or no
        // replacement does the handler clear the error instead.
        if (e.global || e.message().empty() || !e.replace("0")) e.clear();
    });
    feldo::stream s = feldo::stream::open(argv[1]);
    if (!s) return 1;
    s.separator(',').quote('"').first_column(0).context(1);
#ifdef FLD_CSV_ALL
    s.csv(FLD_CSV_ALL);
#endif
    int records = 0;
    try {
        for (feldo::stream &record : s.records(feldo::throwing)) {
            ++records;
            every_getter(record);
            // An error left pending would be thrown by the loop's next step.
            record.clear_error();
        }
    } catch (const feldo::error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::uint32_t read = s.record_number();
    const std::int16_t field = s.field_number();
    const int16_t skipped = s.skip(2);
    // The handler refers to the local count of events, so it is removed while that count still
    // exists.
    feldo::on_error(nullptr);
    std::printf("%d records, %u read, field %d, skipped %d, %d events\n", records,
                static_cast<unsigned>(read), field, skipped, events);
    // The input must have exactly three records and cause at least one handler call, otherwise the
    // run fails.
    return records == 3 && events > 0 ? 0 : 1;
}
