// The build's version check, and in test builds the seam of system functions behind the
// library's allocations, its reads and its exit routine registration.
#include "fld_internal.h"

#include <cstdio>
#include <cstdlib>

// The build passes the project's version; the header must be of the same one, so that a
// stale fldstream.h never builds into the library.
#if !defined(FELDO_SOURCE_VERSION_MAJOR) || !defined(FELDO_SOURCE_VERSION_MINOR) ||                \
    !defined(FELDO_SOURCE_VERSION_PATCH)
#error "the library is built with FELDO_SOURCE_VERSION_MAJOR, _MINOR and _PATCH defined"
#endif
#if FELDO_VERSION_MAJOR != FELDO_SOURCE_VERSION_MAJOR ||                                           \
    FELDO_VERSION_MINOR != FELDO_SOURCE_VERSION_MINOR ||                                           \
    FELDO_VERSION_PATCH != FELDO_SOURCE_VERSION_PATCH
#error "fldstream.h is of another version than the library's sources"
#endif

#ifdef FELDO_TEST_SEAM
namespace {
void *system_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}
void *system_realloc(void *block, size_t size) {
    return std::realloc(block, size);
}
int system_atexit(void (*routine)(void)) {
    return std::atexit(routine);
}
int system_getc(FILE *input) {
    return std::getc(input);
}
} // namespace

char *fld_standard_fgets(char *text, int size, FILE *input) {
    return std::fgets(text, size, input);
}

FldSystem fld_system = {system_calloc, system_realloc, system_atexit, fld_standard_fgets,
                        system_getc};
bool fld_fgets_only = false;

void fld_system_reset() {
    fld_system = {system_calloc, system_realloc, system_atexit, fld_standard_fgets, system_getc};
}
#endif
