// The error handler and helpers shared by SPLITDEM and SPANDEM.
#include "demo.h"
#include "demo_system.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

char *standard_strdup(const char *text) {
#ifdef _WIN32
    return _strdup(text);
#else
    return strdup(text);
#endif
}

void *standard_realloc(void *block, size_t size) {
    return std::realloc(block, size);
}

// Room for the longest replacement text the handler builds (13 characters, a negative
// double in exponent form) with plenty to spare.
constexpr size_t REPLACEMENT_SIZE = 34;

// The context number of the standard-input stream: the only stream whose fields the
// handler knows how to replace.
constexpr int16_t STDIN_CONTEXT = -1;

// The record layout both programs read.
constexpr int16_t INTEGER_FIELD = 1;
constexpr int16_t DOUBLE_FIELD = 2;
constexpr int16_t CHARACTER_FIELD = 3;
constexpr int16_t STRING_FIELD = 4;

// The programs' words for each stream error code, indexed by the code.
constexpr const char *STREAM_ERROR_TEXTS[] = {
    "unknown error",                       // 0, never raised
    "invalid argument",                    // FLD_EARG
    "invalid data",                        // FLD_EDATA
    "data missing",                        // FLD_EMISSING
    "out of memory",                       // FLD_ENOMEM
    "registering the exit routine failed", // FLD_EATEXIT
    "data value out of range",             // FLD_ERANGE
    "input error",                         // FLD_EIO
};
static_assert(sizeof STREAM_ERROR_TEXTS / sizeof STREAM_ERROR_TEXTS[0] == FLD_EIO + 1,
              "one text for each of the library's codes");

constexpr const char *BEST_GUESS = "...substituting best guess\n";
constexpr const char *ZERO = "...substituting zero\n";

// The ways a stream error is reported when it ends the program.
[[noreturn]] void fatal_on_stream(const FLDSTREAM *stream, const char *what) {
    printf("FATAL ERROR reading FILE %s: %s\n", stream->name, what);
    demo_abnormal_end();
}

// A global error: the handle is not valid and the code is in errno. EMFILE and EACCES
// only make fld_open give up, so the program warns and goes on; anything else is fatal.
// The description of a system error number is its message text followed by a newline,
// so each of these lines is followed by an empty line.
void handle_global_error() {
    const int code = errno;
    if (code == EMFILE || code == EACCES) {
        printf("WARNING: %s\n\n", strerror(code));
        errno = 0;
        return;
    }
    printf("FATAL ERROR: %s\n\n", strerror(code));
    demo_abnormal_end();
}

// The integer value of the field text, limited to 16 bits.
void guess_integer(const char *field, char *text) {
    long value = strtol(field, nullptr, 10);
    if (value < INT16_MIN) value = INT16_MIN;
    if (value > INT16_MAX) value = INT16_MAX;
    snprintf(text, REPLACEMENT_SIZE, "%ld", value);
}

// The double value of the field text by the getters' conversion rules: an overflow
// becomes the largest finite double with the text's sign, a nonzero magnitude below the
// smallest subnormal double becomes zero. The edges are decided on a conversion at a wider
// precision, since the platform's strtod gives an infinity or rounds to the smallest
// subnormal there.
double guess_double(const char *field) {
    errno = 0;
    const long double wide = strtold(field, nullptr);
    const bool wide_overflowed = errno == ERANGE;
    if (std::isnan(wide)) return static_cast<double>(wide);
    if (std::isinf(wide) && !wide_overflowed) return static_cast<double>(wide); // "inf" itself
    if (std::fabs(wide) > static_cast<long double>(DBL_MAX))
        return std::signbit(wide) ? -DBL_MAX : DBL_MAX;
    const long double smallest = std::ldexp(1.0L, -1074);
    if (wide != 0 && std::fabs(wide) < smallest) return 0.0;
    return strtod(field, nullptr);
}

// Replaces the field of the standard-input stream that failed with code, as far as the
// record layout allows; any other case is left pending.
void substitute(FLDSTREAM *stream, int16_t code) {
    const char *field = stream->fldbuf != nullptr ? stream->fldbuf : "";
    char text[REPLACEMENT_SIZE] = "";
    const char *message = nullptr;
    const char *replacement = text;
    switch (stream->fldno) {
    case INTEGER_FIELD:
        if (code == FLD_EMISSING) {
            message = ZERO;
            replacement = "0";
        } else {
            message = BEST_GUESS;
            guess_integer(field, text);
        }
        break;
    case DOUBLE_FIELD:
        if (code == FLD_EMISSING) {
            message = ZERO;
            replacement = "0";
        } else {
            message = BEST_GUESS;
            snprintf(text, REPLACEMENT_SIZE, "%g", guess_double(field));
        }
        break;
    case CHARACTER_FIELD:
        if (code == FLD_EDATA) {
            message = BEST_GUESS;
            text[0] = static_cast<char>(str_first_char(field, nullptr));
            text[1] = '\0';
        } else if (code == FLD_EMISSING) {
            message = "...substituting the letter N\n";
            replacement = "N";
        }
        break;
    case STRING_FIELD:
        if (code == FLD_EMISSING) {
            message = "...substituting empty field\n";
            replacement = "";
        }
        break;
    default:
        break;
    }
    if (message == nullptr) return;
    fputs(message, stdout);
    fld_replace_field(stream, replacement);
}

} // namespace

