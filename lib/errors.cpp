// Error reporting: the sticky stream error code, global errors in errno, and the handler.
#include "fld_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

FLD_ERROR_HANDLER fld_handler = nullptr;

namespace {
void *handler_data = nullptr;

// The texts of the library's own codes, indexed by the code; the demo programs and the C++
// layer use the same words.
constexpr const char *CODE_TEXTS[] = {
    "no error",                            // 0: what fld_error returns when none is pending
    "invalid argument",                    // FLD_EARG
    "invalid data",                        // FLD_EDATA
    "data missing",                        // FLD_EMISSING
    "out of memory",                       // FLD_ENOMEM
    "registering the exit routine failed", // FLD_EATEXIT
    "data value out of range",             // FLD_ERANGE
    "input error",                         // FLD_EIO
};
constexpr int16_t LAST_FIXED_CODE = FLD_EIO;
static_assert(sizeof CODE_TEXTS / sizeof CODE_TEXTS[0] == LAST_FIXED_CODE + 1,
              "one text for each of the library's codes and for 0");
constexpr const char *UNKNOWN_CODE_TEXT = "unknown error";
constexpr char PROGRAM_CODE_PREFIX[] = "program error ";

// "program error " and the code's decimal digits, at most four of them, with the NUL.
constexpr size_t PROGRAM_TEXT_SIZE = sizeof PROGRAM_CODE_PREFIX + 4;

// Writes the text of a program's own code into `text`.
void write_program_text(char (&text)[PROGRAM_TEXT_SIZE], int16_t code) {
    constexpr size_t prefix = sizeof PROGRAM_CODE_PREFIX - 1;
    std::memcpy(text, PROGRAM_CODE_PREFIX, prefix);
    char digits[4];
    size_t count = 0;
    for (auto rest = static_cast<uint16_t>(code); rest != 0; rest = rest / 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    for (size_t i = 0; i < count; ++i)
        text[prefix + i] = digits[count - 1 - i];
    text[prefix + count] = '\0';
}
} // namespace

void fld_set_error_handler(FLD_ERROR_HANDLER handler) {
    fld_handler = handler;
}

void fld_set_handler_data(void *data) {
    handler_data = data;
}

void *fld_handler_data(void) {
    return handler_data;
}

const char *fld_strerror(int16_t code) {
    if (code >= 0 && code <= LAST_FIXED_CODE) return CODE_TEXTS[code];
    if (code < 0 || code > FLD_CODE_MAX) return UNKNOWN_CODE_TEXT;
    // One buffer per thread: the text stays as it is until the same thread asks for the text
    // of another program code, and threads never write each other's.
    thread_local char text[PROGRAM_TEXT_SIZE];
    write_program_text(text, code);
    return text;
}

namespace {
void store_code(FLDSTREAM *s, int16_t code) {
    const auto bits = static_cast<uint16_t>(static_cast<uint16_t>(code) << FLD_CODE_SHIFT);
    s->flags = static_cast<int16_t>(static_cast<uint16_t>(s->flags) | bits);
}
} // namespace

int16_t fld_raise(FLDSTREAM *s, int16_t code) {
    if (!fld_is_valid(s)) {
        errno = code;
        if (fld_handler != nullptr) fld_handler(s);
        return static_cast<int16_t>(errno);
    }
    // The flags hold codes 1 to FLD_CODE_MAX; any other is a mistake of the caller's.
    if (code <= 0 || code > FLD_CODE_MAX) code = FLD_EARG;
    // A stream holds only its first error; later ones are dropped without the handler.
    if (fld_code(s) != 0) return code;
    store_code(s, code);
    if (fld_handler != nullptr) fld_handler(s);
    // A handler may close the stream it was given: report the failure so that the
    // caller gives up without touching the stream again.
    if (!fld_is_valid(s)) return code;
    return fld_code(s);
}

char *fld_fail(FLDSTREAM *s, int16_t code) {
    return fld_raise(s, code) == 0 ? s->fldbuf : nullptr;
}

int16_t fld_error(FLDSTREAM *s) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_code(s);
}

void fld_clear_error(FLDSTREAM *s) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return;
    }
    // The input keeps its own end-of-file and error indicators; without clearing them
    // the next record read could never read on. Some C runtimes still will not read past
    // the earlier end of a file that has grown until the stream is repositioned; at the end
    // of input or after a read error nothing buffered is lost by that.
    if (s->fp != nullptr && ((s->flags & FLD_F_EOF) != 0 || fld_code(s) == FLD_EIO)) {
        std::clearerr(s->fp);
        std::fseek(s->fp, 0, SEEK_CUR);
    }
    errno = 0;
    s->flags = static_cast<int16_t>(s->flags & FLD_F_COL1);
}
