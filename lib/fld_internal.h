// Internal operations and process-wide state shared by the library's sources.
// Not installed; tests include it to reach the internals and, in test builds, the system seam.
#ifndef FLD_INTERNAL_H
#define FLD_INTERNAL_H

#include "fldstream.h"

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__unix__) || defined(__APPLE__)
#include <langinfo.h>
#endif
// Double arithmetic is done in the SSE unit, whose rounding mode (in MXCSR) is its own beside
// the x87's.
#if defined(__SSE2_MATH__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define FLD_SSE_DOUBLE_ARITHMETIC 1
#include <xmmintrin.h>
#endif

// Where the compiler's own choice costs the hot path: steps that must sit in their caller,
// paths kept out of it so that the common call stays short, and functions whose every call
// that may be inlined is.
#if defined(__GNUC__)
#define FLD_ALWAYS_INLINE __attribute__((always_inline)) inline
#define FLD_NOINLINE __attribute__((noinline))
#define FLD_FLATTEN __attribute__((flatten))
#else
#define FLD_ALWAYS_INLINE inline
#define FLD_NOINLINE
#define FLD_FLATTEN
#endif

// Buffer capacities are 16-bit character counts without the terminating NUL.
constexpr uint16_t FLD_MAX_CAPACITY = 65534;
constexpr uint16_t FLD_RECORD_MIN = 80;
constexpr uint16_t FLD_FIELD_MIN = 20;
// A line that does not fit the record buffer is read on in pieces of this many characters,
// and the capacity grows by the same amount for each piece.
constexpr uint16_t FLD_PIECE = 20;
constexpr int16_t FLD_TABLE_SLOTS = 4;
constexpr int16_t FLD_STDIN_ID = 1;
// The per-stream tables are indexed by id: 1 standard input, 2..5 the table slots. Their size
// is that of the field classes' slots, so that the records the tests make by hand with ids 6
// and 7, which no library stream has, index them too; their entries stay empty.
constexpr int16_t FLD_STATE_SLOTS = 8;
constexpr int FLD_CODE_SHIFT = 2;

// The system functions the library calls for memory, for reading its input and for
// registering its exit routine. The shipped library calls the standard functions directly.
// Test and fuzz builds (FELDO_TEST_SEAM) call them through fld_system, which tests swap to
// count allocations or to make a chosen allocation or read fail.
#ifdef FELDO_TEST_SEAM
struct FldSystem {
    void *(*calloc)(size_t count, size_t size);
    void *(*realloc)(void *block, size_t size);
    int (*atexit)(void (*routine)(void));
    char *(*fgets)(char *text, int size, FILE *input);
    int (*getc)(FILE *input);
};
extern FldSystem fld_system;
// The standard fgets behind fld_system.fgets.
char *fld_standard_fgets(char *text, int size, FILE *input);
// Restores the standard functions.
void fld_system_reset();
// Set, the record reader never takes a line from the bytes the C library has already
// buffered and reads every line through fgets, so that the record tests can run both ways in
// one build. fld_system_reset leaves it as it is.
extern bool fld_fgets_only;
// Returns the standard-input stream to its state at program start: buffers freed, no
// record, the starting settings, no error, and the input's own indicators cleared. For
// tests and fuzz targets that run many sessions in one process.
void fld_stdin_reset();

