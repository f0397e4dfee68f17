// Error reporting: the sticky stream error code, global errors in errno, and the handler.
#include "fld_internal.h"

#include <cerrno>
#include <cstdio>

FLD_ERROR_HANDLER fld_handler = nullptr;

void fld_set_error_handler(FLD_ERROR_HANDLER handler) {
    fld_handler = handler;
}

namespace {
void store_code(FLDSTREAM *s, int16_t code) {
    const auto bits = static_cast<uint16_t>(static_cast<uint16_t>(code) << FLD_CODE_SHIFT);
    s->flags = static_cast<int16_t>(static_cast<uint16_t>(s->flags) | bits);
}
} // namespace

int16_t fld_raise(FLDSTREAM *s, int16_t code) {
    if (!fld_is_valid(s)) {
        errno = code;
        if (fld_handler != nullptr) fld_handler(s);
        return static_cast<int16_t>(errno);
    }
    // The flags hold codes 1 to FLD_CODE_MAX; any other is a mistake of the caller's.
    if (code <= 0 || code > FLD_CODE_MAX) code = FLD_EARG;
    // A stream holds only its first error; later ones are dropped without the handler.
    if (fld_code(s) != 0) return code;
    store_code(s, code);
    if (fld_handler != nullptr) fld_handler(s);
    // A handler may close the stream it was given: report the failure so that the
    // caller gives up without touching the stream again.
    if (!fld_is_valid(s)) return code;
    return fld_code(s);
}

char *fld_fail(FLDSTREAM *s, int16_t code) {
    return fld_raise(s, code) == 0 ? s->fldbuf : nullptr;
}

int16_t fld_error(FLDSTREAM *s) {
    if (!fld_is_valid(s)) return fld_raise(nullptr, EINVAL);
    return fld_code(s);
}

void fld_clear_error(FLDSTREAM *s) {
    if (!fld_is_valid(s)) {
        fld_raise(nullptr, EINVAL);
        return;
    }
    // The input keeps its own end-of-file and error indicators; without clearing them
    // the next record read could never read on. Some C runtimes still will not read past
    // the earlier end of a file that has grown until the stream is repositioned; at the end
    // of input or after a read error nothing buffered is lost by that.
    if (s->fp != nullptr && ((s->flags & FLD_F_EOF) != 0 || fld_code(s) == FLD_EIO)) {
        std::clearerr(s->fp);
        std::fseek(s->fp, 0, SEEK_CUR);
    }
    errno = 0;
    s->flags = static_cast<int16_t>(s->flags & FLD_F_COL1);
}
