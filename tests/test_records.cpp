// Record reading into the growable record buffer, the buffer sizes, and the readiness test.
#include "helpers/child_process.h"
#include "test_util.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace feldo_test;

namespace {

// CTest runs these tests a second time with FELDO_TEST_FGETS_ONLY set, and every line is then
// read through fgets instead of being taken from the bytes the C library has buffered.
[[maybe_unused]] const bool fgets_only = fld_fgets_only =
    std::getenv("FELDO_TEST_FGETS_ONLY") != nullptr;

// A line of `length` characters whose content shows any lost or repeated piece.
std::string pattern(size_t length, size_t from = 0) {
    std::string text;
    for (size_t i = from; i < from + length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

void append(const TempFile &file, const std::string &text) {
    FILE *fp = std::fopen(file.path(), "ab");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
}

class Records : public LibraryTest {};

// How much of a line one read takes and how far the capacity grows: the first read takes up
// to 79 characters, every further piece up to 20 and grows the capacity by exactly 20.
TEST_F(Records, CapacityGrowsByTwentyPerPiece) {
    struct Case {
        size_t chars;
        bool newline;
        uint16_t reclen;
        uint16_t capacity;
    } const cases[] = {
        {0, true, 1, 80},      {78, true, 79, 80}, {79, true, 80, 100}, {99, true, 100, 120},
        {200, true, 201, 220}, {3, false, 3, 80},  {79, false, 79, 80}, {80, false, 80, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.chars) + (c.newline ? " with newline" : " without"));
        const std::string line = pattern(c.chars);
        TempFile file(line + (c.newline ? "\n" : ""));
        FLDSTREAM *s = open(file);
        const char *text = fld_read_record(s);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, line);
        EXPECT_EQ(s->reclen, c.reclen);
        EXPECT_EQ(s->reccap, c.capacity);
        EXPECT_EQ(s->recno, 1u);
        if (c.newline) {
            EXPECT_EQ(s->recbuf[s->reclen - 1], '\0');
        }
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_NE(s->flags & FLD_F_EOF, 0);
        EXPECT_EQ(fld_error(s), 0);
        fld_close(s);
    }
    EXPECT_TRUE(recorder.calls.empty());
}

// Only the newline is removed: a carriage return the input did not convert stays. Files
// open in text mode, which on Windows removes the carriage return before a line feed.
TEST_F(Records, RecordsOfAFile) {
    const std::string long_line = pattern(200);
    TempFile file("a b\n\n" + long_line + "\nshort\r\n  x\t\nlast");
    struct Expected {
        std::string text;
        uint16_t reclen;
    } const expected[] = {
        {"a b", 4},       {"", 1},
        {long_line, 201}, ON_WINDOWS ? Expected{"short", 6} : Expected{"short\r", 7},
        {"  x\t", 5},     {"last", 4}};
    FLDSTREAM *s = open(file);
    uint32_t recno = 0;
    for (const Expected &e : expected) {
        SCOPED_TRACE(recno + 1);
        if (recno == 3) count_allocations();
        const char *text = fld_read_record(s);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, e.text);
        EXPECT_EQ(s->reclen, e.reclen);
        EXPECT_EQ(s->recno, ++recno);
    }
    EXPECT_EQ(s->reccap, 220) << "buffers never shrink";
    EXPECT_EQ(system_faults().allocations(), 0) << "shorter lines need no allocation";
}

// Everything a program can see after one record read.
struct ReadState {
    bool delivered;
    std::string buffer; // the whole record buffer, its NUL and the bytes past it included
    uint16_t reclen;
    uint16_t reccap;
    uint32_t recno;
    int16_t flags;
    long offset; // where the program's own stdio calls would go on
    bool operator==(const ReadState &other) const {
        return delivered == other.delivered && buffer == other.buffer && reclen == other.reclen &&
               reccap == other.reccap && recno == other.recno && flags == other.flags &&
               offset == other.offset;
    }
};

char *passed_on_fgets(char *text, int size, FILE *input) {
    return std::fgets(text, size, input);
}

