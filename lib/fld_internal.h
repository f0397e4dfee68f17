// Internal operations and process-wide state shared by the library's sources.
// Not installed; tests include it to reach the internals and the system seam.
#ifndef FLD_INTERNAL_H
#define FLD_INTERNAL_H

#include "fldstream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Buffer capacities are 16-bit character counts without the terminating NUL.
constexpr uint16_t FLD_MAX_CAPACITY = 65534;
constexpr uint16_t FLD_RECORD_MIN = 80;
constexpr uint16_t FLD_FIELD_MIN = 20;
// A line that does not fit the record buffer is read on in pieces of this many characters,
// and the capacity grows by the same amount for each piece.
constexpr uint16_t FLD_PIECE = 20;
constexpr int16_t FLD_TABLE_SLOTS = 4;
constexpr int16_t FLD_STDIN_ID = 1;
constexpr int FLD_CODE_SHIFT = 2;

// The system functions the library calls for memory, for reading its input and for
// registering its exit routine. Production code leaves them at the standard functions;
// tests swap them to count allocations or to make a chosen allocation or read fail.
struct FldSystem {
    void *(*calloc)(size_t count, size_t size);
    void *(*realloc)(void *block, size_t size);
    int (*atexit)(void (*routine)(void));
    char *(*fgets)(char *text, int size, FILE *input);
    int (*getc)(FILE *input);
};
extern FldSystem fld_system;
// Restores the standard functions.
void fld_system_reset();
// Returns the standard-input stream to its state at program start: buffers freed, no
// record, the starting settings, no error, and the input's own indicators cleared. For
// tests and fuzz targets that run many sessions in one process.
void fld_stdin_reset();

// What the library keeps for each stream beyond its public fields, indexed by the stream's
// id (1: standard input, 2..5: the table slots).
struct FldStreamState {
    // A record has been read and not given up since. The record count cannot tell: it
    // wraps to 0 after 2^32 records.
    bool has_record;
};
extern FldStreamState fld_state[FLD_STDIN_ID + FLD_TABLE_SLOTS + 1];
inline FldStreamState &fld_state_of(const FLDSTREAM *s) {
    return fld_state[s->id];
}

// Process-wide state.
extern FLD_ERROR_HANDLER fld_handler;
extern FLDSTREAM *fld_table;           // four slots, or null while no file stream is open
extern int16_t fld_cleanup_registered; // set once the exit routine registration was tried

// Streams and the table.
// The entry test of the reading calls: raises the global error EINVAL for an invalid
// handle (and returns it), registers the exit routine on first use, and returns the
// stream's pending code, or the code of a failed registration whose handler closed it.
int16_t fld_check(FLDSTREAM *s);
// Registers fld_exit_cleanup with atexit, once per process; a failure is raised on s as
// FLD_EATEXIT. Returns 0, or that code when the handler closed s.
int16_t fld_register_exit_routine(FLDSTREAM *s);
// The validity test itself: the standard-input stream, or an in-use slot of the table that
// exists now. The address is compared before anything is read, so a handle into a freed
// table or a record the caller made is never dereferenced.
inline bool fld_is_open(const FLDSTREAM *s) {
    if (s == fld_stdin) return true;
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(s) - reinterpret_cast<uintptr_t>(fld_table);
    return fld_table != nullptr && offset < FLD_TABLE_SLOTS * sizeof(FLDSTREAM) &&
           offset % sizeof(FLDSTREAM) == 0 && fld_table[offset / sizeof(FLDSTREAM)].id != 0;
}
void fld_release(FLDSTREAM *s);
void fld_exit_cleanup(void);

// Errors.
char *fld_fail(FLDSTREAM *s, int16_t code);
inline int16_t fld_code(const FLDSTREAM *s) {
    return static_cast<int16_t>(s->flags >> FLD_CODE_SHIFT);
}

