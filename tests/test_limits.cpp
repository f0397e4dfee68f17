// The edges of the 16-bit sizes: the longest line a record buffer can grow to hold and
// one character more, the largest record taken as one field, column ranges at 65535, and
// NUL bytes inside lines (the record text ends at the first one; no line is lost or
// merged with the next).
#include "test_util.h"

#include <cstring>
#include <functional>
#include <string>

using namespace feldo_test;

namespace {

// A text of `length` characters whose content shows a lost or repeated piece.
std::string pattern(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + (i * 7) % 26);
    return text;
}

class Limits : public LibraryTest {};

// Whatever record size the program set, the record buffer grows by 20 and its last step is cut
// short at 65534, the largest capacity: every line of up to 65532 characters and its newline
// (65533 for a last line without one) is read whole, and a longer one is FLD_ENOMEM with the
// text read so far in the buffer and the rest of the line for the next record. Starting at
// 65534 the 16-bit sum 65534 + 20 must not wrap to a small size.
TEST_F(Limits, EveryLineThatFitsTheLargestBufferIsReadWhateverSizeWasSet) {
    const uint16_t sizes[] = {0, 99, 119, 4096, 65499, 65515, 65518, 65519, 65520, 65533, 65534};
    struct Line {
        size_t chars;
        bool newline;
    } const lines[] = {{65517, true},  {65518, true}, {65532, true},
                       {65533, false}, {65533, true}, {65534, false}};
    for (const Line &l : lines) {
        const std::string line = pattern(l.chars);
        TempFile file(line + (l.newline ? "\nnext\n" : ""));
        const size_t read_length = l.chars + (l.newline ? 1 : 0);
        const bool whole = read_length <= FLD_MAX_CAPACITY - 1u;
        for (uint16_t size : sizes) {
            SCOPED_TRACE(std::to_string(l.chars) + (l.newline ? " with newline" : " at the end") +
                         ", record size " + std::to_string(size));
            FLDSTREAM *s = open(file);
            if (size != 0) {
                ASSERT_EQ(fld_set_record_size(s, size), 0);
            }
            recorder.calls.clear();
            const char *text = fld_read_record(s);
            EXPECT_LE(s->reccap, FLD_MAX_CAPACITY);
            if (whole) {
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text, line);
                EXPECT_EQ(s->reclen, read_length);
                EXPECT_GT(s->reccap, read_length);
                EXPECT_TRUE(recorder.calls.empty());
            } else {
                EXPECT_EQ(text, nullptr);
                ASSERT_EQ(recorder.calls.size(), 1u);
                EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);
                EXPECT_EQ(fld_error(s), FLD_ENOMEM);
                EXPECT_EQ(s->reccap, FLD_MAX_CAPACITY);
                EXPECT_EQ(s->recno, 0u);
                EXPECT_EQ(std::string(s->recbuf), line.substr(0, FLD_MAX_CAPACITY - 1u));
                fld_clear_error(s);
                text = fld_read_record(s);
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text, line.substr(FLD_MAX_CAPACITY - 1u));
                EXPECT_EQ(s->recno, 1u);
            }
            if (l.newline) {
                EXPECT_STREQ(fld_read_record(s), "next");
            }
            fld_close(s);
        }
    }
}

// A size that can never be had fails for good: the handler is called once and nothing is
// retried, but the error stays pending even for a handler that clears it, so that a loop over
// the records does not take the failure for the end of the input, nor a program a getter's
// default for a value. The getters return their defaults.
TEST_F(Limits, ImpossibleSizeStaysPendingEvenForAClearingHandler) {
    const std::string too_long = pattern(FLD_MAX_CAPACITY + 1u);
    TempFile file("12345\n" + too_long + "\nlast\n");
    struct Case {
        const char *what;
        std::function<bool(FLDSTREAM *)> fails; // the call returned its failure value
    } const cases[] = {
        {"record loop",
         [](FLDSTREAM *s) {
             while (fld_read_record(s) != nullptr) {
             }
             return s->recno == 1;
         }},
        {"record size", [](FLDSTREAM *s) { return fld_set_record_size(s, 65535) == FLD_ENOMEM; }},
        {"field size", [](FLDSTREAM *s) { return fld_set_field_size(s, 65535) == FLD_ENOMEM; }},
        {"column string", [](FLDSTREAM *s) { return fld_col_string(s, 1, 65535) == nullptr; }},
        {"column integer", [](FLDSTREAM *s) { return fld_col_long(s, 0, 65534, 10) == 0; }},
        {"column real", [](FLDSTREAM *s) { return fld_col_double(s, 0, 65534) == 0.0; }},
        {"replacement",
         [&too_long](FLDSTREAM *s) {
             return fld_replace_field(s, too_long.c_str()) == FLD_ENOMEM;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FLDSTREAM *s = open(file);
        ASSERT_STREQ(fld_read_record(s), "12345");
        recorder.calls.clear();
        recorder.action = fld_clear_error;
        EXPECT_TRUE(c.fails(s));
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);
        EXPECT_EQ(fld_error(s), FLD_ENOMEM);
        EXPECT_EQ(s->flags & FLD_F_EOF, 0);
        fld_close(s);
    }
}

// The widest delimited field is the largest record with no separator in it: its width,
// 65534 with the position past its end, fits both the field buffer and pos.
TEST_F(Limits, LargestRecordAsOneField) {
    for (bool newline : {true, false}) {
        SCOPED_TRACE(newline ? "with newline" : "at the end");
        const std::string line = pattern(newline ? 65532 : 65533);
        TempFile file(line + (newline ? "\n" : ""));
        FLDSTREAM *s = open(file);
        ASSERT_EQ(fld_set_record_size(s, FLD_MAX_CAPACITY), 0);
        const char *field = fld_get_string(s);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field, line);
        EXPECT_EQ(s->fldcap, FLD_MAX_CAPACITY);
        EXPECT_EQ(s->reclen, 65533);
        EXPECT_EQ(s->pos, 65534);
        EXPECT_EQ(fld_get_string(s), nullptr);
        EXPECT_EQ(fld_error(s), FLD_EMISSING);
        fld_close(s);
    }
}

