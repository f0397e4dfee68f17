// Records and buffers: reading one line of any length into the record buffer, the growth
// of the record and field buffers, and the readiness test of the getters.
#include "fld_bytes.h"
#include "fld_stdio_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {
// The blocks that a size setter moved a stream's record and field buffer out of, kept while a
// text handed out from them may still be used (null: none): the record until the stream's
// next record is delivered, the field until fldno changes, that is until a getter or skip
// counts the next field. A record read resets fldno, which then counts again from 0; the
// checked record read notes that. Indexed like fld_state, apart from it so that the common
// paths' test of fld_state stays a byte load.
struct MovedBlocks {
    char *record;
    char *field;
    int16_t fldno_at_move; // fldno when the field buffer moved, 0 once a record read reset it
};
MovedBlocks moved_blocks[FLD_STATE_SLOTS] = {};
MovedBlocks &moved_of(const FLDSTREAM *s) {
    return moved_blocks[s->id];
}

// One of the stream's two buffers: its pointer, its capacity, the capacity a new buffer gets
// at least, and where a block a size setter moves it out of is kept.
struct Buffer {
    char *FLDSTREAM::*block;
    uint16_t FLDSTREAM::*capacity;
    uint16_t minimum;
    char *MovedBlocks::*moved;
};
constexpr Buffer RECORD_BUFFER = {&FLDSTREAM::recbuf, &FLDSTREAM::reccap, FLD_RECORD_MIN,
                                  &MovedBlocks::record};
constexpr Buffer FIELD_BUFFER = {&FLDSTREAM::fldbuf, &FLDSTREAM::fldcap, FLD_FIELD_MIN,
                                 &MovedBlocks::field};

// Who grows a buffer: the library for a read, a take or a replacement, which end the life of
// the text in it, or a size setter, after which the texts handed out must stay valid.
enum class Growth : uint8_t { Library, Setter };

// A size that can never be had: raised once and failed for good. A handler that clears the
// error does not make it succeed, nor is anything retried; the code is stored again, without
// calling the handler a second time, so that the failure stays pending like any other.
int16_t fail_for_good(FLDSTREAM *s) {
    const int16_t code = fld_raise(s, FLD_ENOMEM);
    if (code != 0) return code; // left, another error, or the stream closed
    s->flags = static_cast<int16_t>(s->flags | FLD_ENOMEM << FLD_CODE_SHIFT);
    return FLD_ENOMEM;
}

// Whether a size setter must keep the block the buffer lies in now, because a text handed out
// from it may still be used. Nothing is handed out before the first record. A record block
// moved already means no record was delivered since, so none lies in the buffer now. A field
// block moved already holds the field in use until fldno changes; after that it is freed here
// and the buffer's own text is the one in use.
bool keeps_block(FLDSTREAM *s, const Buffer &buffer) {
    if (!fld_state_of(s).has_record) return false;
    MovedBlocks &kept = moved_of(s);
    char *&moved = kept.*buffer.moved;
    if (moved == nullptr) return true;
    if (buffer.moved == &MovedBlocks::record || s->fldno == kept.fldno_at_move) return false;
    std::free(moved);
    moved = nullptr;
    return true;
}

// Grows the buffer to hold `size` characters and a NUL; a missing buffer is allocated
// zero-filled, and the grown part is zero-filled too. A size setter that must keep the old
// block gets a new one with a copy of it, and the old one is kept for the texts handed out.
int16_t grow_buffer(FLDSTREAM *s, const Buffer &buffer, Growth growth, uint32_t size) {
    for (;;) {
        char *const held = s->*buffer.block;
        const uint16_t capacity = s->*buffer.capacity;
        if (held != nullptr && capacity >= size) return 0;
        const uint32_t wanted = (held == nullptr && size < buffer.minimum) ? buffer.minimum : size;
        if (wanted > FLD_MAX_CAPACITY) return fail_for_good(s);
        const bool keep = held != nullptr && growth == Growth::Setter && keeps_block(s, buffer);
        void *grown =
            held == nullptr || keep ? fld_calloc(wanted + 1, 1) : fld_realloc(held, wanted + 1);
        if (grown != nullptr) {
            if (keep) {
                std::memcpy(grown, held, capacity + size_t{1});
                MovedBlocks &kept = moved_of(s);
                kept.*buffer.moved = held;
                if (buffer.moved == &MovedBlocks::field) kept.fldno_at_move = s->fldno;
                fld_update_gate();
            } else if (held != nullptr) {
                // The field scan loads whole blocks of the buffer, bytes past the text among
                // them, and uses only the text's.
                std::memset(static_cast<char *>(grown) + capacity + 1, 0, wanted - capacity);
            }
            s->*buffer.block = static_cast<char *>(grown);
            s->*buffer.capacity = static_cast<uint16_t>(wanted);
            return 0;
        }
        const int16_t code = fld_raise(s, FLD_ENOMEM);
        if (code != 0) return code;
    }
}

bool keeps_moved_blocks(const FLDSTREAM *s) {
    const MovedBlocks &kept = moved_of(s);
    return kept.record != nullptr || kept.field != nullptr;
}