// Reads every record of the file; between some of them the program reads the same FILE
// itself: a character read and pushed back, another character pushed back in its place, or a
// line of its own.
std::vector<ReadState> read_all_mixed(const TempFile &file) {
    std::vector<ReadState> states;
    FLDSTREAM *s = fld_open(file.path(), "r");
    if (s == nullptr) return states;
    for (int k = 0;; ++k) {
        const bool delivered = fld_read_record(s) != nullptr;
        states.push_back({delivered, std::string(s->recbuf, s->reccap + 1u), s->reclen, s->reccap,
                          s->recno, s->flags, std::ftell(s->fp)});
        if (!delivered) break;
        if (k % 7 == 3) std::ungetc(std::getc(s->fp), s->fp);
        if (k % 11 == 5) std::ungetc('#', s->fp);
        if (k % 13 == 8) {
            char own[16];
            if (std::fgets(own, sizeof own, s->fp) == nullptr) break;
        }
    }
    fld_close(s);
    return states;
}

// Lines that the C library has already buffered whole may be taken from its buffer instead of
// through fgets. Either way the records, the record buffer byte for byte and the position in
// the file must be the same: lines of every length across many buffer refills, lines that fill
// the first read exactly or run on past it, NUL bytes, carriage returns, empty lines and a last
// line without a newline.
TEST_F(Records, LinesTakenFromTheStdioBufferMatchFgets) {
    std::string content;
    for (size_t i = 0; i < 900; ++i) {
        content += pattern(i % 97 == 0 ? 180 + i % 50 : i % 83, i);
        if (i % 61 == 7) content += std::string("nul\0byte", 8);
        if (i % 17 == 2) content += '\r';
        content += '\n';
    }
    content += pattern(78) + "\n" + pattern(79) + "\n" + pattern(80) + "\n\n" + pattern(77);
    TempFile file(content);
    const std::vector<ReadState> through_stdio_buffer = read_all_mixed(file);
    fld_system.fgets = passed_on_fgets; // every read goes through fgets
    const std::vector<ReadState> through_fgets = read_all_mixed(file);
    ASSERT_GT(through_fgets.size(), 800u);
    ASSERT_EQ(through_stdio_buffer.size(), through_fgets.size());
    for (size_t i = 0; i < through_fgets.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(through_stdio_buffer[i] == through_fgets[i]);
    }
}

TEST_F(Records, ReadResetsFieldPositionEvenAtEndOfInputWhichKeepsTheLastRecord) {
    TempFile file("one\nlast\n");
    FLDSTREAM *s = open(file);
    ASSERT_NE(fld_read_record(s), nullptr);
    for (int i = 0; i < 3; ++i) { // the last two meet the end of input, then find it set
        s->fldno = 4;
        s->pos = 2;
        const char *text = fld_read_record(s);
        EXPECT_EQ(s->fldno, 0);
        EXPECT_EQ(s->pos, 0);
        if (i == 0) {
            EXPECT_STREQ(text, "last");
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    EXPECT_NE(s->flags & FLD_F_EOF, 0);
    EXPECT_STREQ(s->recbuf, "last");
    EXPECT_EQ(s->reclen, 5);
    EXPECT_EQ(s->recno, 2u);
    EXPECT_TRUE(recorder.calls.empty()) << "end of input raises nothing";
}

// Once at end of input, reads do not touch the input until the end is cleared; clearing
// also clears the input's own end-of-file indicator, so a file that grew is read further.
TEST_F(Records, EndOfInputHoldsUntilClearedThenTheInputIsReadAgain) {
    TempFile file("one\n");
    FLDSTREAM *s = open(file);
    ASSERT_STREQ(fld_read_record(s), "one");
    EXPECT_EQ(fld_read_record(s), nullptr);
    append(file, "two\n");
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "one");

    fld_clear_error(s);
    EXPECT_STREQ(fld_read_record(s), "two");
    EXPECT_EQ(s->recno, 2u);
    EXPECT_EQ(fld_read_record(s), nullptr);
    fld_clear_error(s);
    EXPECT_EQ(fld_read_record(s), nullptr) << "nothing new: end of input again";
    EXPECT_NE(s->flags & FLD_F_EOF, 0);
}

// A read error is not the end of input (a directory opens for reading but cannot be read).
TEST_F(Records, ReadErrorIsRaisedAsInputError) {
    if (ON_WINDOWS) GTEST_SKIP() << "Windows cannot open a directory as a file";
    const std::string directory = unique_temp_path("dir");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    FLDSTREAM *s = fld_open(directory.c_str(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EIO);
    EXPECT_EQ(s->flags & FLD_F_EOF, 0);
    EXPECT_EQ(s->recno, 0u);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, s);
    EXPECT_EQ(recorder.calls[0].code, FLD_EIO);

    fld_clear_error(s);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EIO) << "the input is tried again, not taken as ended";
    fld_close(s);
    std::filesystem::remove(directory);
}

