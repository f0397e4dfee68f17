/*
 * fldstream.h - FELDO: read text input record by record and take typed
 * fields out of each record, either delimited (separator and text
 * delimiter) or by fixed column ranges.
 *
 * Every failure is reported in one way: an error code is recorded and the
 * error handler registered with fld_set_error_handler is called.  The
 * handler may clear the error (an allocation is then retried, unless its
 * size can never be had) or put replacement text into the field buffer with
 * fld_replace_field (the getter then converts that text instead).
 *
 * The header compiles as C11 and as C++17.
 */
#ifndef FLDSTREAM_H
#define FLDSTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The version of this header, the one place where FELDO's version is kept: the build reads
 * it from these three lines, and the library's sources refuse a header of another version. */
#define FELDO_VERSION_MAJOR 1
#define FELDO_VERSION_MINOR 10
#define FELDO_VERSION_PATCH 0
#define FELDO_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define FELDO_VERSION_TEXT(major, minor, patch) FELDO_VERSION_TEXT_(major, minor, patch)
#define FELDO_VERSION_STRING                                                                       \
    FELDO_VERSION_TEXT(FELDO_VERSION_MAJOR, FELDO_VERSION_MINOR, FELDO_VERSION_PATCH)

/* Symbols of the public interface; only these are exported from a shared build.  A program
 * may define FLD_API itself before including the header. */
#ifndef FLD_API
#if defined(_WIN32) && defined(FELDO_SHARED)
#if defined(FELDO_BUILDING)
#define FLD_API __declspec(dllexport)
#else
#define FLD_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define FLD_API __attribute__((visibility("default")))
#else
#define FLD_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A record stream.  Programs may read the fields; only the library writes them.  fldno counts
 * every field taken or skipped and every attempt past the record's end up to 32767, and stays
 * there on a record of more fields, which are still all taken and skipped. */
typedef struct FLDSTREAM {
    int16_t id;       /* 1: standard input, 2..5: table slot 0..3, 0: free slot */
    int16_t flags;    /* FLD_F_COL1, FLD_F_EOF; bits 2..15 the pending error code */
    FILE *fp;         /* input the records are read from (see fld_stdin); NULL in memory */
    const char *name; /* name as given to fld_open and the others (not copied), "stdin" */
    uint32_t recno;   /* records read so far; 0 before the first */
    int16_t fldno;    /* fields taken from the current record, at most 32767 */
    uint16_t pos;     /* index in recbuf where the next delimited field starts */
    uint16_t reccap;  /* record buffer capacity in characters (buffer is reccap + 1 bytes) */
    uint16_t reclen;  /* length of the current record as read, newline counted */
    char *recbuf;     /* record buffer */
    uint16_t fldcap;  /* field buffer capacity in characters (buffer is fldcap + 1 bytes) */
    char *fldbuf;     /* field buffer: the field last taken, or the handler's replacement */
    int16_t sepch;    /* separator, 0..127; 32 means any whitespace */
    int16_t quotech;  /* text delimiter, 0..127; 32 means none */
    int16_t context;  /* number for the error handler; -1 on standard input */
} FLDSTREAM;

typedef void (*FLD_ERROR_HANDLER)(FLDSTREAM *);

/* Bits of FLDSTREAM.flags */
#define FLD_F_COL1 1 /* columns are numbered from 1 */
#define FLD_F_EOF 2  /* end of input met */

/* Stream error codes, kept in flags bits 2..15 */
#define FLD_EARG 1     /* invalid argument */
#define FLD_EDATA 2    /* invalid data */
#define FLD_EMISSING 3 /* data missing */
#define FLD_ENOMEM 4   /* out of memory */
#define FLD_EATEXIT 5  /* registering the exit routine failed */
#define FLD_ERANGE 6   /* data value out of range */
#define FLD_EIO 7      /* input error */
/* A stream holds any code from 1 to FLD_CODE_MAX, raised with fld_raise as given; the
   library's own are 1 to 7, so a program's own codes are 8 to FLD_CODE_MAX.  Any other code
   raised on a stream is raised as FLD_EARG. */
#define FLD_CODE_MAX 8191

/*
 * How the functions report.  A "stream error" is recorded on a valid stream (its code
 * in flags, read with fld_error) and the handler is called with the stream; a stream that
 * holds an error already keeps it and the handler is not called again.  A "global error"
 * has no stream to live on: its errno code is stored in errno and the handler is called
 * with the handle given (NULL or invalid).  Every function that takes a handle raises the
 * global error EINVAL for an invalid one.  The int16_t functions that report success
 * return 0, and on failure what raising the error returned: the code still pending after
 * the handler, 0 when the handler cleared it.
 *
 * Reading calls (fld_read_record, the getters and fld_skip_fields) do nothing while an
 * error is pending.  The first reading call of the process, or fld_open, registers the
 * library's exit routine with atexit (FLD_EATEXIT on that stream when this fails), and a
 * getter or skip reads the stream's first record itself when none was read yet.
 */

