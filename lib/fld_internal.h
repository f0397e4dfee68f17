// Internal operations and process-wide state shared by the library's sources.
// Not installed; tests include it to reach the internals and the system seam.
#ifndef FLD_INTERNAL_H
#define FLD_INTERNAL_H

#include "fldstream.h"

#include <cstddef>
#include <cstdint>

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

// The system functions the library calls for memory and for registering its exit routine.
// Production code leaves them at the standard functions; tests swap them to count
// allocations or to make a chosen one fail.
struct FldSystem {
    void *(*calloc)(size_t count, size_t size);
    void *(*realloc)(void *block, size_t size);
    int (*atexit)(void (*routine)(void));
};
extern FldSystem fld_system;
// Restores the standard functions.
void fld_system_reset();

// Process-wide state.
extern FLD_ERROR_HANDLER fld_handler;
extern FLDSTREAM *fld_table;           // four slots, or null while no file stream is open
extern int16_t fld_cleanup_registered; // set once the exit routine registration was tried

// Streams and the table.
int16_t fld_check(FLDSTREAM *s);
void fld_release(FLDSTREAM *s);
void fld_exit_cleanup(void);

// Errors.
char *fld_fail(FLDSTREAM *s, int16_t code);
inline int16_t fld_code(const FLDSTREAM *s) {
    return static_cast<int16_t>(s->flags >> FLD_CODE_SHIFT);
}

// Records and buffers.
int16_t fld_ready(FLDSTREAM *s);
int16_t fld_grow_record(FLDSTREAM *s, uint16_t size);
int16_t fld_grow_field(FLDSTREAM *s, uint16_t size);
// As the two above, for a size computed wider than 16 bits: anything above
// FLD_MAX_CAPACITY is an allocation that never succeeds.
int16_t fld_grow_record_to(FLDSTREAM *s, uint32_t size);
int16_t fld_grow_field_to(FLDSTREAM *s, uint32_t size);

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

#endif // FLD_INTERNAL_H
