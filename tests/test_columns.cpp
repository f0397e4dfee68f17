// Column getters: ranges from the column origin, the argument test, untrimmed text, what
// counts as missing, the position they leave, and ranges no field buffer can hold.
#include "getter_table.h"
#include "test_util.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

const char *const EXAMPLE = "   1     3.14      NHello, World!\n";

class ColumnTest : public LibraryTest {
  protected:
    // Opens a stream on `content` with columns counted from `origin` and reads its first
    // record. The stream of the previous call is closed.
    FLDSTREAM *read(const std::string &content, int16_t origin = 1) {
        fld_close_all();
        file = std::make_unique<TempFile>(content);
        FLDSTREAM *s = open(*file);
        fld_set_first_column(s, origin);
        EXPECT_NE(fld_read_record(s), nullptr);
        return s;
    }
    std::unique_ptr<TempFile> file;
};

// Every column getter over one range, as a number: a value getter (getter_table.h) by its
// kind, or the string getter (no kind), which counts 1 when it gave text.
using Column = std::optional<FldKind>;
constexpr Column STRING = std::nullopt;
constexpr Column ALL_COLUMNS[] = {STRING,       FldKind::Char, FldKind::Float, FldKind::Double,
                                  FldKind::Int, FldKind::Uint, FldKind::Long,  FldKind::Ulong};

double call(Column getter, FLDSTREAM *s, uint16_t first, uint16_t last) {
    if (!getter) return fld_col_string(s, first, last) != nullptr ? 1 : 0;
    return static_cast<double>(feldo_test::value_getter(*getter).columns(s, first, last, 10));
}
double default_of(Column getter) {
    return getter ? static_cast<double>(feldo_test::value_getter(*getter).failure) : 0;
}

TEST_F(ColumnTest, ExampleRecordFromOrigin1) {
    FLDSTREAM *s = read(EXAMPLE);
    EXPECT_EQ(fld_col_int(s, 1, 5, 10), 1);
    EXPECT_EQ(s->pos, 5);
    EXPECT_EQ(fld_col_double(s, 6, 19), 3.14);
    EXPECT_EQ(fld_col_char(s, 20), 'N');
    EXPECT_STREQ(fld_col_string(s, 21, 40), "Hello, World!");
    EXPECT_EQ(s->pos, 40);
    EXPECT_EQ(s->fldno, 4);
    EXPECT_TRUE(recorder.calls.empty());
    // Any order, and the same record again.
    EXPECT_EQ(fld_col_long(s, 1, 5, 10), 1);
    EXPECT_STREQ(fld_col_string(s, 1, 5), "   1 ");
}

TEST_F(ColumnTest, Origin0CountsFromTheFirstCharacter) {
    FLDSTREAM *s = read("XY7\n", 0);
    EXPECT_EQ(fld_col_char(s, 0), 'X');
    EXPECT_EQ(fld_col_int(s, 2, 2, 10), 7);
    EXPECT_STREQ(fld_col_string(s, 1, 1), "Y");
}

TEST_F(ColumnTest, ImpossibleRangesAreArgumentErrorsThatNoHandlerRepairs) {
    struct Case {
        int16_t origin;
        uint16_t first, last;
    };
    const Case cases[] = {{1, 0, 3}, {1, 0, 0}, {0, 5, 4}, {1, 5, 4}};
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    for (const Case &c : cases) {
        for (Column getter : ALL_COLUMNS) {
            // The character getter has one column: only its origin test applies.
            if (getter == FldKind::Char && c.first >= c.origin) continue;
            FLDSTREAM *s = read(EXAMPLE, c.origin);
            recorder.calls.clear();
            EXPECT_EQ(call(getter, s, c.first, c.last), default_of(getter));
            ASSERT_EQ(recorder.calls.size(), 1U);
            EXPECT_EQ(recorder.calls[0].code, FLD_EARG);
            EXPECT_EQ(s->fldno, 0);
            EXPECT_EQ(s->pos, 0);
        }
    }
    FLDSTREAM *s = read(EXAMPLE);
    recorder.action = nullptr;
    EXPECT_EQ(fld_col_char(s, 0), -1);
    EXPECT_EQ(fld_error(s), FLD_EARG);
    EXPECT_EQ(fld_col_int(s, 1, 5, 10), 0); // a recorded argument error stops every getter
}