TEST_F(Records, BufferSizesGrowFromTheirMinimumsAndNeverShrink) {
    TempFile file("");
    FLDSTREAM *s = open(file);
    struct Step {
        bool record;
        uint16_t size;
        uint16_t capacity;
    } const steps[] = {
        {true, 50, 80},  {true, 100, 100},      {true, 90, 100},
        {true, 0, 100},  {false, 10, 20},       {false, 0, 20},
        {false, 21, 21}, {false, 65534, 65534}, {true, 65534, 65534},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::to_string(step.size) + (step.record ? " record" : " field"));
        if (step.record) {
            EXPECT_EQ(fld_set_record_size(s, step.size), 0);
            EXPECT_EQ(s->reccap, step.capacity);
        } else {
            EXPECT_EQ(fld_set_field_size(s, step.size), 0);
            EXPECT_EQ(s->fldcap, step.capacity);
        }
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(s->recno, 0u) << "sizes do not read";
}

TEST_F(Records, NewBuffersAreZeroFilled) {
    TempFile file("");
    FLDSTREAM *s = open(file);
    fld_set_record_size(s, 100);
    fld_set_field_size(s, 0);
    const std::string zeros(101, '\0');
    EXPECT_EQ(std::memcmp(s->recbuf, zeros.data(), 101), 0);
    EXPECT_EQ(std::memcmp(s->fldbuf, zeros.data(), 21), 0);
}

// A size above the largest capacity is an allocation that never succeeds: raised once even
// for a handler that always clears, the buffer as it was, and no allocation tried.
TEST_F(Records, SizeBeyondTheLargestCapacityNeverSucceeds) {
    TempFile file("");
    recorder.action = fld_clear_error;
    for (bool record : {true, false}) {
        for (bool had_buffer : {false, true}) {
            SCOPED_TRACE(std::string(record ? "record" : "field") +
                         (had_buffer ? " growth" : " first allocation"));
            FLDSTREAM *s = open(file);
            auto set_size = record ? fld_set_record_size : fld_set_field_size;
            if (had_buffer) set_size(s, 100);
            char *const buffer = record ? s->recbuf : s->fldbuf;
            recorder.calls.clear();
            count_allocations();
            EXPECT_EQ(set_size(s, 65535), FLD_ENOMEM);
            EXPECT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(system_faults().allocations(), 0);
            EXPECT_EQ(record ? s->recbuf : s->fldbuf, buffer);
            EXPECT_EQ(record ? s->reccap : s->fldcap, had_buffer ? 100 : 0);
            fld_close(s);
        }
    }
}