/* The standard-input stream; always valid, never closed.  It may be used from code that
 * runs before main, a constructor of a statically linked program included: its record needs
 * no initializer.  Its fp is stdin from the start of main on; before that it is NULL until the
 * stream's first use takes stdin. */
FLD_API extern FLDSTREAM *const fld_stdin;

/* Streams */

/* Opens the file for reading: mode must be exactly "r".  Returns the new stream
 * (whitespace separates, no text delimiter, columns from 0, context 0) or NULL.  A file
 * that does not exist gives NULL with errno ENOENT and no handler call; other failures
 * raise a global error: EINVAL (mode, NULL name), ENOMEM (the table of streams), EMFILE
 * (four file streams open), or the errno of the failed open.  name is not copied. */
FLD_API FLDSTREAM *fld_open(const char *name, const char *mode);
/* A stream over a FILE the program opened for reading (a pipe, popen, fdopen, fmemopen, a
 * socket): read exactly as a file that fld_open opened, from where fp stands, and left where
 * fgets would leave it; a wide-oriented fp reads as FLD_EIO.  It takes a slot of the table as
 * fld_open does, and the library never closes fp: fld_close, fld_close_all and the exit
 * routine release the slot and leave fp open, for the program to close after the stream.
 * Returns the new stream (the settings of fld_open) or NULL with a global error: EINVAL (NULL
 * fp or name), ENOMEM (the table of streams), EMFILE (four streams in the table).  name is
 * kept as given, not copied. */
FLD_API FLDSTREAM *fld_attach(FILE *fp, const char *name);
#define FELDO_HAS_ATTACH 1
/* A stream over the size bytes at data, the program's, neither copied nor changed, which must
 * stay as they are until the stream is closed.  Lines end at '\n' as in a file and read as
 * they would from a file of those bytes: a NUL byte is an ordinary byte of its line, whose
 * record text then ends at the NUL; a last line without a newline is a record; line lengths
 * have the limits of files.  fp is NULL.  It takes a slot of the table as fld_open does.
 * Returns the new stream (the settings of fld_open) or NULL with a global error: EINVAL (NULL
 * name, NULL data with a size other than 0), ENOMEM (the table of streams), EMFILE (four
 * streams in the table).  name is not copied. */
FLD_API FLDSTREAM *fld_open_memory(const char *data, size_t size, const char *name);
#define FELDO_HAS_OPEN_MEMORY 1
/* Closes a stream of the table and frees its buffers (an attached FILE stays open); on
 * fld_stdin does nothing.  Returns 0; EINVAL (global) for an invalid handle. */
FLD_API int16_t fld_close(FLDSTREAM *s);
/* Closes every stream of the table (not fld_stdin).  Returns how many it closed; raises
 * nothing. */
FLD_API int16_t fld_close_all(void);
/* Returns 1 for fld_stdin or an open file stream, else 0; never reads through a handle it
 * does not know and raises nothing. */
FLD_API int16_t fld_is_valid(const FLDSTREAM *s);

/* Errors */

/* Registers the one error handler of the process; NULL for none (errors are then only
 * recorded and returned). */
FLD_API void fld_set_error_handler(FLD_ERROR_HANDLER handler);
/* One pointer the program keeps for its handler (NULL at the start), process-wide like the
 * handler: the handler reads it with fld_handler_data.  Neither raises anything; the library
 * never reads through it. */
FLD_API void fld_set_handler_data(void *data);
FLD_API void *fld_handler_data(void);
/* The text of a stream error code, never NULL: FLD_EARG to FLD_EIO have fixed texts ("invalid
 * argument", "invalid data", "data missing", "out of memory", "registering the exit routine
 * failed", "data value out of range", "input error"), 0 is "no error", a program's own code
 * (8 to FLD_CODE_MAX) reads "program error " and its number, and any other code "unknown
 * error".  The fixed texts are constant; a program code's text lies in a buffer of the
 * calling thread, valid until that thread's next fld_strerror call.  Raises nothing. */
FLD_API const char *fld_strerror(int16_t code);
#define FELDO_HAS_STRERROR 1
/* Returns the stream's pending error code, 0 for none; EINVAL (global) for an invalid
 * handle. */
FLD_API int16_t fld_error(FLDSTREAM *s);
/* Clears the pending code and the end-of-input flag (the next read tries the input
 * again) and sets errno to 0; the column numbering stays.  EINVAL (global) for an invalid
 * handle. */