// Frees the moved field block once fldno has changed since the move: a field was counted.
void settle_moved_field(FLDSTREAM *s) {
    MovedBlocks &kept = moved_of(s);
    if (kept.field == nullptr || s->fldno == kept.fldno_at_move) return;
    std::free(kept.field);
    kept.field = nullptr;
}

// Reads the next characters of the current line into the record buffer at `end`, at most
// room - 1 of them (the buffer has room for that many and a NUL there). Returns false when
// nothing was delivered. `full` tells whether the read filled its room: the byte where the
// NUL of a full read lands is set beforehand, so the answer holds even for a line with a
// NUL byte in it, whose text then ends at that NUL.
// A memory stream (fp null) is read by the same steps, over its bytes.
bool read_piece(FLDSTREAM *s, uint16_t end, uint16_t room, bool &full) {
    char *const last = s->recbuf + end + room - 1;
    const char saved = *last;
    *last = 1;
    char *const read = s->fp != nullptr ? fld_fgets(s->recbuf + end, room, s->fp)
                                        : fld_memory_gets(s, s->recbuf + end, room);
    if (read == nullptr) {
        *last = saved; // the previous record's text stays intact at end of input
        return false;
    }
    full = *last == '\0';
    return true;
}

// True when another character of the same line is waiting; it is left unread.
bool line_goes_on(FLDSTREAM *s) {
    if (s->fp == nullptr) return fld_memory_goes_on(s);
    FILE *const fp = s->fp;
    const int next = fld_getc(fp);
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

// A read of the line met an input error: the line is given up and FLD_EIO raised.
char *fail_line(FLDSTREAM *s) {
    give_up_line(s);
    fld_raise(s, FLD_EIO);
    return nullptr;
}

// A wide-oriented input cannot be read in lines of bytes: the C library would read nothing
// and report no error. Such an input is an input error, never the end of input.
bool is_wide(FILE *fp) {
    return std::fwide(fp, 0) > 0;
}

// The input's error indicator and orientation; a memory stream has neither.
bool input_failed(FLDSTREAM *s) {
    return s->fp != nullptr && std::ferror(s->fp) != 0;
}
bool input_is_wide(FLDSTREAM *s) {
    return s->fp != nullptr && is_wide(s->fp);
}

// The end of the first read: the input ended, or it failed, which is not the end of input:
// it is raised and the end flag stays clear.
char *no_line(FLDSTREAM *s) {
    if (input_failed(s) || input_is_wide(s)) {
        fld_raise(s, FLD_EIO);
    } else {
        s->flags = static_cast<int16_t>(s->flags | FLD_F_EOF);
    }
    return nullptr;
}
} // namespace

int16_t fld_grow_record(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, RECORD_BUFFER, Growth::Library, size);
}
int16_t fld_grow_field(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, FIELD_BUFFER, Growth::Library, size);
}

int16_t fld_set_record_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (s == fld_stdin) fld_attach_stdin();
    return grow_buffer(s, RECORD_BUFFER, Growth::Setter, size);
}

int16_t fld_set_field_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return grow_buffer(s, FIELD_BUFFER, Growth::Setter, size);
}

void fld_free_moved_blocks(FLDSTREAM *s) {
    if (!keeps_moved_blocks(s)) return;
    MovedBlocks &kept = moved_of(s);
    std::free(kept.record);
    std::free(kept.field);
    kept = {};
    fld_update_gate();
}

void fld_update_gate() {
    if (fld_cleanup_registered == FLD_UNREGISTERED) return;
    bool watching = false;
    for (const MovedBlocks &kept : moved_blocks)
        if (kept.record != nullptr || kept.field != nullptr) watching = true;
    bool line_rules = false;
    for (const FldStreamState &state : fld_state)
        if (state.csv_lines) line_rules = true;
    fld_cleanup_registered = watching ? FLD_WATCHING : line_rules ? FLD_LINE_RULES : FLD_QUIET;
}

