// The stock list of the C example read through the C++ layer: a shelf code in columns 0 to 2,
// then comma-separated fields (item, description in double quotes, quantity, unit price).
// Bad or missing numbers are reported and read as 0. Run it on tests/consumer/stock.txt.
#include <fldstream.hpp>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
    feldo::on_error([](feldo::error_event &e) {
        if (e.global) return; // the code is in errno: a failed open is reported below
        if (e.code == FLD_EDATA || e.code == FLD_EMISSING || e.code == FLD_ERANGE) {
            std::cerr << e.name << ':' << e.record << ": field " << e.field << ": " << e.message()
                      << ", using 0\n";
            e.replace("0"); // the getter converts "0" instead
        }
        // any other code stays pending: the getter returns its default and reading stops
    });
    const char *name = argc > 1 ? argv[1] : "stock.txt";
    feldo::stream s = feldo::stream::open(name);
    if (!s) {
        std::perror(name);
        return 1;
    }
    s.separator(',').quote('"');

    for (feldo::stream &record : s.records()) {
        // A string_view lives in the field buffer until the next field: keep a std::string.
        const std::string shelf = record.col<std::string>(0, 2);
        const std::string item = record.get<std::string>(); // delimited fields from column 3 on
        const std::string description = record.get<std::string>();
        const auto quantity = record.get<int16_t>();
        const auto price = record.get<double>();
        std::printf("%s %-8s %-10s %4d x %5.2f = %7.2f\n", shelf.c_str(), item.c_str(),
                    description.c_str(), quantity, price, quantity * price);
    }
    return s.error() != 0 ? 1 : 0; // an error left pending ended the loop
}
