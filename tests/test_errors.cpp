// Error reporting: sticky stream errors, global errors in errno, and the handler contract.
#include "test_util.h"

#include <string>
#include <thread>
#include <utility>

using namespace feldo_test;

namespace {

class Errors : public LibraryTest {
  protected:
    TempFile file{"one\ntwo\n"};
};

TEST_F(Errors, StreamErrorIsStickyAndLaterOnesAreDropped) {
    fld_set_error_handler(nullptr);
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_raise(s, FLD_EDATA), FLD_EDATA);
    EXPECT_EQ(fld_error(s), FLD_EDATA);
    EXPECT_EQ(fld_raise(s, FLD_ERANGE), FLD_ERANGE) << "the raise still reports failure";
    EXPECT_EQ(fld_error(s), FLD_EDATA) << "the first error stays";

    // With a handler, the dropped raise does not call it either.
    fld_set_error_handler(recording_handler);
    EXPECT_EQ(fld_raise(s, FLD_EMISSING), FLD_EMISSING);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(fld_error(s), FLD_EDATA);
}

// Every code fits the error bits next to the two flag bits, which are kept.
TEST_F(Errors, EveryCodeIsStoredAndReadBackBesideTheFlags) {
    FLDSTREAM *s = open(file);
    fld_set_first_column(s, 1);
    for (int16_t code = FLD_EARG; code <= FLD_EIO; ++code) {
        SCOPED_TRACE(code);
        fld_clear_error(s);
        EXPECT_EQ(fld_raise(s, code), code);
        EXPECT_EQ(fld_error(s), code);
        EXPECT_EQ(s->flags & FLD_F_COL1, FLD_F_COL1);
    }
}

TEST_F(Errors, HandlerSeesTheErrorAlreadyRecorded) {
    FLDSTREAM *s = open(file);
    ASSERT_NE(fld_read_record(s), nullptr);
    s->fldno = 3;
    fld_replace_field(s, "abc");
    EXPECT_EQ(fld_raise(s, FLD_EDATA), FLD_EDATA);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, s);
    EXPECT_EQ(recorder.calls[0].code, FLD_EDATA);
    EXPECT_EQ(recorder.calls[0].fldno, 3);
    EXPECT_EQ(recorder.calls[0].field, "abc");
    EXPECT_FALSE(recorder.calls[0].eof);
}

// What the raise returns is the error pending after the handler: left, cleared, or replaced
// by another code the handler stored.
TEST_F(Errors, RaiseReturnsWhatTheHandlerLeft) {
    struct Case {
        const char *what;
        std::function<void(FLDSTREAM *)> action;
        int16_t result;
    } const cases[] = {
        {"left", nullptr, FLD_EDATA},
        {"cleared", [](FLDSTREAM *s) { fld_clear_error(s); }, 0},
        {"replaced", [](FLDSTREAM *s) { fld_replace_field(s, "7"); }, 0},
        {"recoded",
         [](FLDSTREAM *s) {
             if (fld_error(s) != FLD_EDATA) return; // the nested raise is left alone
             fld_clear_error(s);
             fld_raise(s, FLD_ERANGE);
         },
         FLD_ERANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FLDSTREAM *s = open(file);
        recorder.action = c.action;
        EXPECT_EQ(fld_raise(s, FLD_EDATA), c.result);
        EXPECT_EQ(fld_error(s), c.result);
        fld_close(s);
    }
}

TEST_F(Errors, ClearingRemovesCodeAndEndOfInputButKeepsTheColumnBase) {
    TempFile empty("");
    FLDSTREAM *s = open(empty);
    fld_set_first_column(s, 1);
    EXPECT_EQ(fld_read_record(s), nullptr);
    ASSERT_NE(s->flags & FLD_F_EOF, 0);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    errno = EDOM;
    EXPECT_EQ(fld_raise(s, FLD_EDATA), 0);
    EXPECT_EQ(fld_error(s), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(s->flags, FLD_F_COL1);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].eof) << "the handler can tell that the input had ended";

    // errno is cleared even when nothing was pending.
    errno = EDOM;
    fld_clear_error(s);
    EXPECT_EQ(errno, 0);
}

TEST_F(Errors, GlobalErrorGoesThroughErrnoWithTheHandleAsGiven) {
    EXPECT_EQ(fld_raise(nullptr, ENOMEM), ENOMEM);
    EXPECT_EQ(errno, ENOMEM);
    FLDSTREAM made{};
    made.id = 3;
    recorder.action = [](FLDSTREAM *) { errno = EMFILE; };
    EXPECT_EQ(fld_raise(&made, ENOMEM), EMFILE) << "errno as the handler left it";
    recorder.action = [](FLDSTREAM *) { errno = 0; };
    EXPECT_EQ(fld_raise(nullptr, EINVAL), 0);

    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
    EXPECT_EQ(recorder.calls[0].code, ENOMEM) << "errno is set before the handler runs";
    EXPECT_EQ(recorder.calls[1].stream, &made);
    EXPECT_EQ(recorder.calls[1].code, ENOMEM);
    EXPECT_EQ(made.flags, 0) << "an invalid handle is never written";
    EXPECT_EQ(recorder.calls[2].code, EINVAL);
}

// Unlike a stream error, a global error calls the handler every time, also nested inside
// the handler of a stream error.
TEST_F(Errors, GlobalErrorsCallTheHandlerEveryTime) {
    for (int i = 0; i < 3; ++i)
        fld_raise(nullptr, EINVAL);
    EXPECT_EQ(recorder.calls.size(), 3u);

    recorder.calls.clear();
    FLDSTREAM *s = open(file);
    recorder.action = [](FLDSTREAM *stream) {
        if (stream != nullptr) fld_error(nullptr);
    };
    EXPECT_EQ(fld_raise(s, FLD_EDATA), FLD_EDATA);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].stream, s);
    EXPECT_EQ(recorder.calls[1].stream, nullptr);
    EXPECT_EQ(recorder.calls[1].code, EINVAL);
}

