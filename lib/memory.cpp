// Memory streams: their records are read from the program's bytes by the steps fgets and getc
// would take over a file of those bytes, so that a line reads the same from either. The
// common line is taken by the record reader itself (records.cpp); these are the steps of the
// rest: the last bytes, a line with a NUL byte, a line longer than the first read.
#include "fld_internal.h"

#include <cstring>

char *fld_memory_gets(FLDSTREAM *s, char *text, int size) {
    FldInput &input = fld_input_of(s);
    // As the C library's fgets: room for the NUL only reads nothing, and is no end of input.
    if (size < 1) return nullptr;
    if (size == 1) {
        text[0] = '\0';
        return text;
    }
    const size_t left = input.size - input.offset;
    if (left == 0) return nullptr;
    const char *const from = input.data + input.offset;
    const size_t room = static_cast<size_t>(size) - 1;
    size_t count = left < room ? left : room;
    if (const void *newline = std::memchr(from, '\n', count))
        count = static_cast<size_t>(static_cast<const char *>(newline) - from) + 1;
    std::memcpy(text, from, count);
    text[count] = '\0';
    input.offset += count;
    return text;
}

bool fld_memory_goes_on(const FLDSTREAM *s) {
    const FldInput &input = fld_input_of(s);
    return input.offset < input.size;
}
