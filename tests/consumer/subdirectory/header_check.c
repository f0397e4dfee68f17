/* Compiled into the consumer: the library's internal header must not be on its include
 * path, only the public one. */
#include <fldstream.h>

#if __has_include("fld_internal.h") || __has_include(<fld_internal.h>)
#error "the library's internal header is reachable from a program that uses it"
#endif

int feldo_header_check(void);
int feldo_header_check(void) {
    return FLD_EIO;
}
