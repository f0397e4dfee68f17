// Streams: the standard-input stream, the table of four file streams, opening, closing,
// the validity test and the exit routine that frees all library storage.
#include "fld_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int16_t FIRST_SLOT_ID = 2;
constexpr int16_t DEFAULT_CHAR = 32; // separator: any whitespace; text delimiter: none

// The standard-input stream as a program starts with it. Every member is a constant, so that
// the record is in place before any code runs, a constructor that reads standard input before
// main included; fp, which would need stdin, is taken at the first use (fld_attach_stdin).
constexpr FLDSTREAM STDIN_START = {
    FLD_STDIN_ID, 0, nullptr, "stdin", 0, 0, 0, 0, 0, nullptr, 0, nullptr, DEFAULT_CHAR,
    DEFAULT_CHAR, -1};

#if defined(__clang__)
#define FLD_CONSTANT_INITIALIZED [[clang::require_constant_initialization]]
#else
#define FLD_CONSTANT_INITIALIZED
#endif
FLD_CONSTANT_INITIALIZED FLDSTREAM stdin_stream = STDIN_START;

// The library's initializer gives fp its value before main, for programs that read it before
// any read; it writes nothing else, so a record that a constructor's first use filled stays.
[[maybe_unused]] const bool stdin_attached_at_start = (fld_attach_stdin(), true);

// Frees the standard-input stream's buffers and forgets its record: the next read or
// getter allocates the buffers again. Its settings and flags stay.
void forget_stdin_record() {
    fld_free_moved_blocks(&stdin_stream);
    fld_forget_header(&stdin_stream);
    std::free(stdin_stream.fldbuf);
    std::free(stdin_stream.recbuf);
    stdin_stream.fldbuf = nullptr;
    stdin_stream.fldcap = 0;
    stdin_stream.recbuf = nullptr;
    stdin_stream.reccap = 0;
    stdin_stream.reclen = 0;
    stdin_stream.recno = 0;
    stdin_stream.fldno = 0;
    stdin_stream.pos = 0;
    // The CSV rules are settings, and stay.
    const uint16_t rules = fld_state_of(&stdin_stream).csv_rules;
    fld_state_of(&stdin_stream) = {};
    fld_line_state[FLD_STDIN_ID] = {};
    fld_set_csv_rules(&stdin_stream, rules);
}

bool table_in_use() {
    for (int16_t i = 0; i < FLD_TABLE_SLOTS; ++i)
        if (fld_table[i].id != 0) return true;
    return false;
}

void free_table() {
    std::free(fld_table);
    fld_table = nullptr;
}

// Allocates the table if there is none, retrying while the handler clears ENOMEM.
bool ensure_table() {
    while (fld_table == nullptr) {
        fld_table = static_cast<FLDSTREAM *>(fld_calloc(FLD_TABLE_SLOTS, sizeof(FLDSTREAM)));
        if (fld_table == nullptr && fld_raise(nullptr, ENOMEM) != 0) return false;
    }
    return true;
}

FLDSTREAM *take_free_slot() {
    for (int16_t i = 0; i < FLD_TABLE_SLOTS; ++i) {
        if (fld_table[i].id == 0) {
            fld_table[i].id = static_cast<int16_t>(FIRST_SLOT_ID + i);
            fld_state_of(&fld_table[i]) = {};
            fld_input_of(&fld_table[i]) = {};
            return &fld_table[i];
        }
    }
    return nullptr;
}
} // namespace

FLDSTREAM *const fld_stdin = &stdin_stream;
FLDSTREAM *fld_table = nullptr;
FldStreamState fld_state[FLD_STATE_SLOTS] = {};
FldInput fld_input[FLD_STATE_SLOTS] = {};
int16_t fld_cleanup_registered = 0;
FLDSTREAM fld_cold_stream = {0,       static_cast<int16_t>(FLD_EARG << FLD_CODE_SHIFT),
                             nullptr, "",
                             0,       0,
                             0,       0,
                             0,       nullptr,
                             0,       nullptr,
                             0,       0,
                             0};
FLDSTREAM *fld_hot_stream = &fld_cold_stream;

void fld_attach_stdin() {
    if (stdin_stream.fp == nullptr) stdin_stream.fp = stdin;
}

int16_t fld_is_valid(const FLDSTREAM *s) {
    return fld_is_open(s) ? 1 : 0;
}

