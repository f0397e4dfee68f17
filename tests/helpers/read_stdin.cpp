// Reads standard input through fld_stdin and prints what the library made of it: the
// standard-input stream's starting state, one line per record, and the state at the end.
// With the argument "close", fld_close(fld_stdin) is called after the first record, which
// must leave the stream reading where it was; with "wide", standard input is made
// wide-oriented before anything is read.
#include "fld_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {
void print_state(const char *when) {
    const FLDSTREAM *in = fld_stdin;
    std::printf("%s id=%d name=%s stdin=%d context=%d sep=%d quote=%d flags=%d recno=%" PRIu32
                " registered=%d\n",
                when, in->id, in->name, in->fp == stdin ? 1 : 0, in->context, in->sepch,
                in->quotech, in->flags, in->recno, fld_cleanup_registered);
}
} // namespace

int main(int argc, char **argv) {
    const bool close_after_first = argc > 1 && std::strcmp(argv[1], "close") == 0;
    if (argc > 1 && std::strcmp(argv[1], "wide") == 0) std::fwide(stdin, 1);
    print_state("start");
    while (const char *text = fld_read_record(fld_stdin)) {
        std::printf("%" PRIu32 " %u [%s]\n", fld_stdin->recno, fld_stdin->reclen, text);
        if (close_after_first && fld_stdin->recno == 1)
            std::printf("close %d\n", fld_close(fld_stdin));
    }
    print_state("end");
    return fld_error(fld_stdin);
}
