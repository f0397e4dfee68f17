// The shared error handler and helpers of the demonstration programs, called directly.
// Each handler case runs in a child process, so that its abnormal end can be observed:
// exit status 3, the message on standard output and the notice on standard error.
#include "demo.h"
#include "demo_run.h"
#include "demo_system.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using demo_test::ABNORMAL_END;
using demo_test::Outcome;

std::string description(int code) {
    return std::string(strerror(code)) + "\n";
}

// A handler case: what the child does, the input it reads, and what it must leave behind.
// The child returns 0 when the state it checks afterwards is right.
struct HandlerCase {
    const char *name;
    std::function<int()> child;
    std::string input;
    std::string out;
    bool fatal;
};

// Global errors, as the library raises them with a null handle: the code is in errno.
int raise_global(int code) {
    fld_set_error_handler(demo_error_handler);
    return fld_raise(nullptr, static_cast<int16_t>(code)) == 0 && errno == 0 ? 0 : 1;
}

// A stream error raised on standard input; 0 when the code left afterwards is `left`.
int raise_on_stdin(int16_t code, int16_t left) {
    fld_set_error_handler(demo_error_handler);
    fld_raise(fld_stdin, code);
    return fld_error(fld_stdin) == left ? 0 : 1;
}

// Reads `count` integer fields of the comma-separated standard input; 0 when the code left
// on the stream afterwards is `left`.
int read_integers(int count, int16_t left) {
    fld_set_error_handler(demo_error_handler);
    fld_set_separator(fld_stdin, ',');
    for (int i = 0; i < count; ++i)
        fld_get_int(fld_stdin, 10);
    return fld_error(fld_stdin) == left ? 0 : 1;
}

char *fail_strdup(const char *) {
    return nullptr;
}