int16_t fld_register_exit_routine(FLDSTREAM *s) {
    if (fld_cleanup_registered != FLD_UNREGISTERED) return 0;
    fld_cleanup_registered = FLD_QUIET;
    fld_update_gate(); // a test may have the registration tried again
    if (fld_atexit(fld_exit_cleanup) == 0) return 0;
    const int16_t code = fld_raise(s, FLD_EATEXIT);
    return fld_is_valid(s) ? int16_t{0} : code;
}

int16_t fld_check(FLDSTREAM *s) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return EINVAL;
    }
    if (s == fld_stdin) fld_attach_stdin();
    const int16_t closed = fld_register_exit_routine(s);
    if (closed != 0) return closed;
    return fld_code(s);
}

namespace {
// A free slot of the table for a new stream, the table allocated first when there is none;
// null, with the global error raised, when there is no slot.
FLDSTREAM *new_stream() {
    if (!ensure_table()) return nullptr;
    FLDSTREAM *s = take_free_slot();
    if (s == nullptr) fld_raise(nullptr, EMFILE);
    return s;
}

// The new stream's name and starting settings; registers the exit routine. The stream, or
// null when the handler of a failed registration closed it.
FLDSTREAM *start_stream(FLDSTREAM *s, const char *name) {
    s->name = name;
    s->sepch = DEFAULT_CHAR;
    s->quotech = DEFAULT_CHAR;
    fld_register_exit_routine(s);
    return fld_is_valid(s) ? s : nullptr;
}
} // namespace

FLDSTREAM *fld_open(const char *name, const char *mode) {
    if (mode == nullptr || std::strcmp(mode, "r") != 0) {
        fld_raise(nullptr, EINVAL);
        return nullptr;
    }
    FLDSTREAM *s = new_stream();
    if (s == nullptr) return nullptr;
    if (name != nullptr) {
        s->fp = std::fopen(name, mode);
    } else {
        errno = EINVAL;
    }
    if (s->fp == nullptr) {
        const int open_error = errno;
        fld_close(s);
        errno = open_error;
        // A missing file is an ordinary answer, left in errno for the caller.
        if (open_error != ENOENT) fld_raise(nullptr, static_cast<int16_t>(open_error));
        return nullptr;
    }
    return start_stream(s, name);
}

FLDSTREAM *fld_attach(FILE *fp, const char *name) {
    if (fp == nullptr || name == nullptr) {
        fld_raise(nullptr, EINVAL);
        return nullptr;
    }
    FLDSTREAM *s = new_stream();
    if (s == nullptr) return nullptr;
    s->fp = fp;
    fld_input_of(s).attached = true;
    return start_stream(s, name);
}

FLDSTREAM *fld_open_memory(const char *data, size_t size, const char *name) {
    if ((data == nullptr && size != 0) || name == nullptr) {
        fld_raise(nullptr, EINVAL);
        return nullptr;
    }
    FLDSTREAM *s = new_stream();
    if (s == nullptr) return nullptr;
    fld_input_of(s) = {data != nullptr ? data : "", size, 0, false};
    return start_stream(s, name);
}

int16_t fld_close(FLDSTREAM *s) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (s->id > FLD_STDIN_ID) fld_release(s);
    if (fld_table != nullptr && !table_in_use()) free_table();
    return 0;
}

int16_t fld_close_all(void) {
    if (fld_table == nullptr) return 0;
    int16_t closed = 0;
    for (int16_t i = 0; i < FLD_TABLE_SLOTS; ++i) {
        if (fld_table[i].id != 0) {
            fld_release(&fld_table[i]);
            ++closed;
        }
    }
    free_table();
    return closed;
}

void fld_release(FLDSTREAM *s) {
    if (!fld_is_valid(s) || s->id <= FLD_STDIN_ID) return;
    fld_free_moved_blocks(s);
    fld_forget_header(s);
    std::free(s->fldbuf);
    std::free(s->recbuf);
    if (s->fp != nullptr && !fld_input_of(s).attached) std::fclose(s->fp);
    fld_csv_forget(s);
    fld_state_of(s) = {};
    fld_input_of(s) = {};
    if (fld_hot_stream == s) fld_hot_stream = &fld_cold_stream;
    std::memset(s, 0, sizeof *s);
}

void fld_exit_cleanup(void) {
    // The standard-input stream stays usable, as if no record had been read yet.
    forget_stdin_record();
    fld_close_all();
}

#ifdef FELDO_TEST_SEAM
void fld_stdin_reset() {
    fld_csv_forget(&stdin_stream);
    forget_stdin_record();
    stdin_stream = STDIN_START;
    fld_attach_stdin(); // as the library's initializer leaves it
    std::clearerr(stdin);
}
#endif
