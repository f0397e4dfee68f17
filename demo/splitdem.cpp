// SPLITDEM: reads lines of four comma-separated fields (an integer, a double, a character
// and a string, which may be enclosed in double quotes) from standard input and prints the
// values. Bad or missing fields are reported and replaced by the shared error handler.
#include "demo.h"

#include <cstdio>

namespace {

void print_banner() {
    printf("FELDO v %d.%d SPLITDEM by the FELDO developers\n", FELDO_VERSION_MAJOR,
           FELDO_VERSION_MINOR);
    puts("Tests integer, double, character, and string character delimited functions.");
    puts("It reads four fields, separated by commas, from the console.");
    puts("Example:");
    puts("   1, 3.14 ,  Y, \"Hello, World!\"\n");
    puts(DEMO_END_OF_INPUT_HINT);
    puts("You may begin now.\n");
}

} // namespace

int main() {
    fld_set_error_handler(demo_error_handler);
    fld_set_separator(fld_stdin, ',');
    fld_set_quote(fld_stdin, '"');
    if (input_is_terminal()) print_banner();

    char *kept = nullptr;
    while (const char *record = fld_read_record(fld_stdin)) {
        // A redirected run shows each input line above its results.
        if (!input_is_terminal()) puts(record);
        const int16_t integer = fld_get_int(fld_stdin, 10);
        const double real = fld_get_double(fld_stdin);
        const int16_t character = fld_get_char(fld_stdin);
        // The getter's text lives in the stream's field buffer, so it is copied.
        kept = keep_field(kept, fld_get_string(fld_stdin));
        print_values(integer, real, character, kept);
    }
    return finish_demo(kept);
}