TEST_F(ColumnTest, BlanksAndTrailingText) {
    FLDSTREAM *s = read("  12x    -1.5  32768 \n");
    fld_set_error_handler(nullptr);
    struct Case {
        Column getter;
        uint16_t first, last;
        double value;
        int16_t code;
    };
    const Case cases[] = {
        {STRING, 6, 9, 1, 0},
        {FldKind::Char, 7, 7, ' ', 0},
        {FldKind::Int, 6, 9, 0, FLD_EMISSING},
        {FldKind::Double, 7, 8, 0, FLD_EMISSING},
        {FldKind::Int, 1, 4, 12, 0},
        {FldKind::Int, 1, 5, 0, FLD_EDATA},
        {FldKind::Float, 6, 15, -1.5F, 0},
        {FldKind::Float, 1, 1, 0, FLD_EMISSING},
        {FldKind::Int, 16, 22, 0, FLD_ERANGE},
        {FldKind::Uint, 16, 22, 32768, 0},
        {FldKind::Long, 14, 22, 32768, 0},
        {FldKind::Ulong, 10, 16, 0, FLD_EDATA},
        {FldKind::Float, 3, 3, 1, 0},
        {FldKind::Double, 4, 6, 0, FLD_EDATA},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call(c.getter, s, c.first, c.last), c.value) << c.first << "-" << c.last;
        EXPECT_EQ(fld_error(s), c.code) << c.first << "-" << c.last;
        fld_clear_error(s);
    }
    EXPECT_STREQ(fld_col_string(s, 6, 9), "    ");
    EXPECT_STREQ(fld_col_string(s, 2, 6), " 12x ");
}