namespace {
// Counts the record now in the record buffer, `length` characters with its newline, which
// is cut off already.
char *count_record(FLDSTREAM *s, size_t length) {
    s->reclen = static_cast<uint16_t>(length);
    ++s->recno;
    fld_state_of(s).has_record = true;
    fld_hot_stream = s;
    return s->recbuf;
}

// Delivers the text now in the record buffer as the record. It ends at the first NUL; the
// length counts the newline, which is cut off. A line without its newline ends at the end of
// input, or where a read failed: fgets hands back what it read with the input's error
// indicator set when the input has no more bytes for now (a non-blocking one). Such a part is
// no record, as for any other read error.
FLD_NOINLINE char *deliver_without_newline(FLDSTREAM *s) {
    if (input_failed(s)) return fail_line(s);
    return count_record(s, std::strlen(s->recbuf));
}
FLD_ALWAYS_INLINE char *deliver(FLDSTREAM *s) {
    const size_t length = std::strlen(s->recbuf);
    if (length > 0 && s->recbuf[length - 1] == '\n') {
        s->recbuf[length - 1] = '\0';
        return count_record(s, length);
    }
    return deliver_without_newline(s);
}

// The capacity for the next piece of a long line: FLD_PIECE more, the last step cut short at
// the largest capacity, so that every line that fits it is read whatever size the buffer
// started at. Past the largest capacity: a size that can never be had.
uint32_t next_piece_capacity(uint16_t capacity) {
    if (capacity >= FLD_MAX_CAPACITY) return FLD_MAX_CAPACITY + 1U;
    const uint32_t grown = static_cast<uint32_t>(capacity) + FLD_PIECE;
    return grown < FLD_MAX_CAPACITY ? grown : FLD_MAX_CAPACITY;
}

// Reads on a line that filled the record buffer's first read (`end` characters so far, the
// buffer's capacity less one): each further piece grows the capacity (next_piece_capacity)
// and fills it up to the same place. Before each growth reclen is the length of the text read
// so far, which the handler of a failed growth sees; past a NUL byte the text ends there.
FLD_NOINLINE char *read_long_line(FLDSTREAM *s, uint16_t end) {
    size_t text = std::strlen(s->recbuf);
    for (bool full = true;;) {
        if (s->recbuf[end - 1] == '\n') break;
        // Find out whether the line goes on before growing, so that a growth that fails
        // leaves the rest of the line unread for the next record read.
        if (!line_goes_on(s)) {
            if (input_failed(s)) return fail_line(s);
            break;
        }
        s->reclen = static_cast<uint16_t>(text);
        if (fld_grow_record(s, next_piece_capacity(s->reccap)) != 0) return give_up_line(s);
        const auto room = static_cast<uint16_t>(s->reccap - end);
        if (!read_piece(s, end, room, full)) {
            if (input_failed(s)) return fail_line(s);
            break; // a line that fills the buffer exactly at the end of input
        }
        if (!full) break; // the newline, the end of input or a read error came first
        if (text == end) text += std::strlen(s->recbuf + end);
        end = static_cast<uint16_t>(end + room - 1);
    }
    return deliver(s);
}

// The length of the line at `from`, its newline included, when that newline lies among the
// `window` bytes there with no NUL byte before it; else 0, and the steps of fgets read the
// line.
#ifdef FLD_VECTOR_SSE2
inline size_t plain_line_within(const char *from, size_t window) {
    // Every load lies within the window, 32 bytes at a time; a window under 32 bytes is
    // left to the steps of fgets.
    const auto stops = [](const char *block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
        const __m128i newline = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(newline, nul)));
    };
    const auto stops_of_32 = [&](const char *block) {
        return stops(block) | stops(block + 16) << 16;
    };
    size_t offset = 0;
    uint32_t found = 0;
    for (; offset + 32 <= window; offset += 32)
        if ((found = stops_of_32(from + offset)) != 0) break;
    if (found == 0) {
        if (offset == window || window < 32) return 0;
        // The last 32 bytes of the window, less those already looked at.
        const size_t last = window - 32;
        found = stops_of_32(from + last) >> (offset - last);
        if (found == 0) return 0;
    }
    offset += fld_lowest_bit(found);
    return from[offset] == '\n' ? offset + 1 : 0;
}
#else
inline size_t plain_line_within(const char *from, size_t window) {
    const void *const newline = std::memchr(from, '\n', window);
    if (newline == nullptr) return 0;
    const auto length = static_cast<size_t>(static_cast<const char *>(newline) - from) + 1;
    return std::memchr(from, '\0', length - 1) == nullptr ? length : 0;
}
#endif

// Counts a line of `length` bytes, its newline the last of them, as the record and leaves the
// record buffer as fgets leaves it (the sentinel of read_piece included) but for the line's
// text, which the caller copies: the copy can then come last.
FLD_ALWAYS_INLINE char *start_line(FLDSTREAM *s, size_t length) {
    char *const record = s->recbuf;
    record[s->reccap - 1] = 1; // as read_piece sets it; the NULs below cover it on a full read
    record[length - 1] = '\0'; // the newline, cut off
    record[length] = '\0';
    count_record(s, length);
    return record;
}

// Takes the line of `length` bytes at `from`, its newline the last of them, as the record: the
// record buffer ends up byte for byte as fgets leaves it.
FLD_ALWAYS_INLINE char *take_line(FLDSTREAM *s, const char *from, size_t length) {
    char *const record = start_line(s, length);
    // The copy comes last, so that a long line's is a call with nothing left to do after it.
    const size_t text = length - 1;
    if (text > 64) return static_cast<char *>(std::memcpy(record, from, text));
    fld_copy_short(record, from, text);
    return record;
}

// The bytes that a line may be taken from without a call of fgets: `size` of them at `from`,
// no more than the first read through fgets takes; none where `size` is 0 or less (the C
// library's count of buffered bytes may be).
struct LineWindow {
    const char *from;
    ptrdiff_t size;
};

// The window over a memory stream's bytes from its read position.
FLD_ALWAYS_INLINE LineWindow memory_window(FLDSTREAM *s) {
    const FldInput &input = fld_input_of(s);
    const size_t left = input.size - input.offset;
    const size_t first_read = s->reccap - 1U;
    return {input.data + input.offset,
            static_cast<ptrdiff_t>(left < first_read ? left : first_read)};
}

