// fld_get_string as the C++ layer (fldstream.hpp) calls it, telling the length of the text it
// takes instead of the text. Its own source, so that the getters' code is compiled as it is
// without it.
#include "fld_plain.h"

#include <cstring>

size_t fld_get_string_length(FLDSTREAM *s) {
    // The steps of fld_get_string, keeping the length of the take's text.
    if (fld_ready(s) != 0) return FLD_NO_STRING;
    if (!fld_field_left(s)) {
        // No field left: the attempt still counts as a field for the handler's report, and
        // the handler's replacement, if it gave one, is measured.
        fld_count_field(s);
        const char *replaced = fld_fail(s, FLD_EMISSING);
        return replaced != nullptr ? std::strlen(replaced) : FLD_NO_STRING;
    }
    FldText text;
#ifdef FLD_VECTOR_SSE2
    if (!fld_plain::take_at_pos<true, true>(s, &text) && !fld_take_text_after_plain(s, &text))
        return FLD_NO_STRING;
#else
    if (!fld_take_delimited_text(s, &text)) return FLD_NO_STRING;
#endif
    return static_cast<size_t>(text.end - text.begin);
}
