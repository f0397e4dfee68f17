// Stream settings (separator, text delimiter, column origin, context number) and the
// replacement of the field text by an error handler.
#include "fld_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {
constexpr uint16_t CHAR_LIMIT = 128; // settings hold 7-bit character codes

// Sets a separator or text delimiter; a code read as unsigned must be below 128.
int16_t set_char(FLDSTREAM *s, int16_t FLDSTREAM::*setting, int16_t code) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (static_cast<uint16_t>(code) >= CHAR_LIMIT) return fld_raise(s, FLD_EARG);
    s->*setting = code;
    return 0;
}

// Where a text lies when it lies in a stream's record or field buffer: the buffer (by its
// field, so that it is looked up again), the offset, and the bytes from there to the end.
struct BufferPlace {
    FLDSTREAM *stream = nullptr;
    char *FLDSTREAM::*buffer = nullptr;
    uint16_t FLDSTREAM::*capacity = nullptr;
    size_t offset = 0;
    size_t room = 0;
};

bool lies_in(const char *text, const char *buffer, uint16_t capacity) {
    const auto at = reinterpret_cast<uintptr_t>(text);
    const auto begin = reinterpret_cast<uintptr_t>(buffer);
    return buffer != nullptr && at >= begin && at - begin <= capacity;
}

BufferPlace place_in(FLDSTREAM *s, const char *text) {
    for (const auto &[buffer, capacity] : {std::pair{&FLDSTREAM::recbuf, &FLDSTREAM::reccap},
                                           std::pair{&FLDSTREAM::fldbuf, &FLDSTREAM::fldcap}}) {
        if (!lies_in(text, s->*buffer, s->*capacity)) continue;
        const auto offset = static_cast<size_t>(text - s->*buffer);
        return {s, buffer, capacity, offset, s->*capacity + size_t{1} - offset};
    }
    return {};
}

BufferPlace place_of(const char *text) {
    BufferPlace place = place_in(fld_stdin, text);
    for (int16_t i = 0; place.buffer == nullptr && fld_table != nullptr && i < FLD_TABLE_SLOTS; ++i)
        if (fld_table[i].id != 0) place = place_in(&fld_table[i], text);
    return place;
}

// The text's place in its buffer now; false when the stream or the place went away.
bool find_again(BufferPlace &place, const char *&text) {
    if (!fld_is_valid(place.stream)) return false;
    const char *buffer = place.stream->*place.buffer;
    const uint16_t capacity = place.stream->*place.capacity;
    if (buffer == nullptr || place.offset > capacity) return false;
    text = buffer + place.offset;
    place.room = capacity + 1U - place.offset;
    return true;
}
} // namespace

int16_t fld_set_separator(FLDSTREAM *s, int16_t ch) {
    return set_char(s, &FLDSTREAM::sepch, ch);
}
int16_t fld_set_quote(FLDSTREAM *s, int16_t ch) {
    return set_char(s, &FLDSTREAM::quotech, ch);
}

int16_t fld_set_context(FLDSTREAM *s, int16_t context) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (s->context < 0 || context < 0) return fld_raise(s, FLD_EARG);
    s->context = context;
    return 0;
}

int16_t fld_set_first_column(FLDSTREAM *s, int16_t first) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (first == 1) {
        s->flags = static_cast<int16_t>(s->flags | FLD_F_COL1);
    } else if (first == 0) {
        s->flags = static_cast<int16_t>(s->flags & ~FLD_F_COL1);
    } else {
        return fld_raise(s, FLD_EARG);
    }
    return 0;
}

int16_t fld_replace_field(FLDSTREAM *s, const char *text) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (text == nullptr) return fld_raise(s, FLD_EARG);
    // A text inside one of the library's buffers is found again by its place after a
    // growth of the field buffer: the handler of a failed growth may read on, which moves
    // or refills the buffers. It is measured anew each time, never read from where it was.
    BufferPlace place = place_of(text);
    size_t length = 0;
    for (;;) {
        length = place.buffer != nullptr ? strnlen(text, place.room) : std::strlen(text);
        if (s->fldbuf != nullptr && s->fldcap >= length) break;
        // The length is taken in full width: a text longer than the largest capacity is a
        // growth that cannot succeed, never a wrapped 16-bit size.
        const uint32_t wanted =
            length > FLD_MAX_CAPACITY ? FLD_MAX_CAPACITY + 1U : static_cast<uint32_t>(length);
        const int16_t code = fld_grow_field(s, wanted);
        if (code != 0) return code;
        if (place.buffer != nullptr && !find_again(place, text)) return fld_raise(s, FLD_EARG);
    }
    // The text may lie inside the field buffer itself (then it already fits, no growth).
    std::memmove(s->fldbuf, text, length);
    s->fldbuf[length] = '\0';
    fld_clear_error(s);
    return 0;
}