inline void *fld_calloc(size_t count, size_t size) {
    return fld_system.calloc(count, size);
}
inline void *fld_realloc(void *block, size_t size) {
    return fld_system.realloc(block, size);
}
inline int fld_atexit(void (*routine)(void)) {
    return fld_system.atexit(routine);
}
inline char *fld_fgets(char *text, int size, FILE *input) {
    return fld_system.fgets(text, size, input);
}
inline int fld_getc(FILE *input) {
    return fld_system.getc(input);
}
// Whether a line may be taken from the C library's buffer instead of through fgets: only
// while reads go to the standard fgets, which the buffered bytes stand for.
inline bool fld_may_take_buffered_line() {
    return fld_system.fgets == fld_standard_fgets && !fld_fgets_only;
}
#else
inline void *fld_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}
inline void *fld_realloc(void *block, size_t size) {
    return std::realloc(block, size);
}
inline int fld_atexit(void (*routine)(void)) {
    return std::atexit(routine);
}
inline char *fld_fgets(char *text, int size, FILE *input) {
    return std::fgets(text, size, input);
}
inline int fld_getc(FILE *input) {
    return std::getc(input);
}
constexpr bool fld_may_take_buffered_line() {
    return true;
}
#endif
// The standard-input record is constant-initialized, before any code of the program runs, with
// fp null (stdin is no constant); its first use takes stdin, and so does the library's own
// initializer, so that from main on a program reads stdin in fp before any read. Every
// function that may read through fp, or allocate the record buffer that lets the common read
// go ahead without the entry test, calls this first.
void fld_attach_stdin();

// What the library keeps for each stream beyond its public fields, indexed by the stream's
// id (1: standard input, 2..5: the table slots).
struct FldStreamState {
    // A record has been read and not given up since. The record count cannot tell: it
    // wraps to 0 after 2^32 records.
    bool has_record;
    // The CSV rules (FLD_CSV_* bits, which fit a byte), and what they ask of the two paths
    // that test them: the field rules of the delimited takes (DOUBLED, MULTILINE, STRICT),
    // tested on their slow paths, and the line rules of the record read (MULTILINE, CRLF,
    // BOM), tested on its checked path, which the gate sends every read to while any stream
    // has them (FLD_LINE_RULES). Four bytes in all, so that the common paths index the state
    // without a multiplication.
    bool csv_fields;
    bool csv_lines;
    uint8_t csv_rules;
};
static_assert(sizeof(FldStreamState) == 4, "the state is indexed by a shift");
// Where the current record began, for fld_line_number: the record read with the CSV line
// rules last (its recno), its first line and the lines it went on over. Every record read
// since without them took one line. Indexed like fld_state.
struct FldLineState {
    uint32_t line_recno;
    uint32_t record_line;
    uint32_t extra_lines;
};
extern FldLineState fld_line_state[FLD_STATE_SLOTS];
extern FldStreamState fld_state[FLD_STATE_SLOTS];
inline FldStreamState &fld_state_of(const FLDSTREAM *s) {
    return fld_state[s->id];
}

// Where a stream's records come from beyond its fp, indexed like fld_state. A memory stream
// has fp null and reads the bytes [data, data + size) from offset on, as fgets would read
// them from a file of those bytes; an attached stream reads the program's FILE and never
// closes it. Apart from fld_state, so that the common paths' test of it stays a byte load.
struct FldInput {
    const char *data;
    size_t size;
    size_t offset;
    bool attached;
};
extern FldInput fld_input[FLD_STATE_SLOTS];
inline FldInput &fld_input_of(const FLDSTREAM *s) {
    return fld_input[s->id];
}
// fgets over a memory stream's bytes: at most size - 1 of them, up to and with the first
// newline, and a NUL after them; null when none are left (memory.cpp).
char *fld_memory_gets(FLDSTREAM *s, char *text, int size);
// Whether a byte of the memory stream is left to read.
bool fld_memory_goes_on(const FLDSTREAM *s);

// Frees the names of the stream's last header (header.cpp), when it is released or the
// standard-input stream forgets its record.
void fld_forget_header(const FLDSTREAM *s);

