// The delimited field scanner: character classes, field widths and positions, trimming,
// fixed-width takes, skipping, and the first-character routine.
#include "reference.h"
#include "test_util.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

constexpr int16_t NONE = 32; // as separator: any whitespace; as text delimiter: none

class ScannerTest : public LibraryTest {
  protected:
    // Opens a stream on `content` with the given settings and reads its first record.
    // The stream of the previous call is closed.
    FLDSTREAM *read(const std::string &content, int16_t sep = ',', int16_t quote = NONE) {
        fld_close_all();
        file = std::make_unique<TempFile>(content);
        FLDSTREAM *s = open(*file);
        fld_set_separator(s, sep);
        fld_set_quote(s, quote);
        EXPECT_NE(fld_read_record(s), nullptr);
        return s;
    }
    // Every delimited field of the first record of `content`; the record is used up after.
    std::vector<std::string> split(const std::string &content, int16_t sep, int16_t quote) {
        FLDSTREAM *s = read(content, sep, quote);
        std::vector<std::string> fields;
        while (s->pos <= s->reclen)
            fields.emplace_back(fld_take_delimited(s));
        EXPECT_EQ(fld_skip_field(s), -1);
        return fields;
    }
    std::unique_ptr<TempFile> file;
};

using Fields = std::vector<std::string>;

TEST(CharacterClasses, SeparatorAndDelimiterTests) {
    FLDSTREAM s{};
    struct Case {
        int16_t setting, c, expected;
    };
    const Case cases[] = {
        {32, ' ', 1},  {32, '\t', 1}, {32, '\n', 1},  {32, '\v', 1}, {32, '\f', 1},
        {32, '\r', 1}, {32, 8, 0},    {32, 14, 0},    {32, 0, 0},    {32, 160, 0},
        {32, 133, 0},  {',', ',', 1}, {',', ' ', 0},  {0, 0, 1},     {9, 9, 1},
        {9, ' ', 0},   {127, 127, 1}, {',', -212, 0}, {',', 300, 0},
    };
    for (const Case &c : cases) {
        s.sepch = s.quotech = c.setting;
        EXPECT_EQ(fld_is_separator(&s, c.c), c.expected) << c.setting << " " << c.c;
        EXPECT_EQ(fld_is_quote(&s, c.c), c.expected) << c.setting << " " << c.c;
    }
    // A byte from 128 up, passed as a negative char, is never a separator.
    s.sepch = 32;
    EXPECT_EQ(fld_is_separator(&s, static_cast<signed char>(0xA0)), 0);
}

TEST_F(ScannerTest, ExampleLineFieldByField) {
    struct Step {
        uint16_t pos_before, width;
        const char *text;
        uint16_t pos_after;
    };
    const std::string line = "   1, 3.14 ,  Y, \"Hello, World!\"";
    const Step with_newline[] = {{0, 5, "1", 5},
                                 {5, 7, "3.14", 12},
                                 {12, 4, "Y", 16},
                                 {16, 18, "Hello, World!", 34},
                                 {34, 0, "", 34}};
    const Step without_newline[] = {{0, 5, "1", 5},
                                    {5, 7, "3.14", 12},
                                    {12, 4, "Y", 16},
                                    {16, 17, "Hello, World!", 33},
                                    {33, 0, "", 33}};
    for (bool newline : {true, false}) {
        FLDSTREAM *s = read(line + (newline ? "\n" : ""), ',', '"');
        ASSERT_EQ(s->reclen, newline ? 33 : 32);
        int16_t fldno = 0;
        for (const Step &step : newline ? with_newline : without_newline) {
            EXPECT_EQ(s->pos, step.pos_before);
            EXPECT_EQ(fld_field_width(s), step.width);
            EXPECT_STREQ(fld_take_delimited(s), step.text);
            EXPECT_EQ(s->pos, step.pos_after);
            EXPECT_EQ(s->fldno, ++fldno);
        }
        // The steps themselves: four fields, then the record is used up.
        s->pos = 0;
        for (int16_t expected : {0, 0, 0, 0, -1})
            EXPECT_EQ(fld_skip_field(s), expected);
    }
}