TEST_F(Errors, ErrorOperationsOnAnInvalidHandleRaiseEinval) {
    EXPECT_EQ(fld_error(nullptr), EINVAL);
    errno = 0;
    fld_clear_error(nullptr);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].stream, nullptr);
    EXPECT_EQ(recorder.calls[1].code, EINVAL);

    recorder.action = [](FLDSTREAM *) { errno = 0; };
    EXPECT_EQ(fld_error(nullptr), 0);
}

TEST_F(Errors, WithoutAHandlerErrorsAreOnlyRecorded) {
    fld_set_error_handler(nullptr);
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_raise(s, FLD_EARG), FLD_EARG);
    EXPECT_EQ(fld_raise(nullptr, EMFILE), EMFILE);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EARG);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Errors, FailHandsBackTheFieldBufferOnlyWhenTheHandlerCleared) {
    FLDSTREAM *s = open(file);
    fld_replace_field(s, "bad");
    EXPECT_EQ(fld_fail(s, FLD_EDATA), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EDATA);

    fld_clear_error(s);
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, "42"); };
    char *text = fld_fail(s, FLD_EDATA);
    ASSERT_EQ(text, s->fldbuf);
    EXPECT_STREQ(text, "42");

    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    text = fld_fail(s, FLD_ERANGE);
    ASSERT_EQ(text, s->fldbuf);
    EXPECT_STREQ(text, "42") << "cleared without repair: the text is unchanged";
}

// A pending error stops every reading operation, and nothing changes, until it is cleared.
TEST_F(Errors, PendingErrorBlocksReadingUntilCleared) {
    FLDSTREAM *s = open(file);
    ASSERT_STREQ(fld_read_record(s), "one");
    s->fldno = 2;
    s->pos = 3;
    fld_raise(s, FLD_EMISSING);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_check(s), FLD_EMISSING);
    EXPECT_EQ(fld_ready(s), FLD_EMISSING);
    EXPECT_EQ(s->recno, 1u);
    EXPECT_EQ(s->fldno, 2);
    EXPECT_EQ(s->pos, 3);
    EXPECT_STREQ(s->recbuf, "one");
    EXPECT_EQ(recorder.calls.size(), 1u);

    fld_clear_error(s);
    EXPECT_STREQ(fld_read_record(s), "two");
    EXPECT_EQ(s->recno, 2u);
}

// A handler may close the stream it was given; the raising operation then gives up
// without touching the stream again (the sanitizer build reports any later access).
TEST_F(Errors, HandlerThatClosesItsStreamStopsTheOperation) {
    FLDSTREAM *s = open(file);
    recorder.action = [](FLDSTREAM *stream) { fld_close(stream); };
    EXPECT_NE(fld_raise(s, FLD_EDATA), 0);
    EXPECT_EQ(fld_table, nullptr);

    s = open(file);
    fail_allocations(1);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_table, nullptr);
}

// The texts of the codes: the library's own, 0, a program's own and codes no stream holds.
TEST(ErrorTexts, EveryCodeHasItsText) {
    const std::pair<int16_t, const char *> texts[] = {
        {0, "no error"},
        {FLD_EARG, "invalid argument"},
        {FLD_EDATA, "invalid data"},
        {FLD_EMISSING, "data missing"},
        {FLD_ENOMEM, "out of memory"},
        {FLD_EATEXIT, "registering the exit routine failed"},
        {FLD_ERANGE, "data value out of range"},
        {FLD_EIO, "input error"},
        {8, "program error 8"},
        {10, "program error 10"},
        {99, "program error 99"},
        {4711, "program error 4711"},
        {FLD_CODE_MAX, "program error 8191"},
        {FLD_CODE_MAX + 1, "unknown error"},
        {INT16_MAX, "unknown error"},
        {-1, "unknown error"},
        {INT16_MIN, "unknown error"},
    };
    for (const auto &[code, text] : texts)
        EXPECT_STREQ(fld_strerror(code), text) << code;
}

// The library's texts are constants; a program code's text is the thread's own buffer,
// rewritten by its next call only, and another thread's call leaves it alone.
TEST(ErrorTexts, ProgramCodeTextsLiveInTheCallingThread) {
    EXPECT_EQ(fld_strerror(FLD_EDATA), fld_strerror(FLD_EDATA));
    const char *mine = fld_strerror(1234);
    std::string theirs;
    std::thread other([&] {
        for (int16_t code = 8; code < 2000; ++code)
            fld_strerror(code);
        theirs = fld_strerror(4321);
    });
    other.join();
    EXPECT_STREQ(mine, "program error 1234");
    EXPECT_EQ(theirs, "program error 4321");
    EXPECT_STREQ(fld_strerror(77), "program error 77");
    EXPECT_STREQ(mine, "program error 77") << "the same thread's buffer";
}

// The handler's pointer is the process's one, read back inside the handler as it was set;
// setting it raises nothing and reads nothing through it.
TEST_F(Errors, HandlerDataIsWhatTheProgramSet) {
    EXPECT_EQ(fld_handler_data(), nullptr);
    int counter = 0;
    fld_set_handler_data(&counter);
    fld_set_error_handler([](FLDSTREAM *) { ++*static_cast<int *>(fld_handler_data()); });
    FLDSTREAM *s = open(file);
    fld_raise(s, FLD_EDATA);
    fld_raise(nullptr, EINVAL);
    EXPECT_EQ(counter, 2);
    fld_set_handler_data(nullptr);
    EXPECT_EQ(fld_handler_data(), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EDATA);
}

} // namespace
