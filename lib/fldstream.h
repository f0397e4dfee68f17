/*
 * fldstream.h - FELDO: read text input record by record and take typed
 * fields out of each record, either delimited (separator and text
 * delimiter) or by fixed column ranges.
 *
 * Every failure is reported in one way: an error code is recorded and the
 * error handler registered with fld_set_error_handler is called.  The
 * handler may clear the error (an allocation is then retried) or put
 * replacement text into the field buffer with fld_replace_field (the
 * getter then converts that text instead).
 *
 * The header compiles as C11 and as C++17.
 */
#ifndef FLDSTREAM_H
#define FLDSTREAM_H

#include <stdint.h>
#include <stdio.h>

/* Symbols of the public interface; only these are exported from a shared build. */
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

#ifdef __cplusplus
extern "C" {
#endif

/* A record stream.  Programs may read the fields; only the library writes them. */
typedef struct FLDSTREAM {
    int16_t id;       /* 1: standard input, 2..5: table slot 0..3, 0: free slot */
    int16_t flags;    /* FLD_F_COL1, FLD_F_EOF; bits 2..15 the pending error code */
    FILE *fp;         /* input the records are read from */
    const char *name; /* file name as given to fld_open (not copied), "stdin" */
    uint32_t recno;   /* records read so far; 0 before the first */
    int16_t fldno;    /* fields taken from the current record */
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
/* Programs may raise codes of their own on a stream, from 1 up to FLD_CODE_MAX; any other
   code raised on a stream is raised as FLD_EARG. */
#define FLD_CODE_MAX 8191

/* The standard-input stream; always valid. */
FLD_API extern FLDSTREAM *const fld_stdin;

/* Streams */
FLD_API FLDSTREAM *fld_open(const char *name, const char *mode);
FLD_API int16_t fld_close(FLDSTREAM *s);
FLD_API int16_t fld_close_all(void);
FLD_API int16_t fld_is_valid(const FLDSTREAM *s);

/* Errors */
FLD_API void fld_set_error_handler(FLD_ERROR_HANDLER handler);
FLD_API int16_t fld_error(FLDSTREAM *s);
FLD_API void fld_clear_error(FLDSTREAM *s);
FLD_API int16_t fld_raise(FLDSTREAM *s, int16_t code);

/* Records and buffers */
FLD_API char *fld_read_record(FLDSTREAM *s);
FLD_API int16_t fld_set_record_size(FLDSTREAM *s, uint16_t size);
FLD_API int16_t fld_set_field_size(FLDSTREAM *s, uint16_t size);

/* Settings */
FLD_API int16_t fld_replace_field(FLDSTREAM *s, const char *text);
FLD_API int16_t fld_set_separator(FLDSTREAM *s, int16_t ch);
FLD_API int16_t fld_set_quote(FLDSTREAM *s, int16_t ch);
FLD_API int16_t fld_set_context(FLDSTREAM *s, int16_t context);
FLD_API int16_t fld_set_first_column(FLDSTREAM *s, int16_t first);

/* Scanner */
FLD_API int16_t fld_skip_fields(FLDSTREAM *s, uint16_t count);
FLD_API int16_t str_first_char(const char *text, char **end);

/* Delimited getters */
FLD_API char *fld_get_string(FLDSTREAM *s);
FLD_API int16_t fld_get_char(FLDSTREAM *s);
FLD_API float fld_get_float(FLDSTREAM *s);
FLD_API double fld_get_double(FLDSTREAM *s);
FLD_API int16_t fld_get_int(FLDSTREAM *s, int16_t base);
FLD_API uint16_t fld_get_uint(FLDSTREAM *s, int16_t base);
FLD_API int32_t fld_get_long(FLDSTREAM *s, int16_t base);
FLD_API uint32_t fld_get_ulong(FLDSTREAM *s, int16_t base);

/* Column getters */
FLD_API char *fld_col_string(FLDSTREAM *s, uint16_t first, uint16_t last);
FLD_API int16_t fld_col_char(FLDSTREAM *s, uint16_t column);
FLD_API float fld_col_float(FLDSTREAM *s, uint16_t first, uint16_t last);
FLD_API double fld_col_double(FLDSTREAM *s, uint16_t first, uint16_t last);
FLD_API int16_t fld_col_int(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API uint16_t fld_col_uint(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API int32_t fld_col_long(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
FLD_API uint32_t fld_col_ulong(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);

#ifdef __cplusplus
}
#endif

#endif /* FLDSTREAM_H */