// Process-wide state.
extern FLD_ERROR_HANDLER fld_handler;
extern FLDSTREAM *fld_table; // four slots, or null while no file stream is open
// Whether the exit routine's registration was tried, and the gate of the common paths: the
// record read and the getters take their common path only while it is FLD_QUIET, the one
// positive value (fld_quiet), so that a block moved by a size setter is looked after without
// a test of their own.
extern int16_t fld_cleanup_registered;
constexpr int16_t FLD_UNREGISTERED = 0; // not tried yet
constexpr int16_t FLD_QUIET = 1;        // tried
// Tried, and some stream keeps a block moved by a size setter: every record read and getter
// takes the checked path, which frees the block once its text can no longer be used.
constexpr int16_t FLD_WATCHING = -1;
// Tried, no block is watched, and some stream reads its records under the CSV line rules:
// the getters take their common path, every record read the checked one, which reads under
// the rules where a stream has them. A stream without rules never pays a test of its own.
constexpr int16_t FLD_LINE_RULES = 2;
// The gate's test as the getters make it: a sign test, which compiles to the same branch as
// the registration test it replaced.
inline bool fld_quiet() {
    return fld_cleanup_registered > 0;
}
// The gate's test as the record read makes it: one comparison as well.
inline bool fld_quiet_lines() {
    return fld_cleanup_registered == FLD_QUIET;
}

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
    // Past that test s is the address of a slot, whose id tells whether it is in use.
    return fld_table != nullptr && offset < FLD_TABLE_SLOTS * sizeof(FLDSTREAM) &&
           offset % sizeof(FLDSTREAM) == 0 && s->id != 0;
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
// The stream a record was last delivered to, or that last passed the full entry test while
// open; once it is closed, a stream of the library's own that no handle names and whose
// pending error fails the test below (so a null handle never matches). Compared with a
// handle before anything is read, so the address test of fld_is_open can be left out for it.
extern FLDSTREAM *fld_hot_stream;
extern FLDSTREAM fld_cold_stream;
// The common answer once the stream is known to be open: it holds no error, has a record,
// the exit routine is registered and no moved block is watched.
inline bool fld_ready_as_open(const FLDSTREAM *s) {
    return static_cast<uint16_t>(s->flags) < (1U << FLD_CODE_SHIFT) && fld_state_of(s).has_record &&
           fld_quiet();
}
// The open test and the rest of the common answer, for a stream other than the hot one.
// Ready makes it the hot stream.
inline int16_t fld_ready_open(FLDSTREAM *s) {
    if (fld_is_open(s) && fld_ready_as_open(s)) {
        fld_hot_stream = s;
        return 0;
    }
    return fld_ready_checked(s);
}
// Every getter and skip starts here, so the common answer is worked out inline: an open
// stream that has a record, holds no error and has registered the exit routine is ready.
// The stream read last is known to be open without the address test. Anything else takes
// the full test, which raises, registers or reads the first record.
inline int16_t fld_ready(FLDSTREAM *s) {
    if (s == fld_hot_stream && fld_ready_as_open(s)) return 0;
    return fld_ready_open(s);
}
// Grow the record or the field buffer to hold `size` characters and a NUL, for the library's
// own reads, takes and replacements, which end the life of the text in the buffer: the buffer
// may move. The size is taken wider than 16 bits: anything above FLD_MAX_CAPACITY can never be
// had; it is raised as FLD_ENOMEM once, never retried, and left pending even when the handler
// clears it, so that the failure never reads as success or as the end of input. A real
// allocation failure is raised as FLD_ENOMEM and tried again while the handler clears it. 0 on
// success, else the code the operation fails with.
int16_t fld_grow_record(FLDSTREAM *s, uint32_t size);
int16_t fld_grow_field(FLDSTREAM *s, uint32_t size);
// Frees the stream's moved blocks, when it is released or forgets its record.
void fld_free_moved_blocks(FLDSTREAM *s);
// Sets the gate to FLD_WATCHING while any stream keeps a moved block, else to FLD_LINE_RULES
// while any stream has CSV line rules, else to FLD_QUIET; leaves FLD_UNREGISTERED as it is.
void fld_update_gate();

