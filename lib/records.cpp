// Records and buffers: reading one line of any length into the record buffer, the growth
// of the record and field buffers, and the readiness test of the getters.
#include "fld_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC__ == 2 && __GLIBC_MINOR__ >= 32)
#include <sys/single_threaded.h>
#define FLD_READ_FROM_STDIO_BUFFER 1
#endif

// Paths kept out of line, so that the common read saves no registers for them; the cold
// ones are rare.
#if defined(__GNUC__)
#define FLD_NOINLINE __attribute__((noinline))
#define FLD_COLD __attribute__((noinline, cold))
#else
#define FLD_NOINLINE
#define FLD_COLD
#endif

namespace {
// Grows one of the stream's two buffers (with its capacity and the capacity a new buffer
// gets at least) to hold `size` characters and a NUL. A missing buffer is allocated
// zero-filled.
int16_t grow_buffer(FLDSTREAM *s, char *FLDSTREAM::*buffer, uint16_t FLDSTREAM::*capacity,
                    uint16_t minimum, uint32_t size) {
    for (;;) {
        char *const held = s->*buffer;
        if (held != nullptr && s->*capacity >= size) return 0;
        const uint32_t wanted = (held == nullptr && size < minimum) ? minimum : size;
        if (wanted > FLD_MAX_CAPACITY) {
            // Never to be had: reported once, and failed even when the handler clears it.
            const int16_t code = fld_raise(s, FLD_ENOMEM);
            return code != 0 ? code : static_cast<int16_t>(FLD_ENOMEM);
        }
        void *grown = held == nullptr ? fld_system.calloc(wanted + 1, 1)
                                      : fld_system.realloc(held, wanted + 1);
        if (grown != nullptr) {
            // The grown part is zero-filled as a new buffer is: the field scan loads whole
            // blocks of the buffer, bytes past the text among them, and uses only the text's.
            if (held != nullptr)
                std::memset(static_cast<char *>(grown) + s->*capacity + 1, 0,
                            wanted - s->*capacity);
            s->*buffer = static_cast<char *>(grown);
            s->*capacity = static_cast<uint16_t>(wanted);
            return 0;
        }
        const int16_t code = fld_raise(s, FLD_ENOMEM);
        if (code != 0) return code;
    }
}

// Reads the next characters of the current line into the record buffer at `end`, at most
// room - 1 of them (the buffer has room for that many and a NUL there). Returns false when
// nothing was delivered. `full` tells whether the read filled its room: the byte where the
// NUL of a full read lands is set beforehand, so the answer holds even for a line with a
// NUL byte in it, whose text then ends at that NUL.
bool read_piece(FLDSTREAM *s, uint16_t end, uint16_t room, bool &full) {
    char *const last = s->recbuf + end + room - 1;
    const char saved = *last;
    *last = 1;
    if (fld_system.fgets(s->recbuf + end, room, s->fp) == nullptr) {
        *last = saved; // the previous record's text stays intact at end of input
        return false;
    }
    full = *last == '\0';
    return true;
}

// True when another character of the same line is waiting; it is left unread.
bool line_goes_on(FILE *fp) {
    const int next = fld_system.getc(fp);
    if (next == EOF) return false;
    std::ungetc(next, fp);
    return true;
}

// A line that could not be read to its end is not a record and is not counted; the part
// read so far stays in the buffer with its length, and the rest of the line, when it can
// be read, comes as the next record.
char *give_up_line(FLDSTREAM *s) {
    if (fld_is_valid(s) && s->recbuf != nullptr)
        s->reclen = static_cast<uint16_t>(std::strlen(s->recbuf));
    return nullptr;
}

// The end of the first read: the input ended, or it failed, which is not the end of input:
// it is raised and the end flag stays clear.
char *no_line(FLDSTREAM *s) {
    if (std::ferror(s->fp)) {
        fld_raise(s, FLD_EIO);
    } else {
        s->flags = static_cast<int16_t>(s->flags | FLD_F_EOF);
    }
    return nullptr;
}
} // namespace

int16_t fld_grow_record(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, &FLDSTREAM::recbuf, &FLDSTREAM::reccap, FLD_RECORD_MIN, size);
}
int16_t fld_grow_field(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, &FLDSTREAM::fldbuf, &FLDSTREAM::fldcap, FLD_FIELD_MIN, size);
}