// A failed allocation leaves the old buffer; a handler that clears once gets it retried.
TEST_F(Records, SizeAllocationFailures) {
    TempFile file("");
    for (bool record : {true, false}) {
        for (bool had_buffer : {false, true}) {
            SCOPED_TRACE(std::string(record ? "record" : "field") +
                         (had_buffer ? " growth" : " first allocation"));
            FLDSTREAM *s = open(file);
            auto set_size = record ? fld_set_record_size : fld_set_field_size;
            if (had_buffer) set_size(s, 100);
            char *const buffer = record ? s->recbuf : s->fldbuf;
            recorder.calls.clear();
            recorder.action = nullptr;
            fail_allocations(1);
            EXPECT_EQ(set_size(s, 200), FLD_ENOMEM);
            EXPECT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(record ? s->recbuf : s->fldbuf, buffer);
            EXPECT_EQ(record ? s->reccap : s->fldcap, had_buffer ? 100 : 0);

            // Now the stream holds the error: the failure returns at once, no handler.
            fail_allocations(1);
            EXPECT_EQ(set_size(s, 200), FLD_ENOMEM);
            EXPECT_EQ(recorder.calls.size(), 1u);
            // ... and a success leaves that error in place.
            EXPECT_EQ(set_size(s, 200), 0);
            EXPECT_EQ(record ? s->reccap : s->fldcap, 200);
            EXPECT_EQ(fld_error(s), FLD_ENOMEM);

            fld_clear_error(s);
            recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
            fail_allocations(1);
            EXPECT_EQ(set_size(s, 300), 0);
            EXPECT_EQ(record ? s->reccap : s->fldcap, 300);
            EXPECT_EQ(recorder.calls.size(), 2u);
            EXPECT_EQ(system_faults().allocations(), 2);
            fld_close(s);
        }
    }
}

TEST_F(Records, SizesOnAnInvalidHandleRaiseEinval) {
    EXPECT_EQ(fld_set_record_size(nullptr, 100), EINVAL);
    EXPECT_EQ(fld_set_field_size(nullptr, 100), EINVAL);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].stream, nullptr);
    EXPECT_EQ(recorder.calls[1].code, EINVAL);
}

TEST_F(Records, FirstRecordBufferAllocationFailure) {
    TempFile file("one\ntwo\n");
    FLDSTREAM *s = open(file);
    fail_allocations(1);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_ENOMEM);
    EXPECT_EQ(s->recbuf, nullptr);
    EXPECT_EQ(s->recno, 0u);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);

    fld_clear_error(s);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    fail_allocations(1);
    EXPECT_STREQ(fld_read_record(s), "one") << "nothing of the input was read before";
    EXPECT_EQ(recorder.calls.size(), 2u);
}

// A long line whose buffer cannot grow: the text read so far stays in the buffer, nothing of
// the rest is read, so clearing the error and reading on delivers the rest, whole.
TEST_F(Records, FailedGrowthLeavesTheRestOfTheLineForTheNextRecord) {
    const std::string line = pattern(200);
    TempFile file(line + "\nnext\n");
    struct Case {
        int failing_allocation; // the first is the buffer itself, then one per growth
        size_t kept;
        uint16_t capacity;
    } const cases[] = {{2, 79, 80}, {4, 119, 120}, {8, 199, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing_allocation);
        FLDSTREAM *s = open(file);
        recorder.calls.clear();
        fail_allocations(c.failing_allocation);
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_EQ(fld_error(s), FLD_ENOMEM);
        EXPECT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(s->recbuf, line.substr(0, c.kept));
        EXPECT_EQ(s->reclen, c.kept);
        EXPECT_EQ(s->reccap, c.capacity);
        EXPECT_EQ(s->recno, 0u);

        fld_clear_error(s);
        const char *rest = fld_read_record(s);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest, line.substr(c.kept));
        EXPECT_EQ(s->recno, 1u);
        EXPECT_STREQ(fld_read_record(s), "next");
        fld_close(s);
    }
}

TEST_F(Records, GrowthRetriedAfterAClearingHandlerDeliversTheLineWhole) {
    const std::string line = pattern(200);
    TempFile file(line + "\nnext\n");
    FLDSTREAM *s = open(file);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    fail_allocations(3);
    const char *text = fld_read_record(s);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, line);
    EXPECT_EQ(s->reclen, 201);
    EXPECT_EQ(s->reccap, 220);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(fld_error(s), 0);
    EXPECT_STREQ(fld_read_record(s), "next");
}

