// Shared helpers for the library's tests: temporary input files, a recording error
// handler, and a fixture that puts the process-wide library state back between tests.
#ifndef FELDO_TEST_UTIL_H
#define FELDO_TEST_UTIL_H

#include "fld_internal.h"
#include "fldstream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace feldo_test {

// A file with the given content that is removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string &content) {
        char name[] = "/tmp/feldo-test-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        if (!content.empty() &&
            write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            std::abort();
        close(fd);
        path_ = name;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// One call of the error handler as it saw the library.
struct HandlerCall {
    FLDSTREAM *stream; // as passed (may be null or invalid)
    int16_t code;      // stream code, or errno for a global error
    int16_t fldno;
    std::string field; // field buffer text at the call, for a valid stream
    bool eof;
};

// The handler that tests register: it records each call and then runs `action`, which may
// clear, repair or leave the error.
struct Recorder {
    std::vector<HandlerCall> calls;
    std::function<void(FLDSTREAM *)> action;
};
inline Recorder *&current_recorder() {
    static Recorder *recorder = nullptr;
    return recorder;
}
inline void recording_handler(FLDSTREAM *s) {
    Recorder *r = current_recorder();
    if (r == nullptr) return;
    HandlerCall call{s, 0, 0, {}, false};
    if (fld_is_valid(s)) {
        call.code = fld_code(s);
        call.fldno = s->fldno;
        call.field = s->fldbuf != nullptr ? s->fldbuf : "";
        call.eof = (s->flags & FLD_F_EOF) != 0;
    } else {
        call.code = static_cast<int16_t>(errno);
    }
    r->calls.push_back(call);
    if (r->action) r->action(s);
}

// Closes every file stream, restores the system functions, forgets the handler and
// returns the standard-input stream to its starting state, before and after each test.
class LibraryTest : public ::testing::Test {
  protected:
    Recorder recorder;

    void SetUp() override {
        reset();
        current_recorder() = &recorder;
        fld_set_error_handler(recording_handler);
    }
    void TearDown() override {
        fld_set_error_handler(nullptr);
        current_recorder() = nullptr;
        reset();
    }
    static void reset() {
        fld_set_error_handler(nullptr);
        fld_system_reset();
        fld_exit_cleanup(); // closes every file stream, frees the standard input's buffers
        FLDSTREAM *in = fld_stdin;
        in->pos = 0;
        in->recno = 0;
        in->fldno = 0;
        in->flags = 0;
        in->sepch = in->quotech = 32;
        clearerr(stdin);
        errno = 0;
    }
    // Opens a stream on `file`; the test fails if that does not work.
    static FLDSTREAM *open(const TempFile &file) {
        FLDSTREAM *s = fld_open(file.path(), "r");
        EXPECT_NE(s, nullptr);
        return s;
    }
};

// Faults through the system seam: counts the library's allocations (calloc and realloc) and
// atexit registrations, and makes chosen ones fail. LibraryTest's reset restores the
// standard functions.
struct SystemFaults {
    int allocations = 0; // allocation calls since the faults were installed
    int fail_first = 0;  // number of the first allocation that fails (1: the next); 0: none
    int fail_count = 0;  // how many allocations fail from there on
    int atexit_calls = 0;
    bool atexit_fails = false;
    void (*registered)(void) = nullptr; // routine given to atexit (never really registered)
};
inline SystemFaults &system_faults() {
    static SystemFaults faults;
    return faults;
}
inline bool allocation_fails() {
    SystemFaults &f = system_faults();
    const int number = ++f.allocations;
    return f.fail_first > 0 && number >= f.fail_first && number < f.fail_first + f.fail_count;
}
inline void *faulty_calloc(size_t count, size_t size) {
    return allocation_fails() ? nullptr : std::calloc(count, size);
}
inline void *faulty_realloc(void *block, size_t size) {
    return allocation_fails() ? nullptr : std::realloc(block, size);
}
inline int faulty_atexit(void (*routine)(void)) {
    SystemFaults &f = system_faults();
    ++f.atexit_calls;
    f.registered = routine;
    return f.atexit_fails ? -1 : 0;
}
// Counts allocations from now on; `count` of them fail, starting with the `first`-th
// (first 0: none fails).
inline void fail_allocations(int first, int count = 1) {
    SystemFaults &f = system_faults();
    f.allocations = 0;
    f.fail_first = first;
    f.fail_count = count;
    fld_system.calloc = faulty_calloc;
    fld_system.realloc = faulty_realloc;
}
inline void count_allocations() {
    fail_allocations(0, 0);
}
// Lets the next fld_check try to register the exit routine again, through a fake atexit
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

#endif // FELDO_TEST_UTIL_H