// Scanner.
// The most fields that fldno and the count of fld_skip_fields tell: past it they stay there
// while the fields are still taken and passed.
constexpr int16_t FLD_FIELD_COUNT_MAX = INT16_MAX;
// Counts one more field taken, or one more attempt, in fldno.
FLD_ALWAYS_INLINE void fld_count_field(FLDSTREAM *s) {
#if defined(__GNUC__)
    // The overflow of the addition itself, the shortest test there is.
    int16_t counted = 0;
    if (__builtin_add_overflow(s->fldno, int16_t{1}, &counted)) counted = FLD_FIELD_COUNT_MAX;
    s->fldno = counted;
#else
    if (s->fldno != FLD_FIELD_COUNT_MAX) s->fldno = static_cast<int16_t>(s->fldno + 1);
#endif
}
// The same where the take has found fldno below the most it tells: the common takes leave a
// stream at it to the others, so that their count is one addition.
FLD_ALWAYS_INLINE bool fld_counts_on(const FLDSTREAM *s) {
    return s->fldno != FLD_FIELD_COUNT_MAX;
}
FLD_ALWAYS_INLINE void fld_count_field_below_max(FLDSTREAM *s) {
    s->fldno = static_cast<int16_t>(s->fldno + 1);
}
// Counts the field and moves pos over its width (at least 1) while the record is not used up:
// 0, or -1 when it was. A step beyond the largest position uses the record up instead of
// wrapping.
inline int16_t fld_step_over(FLDSTREAM *s, uint32_t width) {
    fld_count_field(s);
    if (s->pos > s->reclen) return -1;
    const uint32_t next = static_cast<uint32_t>(s->pos) + (width <= 1 ? 1U : width);
    s->pos = next > UINT16_MAX ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
    return 0;
}
inline bool fld_is_space(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
// Whether the record holds a delimited field at pos: pos is at most the end of the record's
// text, which is reclen, or one less for a record read with its newline (the place of the
// newline holds the NUL that replaced it). Delimited fields never stop on that place; a
// column range that ends on it uses the record up, as the same range does on the same text
// read without a newline.
inline bool fld_field_left(const FLDSTREAM *s) {
    if (s->pos < s->reclen) return true;
    return s->pos == s->reclen && (s->reclen == 0 || s->recbuf[s->reclen - 1] != '\0');
}
int16_t fld_is_separator(const FLDSTREAM *s, int16_t c);
int16_t fld_is_quote(const FLDSTREAM *s, int16_t c);
uint16_t fld_field_width(const FLDSTREAM *s);
// Steps over the delimited field at pos without copying it: 0, or -1 when the record was
// already used up. fldno counts the attempt either way.
int16_t fld_skip_field(FLDSTREAM *s);
// The trimmed text of the field just taken, where it lies: in the record, or in the field
// buffer. Either way the field buffer holds a copy of it.
struct FldText {
    const char *begin;
    const char *end;
};
// Takes the delimited field at pos: copies its trimmed text into the field buffer (grown
// when needed) and steps pos over the field. False (null) when the field buffer cannot grow;
// pos and fldno are then left as they were.
bool fld_take_delimited_text(FLDSTREAM *s, FldText *text);
char *fld_take_delimited(FLDSTREAM *s);
// Takes `width` characters from pos, as many as the record text has, untrimmed, and steps
// pos over them. Null when the field buffer cannot grow.
char *fld_take_fixed(FLDSTREAM *s, uint16_t width);

// The CSV rules (csv.cpp). The take and the skip of a delimited field under the field rules,
// as fld_take_delimited_text and fld_skip_field do it without them; a malformed field under
// FLD_CSV_STRICT is raised as FLD_EDATA with its lenient text in the field buffer, and the
// take goes on with the text the handler leaves there when it clears the error.
bool fld_csv_take(FLDSTREAM *s, FldText *text);
// The mark in the key of the plain take's classes of a stream with the CSV field rules: the key
// never matches the settings for the plain take itself, and the CSV take, which knows the mark,
// takes a field without delimiters with it.
constexpr uint64_t FLD_CSV_PLAIN_MARK = uint64_t{1} << 33;
int16_t fld_csv_skip(FLDSTREAM *s);
// The state at the end of the record text [from, to) of a multi-line record read: true when it
// ends inside delimited text. `inside` is the state at from.
bool fld_csv_text_open(const FLDSTREAM *s, uint32_t from, uint32_t to, bool inside);
// Turns a stream's rules off, as fld_set_csv_rules(s, 0) does, before its state is reset:
// the byte classes made for them go too.
void fld_csv_forget(FLDSTREAM *s);
// The line on which the next record begins.
uint32_t fld_next_record_line(const FLDSTREAM *s);

// Numeric conversions with the library's own range rules (convert.cpp). Like the standard
// conversions they store the end of the text used and set errno to ERANGE for a range
// error, leaving it alone otherwise. A base other than 0 and 2 to 36 converts nothing.
int32_t fld_strtol32(const char *text, char **end, int16_t base);
uint32_t fld_strtoul32(const char *text, char **end, int16_t base);
// strtoll and strtoull for the 64-bit getters, with the base test of those above; the unsigned
// one's value as its bit pattern.
int64_t fld_strtoll64(const char *text, char **end, int16_t base);
int64_t fld_strtoull64(const char *text, char **end, int16_t base);
double fld_strtod(const char *text, char **end);
// Fast conversions of plain decimal text [start, end), which starts past its leading
// whitespace. Value: the value and stop are those the conversions above give for the text;
// Range: they would report a range error, with the value they store; Other: the text is
// not such a number (nothing stored) and they must decide.
enum class FldDecimal : uint8_t { Other, Value, Range };
FldDecimal fld_decimal_integer(const char *start, const char *end, bool as_unsigned, int16_t base,
                               int64_t *value, const char **stop);
// The same for the 64-bit kinds: a magnitude of up to 18 digits is always in range, and its
// negation is the value of both (for the unsigned one, as a bit pattern); longer ones are left
// to the conversions.
FldDecimal fld_decimal_integer64(const char *start, const char *end, int16_t base, int64_t *value,
                                 const char **stop);
FldDecimal fld_decimal_real(const char *start, const char *end, double *value, const char **stop);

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
    // 64 bits, under the rules of strtoll and strtoull. A Uint64 value is kept in `integer` as
    // its bit pattern: the negation of a magnitude written with a minus is the wrap of strtoull.
    Int64,
    Uint64,
};
struct FldValue {
    int64_t integer; // characters and the integer kinds
    double real;     // Float and Double
};
// Parses a text: 0 with the value stored, or the failure code FLD_EMISSING, FLD_EDATA or
// FLD_ERANGE. One parse per kind, instantiated for every kind.
template <FldKind kind> int16_t fld_parse_as(const char *text, int16_t base, FldValue *value);
// The range test that follows a clean conversion.
inline bool fld_fits(FldKind kind, const FldValue &value) {
    switch (kind) {
    case FldKind::Float: {
        // Beyond the largest float is out of range. Below it the double rule holds at float
        // precision: a nonzero magnitude under the smallest subnormal float (about 1.4e-45)
        // is out of range, anything else, subnormal floats included, narrows to the nearest.
        const double magnitude = value.real < 0 ? -value.real : value.real;
        return !(magnitude > FLT_MAX) &&
               !(magnitude > 0 && magnitude < std::numeric_limits<float>::denorm_min());
    }
    case FldKind::Int:
        return value.integer >= INT16_MIN && value.integer <= INT16_MAX;
    case FldKind::Uint:
        return value.integer <= UINT16_MAX;
    default:
        return true;
    }
}