// Growth stops at the largest capacity: the record buffer grows in steps of 20, the last one
// cut short at 65534, and a line that needs more raises FLD_ENOMEM once, even for a handler
// that always clears. Starting near the top, the step would wrap a 16-bit sum; it must stop
// the same way instead of shrinking the buffer.
TEST_F(Records, LineLongerThanTheLargestCapacity) {
    struct Case {
        uint16_t start;
        size_t length;
        uint16_t capacity;
    } const cases[] = {{0, 70000, 65534}, {65530, 65600, 65534}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        const std::string line = pattern(c.length);
        TempFile file(line + "\nnext\n");
        FLDSTREAM *s = open(file);
        if (c.start != 0) fld_set_record_size(s, c.start);
        recorder.calls.clear();
        recorder.action = fld_clear_error;
        EXPECT_EQ(fld_read_record(s), nullptr);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);
        EXPECT_EQ(s->reccap, c.capacity);
        EXPECT_EQ(s->reclen, c.capacity - 1);
        EXPECT_EQ(std::strlen(s->recbuf), c.capacity - 1u);
        EXPECT_EQ(s->recno, 0u);

        fld_clear_error(s);
        const char *rest = fld_read_record(s);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest, line.substr(c.capacity - 1u));
        EXPECT_STREQ(fld_read_record(s), "next");
        fld_close(s);
    }
}

TEST_F(Records, ReadyReadsTheFirstRecordOnlyOnce) {
    TempFile file("one\ntwo\n");
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_ready(s), 0);
    EXPECT_EQ(s->recno, 1u);
    EXPECT_STREQ(s->recbuf, "one");
    EXPECT_EQ(fld_ready(s), 0);
    EXPECT_EQ(s->recno, 1u);
}

TEST_F(Records, ReadyOnEmptyInputLeavesAnEmptyRecord) {
    TempFile file("");
    FLDSTREAM *s = open(file);
    for (int i = 0; i < 3; ++i) { // the last two meet the end of input, then find it set
        EXPECT_EQ(fld_ready(s), 0);
        EXPECT_NE(s->flags & FLD_F_EOF, 0);
        EXPECT_EQ(s->recno, 0u);
        EXPECT_EQ(s->reclen, 0);
        ASSERT_NE(s->recbuf, nullptr);
        EXPECT_STREQ(s->recbuf, "");
    }
    // A getter then reports missing data, with the end of input already known.
    EXPECT_EQ(fld_get_int(s, 10), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].code, FLD_EMISSING);
    EXPECT_TRUE(recorder.calls[0].eof);
}

TEST_F(Records, ReadyReportsWhyItCannotRead) {
    TempFile file("one\n");
    FLDSTREAM *s = open(file);
    fail_allocations(1);
    EXPECT_EQ(fld_ready(s), FLD_ENOMEM);
    EXPECT_EQ(fld_ready(s), FLD_ENOMEM) << "pending error";
    recorder.action = [](FLDSTREAM *) { errno = 0; };
    EXPECT_EQ(fld_ready(nullptr), EINVAL) << "never 0 for an invalid handle";
}