int16_t fld_set_record_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_grow_record(s, size);
}

int16_t fld_set_field_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_grow_field(s, size);
}

namespace {
// Delivers the text now in the record buffer as the record. It ends at the first NUL; the
// length counts the newline, which is cut off.
char *deliver_measured(FLDSTREAM *s, size_t length) {
    s->reclen = static_cast<uint16_t>(length);
    if (length > 0 && s->recbuf[length - 1] == '\n') s->recbuf[length - 1] = '\0';
    ++s->recno;
    fld_state_of(s).has_record = true;
    fld_hot_stream = s;
    return s->recbuf;
}
char *deliver(FLDSTREAM *s) {
    return deliver_measured(s, std::strlen(s->recbuf));
}

// Reads on a line that filled the record buffer's first read (`end` characters so far):
// each further piece grows the capacity by FLD_PIECE and fills it up to the same place.
FLD_NOINLINE char *read_long_line(FLDSTREAM *s, uint16_t end) {
    bool failed = false; // a read error inside the line, at a piece or at the look ahead
    for (bool full = true;;) {
        if (s->recbuf[end - 1] == '\n') break;
        // Find out whether the line goes on before growing, so that a growth that fails
        // leaves the rest of the line unread for the next record read.
        if (!line_goes_on(s->fp)) {
            failed = std::ferror(s->fp) != 0;
            break;
        }
        if (fld_grow_record(s, static_cast<uint32_t>(s->reccap) + FLD_PIECE) != 0)
            return give_up_line(s);
        if (!read_piece(s, end, FLD_PIECE + 1, full)) {
            failed = std::ferror(s->fp) != 0;
            break; // else a line that fills the buffer exactly at the end of input
        }
        if (!full) break; // the newline or the end of input came first
        end = static_cast<uint16_t>(end + FLD_PIECE);
    }
    if (failed) {
        give_up_line(s);
        fld_raise(s, FLD_EIO);
        return nullptr;
    }
    return deliver(s);
}

#ifdef FLD_READ_FROM_STDIO_BUFFER
#ifdef FLD_VECTOR_SSE2
// The first newline or NUL among `count` bytes from `offset` of a window that has fewer
// than 16 bytes in all: its offset, or offset + count when there is none.
FLD_COLD size_t first_stop_in_short_window(const char *from, size_t offset, size_t count) {
    const size_t end = offset + count;
    while (offset < end && from[offset] != '\n' && from[offset] != '\0')
        ++offset;
    return offset;
}

// The offset of the first newline or NUL among the `window` bytes at `from`, or window when
// there is none. Every load lies within the window.
inline size_t first_stop(const char *from, size_t window) {
    const auto stops = [](const char *block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        const __m128i newline = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(newline, nul)));
    };
    size_t offset = 0;
    for (; offset + 16 <= window; offset += 16)
        if (const uint32_t found = stops(from + offset)) return offset + fld_lowest_bit(found);
    if (offset == window) return window;
    if (window < 16) return first_stop_in_short_window(from, offset, window - offset);
    // The last 16 bytes of the window, less those already looked at.
    const size_t last = window - 16;
    const uint32_t found = stops(from + last) >> (offset - last);
    return found != 0 ? offset + fld_lowest_bit(found) : window;
}

// The length of the line whose text ends at a NUL byte, at offset `nul`: up to its newline
// among the `window` bytes, else 0.
FLD_COLD size_t line_after_nul(const char *from, size_t window, size_t nul) {
    const void *const newline = std::memchr(from + nul, '\n', window - nul);
    if (newline == nullptr) return 0;
    return static_cast<size_t>(static_cast<const char *>(newline) - from) + 1;
}

// The length of the line at `from`, its newline included, when the newline lies among the
// `window` bytes there, else 0; `text` gets the length of its text, which ends at a NUL
// byte before the newline or else includes the newline.
inline size_t line_within(const char *from, size_t window, size_t &text) {
    text = first_stop(from, window);
    if (text == window) return 0;
    if (from[text] == '\n') return ++text;
    return line_after_nul(from, window, text);
}
#else
size_t line_within(const char *from, size_t window, size_t &text) {
    const void *const newline = std::memchr(from, '\n', window);
    if (newline == nullptr) return 0;
    const size_t length = static_cast<size_t>(static_cast<const char *>(newline) - from) + 1;
    text = strnlen(from, length);
    return length;
}
#endif
#endif

