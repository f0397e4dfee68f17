// Reads the first record of standard input through fld_stdin from a constructor that runs
// before main and before every C++ initializer of the program, the library's included: the
// library is linked in statically, so nothing of it has been initialized at run time yet.
// main prints what the constructor read, the stream as main finds it, and reads on.
#include "fldstream.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
// Plain arrays and integers only: they are set before any initializer could run.
char first_text[64];
uint32_t first_recno = 0;
uint16_t first_reclen = 0;
int first_read = -1; // 1: the constructor got a record, 0: it got none

void read_before_main() {
    const char *text = fld_read_record(fld_stdin);
    first_read = text != nullptr ? 1 : 0;
    if (text == nullptr) return;
    std::strncpy(first_text, text, sizeof first_text - 1);
    first_recno = fld_stdin->recno;
    first_reclen = fld_stdin->reclen;
}

#if defined(__GNUC__)
// 101, the earliest priority a program may use, runs before the initializers of default
// priority, the library's among them.
__attribute__((constructor(101))) void run_before_initializers() {
    read_before_main();
}
#else
const bool read_early = (read_before_main(), true);
#endif
} // namespace

int main() {
    std::printf("constructor read=%d %" PRIu32 " %u [%s]\n", first_read, first_recno, first_reclen,
                first_text);
    std::printf("main stdin=%d recno=%" PRIu32 "\n", fld_stdin->fp == stdin ? 1 : 0,
                fld_stdin->recno);
    while (const char *text = fld_read_record(fld_stdin))
        std::printf("%" PRIu32 " %u [%s]\n", fld_stdin->recno, fld_stdin->reclen, text);
    std::printf("end flags=%d recno=%" PRIu32 "\n", fld_stdin->flags, fld_stdin->recno);
    return fld_error(fld_stdin);
}