// A size setter that grows a buffer moves it, but what was handed out from it stays valid as
// long as it would have without the move: the record until the next record read, the field
// until the next field is taken (a record read in between included). Growing again before
// either, or after them, keeps the newer text as well. The sanitizer build fails on any read
// of a freed block; without it the freed block's first bytes are the allocator's.
TEST_F(Records, SizeSettersKeepTheTextsHandedOutValid) {
    TempFile file("first line,alpha\nsecond,beta,gamma\nthird\nfourth\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    const char *record = fld_read_record(s);
    const char *field = fld_get_string(s);
    ASSERT_STREQ(field, "first line");
    for (uint16_t size : {4000, 8000, 16000}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(fld_set_record_size(s, size), 0);
        ASSERT_EQ(fld_set_field_size(s, size), 0);
        EXPECT_EQ(s->reccap, size);
        EXPECT_EQ(s->fldcap, size);
        EXPECT_STREQ(record, "first line,alpha");
        EXPECT_STREQ(field, "first line");
        EXPECT_STREQ(s->recbuf, "first line,alpha") << "the buffer keeps its text";
        EXPECT_STREQ(s->fldbuf, "first line");
    }
    EXPECT_STREQ(fld_get_string(s), "alpha");

    // A field taken, a record read, then the growth: the field is still valid.
    record = fld_read_record(s);
    field = fld_get_string(s);
    ASSERT_STREQ(field, "second");
    ASSERT_NE(fld_read_record(s), nullptr);
    ASSERT_EQ(fld_set_field_size(s, 20000), 0);
    EXPECT_STREQ(field, "second");

    // A field and a record taken from the moved buffers, and each grown again.
    field = fld_get_string(s);
    ASSERT_STREQ(field, "third");
    ASSERT_EQ(fld_set_field_size(s, 30000), 0);
    ASSERT_EQ(fld_set_record_size(s, 30000), 0);
    EXPECT_STREQ(field, "third");
    EXPECT_STREQ(s->recbuf, "third");

    // Once a record is read and a field taken after it, the moved blocks are no longer kept:
    // the common paths are taken again.
    EXPECT_NE(fld_cleanup_registered, FLD_QUIET);
    EXPECT_STREQ(fld_read_record(s), "fourth");
    EXPECT_STREQ(fld_get_string(s), "fourth");
    EXPECT_EQ(fld_skip_fields(s, 1), 0);
    EXPECT_EQ(fld_cleanup_registered, FLD_QUIET);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(fld_close(s), 0);

    // The field buffer moved, a field taken from the new one, the record buffer moved: the
    // field taken stays valid through the next move of the field buffer.
    TempFile other("a,b,c\n");
    s = open(other);
    fld_set_separator(s, ',');
    ASSERT_STREQ(fld_get_string(s), "a");
    ASSERT_EQ(fld_set_field_size(s, 100), 0);
    field = fld_get_string(s);
    ASSERT_STREQ(field, "b");
    ASSERT_EQ(fld_set_record_size(s, 200), 0);
    ASSERT_EQ(fld_set_field_size(s, 300), 0);
    EXPECT_STREQ(field, "b");
    EXPECT_STREQ(fld_get_string(s), "c");
}

// The same on standard input, whose buffers the exit routine frees (a block kept for a text and
// never freed fails the sanitizer build's leak check).
TEST_F(Records, StandardInputBuffersMovedBySettersAreFreedByTheExitRoutine) {
    TempFile file("a b\n");
    ASSERT_NE(std::freopen(file.path(), "r", stdin), nullptr);
    const char *record = fld_read_record(fld_stdin);
    const char *field = fld_get_string(fld_stdin);
    ASSERT_EQ(fld_set_record_size(fld_stdin, 500), 0);
    ASSERT_EQ(fld_set_field_size(fld_stdin, 500), 0);
    EXPECT_STREQ(record, "a b");
    EXPECT_STREQ(field, "a");
    fld_exit_cleanup();
    EXPECT_EQ(fld_stdin->recbuf, nullptr);
    EXPECT_EQ(fld_read_record(fld_stdin), nullptr) << "the input is used up";
}

// While a long line grows the record buffer, reclen is the length of the text read so far, so
// that the handler of a failed growth sees the line as read: at a failed allocation, at the
// largest buffer, and with a NUL byte in the line (whose text ends there).
TEST_F(Records, HandlerOfAFailedGrowthSeesTheLineReadSoFar) {
    struct Case {
        const char *what;
        std::string line;
        int failing_allocation; // the first growth is allocation 1; 0: none fails
        uint16_t reclen;        // as the handler sees it
    } const cases[] = {
        {"first growth", pattern(200), 1, 79},
        {"third growth", pattern(200), 3, 119},
        {"NUL byte", pattern(10) + std::string(1, '\0') + pattern(150), 2, 10},
        {"largest buffer", pattern(70000), 0, 65533},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file("abc\n" + c.line + "\n");
        FLDSTREAM *s = open(file);
        ASSERT_STREQ(fld_read_record(s), "abc");
        std::vector<uint16_t> seen;
        recorder.action = [&seen](FLDSTREAM *stream) { seen.push_back(stream->reclen); };
        fail_allocations(static_cast<size_t>(c.failing_allocation));
        EXPECT_EQ(fld_read_record(s), nullptr);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.reclen);
        EXPECT_EQ(s->reclen, c.reclen);
        EXPECT_EQ(fld_error(s), FLD_ENOMEM);
        recorder.action = nullptr;
        fld_close(s);
    }
}

