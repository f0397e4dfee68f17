// The bytes the C library has already read into a FILE's buffer and not yet handed out, for
// the record reader to take a line from without a call of fgets. Only this file knows the
// layout of the C library's FILE. It is compiled in with FELDO_STDIO_BUFFER_READ, which the
// build sets (CMake option FELDO_STDIO_BUFFER_READ) where the C library is the GNU one,
// 2.32 or later; elsewhere, or with the option off, every line is read through fgets.
#ifndef FLD_STDIO_BUFFER_H
#define FLD_STDIO_BUFFER_H

#ifdef FELDO_STDIO_BUFFER_READ
#if !defined(__GLIBC__) || __GLIBC__ < 2 || __GLIBC__ == 2 && __GLIBC_MINOR__ < 32
#error "FELDO_STDIO_BUFFER_READ needs the GNU C library 2.32 or later"
#endif

#include <cstddef>
#include <cstdio>
#include <sys/single_threaded.h>

// The bytes of `fp`'s buffer that its next read would hand out, read the way the C library's
// own getc macro reads them. None (count 0) whenever fgets must do the read: while the
// process may have more than one thread (fgets would take the stream's lock), when the
// stream's end or error indicator is set, and when it is wide-oriented.
struct FldBufferedBytes {
    const char *from;
    ptrdiff_t count;
};
inline FldBufferedBytes fld_buffered_bytes(FILE *fp) {
    if (__libc_single_threaded == 0 || (fp->_flags & (_IO_EOF_SEEN | _IO_ERR_SEEN)) != 0 ||
        fp->_mode > 0)
        return {nullptr, 0};
    return {fp->_IO_read_ptr, fp->_IO_read_end - fp->_IO_read_ptr};
}

// Moves the stream's read position past `count` of those bytes, as fgets moves it past the
// line it reads, so that a program's own stdio calls go on from the same place.
inline void fld_consume_buffered(FILE *fp, size_t count) {
    fp->_IO_read_ptr += count;
}
#endif

#endif
