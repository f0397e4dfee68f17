// The fault injector of the tests and the fuzz targets: it stands in for the library's
// system functions, logs every allocation the library makes, fails a chosen run of them,
// fails a chosen read, and fakes the registration of the exit routine. fld_system_reset() takes it
// out again. Header only, without the test framework, so that the fuzz targets use it too.
#ifndef FELDO_TEST_SYSTEM_FAULTS_H
#define FELDO_TEST_SYSTEM_FAULTS_H

#include "fld_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace feldo_test {

// One allocation of the library, as the system seam saw it.
struct Allocation {
    bool grows; // realloc rather than calloc
    size_t bytes;
    bool operator==(const Allocation &o) const { return grows == o.grows && bytes == o.bytes; }
};

struct SystemFaults {
    std::vector<Allocation> log; // allocations since the injector was installed, in order
    size_t fail_first = 0;       // number (from 1) of the first allocation that fails; 0: none
    size_t fail_count = 0;       // how many allocations in a row fail from there
    int atexit_calls = 0;
    bool atexit_fails = false;
    void (*registered)(void) = nullptr; // routine given to the fake atexit (never registered)
    int allocations() const { return static_cast<int>(log.size()); }
};
inline SystemFaults &system_faults() {
    static SystemFaults faults;
    return faults;
}

inline bool allocation_fails(bool grows, size_t bytes) {
    SystemFaults &f = system_faults();
    f.log.push_back({grows, bytes});
    const size_t number = f.log.size();
    return f.fail_first > 0 && number >= f.fail_first && number - f.fail_first < f.fail_count;
}
inline void *faulty_calloc(size_t count, size_t size) {
    return allocation_fails(false, count * size) ? nullptr : std::calloc(count, size);
}
inline void *faulty_realloc(void *block, size_t size) {
    return allocation_fails(true, size) ? nullptr : std::realloc(block, size);
}
inline int faulty_atexit(void (*routine)(void)) {
    SystemFaults &f = system_faults();
    ++f.atexit_calls;
    f.registered = routine;
    return f.atexit_fails ? -1 : 0;
}

// Logs the library's allocations afresh from now on; `count` of them fail, starting with
// the `first`-th (first 0: none fails).
inline void fail_allocations(size_t first, size_t count = 1) {
    SystemFaults &f = system_faults();
    f.log.clear();
    f.fail_first = first;
    f.fail_count = count;
    fld_system.calloc = faulty_calloc;
    fld_system.realloc = faulty_realloc;
}
inline void count_allocations() {
    fail_allocations(0, 0);
}
// Every allocation from now on fails.
inline void fail_every_allocation() {
    fail_allocations(1, SIZE_MAX);
}

// Reads: the chosen call of the library's read functions (fgets and getc, counted together
// from 1) fails as a failing device would: nothing is read and the input's error indicator
// is set, as writing to an input stream does.
struct ReadFaults {
    size_t calls = 0;
    size_t fail_at = 0;
};
inline ReadFaults &read_faults() {
    static ReadFaults faults;
    return faults;
}
inline bool read_fails(FILE *input) {
    ReadFaults &f = read_faults();
    if (++f.calls != f.fail_at) return false;
    // Some C runtimes write into the input's buffer while it holds unread bytes, so it is
    // emptied first by repositioning the stream where it stands.
    std::fseek(input, 0, SEEK_CUR);
    std::fputc(0, input);
    return true;
}
inline char *faulty_fgets(char *text, int size, FILE *input) {
    return read_fails(input) ? nullptr : std::fgets(text, size, input);
}
inline int faulty_getc(FILE *input) {
    return read_fails(input) ? EOF : std::getc(input);
}
// Counts reads from now on; the `first`-th fails (0: none).
inline void fail_read(size_t first) {
    read_faults() = {0, first};
    fld_system.fgets = faulty_fgets;
    fld_system.getc = faulty_getc;
}

// Lets the next reading call try to register the exit routine again, through a fake atexit
// that fails or not; the real routine is never registered by it.
inline void retry_exit_registration(bool fails) {
    SystemFaults &f = system_faults();
    f.atexit_calls = 0;
    f.atexit_fails = fails;
    f.registered = nullptr;
    fld_system.atexit = faulty_atexit;
    fld_cleanup_registered = 0;
}

} // namespace feldo_test

#endif // FELDO_TEST_SYSTEM_FAULTS_H
