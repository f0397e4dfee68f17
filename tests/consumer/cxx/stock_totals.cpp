// Totals a stock list (shelf code in columns 0 to 2, then item, description, quantity and
// unit price separated by commas). A record with a bad or missing number is left out: the
// error handler notes the problem and leaves the error, so the record's later getters
// return their defaults at once; the loop clears the error and goes on with the next one.
#include <fldstream.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> problems;

void note_problem(FLDSTREAM *s) {
    if (fld_is_valid(s) == 0) return;
    problems.push_back(std::string(s->name) + ":" + std::to_string(s->recno) + ": field " +
                       std::to_string(s->fldno) + ": code " + std::to_string(fld_error(s)));
}

// Column and string getters return null when an error is left pending.
std::string text(const char *field) {
    return field != nullptr ? field : "";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: stock_totals FILE\n";
        return 2;
    }
    fld_set_error_handler(note_problem);
    FLDSTREAM *s = fld_open(argv[1], "r");
    if (s == nullptr) return 1;
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');

    double total = 0;
    std::cout << std::fixed << std::setprecision(2);
    while (fld_read_record(s) != nullptr) {
        const std::string shelf = text(fld_col_string(s, 0, 2));
        fld_skip_fields(s, 2); // item and description
        const int32_t quantity = fld_get_long(s, 10);
        const double price = fld_get_double(s);
        if (fld_error(s) != 0) {
            std::cout << shelf << " left out\n";
            fld_clear_error(s);
            continue;
        }
        std::cout << shelf << ' ' << quantity * price << '\n';
        total += quantity * price;
    }
    std::cout << "total " << total << " from " << s->recno << " records\n";
    for (const std::string &problem : problems)
        std::cout << problem << '\n';
    std::cout << "closed " << fld_close_all() << '\n';
    return 0;
}
