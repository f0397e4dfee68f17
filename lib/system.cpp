// The system functions behind the library's allocations, its reads and its exit routine
// registration.
#include "fld_internal.h"

#include <cstdio>
#include <cstdlib>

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
char *system_fgets(char *text, int size, FILE *input) {
    return std::fgets(text, size, input);
}
int system_getc(FILE *input) {
    return std::getc(input);
}
} // namespace

FldSystem fld_system = {system_calloc, system_realloc, system_atexit, system_fgets, system_getc};

void fld_system_reset() {
    fld_system = {system_calloc, system_realloc, system_atexit, system_fgets, system_getc};
}
