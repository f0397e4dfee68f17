// Fields by their place and by their name: moving to a field of the current record, and a
// header record whose fields name the fields of the records after it.
#include "fld_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The names of a stream's last header: `count` NUL-terminated names one after the other in a
// block of `capacity` bytes, `used` of them taken.
struct HeaderNames {
    char *block;
    size_t capacity;
    size_t used;
    uint32_t count;
};
HeaderNames header_names[FLD_STATE_SLOTS] = {};

constexpr size_t FIRST_BLOCK = 64;

void free_names(HeaderNames &names) {
    std::free(names.block);
    names = {};
}

// Makes the block hold `wanted` bytes; a failed allocation is raised as FLD_ENOMEM and tried
// again while the handler clears it. False when it cannot be had, or the handler closed s.
bool reserve(FLDSTREAM *s, HeaderNames &names, size_t wanted) {
    while (names.capacity < wanted) {
        size_t capacity = names.capacity < FIRST_BLOCK ? FIRST_BLOCK : names.capacity * 2;
        if (capacity < wanted) capacity = wanted;
        void *grown =
            names.block == nullptr ? fld_calloc(capacity, 1) : fld_realloc(names.block, capacity);
        if (grown != nullptr) {
            names.block = static_cast<char *>(grown);
            names.capacity = capacity;
            return true;
        }
        if (fld_raise(s, FLD_ENOMEM) != 0) return false;
    }
    return true;
}

// Takes every field of the current record as a name into `names`. False when a field or its
// copy cannot be had; the handler may then have closed s.
bool take_names(FLDSTREAM *s, HeaderNames &names) {
    while (s->pos <= s->reclen) {
        if (fld_get_string(s) == nullptr || !fld_is_valid(s)) return false;
        // A handler of a failed allocation may have read on, which changes the field buffer:
        // the name is what it holds once the block is large enough, measured after the growth.
        size_t length = 0;
        do {
            length = std::strlen(s->fldbuf);
            if (!reserve(s, names, names.used + length + 1)) return false;
        } while (std::strlen(s->fldbuf) > length);
        length = std::strlen(s->fldbuf);
        std::memcpy(names.block + names.used, s->fldbuf, length + 1);
        names.used += length + 1;
        ++names.count;
    }
    return true;
}

} // namespace

void fld_forget_header(const FLDSTREAM *s) {
    free_names(header_names[s->id]);
}

int16_t fld_seek_field(FLDSTREAM *s, uint16_t number) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    if (number == 0) return fld_raise(s, FLD_EARG);
    const int16_t code = fld_ready(s);
    if (code != 0) return code;
    s->pos = 0;
    s->fldno = 0;
    for (uint16_t passed = 1; passed < number; ++passed)
        if (fld_skip_field(s) != 0) break;
    // The field exists when its start lies within the record, as for the getters.
    if (s->pos > s->reclen) return fld_raise(s, FLD_EMISSING);
    return 0;
}

int32_t fld_read_header(FLDSTREAM *s) {
    if (fld_is_valid(s)) fld_forget_header(s);
    if (fld_read_record(s) == nullptr) return -1;
    HeaderNames names{};
    if (!take_names(s, names)) {
        free_names(names);
        return -1;
    }
    header_names[s->id] = names;
    return static_cast<int32_t>(names.count);
}

uint16_t fld_field_number(FLDSTREAM *s, const char *name) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return 0;
    }
    if (name == nullptr) {
        fld_raise(s, FLD_EARG);
        return 0;
    }
    const HeaderNames &names = header_names[s->id];
    const char *at = names.block;
    for (uint32_t number = 1; number <= names.count; ++number) {
        if (std::strcmp(at, name) == 0) return static_cast<uint16_t>(number);
        at += std::strlen(at) + 1;
    }
    return 0;
}