TEST_F(ColumnTest, NumbersOfEveryShapeWithDigitsRightAfterTheRange) {
    // Each text fills columns 1 to its length; digits follow at once, outside the range.
    fld_set_error_handler(nullptr);
    struct Case {
        FldKind getter;
        const char *text;
        int16_t base;
        double value;
        int16_t code;
    };
    const Case cases[] = {
        {FldKind::Long, "12345678", 10, 12345678, 0},
        {FldKind::Long, "123456789", 10, 123456789, 0},
        {FldKind::Long, "   -42", 10, -42, 0},
        {FldKind::Long, "+7  ", 10, 7, 0},
        {FldKind::Long, "4 2", 10, 0, FLD_EDATA},
        {FldKind::Long, "  -", 10, 0, FLD_EDATA},
        {FldKind::Long, "010", 0, 8, 0},
        {FldKind::Long, "010", 10, 10, 0},
        {FldKind::Long, "99", 16, 153, 0},
        {FldKind::Int, "40000", 10, 0, FLD_ERANGE},
        {FldKind::Int, "-32768", 10, -32768, 0},
        {FldKind::Uint, "-1", 10, 0, FLD_ERANGE},
        {FldKind::Ulong, "-1", 10, 4294967295.0, 0},
        {FldKind::Double, "5512.4643", 10, 5512.4643, 0},
        {FldKind::Double, "12345678.1234567", 10, 12345678.1234567, 0},
        {FldKind::Double, "12345678.12345678", 10, 12345678.12345678, 0},
        {FldKind::Double, "99999999.99999999", 10, 99999999.99999999, 0},
        {FldKind::Double, "123456789.5", 10, 123456789.5, 0},
        {FldKind::Double, "   5.", 10, 5, 0},
        {FldKind::Double, ".5", 10, 0.5, 0},
        {FldKind::Double, "-1.5e3", 10, -1500, 0},
        {FldKind::Double, "1.5x", 10, 0, FLD_EDATA},
        {FldKind::Double, "1..2", 10, 0, FLD_EDATA},
        {FldKind::Double, "     5512.4643      ", 10, 5512.4643, 0},
        {FldKind::Float, "0.1", 10, 0.1F, 0},
        {FldKind::Float, "1e39", 10, 0, FLD_ERANGE},
        // Ranges of up to 8 columns, read in one word of the record.
        {FldKind::Long, "\t-42", 10, -42, 0},
        {FldKind::Long, " -0", 10, 0, 0},
        {FldKind::Long, "-", 10, 0, FLD_EDATA},
        {FldKind::Long, "--4", 10, 0, FLD_EDATA},
        {FldKind::Long, "4-", 10, 0, FLD_EDATA},
        {FldKind::Long, "0x1F", 0, 31, 0},
        {FldKind::Int, " -32769", 10, 0, FLD_ERANGE},
        {FldKind::Uint, "65535", 10, 65535, 0},
        {FldKind::Double, "  -40.25", 10, -40.25, 0},
        {FldKind::Double, "+.5", 10, 0.5, 0},
        {FldKind::Double, "1.5 ", 10, 1.5, 0},
        {FldKind::Double, "1 .5", 10, 0, FLD_EDATA},
        {FldKind::Double, "-1.-5", 10, 0, FLD_EDATA},
        {FldKind::Double, "1e5", 10, 100000, 0},
        {FldKind::Double, "\v2.5\f", 10, 2.5, 0},
        {FldKind::Float, " 3.25", 10, 3.25F, 0},
    };
    for (const Case &c : cases) {
        const auto width = static_cast<uint16_t>(std::string(c.text).size());
        FLDSTREAM *s = read(std::string(c.text) + "987654321\n");
        const long double got = feldo_test::value_getter(c.getter).columns(s, 1, width, c.base);
        EXPECT_EQ(static_cast<double>(got), c.value) << c.text;
        EXPECT_EQ(fld_error(s), c.code) << c.text;
        EXPECT_EQ(s->pos, width) << c.text;
    }
    FLDSTREAM *s = read("  -0.0  \n");
    EXPECT_TRUE(std::signbit(fld_col_double(s, 1, 8)));
}

TEST_F(ColumnTest, RangeBeyondTheTextIsMissingForEveryGetter) {
    // Column 5 (origin 1) is the NUL left by the newline: nothing there is copied either.
    for (uint16_t first : {5, 6, 100}) {
        for (Column getter : ALL_COLUMNS) {
            FLDSTREAM *s = read("abcd\n");
            recorder.calls.clear();
            EXPECT_EQ(call(getter, s, first, first + 3), default_of(getter));
            ASSERT_EQ(recorder.calls.size(), 1U);
            EXPECT_EQ(recorder.calls[0].code, FLD_EMISSING);
            EXPECT_EQ(s->fldno, 1);
        }
    }
}