// The quick conversions of reals make a value with one division or multiplication of exact
// operands, which is the correctly rounded quotient or product, in the rounding mode of the
// arithmetic, only where double operations are evaluated in double. On 32-bit x86 without
// SSE arithmetic they are evaluated in the x87's extended precision and rounded once more on
// the way to double; there the quick conversions leave such values to the exact one.
constexpr bool FLD_EXACT_DOUBLE_ARITHMETIC = FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1;

// Whether the quick conversions may round as the exact one does: both the mode of the
// arithmetic they do and the mode strtod follows, std::fegetround(), are to nearest. On x86
// these may differ, as fesetround sets the x87's and the SSE unit's modes but a program may
// set one alone (_MM_SET_ROUNDING_MODE sets the SSE's). The GNU C library's fegetround on
// x86-64 reads the x87 control word, whose rounding bits are read here without the call;
// its strtod rounds in that mode whatever the SSE unit's is.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__GLIBC__)
// Whether the SSE unit's rounding bits (13 and 14 of MXCSR) and the x87's (10 and 11 of its
// control word) are all 0, to nearest, in one test: the control word moved up 3 bits puts its
// rounding bits on the SSE unit's, and its bits 8, 9 and 12 on bits 11, 12 and 15, which the
// mask leaves out. The defaults: 0x037F << 3 = 0x1BF8, | 0x1F80 = 0x1FF8, & 0x6000 = 0; the
// x87 rounding down, 0x077F << 3 = 0x3BF8, leaves 0x2000.
inline bool fld_both_round_to_nearest(uint32_t sse_status, uint16_t x87_control) {
    return ((uint32_t{x87_control} << 3 | sse_status) & _MM_ROUND_MASK) == 0;
}
#endif

