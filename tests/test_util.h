// Shared helpers for the library's tests: temporary input files, a recording error
// handler, a fixture that puts the process-wide library state back between tests, and
// the system fault injector (system_faults.h).
#ifndef FELDO_TEST_UTIL_H
#define FELDO_TEST_UTIL_H

#include "fld_internal.h"
#include "fldstream.h"
#include "helpers/platform.h"
#include "system_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace feldo_test {

// A file in the platform's temporary directory with the given content (written as bytes,
// whatever the platform's text mode), removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string &content) : path_(unique_temp_path("test")) {
        std::FILE *file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) std::abort();
        const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
        if (std::fclose(file) != 0 || !written) std::abort();
    }
    // Windows removes no file that is still open; such a file goes once the streams are
    // closed (remove_left_files).
    ~TempFile() {
        if (std::remove(path_.c_str()) != 0) left_files().push_back(path_);
    }
    static std::vector<std::string> &left_files() {
        static std::vector<std::string> paths;
        return paths;
    }
    static void remove_left_files() {
        for (const std::string &path : left_files())
            std::remove(path.c_str());
        left_files().clear();
    }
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
        fld_set_handler_data(nullptr);
        fld_system_reset();
        fld_close_all();
        TempFile::remove_left_files();
        fld_stdin_reset();
        errno = 0;
    }
    // Opens a stream on `file`; the test fails if that does not work.
    static FLDSTREAM *open(const TempFile &file) {
        FLDSTREAM *s = fld_open(file.path(), "r");
        EXPECT_NE(s, nullptr);
        return s;
    }
};

} // namespace feldo_test

#endif // FELDO_TEST_UTIL_H