// A record of separators only, as long as a record gets: every field is passed over and
// pos ends just past the record, with no 16-bit position wrapping round.
TEST_F(Limits, SkippingEveryFieldOfTheLargestRecord) {
    TempFile file(std::string(65532, ',') + "\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    ASSERT_EQ(fld_set_record_size(s, FLD_MAX_CAPACITY), 0);
    fld_skip_fields(s, 65535);
    EXPECT_EQ(s->reclen, 65533);
    EXPECT_EQ(s->pos, 65534);
    EXPECT_EQ(fld_get_string(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
}

// Column ranges at the 16-bit edges fail cleanly: no field is taken for a refused or
// impossible range, and nothing beyond the record is read.
TEST_F(Limits, ColumnRangesAtTheEdges) {
    struct Case {
        int16_t origin;
        uint16_t first, last;
        const char *text; // null: fails with `code`
        int16_t code;
    } const cases[] = {
        {1, 1, 65535, nullptr, FLD_ENOMEM},       // width 65535
        {1, 2, 65535, "2345", 0},                 // width 65534, the widest field buffer
        {1, 0, 65535, nullptr, FLD_EARG},         // below the origin
        {1, 65535, 1, nullptr, FLD_EARG},         // last before first
        {0, 65535, 65535, nullptr, FLD_EMISSING}, // beyond the text
        {1, 65535, 65535, nullptr, FLD_EMISSING},
        {0, 65534, 65535, nullptr, FLD_EMISSING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.origin) + ": " + std::to_string(c.first) + " to " +
                     std::to_string(c.last));
        TempFile file("12345\n");
        FLDSTREAM *s = open(file);
        fld_set_first_column(s, c.origin);
        ASSERT_NE(fld_read_record(s), nullptr);
        recorder.calls.clear();
        const char *text = fld_col_string(s, c.first, c.last);
        if (c.text != nullptr) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(fld_error(s), c.code);
            ASSERT_EQ(recorder.calls.size(), 1u);
            if (c.code != FLD_EMISSING) {
                EXPECT_EQ(s->fldno, 0);
            }
        }
        EXPECT_LE(s->fldcap, FLD_MAX_CAPACITY);
        fld_close(s);
    }
}

TEST_F(Limits, CharacterColumnAtTheEdge) {
    TempFile file("12345\n");
    for (int16_t origin : {0, 1}) {
        FLDSTREAM *s = open(file);
        fld_set_first_column(s, origin);
        EXPECT_EQ(fld_col_char(s, 65535), -1);
        EXPECT_EQ(fld_error(s), FLD_EMISSING);
        fld_close(s);
    }
}

// A NUL byte ends the record's text where it stands: the rest of that line is passed
// over, never delivered as a record of its own nor joined to the next line, wherever the
// NUL falls against the first read (79 characters) and the 20-character pieces.
TEST_F(Limits, NulBytesEndTheTextButNotTheLine) {
    struct Case {
        size_t before; // characters before the NUL
        size_t after;  // characters after it, up to the newline
        uint16_t capacity;
    } const cases[] = {
        {2, 2, 80},   {0, 0, 80},   {0, 5, 80},    {77, 0, 80},    {78, 5, 100},
        {79, 5, 100}, {98, 0, 120}, {99, 30, 140}, {150, 60, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " + NUL + " + std::to_string(c.after));
        const std::string text = pattern(c.before);
        std::string line = text + '\0' + std::string(c.after, 'z');
        TempFile file(line + "\nnext\n" + line);
        FLDSTREAM *s = open(file);
        for (int record = 1; record <= 3; ++record) {
            const char *got = fld_read_record(s);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(s->recno, static_cast<uint32_t>(record));
            if (record == 2) {
                EXPECT_STREQ(got, "next");
                continue;
            }
            EXPECT_EQ(std::string(got), text);
            EXPECT_EQ(s->reclen, c.before);
            EXPECT_EQ(s->reccap, c.capacity);
        }
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_NE(s->flags & FLD_F_EOF, 0);
        EXPECT_EQ(fld_error(s), 0);
        fld_close(s);
    }
}

// Fields behind a NUL are not seen: the record ends there for the scanner too.
TEST_F(Limits, FieldsBehindANulAreNotTaken) {
    TempFile file(std::string("a,b\0,c\n", 7) + "d\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    EXPECT_STREQ(fld_get_string(s), "a");
    EXPECT_STREQ(fld_get_string(s), "b");
    EXPECT_EQ(fld_get_string(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    fld_clear_error(s);
    EXPECT_STREQ(fld_read_record(s), "d");
}

} // namespace