inline bool fld_rounds_to_nearest() {
#if defined(__GNUC__) && defined(__x86_64__) && defined(__GLIBC__)
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return fld_both_round_to_nearest(_mm_getcsr(), control);
#else
#ifdef FLD_SSE_DOUBLE_ARITHMETIC
    const uint32_t arithmetic = _mm_getcsr() & _MM_ROUND_MASK;
#else
    constexpr uint32_t arithmetic = 0; // the x87, or the one unit, whose mode fegetround reads
#endif
    return arithmetic == 0 && std::fegetround() == FE_TONEAREST;
#endif
}

// Whether the current locale's decimal point is the point, as the quick conversions of reals
// take it to be; strtod, and so the exact conversion, takes the locale's. Asked only of a
// number with a point in it: the others read the same in every locale.
inline bool fld_decimal_point_is_dot() {
#if defined(__unix__) || defined(__APPLE__)
    const char *point = nl_langinfo(RADIXCHAR); // localeconv's, found without filling its record
#else
    const char *point = std::localeconv()->decimal_point;
#endif
    return point[0] == '.' && point[1] == '\0';
}

// Plain decimal text, by far the most common, has a fast conversion; everything else goes to
// the standard conversions. [start, end) is past the leading whitespace. On Range the
// conversion's range error is reported in errno, as the standard conversions do.
template <FldKind kind>
inline FldDecimal fld_convert_fast(const char *start, const char *end, int16_t base,
                                   FldValue *value, const char **stop) {
    if constexpr (kind == FldKind::Float || kind == FldKind::Double) {
        return fld_decimal_real(start, end, &value->real, stop);
    } else if constexpr (kind == FldKind::Char || kind == FldKind::ColumnChar) {
        return FldDecimal::Other;
    } else if constexpr (kind == FldKind::Int64 || kind == FldKind::Uint64) {
        return fld_decimal_integer64(start, end, base, &value->integer, stop);
    } else {
        constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
        return fld_decimal_integer(start, end, as_unsigned, base, &value->integer, stop);
    }
}