// Takes the next line of a memory stream straight from its bytes when the whole line, with no
// NUL byte in it, is no longer than the first read through fgets takes: one pass finds its
// end and one copy takes it. Null, having changed nothing, when the steps of fgets must read.
FLD_ALWAYS_INLINE char *read_memory_line(FLDSTREAM *s) {
    const LineWindow window = memory_window(s);
    const size_t length =
        window.size != 0 ? plain_line_within(window.from, static_cast<size_t>(window.size)) : 0;
    if (length == 0) return nullptr;
    fld_input_of(s).offset += length;
    return take_line(s, window.from, length);
}

#ifdef FELDO_STDIO_BUFFER_READ
// The window over the bytes the C library has already read into a stream's buffer.
FLD_ALWAYS_INLINE LineWindow buffered_window(FLDSTREAM *s) {
    const FldBufferedBytes buffered = fld_buffered_bytes(s->fp);
    const ptrdiff_t first_read = s->reccap - 1;
    return {buffered.from, buffered.count < first_read ? buffered.count : first_read};
}

// Takes the next line straight from the bytes the C library has already read into the
// stream's buffer, when the whole line lies there with no NUL byte in it and is no longer
// than the first read through fgets takes: one pass finds its end and one copy takes it,
// where fgets would add the work of its general loop and a measure after it. The record
// buffer ends up byte for byte as fgets leaves it (the sentinel of read_piece included), and
// the read position moves as fgets moves it. Only while reads go to the standard fgets
// (tests replace it to make reads fail). Null, having changed nothing, whenever fgets has to
// do the read.
inline char *read_buffered_line(FLDSTREAM *s) {
    if (!fld_may_take_buffered_line()) return nullptr;
    const LineWindow window = buffered_window(s);
    if (window.size <= 0) return nullptr;
    const size_t length = plain_line_within(window.from, static_cast<size_t>(window.size));
    if (length == 0) return nullptr;
    fld_consume_buffered(s->fp, length);
    return take_line(s, window.from, length);
}
#endif

// Reads the next line into the record buffer, which exists, through fgets (or its steps over a
// memory stream's bytes) and delivers it as the record; null when there is none (end of input, a
// read error, a failed growth). The first read fills the buffer but for its last byte.
FLD_NOINLINE char *read_line_through_fgets(FLDSTREAM *s) {
    bool full = false;
    if (!read_piece(s, 0, s->reccap, full)) return no_line(s);
    if (full) return read_long_line(s, static_cast<uint16_t>(s->reccap - 1));
    return deliver(s);
}

// Reads one line into the record buffer and delivers it as the record.
FLD_ALWAYS_INLINE char *read_line(FLDSTREAM *s) {
    if (s->fp == nullptr) {
        if (char *const record = read_memory_line(s)) return record;
        return read_line_through_fgets(s);
    }
#ifdef FELDO_STDIO_BUFFER_READ
    if (char *const record = read_buffered_line(s)) return record;
#endif
    return read_line_through_fgets(s);
}

// ---- The CSV line rules ----------------------------------------------------------------------

constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

// Whether the line just read ended where the input does, without a newline: a line whose text
// a NUL cut short may end at its newline, or anywhere before, as fgets reads on to it.
bool input_ended_in_line(const FLDSTREAM *s) {
    if (s->fp != nullptr) return std::feof(s->fp) != 0;
    const FldInput &input = fld_input_of(s);
    return input.offset == input.size &&
           (input.offset == 0 || input.data[input.offset - 1] != '\n');
}

// Reads the next line of a record that goes on over lines into the record buffer at `at`, its
// newline kept, growing the buffer as a long line grows it. Returns the record's new length
// with that newline, or 0 when nothing could be read: at the end of input (`failed` clear), or
// after a read error or a failed growth, which are raised (`failed` set).
size_t read_continuation(FLDSTREAM *s, size_t at, bool &failed) {
    failed = false;
    size_t end = at;
    for (;;) {
        if (end + 1 >= s->reccap) {
            if (!line_goes_on(s)) break;
            if (fld_grow_record(s, static_cast<uint32_t>(s->reccap) + FLD_PIECE) != 0) {
                failed = true;
                return 0;
            }
        }
        bool full = false;
        const auto room = static_cast<uint16_t>(s->reccap + 1 - end);
        if (!read_piece(s, static_cast<uint16_t>(end), room, full)) break;
        const size_t read = std::strlen(s->recbuf + end);
        end += read;
        if (!full || s->recbuf[end - 1] == '\n') break;
    }
    if (input_failed(s)) {
        fld_raise(s, FLD_EIO);
        failed = true;
        return 0;
    }
    return end == at ? 0 : end;
}

// Cuts the line end off the record text of `length` bytes: its newline, and with FLD_CSV_CRLF
// a CR before it. Returns the text's length; the bytes cut off become NULs.
size_t cut_line_end(FLDSTREAM *s, size_t length, bool crlf) {
    char *const text = s->recbuf;
    if (length == 0 || text[length - 1] != '\n') return length;
    text[--length] = '\0';
    if (crlf && length > 0 && text[length - 1] == '\r') text[--length] = '\0';
    return length;
}