TEST_F(ColumnTest, RangesOfEveryWidthAndPlace) {
    // A NUL at column 21 ends the record's text; the line without it runs to column 93, so that
    // its record buffer grows to 100 characters and ranges from column 86 on lie close to the
    // buffer's end.
    const std::string digits = "12345678901234567890";
    const std::string with_nul = digits + std::string(1, '\0') + "tail\n";
    const std::string long_line = digits + std::string(67, ' ') + "  42 x\n";
    const std::string padded = "01234567890" + std::string(28, ' ');
    struct Case {
        const std::string *line;
        uint16_t first, last;
        const char *text;
    };
    const Case cases[] = {{&with_nul, 1, 5, "12345"},
                          {&with_nul, 18, 25, "890"},
                          {&with_nul, 1, 30, digits.c_str()},
                          {&with_nul, 15, 60, "567890"},
                          {&long_line, 86, 93, "    42 x"},
                          {&long_line, 90, 90, "4"},
                          {&long_line, 80, 99, "          42 x"},
                          {&long_line, 10, 48, padded.c_str()}};
    for (const Case &c : cases) {
        FLDSTREAM *s = read(*c.line);
        EXPECT_STREQ(fld_col_string(s, c.first, c.last), c.text) << c.first;
        EXPECT_EQ(s->pos, c.last);
        EXPECT_EQ(s->fldno, 1);
    }
    FLDSTREAM *s = read(long_line);
    EXPECT_EQ(fld_col_long(s, 88, 92, 10), 42);
    EXPECT_EQ(fld_col_long(s, 84, 92, 10), 42); // 18 bytes of the buffer from column 84
    EXPECT_EQ(fld_col_double(s, 72, 92), 42.0); // 30 bytes from column 72
    EXPECT_EQ(fld_col_double(s, 14, 40), 4567890.0);
    EXPECT_TRUE(recorder.calls.empty());
    s = read(with_nul);
    EXPECT_EQ(fld_col_long(s, 18, 25, 10), 890); // the NUL within one word of the range
    EXPECT_STREQ(s->fldbuf, "890");
    EXPECT_EQ(fld_col_int(s, 18, 30, 10), 890);
    EXPECT_EQ(fld_col_char(s, 21), -1);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EMISSING);
    EXPECT_EQ(s->pos, 21);
}

// Ranges of one block and of two, right-aligned, for every numeric getter, each read after
// another getter of the same record, as a program reads its columns one after the other: the
// common take on masks and its quick reading, which the first getter after a record leaves to
// the general way.
TEST_F(ColumnTest, WideRangesOfEveryNumericGetter) {
    const std::string line = std::string(7, ' ') + "12345" + std::string(15, ' ') + "54321\n";
    FLDSTREAM *s = read(line);
    struct Range {
        uint16_t first, last;
        double value;
    };
    const Range ranges[] = {{1, 12, 12345}, {13, 32, 54321}};
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.first);
        const std::string text = line.substr(r.first - 1U, r.last - r.first + 1U);
        if (r.value <= INT16_MAX) {
            EXPECT_EQ(fld_col_int(s, r.first, r.last, 10), r.value);
        }
        EXPECT_EQ(fld_col_uint(s, r.first, r.last, 10), static_cast<uint16_t>(r.value));
        EXPECT_EQ(fld_col_long(s, r.first, r.last, 10), static_cast<int32_t>(r.value));
        EXPECT_EQ(fld_col_ulong(s, r.first, r.last, 0), static_cast<uint32_t>(r.value));
        EXPECT_EQ(fld_col_int64(s, r.first, r.last, 10), static_cast<int64_t>(r.value));
        EXPECT_EQ(fld_col_uint64(s, r.first, r.last, 10), static_cast<uint64_t>(r.value));
        EXPECT_EQ(fld_col_float(s, r.first, r.last), static_cast<float>(r.value));
        EXPECT_EQ(fld_col_double(s, r.first, r.last), r.value);
        EXPECT_EQ(s->fldbuf, text);
        EXPECT_EQ(s->pos, r.last);
        EXPECT_EQ(errno, 0);
    }
    EXPECT_TRUE(recorder.calls.empty());
}

// Narrow ranges at the end of lines of every length up to past the record buffer's first
// growth, so that some of them end the buffer and the word of 8 bytes from their start runs
// past it: each gives its value, its text in the field buffer and the position after it.
TEST_F(ColumnTest, NarrowRangesAtTheEndOfTheRecordBuffer) {
    for (uint16_t length = 80; length <= 130; ++length) {
        FLDSTREAM *s = read(std::string(length - 8u, '7') + "  -40.25\n");
        errno = EINVAL;
        EXPECT_EQ(fld_col_double(s, length - 7, length), -40.25) << length;
        EXPECT_EQ(errno, 0);
        EXPECT_STREQ(s->fldbuf, "  -40.25");
        EXPECT_EQ(fld_col_long(s, length - 1, length, 10), 25) << length;
        EXPECT_EQ(fld_col_int(s, length - 2, length - 2, 10), 0) << length;
        EXPECT_EQ(fld_error(s), FLD_EDATA) << length; // the point alone
        fld_clear_error(s);
        EXPECT_EQ(fld_col_long(s, length - 1, length + 5, 10), 25) << length;
        EXPECT_EQ(s->pos, length + 5);
        EXPECT_EQ(s->fldno, 4);
    }
}