// Takes the next line straight from the bytes the C library has already read into the
// stream's buffer, when the whole line lies there and is no longer than the first read of
// read_line takes: one pass finds its end (and a NUL byte before it) and one copy takes it,
// where fgets would add the work of its general loop and a measure after it. The record buffer ends
// up byte for byte as fgets leaves it (the sentinel of read_piece included), and the stream's read
// position moves past the line exactly as fgets moves it, so a program's own stdio calls go on from
// the same place. Only on the GNU C library, whose FILE layout its own getc macro reads the same
// way; only while the process has one thread (fgets would take the stream's lock); only while reads
// go to the standard fgets (tests replace it to make reads fail); never on a stream whose
// error or end indicator is set or that is wide-oriented. Returns false, having changed
// nothing, whenever fgets has to do the read.
bool read_buffered_line(FLDSTREAM *s) {
#ifdef FLD_READ_FROM_STDIO_BUFFER
    FILE *const fp = s->fp;
    if (fld_system.fgets != fld_standard_fgets || __libc_single_threaded == 0 ||
        (fp->_flags & (_IO_EOF_SEEN | _IO_ERR_SEEN)) != 0 || fp->_mode > 0)
        return false;
    const char *const from = fp->_IO_read_ptr;
    const ptrdiff_t buffered = fp->_IO_read_end - from;
    const ptrdiff_t first_read = s->reccap - 1;
    const ptrdiff_t window = buffered < first_read ? buffered : first_read;
    if (window <= 0) return false;
    size_t text = 0; // the record text: up to the first NUL, or the line with its newline
    const size_t length = line_within(from, static_cast<size_t>(window), text);
    if (length == 0) return false;
    s->recbuf[first_read] = 1; // as read_piece sets it; the NUL below covers it on a full read
    fld_copy_short(s->recbuf, from, length);
    s->recbuf[length] = '\0';
    fp->_IO_read_ptr += length;
    deliver_measured(s, text);
    return true;
#else
    (void)s;
    return false;
#endif
}

// Reads the next line into the record buffer, which exists, through fgets and delivers it
// as the record; null when there is none (end of input, a read error, a failed growth). The
// first read fills the buffer but for its last byte.
FLD_NOINLINE char *read_line_through_fgets(FLDSTREAM *s) {
    bool full = false;
    if (!read_piece(s, 0, s->reccap, full)) return no_line(s);
    if (full) return read_long_line(s, static_cast<uint16_t>(s->reccap - 1));
    return deliver(s);
}

char *read_line(FLDSTREAM *s) {
    return read_buffered_line(s) ? s->recbuf : read_line_through_fgets(s);
}
} // namespace

namespace {
// fld_read_record after the entry test, and the allocation of a first record buffer.
FLD_NOINLINE char *read_record_checked(FLDSTREAM *s) {
    if (fld_check(s) != 0) return nullptr;
    if (s->recbuf == nullptr && fld_grow_record(s, FLD_RECORD_MIN) != 0) return nullptr;
    s->fldno = 0;
    s->pos = 0;
    if ((s->flags & FLD_F_EOF) != 0) return nullptr;
    return read_line(s);
}
} // namespace

char *fld_read_record(FLDSTREAM *s) {
    // The common call, on an open stream that holds no error, has not met the end of its
    // input, has a record buffer and has registered the exit routine, goes straight to the
    // read; anything else takes the entry test first. The stream read last is open.
    const bool plain = (s == fld_hot_stream || fld_is_open(s)) && (s->flags & ~FLD_F_COL1) == 0 &&
                       s->recbuf != nullptr && fld_cleanup_registered != 0;
    if (!plain) return read_record_checked(s);
    s->fldno = 0;
    s->pos = 0;
    if ((s->flags & FLD_F_EOF) != 0) return nullptr;
    return read_line(s);
}

int16_t fld_ready_checked(FLDSTREAM *s) {
    const int16_t code = fld_check(s);
    if (code != 0) return code;
    if (!fld_state_of(s).has_record && fld_read_record(s) == nullptr)
        return fld_is_valid(s) ? fld_code(s) : static_cast<int16_t>(EINVAL);
    return 0;
}