// An input that has no more bytes for now, as a non-blocking one: fgets hands back what it read
// with the input's error indicator set, and getc returns EOF with it set. The first `available`
// characters of the file can be read; past them every read fails that way.
size_t available = 0;
void no_more_for_now(FILE *input) {
    // Repositioned where it stands, an input stream is written to, which sets its error
    // indicator and loses nothing (as system_faults.h does).
    std::fseek(input, 0, SEEK_CUR);
    std::fputc(0, input);
}
char *partial_fgets(char *text, int size, FILE *input) {
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t allowed = room < available ? room : available;
    if (allowed == 0) {
        no_more_for_now(input);
        return nullptr;
    }
    if (std::fgets(text, static_cast<int>(allowed) + 1, input) == nullptr) return nullptr;
    const size_t got = std::strlen(text);
    available -= got;
    if (got < room && text[got - 1] != '\n' && !std::feof(input)) no_more_for_now(input);
    return text;
}
// The library puts back the character its look ahead reads, so it stays available.
int partial_getc(FILE *input) {
    if (available == 0) {
        no_more_for_now(input);
        return EOF;
    }
    return std::getc(input);
}

// A line that could not be read to its end because the input failed is not a record, wherever
// the failure falls: within the first read, within a later piece, or at the look ahead between
// them. The read is FLD_EIO and counts nothing; once the error is cleared, the rest of the line
// is read as the next record.
TEST_F(Records, LineCutShortByAFailingReadIsAnInputError) {
    const std::string line = pattern(150);
    // Lines end as the platform's text files do, so that the repositioning of a text stream
    // that sets the error indicator (and fld_clear_error's) lands where the read stopped.
    TempFile file(as_text_output("abc\n" + line + "\nnext\n"));
    for (size_t part : {0, 3, 78, 79, 90, 99, 149, 150}) {
        SCOPED_TRACE(part);
        FLDSTREAM *s = open(file);
        ASSERT_STREQ(fld_read_record(s), "abc");
        fld_system.fgets = partial_fgets;
        fld_system.getc = partial_getc;
        available = part;
        recorder.calls.clear();
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_EQ(fld_error(s), FLD_EIO);
        EXPECT_EQ(s->flags & FLD_F_EOF, 0);
        EXPECT_EQ(s->recno, 1u);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].code, FLD_EIO);

        available = SIZE_MAX;
        fld_clear_error(s);
        const char *rest = fld_read_record(s);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest, line.substr(part));
        EXPECT_EQ(s->recno, 2u);
        EXPECT_STREQ(fld_read_record(s), "next");
        fld_system_reset();
        fld_close(s);
    }
}