// The parse of a text that lies in [begin, end), for the common case only: a plain decimal
// number (or a character) that converts without a failure. True with the value, and errno
// cleared as the full parse leaves it; false when the full parse of the text must decide,
// which is then run on the copy in the field buffer.
template <FldKind kind>
inline bool fld_parse_plain(const char *begin, const char *end, int16_t base, FldValue *value) {
    while (begin != end && fld_is_space(static_cast<unsigned char>(*begin)))
        ++begin;
    if (begin == end) return false;
    if constexpr (kind == FldKind::Char) {
        if (end - begin != 1) return false;
        value->integer = static_cast<signed char>(*begin);
    } else {
        const char *stop = nullptr;
        if (fld_convert_fast<kind>(begin, end, base, value, &stop) != FldDecimal::Value)
            return false;
        while (stop != end && fld_is_space(static_cast<unsigned char>(*stop)))
            ++stop;
        if (stop != end || !fld_fits(kind, *value)) return false;
    }
    errno = 0;
    return true;
}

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

// What a value getter returns: the value, or the getter's default when it gives up.
template <FldKind kind> auto fld_result_of(bool ok, const FldValue &value) {
    if constexpr (kind == FldKind::Char || kind == FldKind::ColumnChar) {
        return ok ? static_cast<int16_t>(value.integer) : int16_t{-1};
    } else if constexpr (kind == FldKind::Float) {
        return ok ? static_cast<float>(value.real) : 0.0F;
    } else if constexpr (kind == FldKind::Double) {
        return ok ? value.real : 0.0;
    } else if constexpr (kind == FldKind::Int) {
        return ok ? static_cast<int16_t>(value.integer) : int16_t{0};
    } else if constexpr (kind == FldKind::Uint) {
        return ok ? static_cast<uint16_t>(value.integer) : uint16_t{0};
    } else if constexpr (kind == FldKind::Long) {
        return ok ? static_cast<int32_t>(value.integer) : int32_t{0};
    } else if constexpr (kind == FldKind::Int64) {
        return ok ? value.integer : int64_t{0};
    } else if constexpr (kind == FldKind::Uint64) {
        return ok ? static_cast<uint64_t>(value.integer) : uint64_t{0};
    } else {
        return ok ? static_cast<uint32_t>(value.integer) : 0U;
    }
}
template <FldKind kind> using FldResult = decltype(fld_result_of<kind>(true, FldValue{}));

// A value with errno cleared, as the full parse leaves it, for a getter's step out of line to
// end with in one call.
template <typename Value> FLD_NOINLINE Value fld_cleared_errno(Value value) {
    errno = 0;
    return value;
}

// fld_get_string and fld_col_string for the C++ layer, whose fldstream.hpp declares them too:
// they return the length of the text they leave in the field buffer, which the takes know, so
// that a string_view of a field costs no strlen; FLD_NO_STRING where the getters return null.
constexpr size_t FLD_NO_STRING = SIZE_MAX;
extern "C" {
FLD_API size_t fld_get_string_length(FLDSTREAM *s);
FLD_API size_t fld_col_string_length(FLDSTREAM *s, uint16_t first, uint16_t last);
}

// Each string getter and its length getter are one template, so that the two take a field in
// the same steps: FldTells says what it answers, the text or its length.
enum class FldTells : uint8_t { Text, Length };
template <FldTells tells>
using FldStringAnswer = std::conditional_t<tells == FldTells::Text, char *, size_t>;
// The answer where the getter returns null.
template <FldTells tells> constexpr FldStringAnswer<tells> fld_no_string() {
    if constexpr (tells == FldTells::Text)
        return nullptr;
    else
        return FLD_NO_STRING;
}
// A missing field: the handler's replacement, if it gave one; measured for the length.
template <FldTells tells> FLD_NOINLINE FldStringAnswer<tells> fld_missing_string(FLDSTREAM *s) {
    char *const replaced = fld_fail(s, FLD_EMISSING);
    if constexpr (tells == FldTells::Text)
        return replaced;
    else
        return replaced != nullptr ? std::strlen(replaced) : FLD_NO_STRING;
}

#endif // FLD_INTERNAL_H