DemoSystem demo_system = {standard_strdup, standard_realloc};

void demo_system_reset() {
    demo_system = {standard_strdup, standard_realloc};
}

namespace {
// The notice ends in a carriage return and a line feed. A text-mode stream on Windows
// writes the carriage return before every line feed itself.
#ifdef _WIN32
constexpr const char *ABNORMAL_END_NOTICE = "Abnormal program termination\n";
#else
constexpr const char *ABNORMAL_END_NOTICE = "Abnormal program termination\r\n";
#endif
} // namespace

bool output_written() {
    // A write that failed earlier leaves the error indicator set and may have set errno
    // long ago; what the flush reports now is named when it tells anything.
    errno = 0;
    if (fflush(stdout) == 0 && ferror(stdout) == 0) return true;
    const int error = errno != 0 ? errno : EIO;
    fprintf(stderr, "Error writing standard output: %s\n", strerror(error));
    return false;
}

void demo_abnormal_end() {
    // Flushed first, so that the handler's message is not lost when output is redirected;
    // the exit routines, the library's cleanup among them, do not run.
    output_written();
    fputs(ABNORMAL_END_NOTICE, stderr);
    std::_Exit(DEMO_EXIT_ABNORMAL);
}

void print_data_error(const FLDSTREAM *stream, int16_t code) {
    if (code != FLD_EDATA && code != FLD_EMISSING && code != FLD_ERANGE) return;
    printf("DATA ERROR reading %s at record %lu and field %d: %s\n", stream->name,
           static_cast<unsigned long>(stream->recno), stream->fldno, describe_stream_error(code));
}

void demo_error_handler(FLDSTREAM *stream) {
    if (!fld_is_valid(stream)) {
        handle_global_error();
        return;
    }
    if ((stream->flags & FLD_F_EOF) != 0) {
        // Left pending, whatever the code.
        printf("ERROR reading %s: tried to read past end of file\n", stream->name);
        return;
    }
    const int16_t code = fld_error(stream);
    switch (code) {
    case FLD_EATEXIT:
        // The library goes on without its exit cleanup.
        puts("WARNING: function atexit failed");
        fld_clear_error(stream);
        return;
    case FLD_EDATA:
    case FLD_EMISSING:
    case FLD_ERANGE:
        print_data_error(stream, code);
        if (stream->context != STDIN_CONTEXT) {
            printf("FATAL ERROR in %s: missing context number\n", stream->name);
            demo_abnormal_end();
        }
        substitute(stream, code);
        return;
    default:
        // Invalid argument, out of memory, an input error or a code the library never raises.
        fatal_on_stream(stream, describe_stream_error(code));
    }
}

char *keep_string(char *kept, const char *text) {
    if (text == nullptr) {
        fld_raise(nullptr, EINVAL);
        return nullptr;
    }
    if (kept == nullptr) {
        for (;;) {
            char *copy = demo_system.strdup(text);
            if (copy != nullptr) return copy;
            if (fld_raise(nullptr, ENOMEM) != 0) return nullptr;
        }
    }
    // The buffer's size is not recorded: it is resized whenever the new text is longer
    // than the text it holds now.
    const size_t length = strlen(text);
    if (length > strlen(kept)) {
        for (;;) {
            void *grown = demo_system.realloc(kept, length + 1);
            if (grown != nullptr) {
                kept = static_cast<char *>(grown);
                break;
            }
            if (fld_raise(nullptr, ENOMEM) != 0) return nullptr;
        }
    }
    memmove(kept, text, length + 1);
    return kept;
}

char *keep_field(char *kept, const char *text) {
    char *copy = keep_string(kept, text);
    if (copy == nullptr) free(kept);
    return copy;
}

void print_ruler() {
    puts("         1         2         3         4");
    puts("1234567890123456789012345678901234567890");
}

void print_values(int16_t integer, double real, int16_t character, const char *text) {
    printf("\n  Integer field: %d\n", integer);
    printf("   Double field: %g\n", real);
    printf("Character field: %c\n", character);
    printf("   String field: %s\n\n", text != nullptr ? text : "");
}

const char *describe_stream_error(int16_t code) {
    return code > 0 && code <= FLD_EIO ? STREAM_ERROR_TEXTS[code] : STREAM_ERROR_TEXTS[0];
}

int finish_demo(char *kept) {
    free(kept);
    const int16_t code = fld_error(fld_stdin);
    if (code != 0)
        printf("ERROR reading %s ended on error: %s\n", fld_stdin->name,
               describe_stream_error(code));
    // Output that was lost is the worst failure: the run did not do its job.
    if (!output_written()) return DEMO_EXIT_ABNORMAL;
    return code == 0 ? DEMO_EXIT_OK : DEMO_EXIT_PENDING;
}

bool input_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(fileno(stdin)) != 0;
#endif
}