// Records and buffers.
int16_t fld_ready_checked(FLDSTREAM *s);
// Every getter and skip starts here, so the common answer is worked out inline: an open
// stream that has a record, holds no error and has registered the exit routine is ready.
// Anything else takes the full test, which raises, registers or reads the first record.
inline int16_t fld_ready(FLDSTREAM *s) {
    if (fld_is_open(s) && static_cast<uint16_t>(s->flags) < (1U << FLD_CODE_SHIFT) &&
        fld_state_of(s).has_record && fld_cleanup_registered != 0)
        return 0;
    return fld_ready_checked(s);
}
// Grow the record or the field buffer to hold `size` characters and a NUL. The size is
// taken wider than 16 bits: anything above FLD_MAX_CAPACITY can never be had, and is raised
// as FLD_ENOMEM once and failed whatever the handler does. A real allocation failure is
// raised as FLD_ENOMEM and tried again while the handler clears it. 0 on success, else the
// code the operation fails with.
int16_t fld_grow_record(FLDSTREAM *s, uint32_t size);
int16_t fld_grow_field(FLDSTREAM *s, uint32_t size);

// Scanner.
inline bool fld_is_space(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
int16_t fld_is_separator(const FLDSTREAM *s, int16_t c);
int16_t fld_is_quote(const FLDSTREAM *s, int16_t c);
uint16_t fld_field_width(const FLDSTREAM *s);
int16_t fld_advance(FLDSTREAM *s, uint16_t width);
char *str_trim_left(char *text, int16_t ch);
char *str_trim_right(char *text, int16_t ch);
char *str_trim(char *text, int16_t ch);
char *fld_trim_field(const FLDSTREAM *s, char *text);
char *fld_take_field(FLDSTREAM *s, uint16_t width);

// Numeric conversions with the library's own range rules (convert.cpp). Like the standard
// conversions they store the end of the text used and set errno to ERANGE for a range
// error, leaving it alone otherwise. A base other than 0 and 2 to 36 converts nothing.
int32_t fld_strtol32(const char *text, char **end, int16_t base);
uint32_t fld_strtoul32(const char *text, char **end, int16_t base);
double fld_strtod(const char *text, char **end);
// Fast conversions of plain decimal text, which starts past its leading whitespace: true
// with the value, end and errno that the conversions above give for it, false (nothing
// stored, errno untouched) when the text is not such a number and they must decide.
bool fld_decimal_integer(const char *start, bool as_unsigned, int16_t base, int64_t *value,
                         const char **end);
bool fld_decimal_real(const char *start, double *value, const char **end);

// The getter protocol shared by the delimited and the column getters (getters.cpp).
// What a getter makes of its text:
enum class FldKind : uint8_t {
    Char,       // first non-whitespace character, nothing else after it
    ColumnChar, // the first character, whatever it is
    Float,
    Double,
    Int,
    Uint,
    Long,
    Ulong,
};
struct FldValue {
    int64_t integer; // characters and the integer kinds
    double real;     // Float and Double
};
// Parses a text: 0 with the value stored, or the failure code FLD_EMISSING, FLD_EDATA or
// FLD_ERANGE.
int16_t fld_parse_text(const char *text, FldKind kind, int16_t base, FldValue *value);
// The same parse for a kind known where it is called (instantiated for every kind).
template <FldKind kind> int16_t fld_parse_as(const char *text, int16_t base, FldValue *value);
// Parses the text and, on failure, raises the code through fld_fail and parses the
// handler's replacement, until a parse succeeds (true) or the handler leaves the error.
// fld_fail hands back the field buffer only when the handler cleared the error with the
// stream still open.
template <FldKind kind>
bool fld_convert_as(FLDSTREAM *s, const char *text, int16_t base, FldValue *value) {
    while (text != nullptr) {
        const int16_t code = fld_parse_as<kind>(text, base, value);
        if (code == 0) return true;
        text = fld_fail(s, code);
    }
    return false;
}

#endif // FLD_INTERNAL_H
