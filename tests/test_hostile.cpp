// Hostile use of the library: handlers that read on while a buffer grows, handlers that
// always clear, input that fails in the middle of a line, a record count that wraps, the
// exit routine run before more reading, and arguments no program should pass.
#include "test_util.h"

#include <cstring>
#include <string>

using namespace feldo_test;

namespace {

class Hostile : public LibraryTest {};

// The replacement text lies in the record buffer and the field buffer must grow for it. The
// growth fails, and the handler clears the error and reads the next, longer record: the
// record buffer grows (and may move). The text is taken from where it lies now, measured
// anew, never from the freed block.
TEST_F(Hostile, ReplacementFromTheRecordBufferIsFoundAgainAfterTheHandlerReadsOn) {
    const std::string first = "xx" + std::string(30, 'a');
    const std::string second = "yy" + std::string(200, 'b');
    TempFile file(first + "\n" + second + "\n");
    FLDSTREAM *s = open(file);
    ASSERT_STREQ(fld_read_record(s), first.c_str());
    fld_set_field_size(s, 20);
    recorder.action = [](FLDSTREAM *stream) {
        fld_clear_error(stream);
        fld_read_record(stream);
    };
    fail_allocations(1); // the field buffer's growth
    EXPECT_EQ(fld_replace_field(s, s->recbuf + 2), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);
    EXPECT_EQ(s->recno, 2u);
    EXPECT_EQ(std::string(s->fldbuf), second.substr(2));
    EXPECT_EQ(fld_error(s), 0);
}

// A growth that can never succeed is raised once, however often the handler clears it, and
// the operation fails as it does when the handler leaves the error. (The record size, long
// lines and wide column ranges are covered with the buffers they grow.)
TEST_F(Hostile, ReplacementLongerThanAnyFieldBufferIsRaisedOnceForAClearingHandler) {
    TempFile file("one\n");
    FLDSTREAM *s = open(file);
    recorder.action = fld_clear_error;
    const std::string text(FLD_MAX_CAPACITY + 1, 'q');
    EXPECT_EQ(fld_replace_field(s, text.c_str()), FLD_ENOMEM);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// A read error is raised at once, on the read that met it, wherever in the line it comes:
// the part read so far is not delivered as a record and is not counted.
TEST_F(Hostile, ReadErrorInsideALineIsRaisedAtOnceAndTheLineIsNotARecord) {
    // Line 2 is read in calls 2 (fgets, 79 characters), 3 (getc looks ahead), 4 (fgets,
    // the next 20), 5 (getc) and 6 (fgets, the last 11).
    const std::string line = std::string(110, 'w');
    struct Case {
        int fail_at;
        const char *where;
    } const cases[] = {{2, "first piece"},
                       {3, "look ahead"},
                       {4, "second piece"},
                       {5, "second look ahead"},
                       {6, "last piece"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        TempFile file("first\n" + line + "\nthird\n");
        FLDSTREAM *s = open(file);
        recorder.calls.clear();
        fail_read(c.fail_at);
        ASSERT_STREQ(fld_read_record(s), "first");
        EXPECT_EQ(fld_read_record(s), nullptr);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].code, FLD_EIO);
        EXPECT_FALSE(recorder.calls[0].eof);
        EXPECT_EQ(s->recno, 1u);
        EXPECT_EQ(fld_read_record(s), nullptr) << "the error stays until it is cleared";
        EXPECT_EQ(recorder.calls.size(), 1u);
        fld_close(s);
    }
}

// The record count wraps after 2^32 records; the record read then is still the current
// one, and its fields come from it, not from the line after it.
TEST_F(Hostile, RecordCountThatWrapsToZeroKeepsTheRecord) {
    TempFile file("a,b\nc,d\ne,f\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    ASSERT_STREQ(fld_read_record(s), "a,b");
    s->recno = UINT32_MAX;
    ASSERT_STREQ(fld_read_record(s), "c,d");
    EXPECT_EQ(s->recno, 0u);
    EXPECT_STREQ(fld_get_string(s), "c");
    EXPECT_STREQ(fld_col_string(s, 2, 2), "d");
    EXPECT_STREQ(fld_read_record(s), "e,f");
    EXPECT_EQ(s->recno, 1u);
}

// After the exit routine the standard-input stream is as if no record had been read: the
// getters read the next line into new buffers instead of using the freed ones.
TEST_F(Hostile, GettersAfterTheExitRoutineReadTheNextRecord) {
    TempFile file("first line\nsecond line\nthird,line\n");
    FILE *input = std::fopen(file.path(), "r");
    ASSERT_NE(input, nullptr);
    FLDSTREAM *in = fld_stdin;
    in->fp = input;
    ASSERT_STREQ(fld_read_record(in), "first line");
    fld_exit_cleanup();
    EXPECT_EQ(in->recno, 0u);
    EXPECT_STREQ(fld_col_string(in, 0, 5), "second");
    EXPECT_EQ(in->recno, 1u);
    fld_exit_cleanup();
    fld_set_separator(in, ',');
    EXPECT_STREQ(fld_get_string(in), "third");
    EXPECT_EQ(in->recno, 1u);
    fld_exit_cleanup();
    in->fp = stdin;
    std::fclose(input);
}

TEST_F(Hostile, FirstCharacterOfNoTextIsNone) {
    char *end = reinterpret_cast<char *>(&end);
    EXPECT_EQ(str_first_char(nullptr, &end), -1);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(str_first_char(nullptr, nullptr), -1);
}

// A stream holds codes 1 to FLD_CODE_MAX; any other code raised on it is an argument error.
// A global raise keeps whatever number it is given in errno.
TEST_F(Hostile, CodesTheFlagsCannotHoldAreRaisedAsArgumentErrors) {
    TempFile file("one\n");
    FLDSTREAM *s = open(file);
    fld_set_first_column(s, 1);
    struct Case {
        int16_t raised;
        int16_t stored;
    } const cases[] = {{0, FLD_EARG},
                       {-1, FLD_EARG},
                       {INT16_MIN, FLD_EARG},
                       {FLD_CODE_MAX + 1, FLD_EARG},
                       {16384, FLD_EARG},
                       {INT16_MAX, FLD_EARG},
                       {FLD_CODE_MAX, FLD_CODE_MAX},
                       {100, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raised);
        recorder.calls.clear();
        EXPECT_EQ(fld_raise(s, c.raised), c.stored);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].code, c.stored);
        EXPECT_EQ(fld_error(s), c.stored);
        EXPECT_EQ(s->flags & FLD_F_COL1, FLD_F_COL1);
        fld_clear_error(s);
    }
    for (int16_t code : {int16_t{0}, int16_t{16384}, int16_t{-5}}) {
        EXPECT_EQ(fld_raise(nullptr, code), code);
        EXPECT_EQ(errno, code);
    }
}

} // namespace