FLD_API void fld_clear_error(FLDSTREAM *s);
/* Raises code as the library does: recorded on a valid stream that holds no error (the
 * handler is called), returned at once by one that holds an error, stored in errno as a
 * global error for a NULL or invalid s.  On a stream a code outside 1 to FLD_CODE_MAX is
 * raised as FLD_EARG.  Returns the code still pending after the handler: 0 when it
 * cleared the error. */
FLD_API int16_t fld_raise(FLDSTREAM *s, int16_t code);

/* Records and buffers */

/* Reads the next line, without its newline, into the record buffer and returns it (valid
 * until the next record read or the close).  NULL at the end of input (which sets
 * FLD_F_EOF and is no error), with an error pending, on FLD_ENOMEM (the record buffer
 * cannot grow; a line of up to 65532 characters and its newline, 65533 as the last line
 * without one, fits the largest buffer, whatever size was set) or on FLD_EIO: the input
 * failed, also where it had part of a line and no more bytes for now (a non-blocking
 * input), or it is wide-oriented.  A line that was not read to its end is not returned nor
 * counted; the rest of it, once the error is cleared, comes as the next record. */
FLD_API char *fld_read_record(FLDSTREAM *s);
/* Make the record buffer (at least 80 characters) or the field buffer (at least 20) hold
 * size characters at least; a smaller size changes nothing.  They work with an error
 * pending.  Return 0, or FLD_ENOMEM's result when the buffer cannot grow; 65535, more than
 * the largest buffer, is FLD_ENOMEM, which stays pending even when the handler clears it.
 * A growth may move the buffer (recbuf or fldbuf then hold a copy of its text), but the
 * record and the field handed out before stay valid as long as they would have: the record
 * until the next record read, the field until a getter or skip counts the next field in
 * fldno. */
FLD_API int16_t fld_set_record_size(FLDSTREAM *s, uint16_t size);
FLD_API int16_t fld_set_field_size(FLDSTREAM *s, uint16_t size);

/* Settings: they take effect from the next field taken. */

/* Copies text into the field buffer and clears the stream's error: how a handler repairs
 * a field, which the getter then converts.  Returns 0; FLD_EARG for NULL text, FLD_ENOMEM
 * when the field buffer cannot grow. */
FLD_API int16_t fld_replace_field(FLDSTREAM *s, const char *text);
/* Set the separator or the text delimiter, 0 to 127; 32 means any whitespace as the
 * separator and none as the delimiter.  No character of a record is the separator 0 (the
 * text of a line ends at its first NUL, the newline's removal included), so a record is then
 * one field.  Return 0; FLD_EARG for another code. */
FLD_API int16_t fld_set_separator(FLDSTREAM *s, int16_t ch);
FLD_API int16_t fld_set_quote(FLDSTREAM *s, int16_t ch);
/* Sets the number kept for the error handler, 0 to 32767.  Returns 0; FLD_EARG for a
 * negative number and on fld_stdin, whose context stays -1. */
FLD_API int16_t fld_set_context(FLDSTREAM *s, int16_t context);
/* Numbers columns from first, 0 (the default) or 1.  Returns 0; FLD_EARG otherwise. */
FLD_API int16_t fld_set_first_column(FLDSTREAM *s, int16_t first);

/* Scanner */

/* Passes over up to count delimited fields without converting them (65535: the rest of the
 * record).  Returns how many it passed, at most 32767 (a skip over more passes them all), or
 * -1 when the stream cannot be read. */
FLD_API int16_t fld_skip_fields(FLDSTREAM *s, uint16_t count);
/* Makes the next delimited getter or skip take field number (1: the first) of the current
 * record: back to the record's start and number - 1 fields passed, as fld_skip_fields passes
 * them with the settings in force, fldno then number - 1.  A reading call: nothing while an
 * error is pending, and the first record read when none was.  Returns 0; FLD_EARG for number
 * 0, FLD_EMISSING when the record has fewer fields (past its end then); on failure what
 * raising returned, 0 when the handler cleared it; EINVAL (global) for an invalid handle. */
FLD_API int16_t fld_seek_field(FLDSTREAM *s, uint16_t number);
/* Reads the next record as the stream's field names: every field taken as fld_get_string takes
 * it with the settings in force (an empty line is one empty name).  The names are the
 * library's own copies, kept until the next fld_read_header on the stream, its close or the
 * exit routine; allocation failures are raised as FLD_ENOMEM and tried again while the handler
 * clears them.  Returns the number of names, or -1 (the stream then has none) when no record
 * could be read (the end of input, an error pending or raised) or a name could not be kept. */