TEST_F(ColumnTest, PositionAfterTheRangeLetsDelimitedGettersFollow) {
    FLDSTREAM *s = read("   1 alpha beta\n");
    EXPECT_EQ(fld_col_int(s, 1, 5, 10), 1);
    EXPECT_EQ(s->pos, 5);
    EXPECT_STREQ(fld_get_string(s), "alpha");
    EXPECT_STREQ(fld_get_string(s), "beta");
    // A range starting beyond the record leaves pos where the range starts.
    EXPECT_EQ(fld_col_string(s, 200, 210), nullptr);
    EXPECT_EQ(s->pos, 199);
}

// After a range the next delimited field starts: a range that ends with the record's text
// leaves the one empty field after it, and a range over the place where the newline was
// leaves none, with the newline or without it, whatever the separator.
TEST_F(ColumnTest, RangesToTheEndLeaveTheSameFieldsWithOrWithoutTheNewline) {
    for (const int16_t sep : {int16_t{','}, int16_t{0}, int16_t{32}}) {
        for (const bool newline : {true, false}) {
            const std::string content = newline ? "abc\n" : "abc";
            const std::string shown = "sep " + std::to_string(sep) + (newline ? " newline" : "");
            FLDSTREAM *s = read(content, 0);
            fld_set_separator(s, sep);
            EXPECT_STREQ(fld_col_string(s, 0, 2), "abc") << shown;
            EXPECT_STREQ(fld_get_string(s), "") << shown;
            EXPECT_EQ(fld_get_string(s), nullptr) << shown;

            s = read(content, 0);
            fld_set_separator(s, sep);
            EXPECT_STREQ(fld_col_string(s, 0, 3), "abc") << shown;
            EXPECT_EQ(fld_get_string(s), nullptr) << shown;
            EXPECT_EQ(fld_error(s), FLD_EMISSING) << shown;

            s = read(content, 0);
            fld_set_separator(s, sep);
            EXPECT_EQ(fld_col_char(s, 3), -1) << shown; // nothing at the newline's column
            fld_clear_error(s);
            EXPECT_EQ(fld_skip_fields(s, 5), 0) << shown;
            EXPECT_EQ(fld_col_long(s, 1, 3, 10), 0) << shown; // "bc"
            fld_clear_error(s);
            EXPECT_EQ(fld_skip_fields(s, 5), 0) << shown;
            EXPECT_EQ(fld_col_double(s, 3, 9), 0.0) << shown;
            fld_clear_error(s);
            EXPECT_EQ(fld_skip_fields(s, 5), 0) << shown;
        }
    }
}

// Ranges taken again and again count as fields, up to 32767 and no further.
TEST_F(ColumnTest, FieldCountStopsAt32767) {
    FLDSTREAM *s = read("42 x\n", 0);
    int64_t sum = 0;
    int16_t lowest = INT16_MAX;
    for (int i = 0; i < 20000; ++i) {
        sum += fld_col_long(s, 0, 1, 10) + fld_col_char(s, 3);
        lowest = std::min(lowest, s->fldno);
    }
    EXPECT_EQ(sum, 20000 * (42 + 'x'));
    EXPECT_EQ(lowest, 2);
    EXPECT_EQ(s->fldno, 32767);
    EXPECT_STREQ(fld_col_string(s, 0, 39), "42 x");
    EXPECT_EQ(fld_col_double(s, 0, 1), 42.0);
    EXPECT_EQ(s->fldno, 32767);
}

