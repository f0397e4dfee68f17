// The public value getters by the kind of value they make, for the tests and fuzz targets
// that run any getter on the same input. Header only, without the test framework, so that
// the fuzz targets use it too.
#ifndef FELDO_TEST_GETTER_TABLE_H
#define FELDO_TEST_GETTER_TABLE_H

#include "fld_internal.h"
#include "fldstream.h"

#include <cstdint>

namespace feldo_test {

// A value getter, delimited and by columns. Every getter's result converts to a long
// double without loss where it has 64 bits of precision or more (x86 and the 128-bit ones),
// so one signature serves them all; elsewhere the 64-bit integers lose their low bits.
struct ValueGetter {
    FldKind kind;
    const char *name;
    long double failure; // what the getter returns when it gives up
    long double (*delimited)(FLDSTREAM *s, int16_t base);
    // The column getter over first to last; the character getter reads column `first`.
    long double (*columns)(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
};

// In the order of the header's declarations: char, float, double, int, uint, long, ulong, and
// after them int64 and uint64, which came later.
inline constexpr ValueGetter VALUE_GETTERS[] = {
    {FldKind::Char, "char", -1,
     [](FLDSTREAM *s, int16_t) -> long double { return fld_get_char(s); },
     [](FLDSTREAM *s, uint16_t first, uint16_t, int16_t) -> long double {
         return fld_col_char(s, first);
     }},
    {FldKind::Float, "float", 0,
     [](FLDSTREAM *s, int16_t) -> long double { return fld_get_float(s); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) -> long double {
         return fld_col_float(s, first, last);
     }},
    {FldKind::Double, "double", 0,
     [](FLDSTREAM *s, int16_t) -> long double { return fld_get_double(s); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) -> long double {
         return fld_col_double(s, first, last);
     }},
    {FldKind::Int, "int", 0,
     [](FLDSTREAM *s, int16_t base) -> long double { return fld_get_int(s, base); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return fld_col_int(s, first, last, base);
     }},
    {FldKind::Uint, "uint", 0,
     [](FLDSTREAM *s, int16_t base) -> long double { return fld_get_uint(s, base); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return fld_col_uint(s, first, last, base);
     }},
    {FldKind::Long, "long", 0,
     [](FLDSTREAM *s, int16_t base) -> long double { return fld_get_long(s, base); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return fld_col_long(s, first, last, base);
     }},
    {FldKind::Ulong, "ulong", 0,
     [](FLDSTREAM *s, int16_t base) -> long double { return fld_get_ulong(s, base); },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return fld_col_ulong(s, first, last, base);
     }},
    {FldKind::Int64, "int64", 0,
     [](FLDSTREAM *s, int16_t base) -> long double {
         return static_cast<long double>(fld_get_int64(s, base));
     },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return static_cast<long double>(fld_col_int64(s, first, last, base));
     }},
    {FldKind::Uint64, "uint64", 0,
     [](FLDSTREAM *s, int16_t base) -> long double {
         return static_cast<long double>(fld_get_uint64(s, base));
     },
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) -> long double {
         return static_cast<long double>(fld_col_uint64(s, first, last, base));
     }},
};

// The getter of a kind; both character kinds have the character getters.
inline const ValueGetter &value_getter(FldKind kind) {
    if (kind == FldKind::ColumnChar) kind = FldKind::Char;
    for (const ValueGetter &getter : VALUE_GETTERS)
        if (getter.kind == kind) return getter;
    return VALUE_GETTERS[0]; // not reached: every kind is in the table
}

} // namespace feldo_test

#endif // FELDO_TEST_GETTER_TABLE_H
