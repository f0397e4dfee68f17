// Records and buffers: reading one line of any length into the record buffer, the growth
// of the record and field buffers, and the readiness test of the getters.
#include "fld_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Grows the record buffer (record true) or the field buffer to hold `size` characters and
// a NUL. A missing buffer is allocated zero-filled with at least the minimum capacity. A
// failed allocation is raised as FLD_ENOMEM and tried again while the handler clears it; a
// size above the largest capacity is an allocation that never succeeds.
int16_t grow_buffer(FLDSTREAM *s, bool record, uint32_t size) {
    const uint16_t minimum = record ? FLD_RECORD_MIN : FLD_FIELD_MIN;
    for (;;) {
        char *&buffer = record ? s->recbuf : s->fldbuf;
        uint16_t &capacity = record ? s->reccap : s->fldcap;
        if (buffer != nullptr && capacity >= size) return 0;
        const uint32_t wanted = (buffer == nullptr && size < minimum) ? minimum : size;
        void *grown = nullptr;
        if (wanted <= FLD_MAX_CAPACITY) {
            grown = buffer == nullptr ? fld_system.calloc(wanted + 1, 1)
                                      : fld_system.realloc(buffer, wanted + 1);
        }
        if (grown != nullptr) {
            buffer = static_cast<char *>(grown);
            capacity = static_cast<uint16_t>(wanted);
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
    if (std::fgets(s->recbuf + end, room, s->fp) == nullptr) {
        *last = saved; // the previous record's text stays intact at end of input
        return false;
    }
    full = *last == '\0';
    return true;
}

// True when another character of the same line is waiting; it is left unread.
bool line_goes_on(FILE *fp) {
    const int next = std::getc(fp);
    if (next == EOF) return false;
    std::ungetc(next, fp);
    return true;
}
} // namespace

int16_t fld_grow_record(FLDSTREAM *s, uint16_t size) {
    return grow_buffer(s, true, size);
}
int16_t fld_grow_field(FLDSTREAM *s, uint16_t size) {
    return grow_buffer(s, false, size);
}
int16_t fld_grow_record_to(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, true, size);
}
int16_t fld_grow_field_to(FLDSTREAM *s, uint32_t size) {
    return grow_buffer(s, false, size);
}

int16_t fld_set_record_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_grow_record(s, size);
}

int16_t fld_set_field_size(FLDSTREAM *s, uint16_t size) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_grow_field(s, size);
}

char *fld_read_record(FLDSTREAM *s) {
    if (fld_check(s) != 0) return nullptr;
    if (s->recbuf == nullptr && fld_grow_record(s, FLD_RECORD_MIN) != 0) return nullptr;
    s->fldno = 0;
    s->pos = 0;
    if ((s->flags & FLD_F_EOF) != 0) return nullptr;

    bool full = false;
    if (!read_piece(s, 0, s->reccap, full)) {
        // A read error is not the end of input: it is raised and the end flag stays clear.
        if (std::ferror(s->fp)) {
            fld_raise(s, FLD_EIO);
        } else {
            s->flags = static_cast<int16_t>(s->flags | FLD_F_EOF);
        }
        return nullptr;
    }
    size_t text = std::strlen(s->recbuf); // the text ends at the first NUL
    uint16_t end = static_cast<uint16_t>(full ? s->reccap - 1 : text);
    bool cut = full && text < end; // a NUL inside the line: the text stays as it is
    for (;;) {
        s->reclen = static_cast<uint16_t>(text);
        if (!full || s->recbuf[end - 1] == '\n') break;
        // Find out whether the line goes on before growing, so that a growth that fails
        // leaves the rest of the line unread for the next record read.
        if (!line_goes_on(s->fp)) break;
        if (fld_grow_record_to(s, static_cast<uint32_t>(s->reccap) + FLD_PIECE) != 0)
            return nullptr;
        if (!read_piece(s, end, FLD_PIECE + 1, full)) break;
        const size_t piece = std::strlen(s->recbuf + end);
        if (!cut) text = end + piece;
        cut = cut || (full && piece < FLD_PIECE);
        end = static_cast<uint16_t>(full ? end + FLD_PIECE : end + piece);
    }
    while (text > 0 && s->recbuf[text - 1] == '\n')
        s->recbuf[--text] = '\0';
    ++s->recno;
    return s->recbuf;
}

int16_t fld_ready_checked(FLDSTREAM *s) {
    const int16_t code = fld_check(s);
    if (code != 0) return code;
    if (s->recno == 0 && fld_read_record(s) == nullptr)
        return fld_is_valid(s) ? fld_code(s) : static_cast<int16_t>(EINVAL);
    return 0;
}