// The rest of a record read under the CSV line rules once its first line, `length` bytes with
// its newline, is in the record buffer: the CR of a CR LF cut with the newline and, with
// FLD_CSV_MULTILINE, the next lines joined to it, line ends and all, while delimited text is
// open at the end of a line. reclen counts the record's bytes as read but the mark.
FLD_NOINLINE char *finish_csv_record(FLDSTREAM *s, bool had_record, uint32_t first_line,
                                     size_t length) {
    FldStreamState &state = fld_state_of(s);
    const uint16_t rules = state.csv_rules;
    const bool crlf = (rules & FLD_CSV_CRLF) != 0;
    size_t line_start = 0;
    size_t text_end = cut_line_end(s, length, crlf);
    uint32_t extra = 0;
    bool inside = false;
    while ((rules & FLD_CSV_MULTILINE) != 0 && text_end < length &&
           (inside = fld_csv_text_open(s, static_cast<uint32_t>(line_start),
                                       static_cast<uint32_t>(text_end), inside))) {
        // The line end goes back into the text, as read, and the next line is joined to it.
        if (length - text_end == 2) s->recbuf[text_end] = '\r';
        s->recbuf[length - 1] = '\n';
        bool failed = false;
        const size_t joined = read_continuation(s, length, failed);
        if (failed) {
            // The handler of the failure may have closed the stream.
            if (!fld_is_valid(s)) return nullptr;
            --s->recno; // the record was not read to its end: no record
            state.has_record = had_record;
            s->reclen = static_cast<uint16_t>(std::strlen(s->recbuf));
            return nullptr;
        }
        if (joined == 0) { // open at the end of input: the record ends there
            cut_line_end(s, length, crlf);
            break;
        }
        line_start = length;
        length = joined;
        text_end = cut_line_end(s, length, crlf);
        ++extra;
    }
    s->reclen = static_cast<uint16_t>(length);
    fld_line_state[s->id] = {s->recno, first_line, extra};
    return s->recbuf;
}