std::vector<HandlerCase> handler_cases() {
    return {
        // Global errors.
        {"EmfileWarnsAndClears", [] { return raise_global(EMFILE); }, "",
         "WARNING: " + description(EMFILE) + "\n", false},
        {"EaccesWarnsAndClears", [] { return raise_global(EACCES); }, "",
         "WARNING: " + description(EACCES) + "\n", false},
        {"EnomemIsFatal", [] { return raise_global(ENOMEM); }, "",
         "FATAL ERROR: " + description(ENOMEM) + "\n", true},
        {"InvalidHandleIsFatal",
         [] {
             fld_set_error_handler(demo_error_handler);
             FLDSTREAM made_by_caller{}; // never read through, so its null name is harmless
             made_by_caller.flags = FLD_F_EOF;
             fld_close(&made_by_caller);
             return 0;
         },
         "", "FATAL ERROR: " + description(EINVAL) + "\n", true},
        {"NullTextToKeepStringIsFatal",
         [] {
             fld_set_error_handler(demo_error_handler);
             keep_string(nullptr, nullptr);
             return 0;
         },
         "", "FATAL ERROR: " + description(EINVAL) + "\n", true},
        {"KeepStringOutOfMemoryIsFatal",
         [] {
             fld_set_error_handler(demo_error_handler);
             demo_system.strdup = fail_strdup;
             keep_string(nullptr, "Hello");
             return 0;
         },
         "", "FATAL ERROR: " + description(ENOMEM) + "\n", true},

        // Stream errors that end the program or are only warned about.
        {"InvalidArgumentIsFatal",
         [] {
             fld_set_error_handler(demo_error_handler);
             fld_set_separator(fld_stdin, 200);
             return 0;
         },
         "", "FATAL ERROR reading FILE stdin: invalid argument\n", true},
        {"OutOfMemoryIsFatal",
         [] {
             fld_set_error_handler(demo_error_handler);
             fld_set_record_size(fld_stdin, 65535); // larger than any buffer can be
             return 0;
         },
         "", "FATAL ERROR reading FILE stdin: out of memory\n", true},
        {"InputErrorIsFatal", [] { return raise_on_stdin(FLD_EIO, 0); }, "",
         "FATAL ERROR reading FILE stdin: input error\n", true},
        {"UnknownCodeIsFatal", [] { return raise_on_stdin(9, 0); }, "",
         "FATAL ERROR reading FILE stdin: unknown error\n", true},
        {"NoCodeIsFatal",
         [] {
             demo_error_handler(fld_stdin);
             return 0;
         },
         "", "FATAL ERROR reading FILE stdin: unknown error\n", true},
        {"AtexitFailureWarnsAndClears",
         [] {
             fld_set_error_handler(demo_error_handler);
             feldo_test::retry_exit_registration(true);
             const bool read = fld_read_record(fld_stdin) != nullptr;
             return read && fld_error(fld_stdin) == 0 ? 0 : 1;
         },
         "record\n", "WARNING: function atexit failed\n", false},
        {"PastEndOfFileLeavesTheError",
         [] {
             fld_set_error_handler(demo_error_handler);
             fld_read_record(fld_stdin); // meets the end of the empty input
             return raise_on_stdin(FLD_EDATA, FLD_EDATA);
         },
         "", "ERROR reading stdin: tried to read past end of file\n", false},
        // Data errors on standard input outside the record layout are reported and left.
        {"RangeErrorInCharacterFieldIsLeft", [] { return read_integers(3, FLD_ERANGE); },
         "1,2,99999\n",
         "DATA ERROR reading stdin at record 1 and field 3: data value out of range\n", false},
        {"InvalidDataInStringFieldIsLeft", [] { return read_integers(4, FLD_EDATA); }, "1,2,3,x\n",
         "DATA ERROR reading stdin at record 1 and field 4: invalid data\n", false},
        {"FifthFieldIsLeft", [] { return read_integers(5, FLD_EMISSING); }, "1,2,3,4\n",
         "DATA ERROR reading stdin at record 1 and field 5: data missing\n", false},

        // Only data errors have a data-error line.
        {"DataErrorLineOnlyForDataCodes",
         [] {
             for (int16_t code : {0, 1, 4, 5, 7, 9})
                 print_data_error(fld_stdin, code);
             print_data_error(fld_stdin, FLD_ERANGE);
             return 0;
         },
         "", "DATA ERROR reading stdin at record 0 and field 0: data value out of range\n", false},

        // The end of a run reports an error left on the stream in the library's own words.
        {"EndWithoutErrorIsStatusZero",
         [] {
             char *kept = keep_string(nullptr, "kept");
             return finish_demo(kept) == DEMO_EXIT_OK ? 0 : 1;
         },
         "", "", false},
        {"EndWithDataMissing",
         [] {
             fld_raise(fld_stdin, FLD_EMISSING);
             return finish_demo(nullptr) == DEMO_EXIT_PENDING ? 0 : 1;
         },
         "", "ERROR reading stdin ended on error: data missing\n", false},
        {"EndWithInputError",
         [] {
             fld_raise(fld_stdin, FLD_EIO);
             return finish_demo(nullptr) == DEMO_EXIT_PENDING ? 0 : 1;
         },
         "", "ERROR reading stdin ended on error: input error\n", false},
    };
}

void PrintTo(const HandlerCase &c, std::ostream *os) {
    *os << c.name;
}

// The test program runs itself with --child NAME [ARGUMENT] to run one case's body in a
// fresh process; see main below.
Outcome run_case(const std::string &name, const std::string &input_path,
                 const std::string &argument = {}) {
    feldo_test::ChildInput input;
    input.path = input_path;
    std::vector<std::string> command = {FELDO_HANDLER_TEST, "--child", name};
    if (!argument.empty()) command.push_back(argument);
    return feldo_test::run_child(command, input);
}

class HandlerRun : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerRun, WritesAndEndsAsExpected) {
    const HandlerCase &c = GetParam();
    feldo_test::TempFile input(c.input);
    const Outcome got = run_case(c.name, input.path());

