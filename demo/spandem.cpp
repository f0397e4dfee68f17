// SPANDEM: reads lines holding four fields in fixed columns (an integer in columns 1 to 5,
// a double in 6 to 19, a character in 20 and a string in 21 to 40) from standard input and
// prints the values. A column ruler is written before every read, to help type the data in
// the right columns. Bad or missing fields are reported and replaced by the shared error
// handler.
#include "demo.h"

#include <cstdio>

namespace {

constexpr uint16_t INTEGER_FIRST = 1;
constexpr uint16_t INTEGER_LAST = 5;
constexpr uint16_t DOUBLE_FIRST = 6;
constexpr uint16_t DOUBLE_LAST = 19;
constexpr uint16_t CHARACTER_COLUMN = 20;
constexpr uint16_t STRING_FIRST = 21;
constexpr uint16_t STRING_LAST = 40;

void print_banner() {
    printf("FELDO v %d.%d SPANDEM by the FELDO developers\n", FELDO_VERSION_MAJOR,
           FELDO_VERSION_MINOR);
    puts("Tests integer, double, character and string column delimited functions.");
    puts("It reads four fields from the console.");
    puts("Integer in columns 1-5, double 6-19, character at 20, and string 21-40.");
    puts("Example:");
    print_ruler();
    puts("   1     3.14      NHello, World!\n");
    puts(DEMO_END_OF_INPUT_HINT);
    puts("You may begin now.\n");
}

} // namespace

int main() {
    fld_set_error_handler(demo_error_handler);
    fld_set_first_column(fld_stdin, 1);
    if (input_is_terminal()) print_banner();

    char *kept = nullptr;
    for (;;) {
        // Also before the read that finds the end of input.
        print_ruler();
        const char *record = fld_read_record(fld_stdin);
        if (record == nullptr) break;
        // A redirected run shows each input line under the ruler.
        if (!input_is_terminal()) puts(record);
        const int16_t integer = fld_col_int(fld_stdin, INTEGER_FIRST, INTEGER_LAST, 10);
        const double real = fld_col_double(fld_stdin, DOUBLE_FIRST, DOUBLE_LAST);
        const int16_t character = fld_col_char(fld_stdin, CHARACTER_COLUMN);
        // The getter's text lives in the stream's field buffer, so it is copied.
        kept = keep_field(kept, fld_col_string(fld_stdin, STRING_FIRST, STRING_LAST));
        print_values(integer, real, character, kept);
    }
    return finish_demo(kept);
}