TEST_F(ColumnTest, CharacterRepair) {
    FLDSTREAM *s = read("ab\n");
    const char *replies[] = {"", " x"};
    recorder.action = [&](FLDSTREAM *stream) {
        fld_replace_field(stream, replies[recorder.calls.size() - 1]);
    };
    EXPECT_EQ(fld_col_char(s, 9), ' ');
    ASSERT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(recorder.calls[1].code, FLD_EMISSING);
    // The character getter takes any first character of a longer replacement.
    recorder.calls.clear();
    replies[0] = "xyz";
    EXPECT_EQ(fld_col_char(s, 9), 'x');
}

TEST_F(ColumnTest, NumericAndStringRepair) {
    FLDSTREAM *s = read("abc\n");
    recorder.action = [&](FLDSTREAM *stream) {
        fld_replace_field(stream, recorder.calls.size() == 1 ? "   " : " 5 ");
    };
    EXPECT_EQ(fld_col_ulong(s, 1, 3, 10), 5U);
    ASSERT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EDATA);
    EXPECT_EQ(recorder.calls[1].code, FLD_EMISSING); // blanks only: missing
    recorder.calls.clear();
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, ""); };
    EXPECT_STREQ(fld_col_string(s, 10, 12), "");
    EXPECT_EQ(recorder.calls.size(), 1U);
}

TEST_F(ColumnTest, RangesNoFieldBufferCanHoldFailAsOutOfMemory) {
    struct Case {
        uint16_t first, last;
    };
    // Widths 65536 (not a 16-bit number) and 65535.
    const Case cases[] = {{0, 65535}, {0, 65534}, {1, 65535}};
    for (const Case &c : cases) {
        FLDSTREAM *s = read("12345\n", 0);
        recorder.calls.clear();
        EXPECT_EQ(fld_col_string(s, c.first, c.last), nullptr);
        EXPECT_EQ(fld_col_int(s, c.first, c.last, 10), 0); // the error is pending: no call
        ASSERT_EQ(recorder.calls.size(), 1U);
        EXPECT_EQ(recorder.calls[0].code, FLD_ENOMEM);
        EXPECT_EQ(s->fldno, 0);
        EXPECT_LE(s->fldcap, FLD_MAX_CAPACITY);
    }
    // A handler that always clears is called once: a growth that can never succeed is not
    // retried.
    FLDSTREAM *s = read("12345\n", 0);
    recorder.calls.clear();
    recorder.action = fld_clear_error;
    EXPECT_EQ(fld_col_long(s, 0, 65535, 10), 0);
    EXPECT_EQ(recorder.calls.size(), 1U);
    // The widest range that a field buffer holds is taken.
    recorder.action = nullptr;
    fld_clear_error(s);
    EXPECT_STREQ(fld_col_string(s, 1, 65534), "2345");
    EXPECT_EQ(s->fldcap, FLD_MAX_CAPACITY);
}

TEST_F(ColumnTest, HandlerThatClosesTheStream) {
    FLDSTREAM *s = read("abc\n");
    recorder.action = [](FLDSTREAM *stream) { fld_close(stream); };
    EXPECT_EQ(fld_col_char(s, 0), -1);
    EXPECT_EQ(fld_is_valid(s), 0);
    s = read("abc\n");
    EXPECT_EQ(fld_col_int(s, 1, 3, 10), 0);
    EXPECT_EQ(recorder.calls.size(), 2U);
}

TEST_F(ColumnTest, InvalidHandleAndFirstRecord) {
    EXPECT_EQ(fld_col_char(nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    TempFile input(EXAMPLE);
    FLDSTREAM *s = open(input);
    EXPECT_EQ(fld_col_double(s, 5, 18), 3.14); // origin 0 on a new stream
    EXPECT_EQ(s->recno, 1U);
}

} // namespace