TEST_F(ScannerTest, DelimitedSplits) {
    struct Case {
        const char *content;
        int16_t sep, quote;
        Fields fields;
    };
    const Case cases[] = {
        {"a,,b\n", ',', NONE, {"a", "", "b"}},
        {"a,b,\n", ',', NONE, {"a", "b", ""}},
        {"a,b,", ',', NONE, {"a", "b", ""}},
        {"\n", ',', NONE, {""}},
        {"  a b  c\n", NONE, NONE, {"a", "b", "c"}},
        {"  a b  c \n", NONE, NONE, {"a", "b", "c", ""}},
        {"a\t\tb\n", '\t', NONE, {"a", "b"}},
        {"a;b,c\n", ';', NONE, {"a", "b,c"}},
        {"'abc,def\n", ',', '\'', {"abc,def"}},
        {"'He said ''hi''',x\n", ',', '\'', {"He said ''hi", "x"}},
        {"ab'c,d'e,f\n", ',', '\'', {"ab'c,d'e", "f"}},
        {" '  padded  ' , x\n", ',', '\'', {"  padded  ", "x"}},
        {"'',x\n", ',', '\'', {"", "x"}},
        {"'Hello World' 42\n", NONE, '\'', {"Hello World", "42"}},
        {"a,b,c\n", ',', ',', {"a,b", "c"}},
        {"\xE9t\xE9,\xA0x\xA0\n", ',', NONE, {"\xE9t\xE9", "\xA0x\xA0"}},
        // A separator just inside the delimiters survives; blanks outside them go.
        {" ', x,' ,y\n", ',', '\'', {", x,", "y"}},
        // A carriage return before the newline is whitespace and is trimmed.
        {"a,b\r\n", ',', NONE, {"a", "b"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.content, c.sep, c.quote), c.fields) << '"' << c.content << '"';
}

// With separator 0 no byte of a record read from a file ends a field: its text ends at the
// first NUL, and the NUL that the removed newline leaves is no separator. The record is one
// field, with its newline or without it, short enough for the masks or longer.
TEST_F(ScannerTest, SeparatorZeroMakesTheRecordOneField) {
    struct Case {
        std::string text;
        int16_t quote;
        std::string field;
    };
    const std::string long_text(40, 'a');
    const Case cases[] = {
        {"abc", NONE, "abc"},         {" a b ", NONE, "a b"},      {"a,b", NONE, "a,b"},
        {"'x'", NONE, "'x'"},         {"'x'", '\'', "x"},          {" 'a b' ", '\'', "a b"},
        {long_text, NONE, long_text}, {long_text, '"', long_text}, {"", NONE, ""},
    };
    for (const Case &c : cases) {
        for (const bool newline : {true, false}) {
            if (c.text.empty() && !newline) continue; // no record at all
            const std::string content = c.text + (newline ? "\n" : "");
            const std::string shown =
                '"' + c.text + (newline ? "\\n\" quote " : "\" quote ") + std::to_string(c.quote);
            EXPECT_EQ(split(content, 0, c.quote), Fields{c.field}) << shown;
            FLDSTREAM *s = read(content, 0, c.quote);
            EXPECT_EQ(fld_skip_fields(s, 5), 1) << shown;
            EXPECT_EQ(s->fldno, 2) << shown;
        }
    }
}

// A record of more fields than the field count holds: every field is still taken or passed,
// while fldno and the count that a skip returns stop at 32767 and never turn negative.
TEST_F(ScannerTest, MoreFieldsThanTheFieldCountHolds) {
    const std::string commas(40000, ',');
    FLDSTREAM *s = read(commas + "\n");
    ASSERT_EQ(s->reclen, 40001);
    EXPECT_EQ(fld_skip_fields(s, 65535), 32767);
    EXPECT_EQ(s->fldno, 32767);
    EXPECT_EQ(s->pos, s->reclen + 1); // all 40001 fields passed
    EXPECT_EQ(fld_skip_fields(s, 3), 0);
    EXPECT_EQ(s->fldno, 32767);

    s = read(commas + "\n");
    EXPECT_EQ(fld_skip_fields(s, 40000), 32767);
    EXPECT_STREQ(fld_get_string(s), ""); // the last field, after the last separator
    EXPECT_EQ(fld_get_string(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    EXPECT_EQ(s->fldno, 32767);

    s = read(commas + "\n");
    uint32_t taken = 0;
    int16_t lowest = INT16_MAX;
    for (; fld_get_string(s) != nullptr; ++taken)
        lowest = std::min(lowest, s->fldno);
    EXPECT_EQ(taken, 40001U);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(s->fldno, 32767);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().fldno, 32767); // what the handler is told

    // The value getters, on as many numbers as a record holds and attempts past its end.
    std::string numbers;
    for (int i = 0; i < 32758; ++i)
        numbers += "7,";
    s = read(numbers + "7\n");
    int64_t sum = 0;
    for (int i = 0; i < 32759; ++i)
        sum += fld_get_int(s, 10);
    EXPECT_EQ(sum, 7 * 32759);
    EXPECT_EQ(s->fldno, 32759);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(fld_get_long(s, 10), 0);
        EXPECT_EQ(fld_error(s), FLD_EMISSING);
        fld_clear_error(s);
    }
    EXPECT_EQ(s->fldno, 32767);
}

TEST_F(ScannerTest, SettingsChangedBetweenFieldsApplyToTheNextField) {
    FLDSTREAM *s = read("a;b,c;d\n", ';');
    EXPECT_STREQ(fld_take_delimited(s), "a");
    fld_set_separator(s, ',');
    EXPECT_STREQ(fld_take_delimited(s), "b");
    EXPECT_STREQ(fld_take_delimited(s), "c;d");
}

TEST_F(ScannerTest, SkipFields) {
    struct Case {
        const char *content;
        uint16_t count;
        int16_t skipped, fldno;
    };
    const Case cases[] = {
        {"a,b,\n", 10, 3, 4}, {"a,b,", 10, 3, 4},   {"a,b,", 65535, 3, 4}, {"\n", 1, 1, 1},
        {"\n", 7, 1, 2},      {"a,b,c\n", 2, 2, 2}, {"a,b,c\n", 0, 0, 0},
    };
    for (const Case &c : cases) {
        FLDSTREAM *s = read(c.content);
        EXPECT_EQ(fld_skip_fields(s, c.count), c.skipped) << c.content << " " << c.count;
        EXPECT_EQ(s->fldno, c.fldno) << c.content << " " << c.count;
    }
    FLDSTREAM *s = read("a,b,c\n");
    fld_skip_fields(s, 1);
    EXPECT_STREQ(fld_take_delimited(s), "b");
}

TEST_F(ScannerTest, SkipFieldsRefusesAnUnreadyStream) {
    FLDSTREAM *s = read("a,b\n");
    fld_raise(s, FLD_EDATA);
    EXPECT_EQ(fld_skip_fields(s, 1), -1);
    EXPECT_EQ(s->pos, 0);
    EXPECT_EQ(s->fldno, 0);
    EXPECT_EQ(fld_skip_fields(nullptr, 1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ScannerTest, SkipFieldsReadsTheFirstRecord) {
    TempFile file("a b c\n");
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_skip_fields(s, 2), 2);
    EXPECT_EQ(s->recno, 1U);
    EXPECT_STREQ(fld_take_delimited(s), "c");
}

TEST_F(ScannerTest, FixedWidthTakes) {
    FLDSTREAM *s = read("   1     3.14      NHello, World!\n");
    ASSERT_EQ(s->reclen, 34);
    EXPECT_STREQ(fld_take_fixed(s, 5), "   1 ");
    EXPECT_EQ(s->pos, 5);
    EXPECT_EQ(s->fldno, 1);
    s->pos = 20;
    EXPECT_STREQ(fld_take_fixed(s, 20), "Hello, World!");
    EXPECT_EQ(s->pos, 40);
    EXPECT_GE(s->fldcap, 20); // the buffer holds the whole width, not only what exists
    EXPECT_STREQ(fld_take_fixed(s, 3), "");
    EXPECT_EQ(s->pos, 40); // past the record: pos stays, the attempt still counts
    EXPECT_EQ(s->fldno, 3);
    // Fixed width neither stops at a separator nor trims.
    s->pos = 3;
    fld_set_quote(s, '"');
    EXPECT_STREQ(fld_take_fixed(s, 4), "1   ");
}

TEST_F(ScannerTest, FixedWidthStepBeyondTheLargestPositionUsesTheRecordUp) {
    FLDSTREAM *s = read("abcdef\n");
    s->pos = 2;
    ASSERT_EQ(fld_set_field_size(s, 65534), 0);
    EXPECT_STREQ(fld_take_fixed(s, 65534), "cdef");
    EXPECT_EQ(s->pos, s->reclen + 1);
    EXPECT_EQ(fld_skip_field(s), -1);
}

// The trims of the slow reference that the differential tests hold the field takes to.
TEST(ReferenceTrims, RemoveWholeRunsAtTheEnds) {
    struct Case {
        const char *text;
        int16_t ch;
        const char *left, *right, *both;
    };
    const Case cases[] = {
        {"  a b  ", 32, "a b  ", "  a b", "a b"},
        {"\t\n\v\f\r x \r", 32, "x \r", "\t\n\v\f\r x", "x"},
        {",,a,,", ',', "a,,", ",,a", "a"},
        {" ,a, ", ',', " ,a, ", " ,a, ", " ,a, "},
        {"  a  ", 0, "  a  ", "  a  ", "  a  "},
        {"", 32, "", "", ""},
        {"    ", 32, "", "", ""},
        {"''x''", '\'', "x''", "''x", "x"},
        {"\xE9x\xE9", static_cast<int16_t>(0xE9), "\xE9x\xE9", "\xE9x\xE9", "\xE9x\xE9"},
        {"\xE9x\xE9", -23, "\xE9x\xE9", "\xE9x\xE9", "\xE9x\xE9"},
        {"\xA0x\xA0", 32, "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const Case &c : cases) {
        std::string left = c.text, right = c.text, both = c.text;
        EXPECT_EQ(feldo_ref::trim_left(left.data(), c.ch), left.data());
        EXPECT_STREQ(left.c_str(), c.left) << '"' << c.text << "\" " << c.ch;
        EXPECT_STREQ(feldo_ref::trim_right(right.data(), c.ch), c.right) << '"' << c.text << "\"";
        EXPECT_STREQ(feldo_ref::trim(both.data(), c.ch), c.both) << '"' << c.text << "\"";
    }
    EXPECT_EQ(feldo_ref::trim(nullptr, 32), nullptr);
    EXPECT_EQ(feldo_ref::trim_left(nullptr, 32), nullptr);
    EXPECT_EQ(feldo_ref::trim_right(nullptr, 32), nullptr);
}

TEST(FirstChar, FindsTheFirstNonWhitespaceCharacter) {
    struct Case {
        const char *text;
        int16_t expected;
        ptrdiff_t end;
    };
    const Case cases[] = {
        {"  X ", 'X', 3},   {"    ", -1, 0}, {"", -1, 0},       {"ab", 'a', 1},
        {"\t\xE9", -23, 2}, {"\xFF", -1, 1}, {"\x80", -128, 1},
    };
    for (const Case &c : cases) {
        char *end = nullptr;
        EXPECT_EQ(str_first_char(c.text, &end), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(end - c.text, c.end) << '"' << c.text << '"';
        EXPECT_EQ(str_first_char(c.text, nullptr), c.expected);
    }
}

// Allocation failures for the field buffer: the first field take of a stream needs one.
TEST_F(ScannerTest, FailedGrowthLeavesTheFieldInPlace) {
    FLDSTREAM *s = read("alpha,beta\n");
    feldo_test::fail_every_allocation();
    EXPECT_EQ(fld_take_delimited(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_ENOMEM);
    EXPECT_EQ(s->pos, 0);
    EXPECT_EQ(s->fldno, 0);
    ASSERT_EQ(recorder.calls.size(), 1U);
    fld_system_reset();
    fld_clear_error(s);
    EXPECT_STREQ(fld_take_delimited(s), "alpha");
}

TEST_F(ScannerTest, GrowthRetriedWhileTheHandlerClears) {
    FLDSTREAM *s = read("alpha,beta\n");
    feldo_test::fail_allocations(1, 3);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    EXPECT_STREQ(fld_take_delimited(s), "alpha");
    EXPECT_EQ(recorder.calls.size(), 3U);
    EXPECT_EQ(s->fldno, 1);
}

// A handler that clears the failed growth may read from the stream meanwhile; the take then
// works at the position the handler left, not from the extent it measured before.
TEST_F(ScannerTest, HandlerThatMovesThePositionDuringGrowth) {
    FLDSTREAM *s = read("alpha,beta\n");
    feldo_test::fail_allocations(1); // the first field buffer; later ones succeed
    recorder.action = [](FLDSTREAM *stream) {
        if (fld_error(stream) != FLD_ENOMEM) {
            fld_replace_field(stream, "z");
            return;
        }
        fld_clear_error(stream);
        EXPECT_EQ(fld_col_char(stream, 200), 'z'); // pos now lies far beyond the record
    };
    EXPECT_STREQ(fld_take_delimited(s), "");
    EXPECT_EQ(s->pos, 200);
    EXPECT_EQ(s->fldno, 2);
    EXPECT_EQ(recorder.calls.size(), 2U);
}

} // namespace