    EXPECT_EQ(got.out, feldo_test::as_text_output(c.out));
    EXPECT_EQ(got.err, c.fatal ? ABNORMAL_END : "");
    EXPECT_EQ(got.status, c.fatal ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerRun, ::testing::ValuesIn(handler_cases()),
                         [](const ::testing::TestParamInfo<HandlerCase> &info) {
                             return std::string(info.param.name);
                         });

// Only the standard-input stream has fields the handler knows how to replace; a data error
// on a file stream (context 0) ends the program.
constexpr const char *DATA_ERROR_WITHOUT_CONTEXT = "DataErrorWithoutContext";
int data_error_without_context(const char *file_name) {
    fld_set_error_handler(demo_error_handler);
    fld_get_int(fld_open(file_name, "r"), 10);
    return 0;
}

TEST(Handler, DataErrorWithoutContextIsFatal) {
    feldo_test::TempFile file("abc\n");
    const std::string name = file.path();
    const Outcome got = run_case(DATA_ERROR_WITHOUT_CONTEXT, feldo_test::NULL_DEVICE, name);
    EXPECT_EQ(got.out,
              feldo_test::as_text_output("DATA ERROR reading " + name +
                                         " at record 1 and field 1: invalid data\n" +
                                         "FATAL ERROR in " + name + ": missing context number\n"));
    EXPECT_EQ(got.err, ABNORMAL_END);
    EXPECT_EQ(got.status, 3);
}

// The body of the case `name`, as the child runs it; what it returns is its exit status.
int run_case_body(const std::string &name, const char *argument) {
    if (name == DATA_ERROR_WITHOUT_CONTEXT) return data_error_without_context(argument);
    for (const HandlerCase &c : handler_cases())
        if (name == c.name) return c.child();
    return 125;
}

// keep_string, in this process, with a handler that records global errors.
class KeepString : public feldo_test::LibraryTest {
  protected:
    void TearDown() override {
        demo_system_reset();
        LibraryTest::TearDown();
    }
};

std::vector<size_t> realloc_sizes;
void *recording_realloc(void *block, size_t size) {
    realloc_sizes.push_back(size);
    return std::realloc(block, size);
}

int strdup_failures_left = 0;
char *failing_strdup(const char *text) {
    if (strdup_failures_left > 0) {
        --strdup_failures_left;
        return nullptr;
    }
    return strdup(text);
}

int realloc_failures_left = 0;
void *failing_realloc(void *block, size_t size) {
    if (realloc_failures_left > 0) {
        --realloc_failures_left;
        return nullptr;
    }
    return std::realloc(block, size);
}

// The buffer is resized exactly when the new text is longer than the text it holds now.
TEST_F(KeepString, ResizesOnlyForALongerText) {
    realloc_sizes.clear();
    demo_system.realloc = recording_realloc;
    char *kept = keep_string(nullptr, "Hello");
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "Hello");

    char *again = keep_string(kept, "Hi");
    EXPECT_EQ(again, kept);
    EXPECT_STREQ(again, "Hi");
    EXPECT_TRUE(realloc_sizes.empty());

    // Longer than "Hi", though the block still has room: resized, and made smaller.
    kept = keep_string(again, "Hey");
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "Hey");
    EXPECT_EQ(realloc_sizes, std::vector<size_t>{4});
    free(kept);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(KeepString, NullTextRaisesEinvalAndLeavesTheBuffer) {
    char *kept = keep_string(nullptr, "Hello");
    EXPECT_EQ(keep_string(kept, nullptr), nullptr);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
    EXPECT_EQ(recorder.calls[0].code, EINVAL);
    EXPECT_STREQ(kept, "Hello");
    free(kept);
}

// A failed allocation is raised as ENOMEM and tried again while the handler clears errno.
TEST_F(KeepString, FailedAllocationIsRetriedWhileTheHandlerClears) {
    recorder.action = [](FLDSTREAM *) { errno = 0; };
    demo_system.strdup = failing_strdup;
    demo_system.realloc = failing_realloc;
    strdup_failures_left = 1;
    char *kept = keep_string(nullptr, "Hi");
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "Hi");

    realloc_failures_left = 2;
    kept = keep_string(kept, "Hello");
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "Hello");
    ASSERT_EQ(recorder.calls.size(), 3u);
    for (const feldo_test::HandlerCall &call : recorder.calls)
        EXPECT_EQ(call.code, ENOMEM);
    free(kept);
}

TEST_F(KeepString, FailedAllocationLeftByTheHandlerGivesNull) {
    demo_system.strdup = failing_strdup;
    demo_system.realloc = failing_realloc;
    strdup_failures_left = 1;
    EXPECT_EQ(keep_string(nullptr, "Hi"), nullptr);

    char *kept = keep_string(nullptr, "Hi");
    realloc_failures_left = 1;
    EXPECT_EQ(keep_string(kept, "Hello"), nullptr);
    EXPECT_STREQ(kept, "Hi"); // the old buffer is still the caller's
    EXPECT_EQ(recorder.calls.size(), 2u);
    free(kept);
}

} // namespace

// A child ends at once after its case, without the exit routines, as a fatal branch does,
// so that nothing but the case itself writes to its outputs.
int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        const int status = run_case_body(argv[2], argc > 3 ? argv[3] : "");
        std::fflush(stdout);
        std::_Exit(status);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
