// fld_get_string as the C++ layer (fldstream.hpp) calls it, telling the length of the text it
// takes instead of the text: the same steps as fld_get_string (fld_string_getter).
#include "fld_plain.h"

size_t fld_get_string_length(FLDSTREAM *s) {
    return fld_string_getter<FldTells::Length>(s);
}