// The same on a real non-blocking pipe (a named one, which fld_open can open) that holds part
// of a line: the part is no record. Once the rest has come and the error is cleared, it is read
// as a record; an empty pipe is an input error too, never the end of input.
TEST_F(Records, NonBlockingPipeHoldingPartOfALine) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no non-blocking named pipe that fopen can open";
#else
    const std::string path = unique_temp_path("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader that does not wait lets the writer open; the stream then opens without waiting.
    const int first_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(first_reader, 0);
    const int writer = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    FLDSTREAM *s = fld_open(path.c_str(), "r");
    ASSERT_NE(s, nullptr);
    close(first_reader);
    const int descriptor = fileno(s->fp);
    ASSERT_EQ(fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK), 0);
    const auto send = [writer](const std::string &text) {
        ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };

    // Part of a line that the first read takes, and one that a later piece takes.
    uint32_t records = 0;
    for (const std::string &part : {std::string("abc"), pattern(100)}) {
        SCOPED_TRACE(part.size());
        send(part);
        recorder.calls.clear();
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_EQ(fld_error(s), FLD_EIO);
        EXPECT_EQ(s->flags & FLD_F_EOF, 0);
        EXPECT_EQ(s->recno, records);
        EXPECT_EQ(recorder.calls.size(), 1u);
        send("rest\n");
        fld_clear_error(s);
        EXPECT_STREQ(fld_read_record(s), "rest");
        EXPECT_EQ(s->recno, ++records);
        EXPECT_EQ(fld_read_record(s), nullptr) << "nothing in the pipe";
        EXPECT_EQ(fld_error(s), FLD_EIO);
        EXPECT_EQ(s->flags & FLD_F_EOF, 0);
        fld_clear_error(s);
    }
    fld_close(s);
    close(writer);
    std::remove(path.c_str());
#endif
}

// A wide-oriented input cannot be read by lines of bytes: it is refused as an input error (the
// C library would read nothing and report no error), never taken as the end of input.
TEST_F(Records, WideOrientedInputIsAnInputError) {
    TempFile file("one\n");
    FLDSTREAM *s = open(file);
    if (std::fwide(s->fp, 1) <= 0 || std::fwide(s->fp, 0) <= 0)
        GTEST_SKIP() << "the C library keeps no wide orientation";
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EIO);
    EXPECT_EQ(s->flags & FLD_F_EOF, 0);
    EXPECT_EQ(s->recno, 0u);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].code, FLD_EIO);
    fld_clear_error(s);
    EXPECT_EQ(fld_get_string(s), nullptr) << "still refused, by the getter's own first read";
    EXPECT_EQ(fld_error(s), FLD_EIO);
}

// The standard-input stream, read by a helper process whose standard input is redirected
// (or closed, which makes the read fail).
TEST(RecordsProcess, StandardInputStream) {
    const std::string long_line = pattern(200);
    struct Case {
        const char *what;
        std::string input; // null-free content, or the input closed when `closed`
        bool closed;
        const char *argument;
        std::string records; // the helper's lines between its start and end lines
        const char *end;
        int status; // the error left on the stream
    } const cases[] = {
        {"lines", "a b\n\n" + long_line + "\nlast", false, "",
         "1 4 [a b]\n2 1 []\n3 201 [" + long_line + "]\n4 4 [last]\n", "flags=2 recno=4", 0},
        {"empty", "", false, "", "", "flags=2 recno=0", 0},
        {"closed after the first", "one\ntwo\n", false, "close", "1 4 [one]\nclose 0\n2 4 [two]\n",
         "flags=2 recno=2", 0},
        {"no input at all", "", true, "", "", "flags=28 recno=0", FLD_EIO},
        {"wide-oriented", "one\n", false, "wide", "", "flags=28 recno=0", FLD_EIO},
    };
    const std::string start = "start id=1 name=stdin stdin=1 context=-1 sep=32 quote=32 flags=0 "
                              "recno=0 registered=0\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The Windows C runtimes keep no wide orientation.
        if (ON_WINDOWS && std::strcmp(c.argument, "wide") == 0) continue;
        TempFile input(c.input);
        ChildInput redirected;
        redirected.path = input.path();
        redirected.closed = c.closed;
        std::vector<std::string> command = {FELDO_READ_STDIN};
        if (*c.argument != '\0') command.emplace_back(c.argument);
        const ChildRun run = run_child(command, redirected);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out,
                  as_text_output(start + c.records +
                                 "end id=1 name=stdin stdin=1 context=-1 sep=32 quote=32 " + c.end +
                                 " registered=1\n"));
    }
}

} // namespace
