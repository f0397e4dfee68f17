// The error handler and helpers that both demonstration programs share.
//
// Everything they write goes to standard output; only the notice of an abnormal end and a
// failure to write standard output go to standard error.
#ifndef FELDO_DEMO_H
#define FELDO_DEMO_H

#include "fldstream.h"

#include <cstdint>

// Exit statuses of the demonstration programs.
constexpr int DEMO_EXIT_OK = 0;      // input ended with no error pending
constexpr int DEMO_EXIT_PENDING = 1; // an error was left on the stream after the loop
constexpr int DEMO_EXIT_ABNORMAL = 3;

// The handler both programs register before any other library call. It reports bad or
// missing data on the standard-input stream and puts a replacement value into the field
// buffer, warns about errors the program can live with, and ends the program abnormally
// on the others.
void demo_error_handler(FLDSTREAM *stream);

// Writes the "DATA ERROR reading ..." line for the codes FLD_EDATA, FLD_EMISSING and
// FLD_ERANGE; nothing for any other code.
void print_data_error(const FLDSTREAM *stream, int16_t code);

// Copies text into the heap buffer kept, growing it when the text is longer than the
// text it holds now, and returns the buffer (which may have moved). kept may be null
// (no buffer yet). Returns null when text is null (EINVAL is raised) or when no memory
// can be had (ENOMEM is raised); kept is then left as it was. The caller frees the
// buffer with free.
char *keep_string(char *kept, const char *text);

// Writes the two-line column ruler of columns 1 to 40.
void print_ruler();

// The banner line that tells how to end the input: Ctrl-Z is the end-of-file key on
// Windows consoles, Ctrl-D at the start of a line on POSIX terminals (where Ctrl-Z would
// suspend the program instead).
#ifdef _WIN32
constexpr const char *DEMO_END_OF_INPUT_HINT =
    "Press Ctrl-Z followed by the Enter key to exit program.";
#else
constexpr const char *DEMO_END_OF_INPUT_HINT =
    "Press Ctrl-D at the start of a line to exit program.";
#endif

// Writes an empty line and the four value lines of one record, then an empty line.
void print_values(int16_t integer, double real, int16_t character, const char *text);

// keep_string for the programs' loops: when no copy can be made, the old buffer is freed
// as well, so that replacing the caller's pointer by the result never leaks it.
char *keep_field(char *kept, const char *text);

// The programs' words for a stream error code ("unknown error" for a code the library
// never raises).
const char *describe_stream_error(int16_t code);

// Ends a program's run after its reading loop: frees the kept string, reports an error
// left on standard input, and returns the exit status: DEMO_EXIT_OK or DEMO_EXIT_PENDING,
// or DEMO_EXIT_ABNORMAL when standard output could not be written.
int finish_demo(char *kept);

// Flushes standard output and tells whether everything written to it got out; if not,
// writes one line naming the error to standard error.
bool output_written();

// Whether standard input is a terminal.
bool input_is_terminal();

// Flushes standard output (naming a write error, as output_written does), writes the
// abnormal-end notice to standard error and ends the
// process with DEMO_EXIT_ABNORMAL without running exit routines.
[[noreturn]] void demo_abnormal_end();

#endif // FELDO_DEMO_H