// The first record of the input under the CSV line rules: the byte order mark at its start
// taken off, then the rest as for any record.
FLD_NOINLINE char *read_first_csv_record(FLDSTREAM *s) {
    FldStreamState &state = fld_state_of(s);
    const uint32_t first_line = fld_next_record_line(s);
    const bool at_start = s->recno == 0 && first_line == 1;
    const bool had_record = state.has_record;
    if (read_line(s) == nullptr) return nullptr;
    const uint16_t rules = state.csv_rules;
    char *text = s->recbuf;
    size_t length = s->reclen;
    // The newline is cut already; put back, so that all lines are cut alike.
    if (length > 0 && text[length - 1] == '\0') text[length - 1] = '\n';
    if (at_start && (rules & FLD_CSV_BOM) != 0 && length >= sizeof BYTE_ORDER_MARK &&
        std::memcmp(text, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0) {
        length -= sizeof BYTE_ORDER_MARK;
        std::memmove(text, text + sizeof BYTE_ORDER_MARK, length + 1);
        // An input of the mark alone holds no record: it ends there.
        if (length == 0 && input_ended_in_line(s)) {
            --s->recno;
            s->reclen = 0;
            state.has_record = had_record;
            s->flags = static_cast<int16_t>(s->flags | FLD_F_EOF);
            return nullptr;
        }
    }
    return finish_csv_record(s, had_record, first_line, length);
}

// Whether the record text [0, to) of a line surely leaves no delimited text open, told on the
// mask of its delimiters, taken two by two: each pair an opening and a closing one, the
// opening one where the rules let a delimiter open a text, after nothing but blanks from a
// separator or the start of the line, or (under FLD_CSV_DOUBLED) just after the closing one of
// the pair before, as the second of a doubled delimiter. The rules then pair the delimiters
// the same way, and the line ends outside delimited text. False when unsure, for
// fld_csv_text_open to tell: an odd count, an opening delimiter anywhere else, a line of a word
// of masks or more, settings other than plain ones (the plain way's classes, made with the
// stream's classes, which fld_csv_text_open makes too), a delimiter that is a blank or a
// control character; and where the tests force the takes' slow ways, so that they compare the
// two.
FLD_ALWAYS_INLINE bool line_surely_closed(const FLDSTREAM *s, uint32_t to) {
    using namespace fld_simd;
    constexpr uint32_t WORD = 64;
    const FldPlainClasses &classes = fld_plain_slot(s);
    if (to >= WORD || static_cast<uint32_t>(s->reccap) + 1 < WORD ||
        classes.key != (fld_classes_key(s) | FLD_CSV_PLAIN_MARK) || classes.stop_byte <= ' ' ||
        fld_way_masked())
        return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    const Lanes quote = load_lanes(classes.stop_lanes);
    uint64_t quotes = 0;
    for (uint32_t at = 0; at < WORD; at += BLOCK)
        quotes |= uint64_t{equal_mask(load(text + at), quote)} << at;
    quotes &= bits_below<uint64_t>(to);
    // Where an opening delimiter may stand as the second of a pair: just past the closing one
    // before it under FLD_CSV_DOUBLED, else nowhere in the word. The first opening delimiter,
    // when at 0, stands at the start of the line anyway.
    const uint32_t past_pairs = (fld_state_of(s).csv_rules & FLD_CSV_DOUBLED) != 0 ? 1 : WORD + 1;
    uint32_t second_of_pair = 0;
    while (quotes != 0) {
        const uint32_t opening = lowest_bit(quotes);
        quotes &= quotes - 1;
        if (quotes == 0) return false;
        const uint32_t closing = lowest_bit(quotes);
        quotes &= quotes - 1;
        if (opening != second_of_pair) {
            uint32_t back = opening;
            while (back > 0 && text[back - 1] != classes.sep_byte && fld_is_space(text[back - 1]))
                --back;
            if (back > 0 && text[back - 1] != classes.sep_byte) return false;
        }
        second_of_pair = closing + past_pairs;
    }
    return true;
}

// Whether the line of `to` bytes now in the record buffer leaves delimited text open.
FLD_ALWAYS_INLINE bool line_leaves_text_open(const FLDSTREAM *s, uint32_t to) {
    return !line_surely_closed(s, to) && fld_csv_text_open(s, 0, to, false);
}

// The end of a line's text of `text_end` bytes, its newline cut off already, once the CR of a
// CR LF goes too under FLD_CSV_CRLF.
FLD_ALWAYS_INLINE size_t cut_carriage_return(char *text, size_t text_end, uint16_t rules) {
    if (text_end > 0 && text[text_end - 1] == '\r' && (rules & FLD_CSV_CRLF) != 0)
        text[--text_end] = '\0';
    return text_end;
}

// Reads on a record whose first line, `length` bytes with its newline (cut off) and
// `text_end` of text, leaves delimited text open (FLD_CSV_MULTILINE): the line end goes back
// as read, and the record is read on as the full read reads it.
FLD_NOINLINE char *read_on_csv_record(FLDSTREAM *s, bool had_record, size_t length,
                                      size_t text_end) {
    char *const text = s->recbuf;
    if (text_end < length - 1) text[text_end] = '\r';
    text[length - 1] = '\n';
    return finish_csv_record(s, had_record, fld_next_record_line(s) - 1, length);
}

// The record read under the CSV line rules through read_line: the first line as any record's,
// the CR of a CR LF cut with the newline. Where a line leaves delimited text open
// (FLD_CSV_MULTILINE), the record goes on over the next lines, which finish_csv_record joins.
FLD_NOINLINE char *read_csv_record_through_lines(FLDSTREAM *s) {
    const bool had_record = fld_state_of(s).has_record;
    if (read_line(s) == nullptr) return nullptr;
    char *const text = s->recbuf;
    const size_t length = s->reclen;
    // The newline, cut already, left its NUL at the end; a line without one ends the input.
    if (length == 0 || text[length - 1] != '\0') return text;
    const uint16_t rules = fld_state_of(s).csv_rules;
    const size_t text_end = cut_carriage_return(text, length - 1, rules);
    if ((rules & FLD_CSV_MULTILINE) == 0 ||
        !line_leaves_text_open(s, static_cast<uint32_t>(text_end)))
        return text;
    return read_on_csv_record(s, had_record, length, text_end);
}

// ---- The quick read of a short line under the CSV line rules ---------------------------------

// Bytes of the line pass that finds a line's end and its delimiters: the line must end among
// them, so that the delimiters' mask is one word.
constexpr size_t CSV_LINE_SPAN = 64;
constexpr size_t CSV_LINE_STEP = size_t{2} * fld_simd::BLOCK;
static_assert(2 * CSV_LINE_STEP == CSV_LINE_SPAN, "the pass takes two steps");

// A line as the pass finds it: its length with the newline (0: none among the first
// CSV_LINE_SPAN bytes of the window, or a NUL byte before it), and bit j set where byte j of
// the span equals the stream's text delimiter (bits past the line's end are left over).
struct CsvLine {
    size_t length;
    uint64_t delimiters;
};

// Finds the line at `from`, as plain_line_within finds it, and the delimiters in it in the same
// pass, over the first CSV_LINE_SPAN bytes of a `window` of at least CSV_LINE_STEP bytes: a
// step at 0, then one at CSV_LINE_STEP, or over the window's last CSV_LINE_STEP bytes when it
// is shorter than the span. The bytes that the second step looks at again give the same bits.
FLD_ALWAYS_INLINE CsvLine csv_line_within(const char *from, size_t window,
                                          unsigned char delimiter) {
    using namespace fld_simd;
    const auto *bytes = reinterpret_cast<const unsigned char *>(from);
    const Lanes newline = lanes_of('\n');
    const Lanes quote = lanes_of(delimiter);
    uint64_t stops = 0;
    uint64_t delimiters = 0;
    const auto step = [&](size_t at) {
        const Block low = load(bytes + at);
        const Block high = load(bytes + at + BLOCK);
        stops |=
            uint64_t{equal_or_nul_mask(low, newline) | equal_or_nul_mask(high, newline) << BLOCK}
            << at;
        delimiters |= uint64_t{equal_mask(low, quote) | equal_mask(high, quote) << BLOCK} << at;
    };
    step(0);
    if (stops == 0) step(window < CSV_LINE_SPAN ? window - CSV_LINE_STEP : CSV_LINE_STEP);
    if (stops == 0) return {0, 0};
    const uint32_t stop = lowest_bit(stops);
    return {bytes[stop] == '\n' ? stop + size_t{1} : 0, delimiters};
}

// Whether a delimiter at `at` of the line text may open a delimited text: nothing but blanks
// stand between it and a separator or the start of the line.
FLD_ALWAYS_INLINE bool opens_after_blanks(const unsigned char *text, uint32_t at, uint16_t sep) {
    // The commonest: one space after the separator.
    if (at >= 2 && text[at - 1] == ' ' && text[at - 2] == sep) return true;
    for (; at > 0; --at) {
        const unsigned char before = text[at - 1];
        if (before == sep) return true;
        if (before != ' ' && static_cast<unsigned char>(before - '\t') > '\r' - '\t') return false;
    }
    return true;
}

// Whether the delimiters of the line text [0, to), `delimiters` (bits below to only, to below
// 64), surely leave no delimited text open, as line_surely_closed tells it, on the mask that the
// line pass made: taken two by two, each pair an opening and a closing one, the opening one
// after nothing but blanks from a separator or the start of the line, or (under
// FLD_CSV_DOUBLED) just after the closing one before it, the second of a doubled delimiter.
// False when unsure, for fld_csv_text_open to tell: an odd count, an opening delimiter
// anywhere else, a delimiter that is a blank or a control character, or one that is the
// separator too; and where the tests force the takes' slow ways, so that they compare the two.
// The settings are read as the stream holds them. A delimiter past the
// characters delimits nothing, and a separator past them (or 0, as the line holds no NUL byte)
// separates nothing: every line is closed then, whatever the masks of their low bytes tell.
// With any whitespace as the separator (32), a blank before an opening delimiter is one.
FLD_ALWAYS_INLINE bool delimiters_pair_up(const FLDSTREAM *s, uint64_t delimiters, uint16_t rules) {
    const auto quote = static_cast<uint16_t>(s->quotech);
    const auto sep = static_cast<uint16_t>(s->sepch);
    if (quote <= ' ' || sep == quote || fld_way_masked()) return false;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    // The commonest line holds one pair: its opening delimiter is the one to test.
    const uint64_t after_first = delimiters & (delimiters - 1);
    if (after_first != 0 && (after_first & (after_first - 1)) == 0)
        return opens_after_blanks(text, fld_simd::lowest_bit(delimiters), sep);
    // Where an opening delimiter may stand as the second of a pair: just past the closing one
    // before it under FLD_CSV_DOUBLED, else nowhere in the word.
    const uint32_t past_pairs = (rules & FLD_CSV_DOUBLED) != 0 ? 1 : CSV_LINE_SPAN + 1;
    uint32_t second_of_pair = CSV_LINE_SPAN + 1;
    while (delimiters != 0) {
        const uint32_t opening = fld_simd::lowest_bit(delimiters);
        delimiters &= delimiters - 1;
        if (delimiters == 0) return false;
        const uint32_t closing = fld_simd::lowest_bit(delimiters);
        delimiters &= delimiters - 1;
        if (opening != second_of_pair && !opens_after_blanks(text, opening, sep)) return false;
        second_of_pair = closing + past_pairs;
    }
    return true;
}

// The rest of a record whose first line, `length` bytes with its newline (cut off) and
// `text_end` of text, may leave delimited text open: fld_csv_text_open tells, and an open one
// is read on.
FLD_NOINLINE char *settle_csv_line(FLDSTREAM *s, bool had_record, size_t length, size_t text_end) {
    if (!fld_csv_text_open(s, 0, static_cast<uint32_t>(text_end), false)) return s->recbuf;
    return read_on_csv_record(s, had_record, length, text_end);
}

// Delivers the line of `line.length` bytes at `from`, at most CSV_LINE_SPAN, as the record
// under the CSV line rules, as take_line takes it, its delimiters found by the line pass: the
// CR of a CR LF cut with the newline, and where the line may leave delimited text open
// (FLD_CSV_MULTILINE), settle_csv_line tells. Its copy is the short one, so that the read
// calls nothing but at its end and keeps its values in the registers that calls overwrite.
FLD_ALWAYS_INLINE char *take_csv_line(FLDSTREAM *s, const char *from, const CsvLine &line,
                                      bool had_record) {
    const size_t length = line.length;
    char *const text = start_line(s, length);
    fld_simd::copy_below<CSV_LINE_SPAN>(text, from, length - 1);
    const uint16_t rules = fld_state_of(s).csv_rules;
    const size_t text_end = cut_carriage_return(text, length - 1, rules);
    const uint64_t delimiters =
        line.delimiters & fld_simd::bits_below<uint64_t>(static_cast<uint32_t>(text_end));
    if (delimiters == 0 || (rules & FLD_CSV_MULTILINE) == 0 ||
        delimiters_pair_up(s, delimiters, rules))
        return text;
    return settle_csv_line(s, had_record, length, text_end);
}

// The record read under the CSV line rules: the first line as any record's, the CR of a CR LF
// cut with the newline. Where a line leaves delimited text open (FLD_CSV_MULTILINE), the
// record goes on over the next lines, which finish_csv_record joins; the first record of the
// input may start with the byte order mark. A record of one line leaves the line state as it
// is: every record read since the one it names took one line (fld_next_record_line).
// A line that ends among the first bytes of a memory stream's rest or of the C library's
// buffer, within the first read, is found with its delimiters in one pass and taken as
// read_memory_line and read_buffered_line take it; any other goes through read_line.
FLD_ALWAYS_INLINE char *read_csv_record(FLDSTREAM *s) {
    if (s->recno == 0) return read_first_csv_record(s);
    const auto delimiter = static_cast<unsigned char>(s->quotech);
    const bool had_record = fld_state_of(s).has_record;
    if (s->fp == nullptr) {
        const LineWindow window = memory_window(s);
        if (window.size < ptrdiff_t{CSV_LINE_STEP}) return read_csv_record_through_lines(s);
        const CsvLine line =
            csv_line_within(window.from, static_cast<size_t>(window.size), delimiter);
        if (line.length == 0) return read_csv_record_through_lines(s);
        fld_input_of(s).offset += line.length;
        return take_csv_line(s, window.from, line, had_record);
    }
#ifdef FELDO_STDIO_BUFFER_READ
    if (fld_may_take_buffered_line()) {
        const LineWindow window = buffered_window(s);
        if (window.size >= ptrdiff_t{CSV_LINE_STEP}) {
            const CsvLine line =
                csv_line_within(window.from, static_cast<size_t>(window.size), delimiter);
            if (line.length != 0) {
                fld_consume_buffered(s->fp, line.length);
                return take_csv_line(s, window.from, line, had_record);
            }
        }
    }
#endif
    return read_csv_record_through_lines(s);
}

// Starts the next record of a stream that passed the entry test and has a record buffer:
// the field position goes back to the start, even at the end of input. The common read, which
// the gate keeps from every stream while any has line rules, leaves out their test.
template <bool may_have_line_rules> FLD_ALWAYS_INLINE char *read_next_record(FLDSTREAM *s) {
    s->fldno = 0;
    s->pos = 0;
    if ((s->flags & FLD_F_EOF) != 0) return nullptr;
    if (may_have_line_rules && fld_state_of(s).csv_lines) return read_csv_record(s);
    return read_line(s);
}

// A record read of a stream that keeps blocks moved by a size setter. A field taken since the
// move ends the moved field block's use; else the read resets fldno, from which the next field
// taken counts. A record delivered ends the moved record block's use. The handler of a failure
// in the read may have closed the stream, which freed them.
char *read_watched(FLDSTREAM *s) {
    settle_moved_field(s);
    moved_of(s).fldno_at_move = 0;
    char *const record = read_next_record<true>(s);
    if (record != nullptr && fld_is_valid(s)) {
        MovedBlocks &kept = moved_of(s);
        std::free(kept.record);
        kept.record = nullptr;
    }
    fld_update_gate();
    return record;
}

// fld_read_record after the entry test, and the allocation of a first record buffer; kept out
// of line so that the common read saves no registers for it. A stream none of whose records
// was read yet is tested for a wide orientation here, before the first read.
FLD_NOINLINE char *read_record_entry_tested(FLDSTREAM *s) {
    if (fld_check(s) != 0) return nullptr;
    if (!fld_state_of(s).has_record && input_is_wide(s)) {
        fld_raise(s, FLD_EIO);
        return nullptr;
    }
    if (s->recbuf == nullptr && fld_grow_record(s, FLD_RECORD_MIN) != 0) return nullptr;
    if (keeps_moved_blocks(s)) return read_watched(s);
    return read_next_record<true>(s);
}

// The record read of a stream that passed the common test while the gate is not FLD_QUIET:
// while some stream's line rules closed it, straight to the read under the rules, as the
// common read goes to its own; anything else to the entry test. Both are calls of their own,
// so that neither saves registers for the other, and the common read's test is not made again.
FLD_NOINLINE char *read_record_gated(FLDSTREAM *s) {
    if (fld_cleanup_registered != FLD_LINE_RULES) return read_record_entry_tested(s);
    return read_next_record<true>(s);
}
} // namespace

char *fld_read_record(FLDSTREAM *s) {
    // The common call, on an open stream that holds no error, has not met the end of its
    // input, has a record buffer, has registered the exit routine, watches no moved block and
    // while no stream has CSV line rules, goes straight to the read; anything else takes the
    // entry test first. The stream read last is open.
    const bool ready = (s == fld_hot_stream || fld_is_open(s)) && (s->flags & ~FLD_F_COL1) == 0 &&
                       s->recbuf != nullptr;
    if (!ready) return read_record_entry_tested(s);
    if (!fld_quiet_lines()) return read_record_gated(s);
    return read_next_record<false>(s);
}

int16_t fld_ready_checked(FLDSTREAM *s) {
    const int16_t code = fld_check(s);
    if (code != 0) return code;
    if (!fld_state_of(s).has_record && fld_read_record(s) == nullptr)
        return fld_is_valid(s) ? fld_code(s) : static_cast<int16_t>(EINVAL);
    // A getter or a skip starts: a field taken since the move ends the moved field block's use.
    if (keeps_moved_blocks(s)) {
        settle_moved_field(s);
        fld_update_gate();
    }
    return 0;
}
