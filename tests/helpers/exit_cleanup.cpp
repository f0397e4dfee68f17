// Opens the files named on the command line, reads a record from each and from standard
// input so that every stream has buffers, and returns from main. A routine registered
// before the library's exit routine runs after it and prints what the library left behind:
// standard input keeps its stream and settings, as if no record had been read.
#include "fld_internal.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>

namespace {
int descriptors[FLD_TABLE_SLOTS];
int opened = 0;

void report_after_library() {
    const FLDSTREAM *in = fld_stdin;
    const bool stdin_freed = in->recbuf == nullptr && in->fldbuf == nullptr && in->reccap == 0 &&
                             in->fldcap == 0 && in->reclen == 0;
    bool files_closed = true;
    for (int i = 0; i < opened; ++i)
        if (feldo_test::descriptor_is_open(descriptors[i])) files_closed = false;
    std::printf(
        "table=%s stdin-buffers=%s files=%s stdin-kept=%d\n",
        fld_table == nullptr ? "freed" : "kept", stdin_freed ? "freed" : "kept",
        files_closed ? "closed" : "open",
        in->id == FLD_STDIN_ID && in->fp == stdin && in->recno == 0 && in->sepch == ',' ? 1 : 0);
}
} // namespace

int main(int argc, char **argv) {
    // atexit runs routines in reverse order: this one, registered first, runs last.
    std::atexit(report_after_library);
    for (int i = 1; i < argc && opened < FLD_TABLE_SLOTS; ++i) {
        FLDSTREAM *s = fld_open(argv[i], "r");
        if (s == nullptr || fld_read_record(s) == nullptr || fld_set_field_size(s, 30) != 0)
            return 2;
        descriptors[opened++] = fileno(s->fp);
    }
    if (fld_read_record(fld_stdin) == nullptr || fld_set_field_size(fld_stdin, 30) != 0 ||
        fld_set_separator(fld_stdin, ',') != 0)
        return 2;
    std::printf("read %d files\n", opened);
    return 0;
}