FLD_API int32_t fld_read_header(FLDSTREAM *s);
/* The number (1: the first) of the field whose name in the stream's last header is exactly
 * name; the first such when names repeat.  0 when none is, or no header was read (nothing
 * raised); FLD_EARG for a NULL name.  Works with an error pending. */
FLD_API uint16_t fld_field_number(FLDSTREAM *s, const char *name);
/* Returns the first non-whitespace character of text as a signed 8-bit value, -1 when
 * there is none.  end, unless NULL, receives the position after that character (the
 * start of text when there is none).  Raises nothing. */
FLD_API int16_t str_first_char(const char *text, char **end);

/*
 * Delimited getters: each takes the next field of the current record, trimmed of the
 * separator, whitespace and text delimiters at both ends, and converts it.  They return
 * the value, or their default when they give up: NULL (string), -1 (character), 0
 * (numbers).  A field that fails to convert raises FLD_EMISSING (empty, or no field
 * left), FLD_EDATA (not a value of the type, or text after it) or FLD_ERANGE (outside the
 * type's range); a handler that replaces the text makes the getter convert the
 * replacement.  FLD_ENOMEM when the field buffer cannot grow.  Strings are returned in the
 * field buffer, valid until the next field is taken (a size setter does not end them).
 */

/* The field's text; an empty field is an empty string, FLD_EMISSING only when no field is
 * left. */
FLD_API char *fld_get_string(FLDSTREAM *s);
/* The field's one non-blank character, as a signed 8-bit value. */
FLD_API int16_t fld_get_char(FLDSTREAM *s);
/* A float or double by the rules of strtod in the current locale and rounding mode (under a
 * locale whose decimal point is a comma, "1.5" is 1 followed by text, FLD_EDATA, and "1,5" is
 * 1.5); FLD_ERANGE for an overflow or an underflow below the smallest subnormal. */
FLD_API float fld_get_float(FLDSTREAM *s);
FLD_API double fld_get_double(FLDSTREAM *s);
/* Integers in base 2 to 36, or 0 for the prefix to choose (0x, 0, decimal): -32768 to
 * 32767, 0 to 65535, 32-bit signed, 32-bit unsigned (where -1 reads as 4294967295).
 * Another base converts nothing (FLD_EDATA). */
FLD_API int16_t fld_get_int(FLDSTREAM *s, int16_t base);
FLD_API uint16_t fld_get_uint(FLDSTREAM *s, int16_t base);
FLD_API int32_t fld_get_long(FLDSTREAM *s, int16_t base);
FLD_API uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base);
/* 64-bit integers by the same rules, those of strtoll and strtoull: -2^63 to 2^63 - 1, and 0
 * to 2^64 - 1, where a magnitude written with a minus reads as strtoull wraps it (-1 as
 * 18446744073709551615).  FLD_ERANGE outside, FLD_EDATA for text after the number,
 * FLD_EMISSING for a blank field; 0 when they give up. */
FLD_API int64_t fld_get_int64(FLDSTREAM *s, int16_t base);
FLD_API uint64_t fld_get_uint64(FLDSTREAM *s, int16_t base);
#define FELDO_HAS_INT64 1

/*
 * Column getters: each takes the characters of columns first to last (both included,
 * counted from the stream's first column) of the current record as they are, untrimmed;
 * a range beyond the record gives the part that exists.  The next delimited field starts
 * after the range: a range that ends with the record's text leaves one empty field, one that
 * ends beyond it (where the newline was, say) none.  Results and codes as for the delimited
 * getters, blanks around a number allowed, and FLD_EARG (no handler repairs it) when last is
 * before first or first before the first column.
 */

/* The characters, blanks included; FLD_EMISSING when the range holds none. */
FLD_API char *fld_col_string(FLDSTREAM *s, uint16_t first, uint16_t last);
/* The character at column, a blank included; FLD_EMISSING beyond the record. */
FLD_API int16_t fld_col_char(FLDSTREAM *s, uint16_t column);
/* Numbers converted as by the delimited getters, blanks around them allowed; a range of
 * blanks only is FLD_EMISSING. */
FLD_API float fld_col_float(FLDSTREAM *s, uint16_t first, uint16_t last);
FLD_API double fld_col_double(FLDSTREAM *s, uint16_t first, uint16_t last);
FLD_API int16_t fld_col_int(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API uint16_t fld_col_uint(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API int32_t fld_col_long(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API uint32_t fld_col_ulong(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
/* The 64-bit integers of fld_get_int64 and fld_get_uint64 from a range of columns. */
FLD_API int64_t fld_col_int64(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API uint64_t fld_col_uint64(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);

#ifdef __cplusplus
}
#endif

#endif /* FLDSTREAM_H */
