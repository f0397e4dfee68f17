// The CSV rules: a table of RFC 4180 cases read under each rule alone, all of them, lenient
// and strict; the line rules' records, lengths and line numbers; the strict rule with the
// handler's repair; and files written by Python's csv module in the ways common writers write.
#include "fld_bytes.h"
#include "fld_internal.h"
#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

// What a field read gives: its text, or "!" and the pending code when the getter failed.
using Records = std::vector<std::vector<std::string>>;

// Reads every record of `input` with separator ',' and delimiter '"' under `rules`, every field
// as a string; a failed field is "!<code>" and its error is cleared before the next. With
// `lengths` each field is taken by fld_get_string_length and shown as "<length>:<text>".
Records read_all(const std::string &input, uint16_t rules, bool lengths = false) {
    TempFile file(input);
    FLDSTREAM *s = fld_open(file.path(), "r");
    EXPECT_NE(s, nullptr);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    EXPECT_EQ(fld_set_csv_rules(s, rules), 0);
    Records records;
    while (fld_read_record(s) != nullptr) {
        std::vector<std::string> fields;
        while (s->pos <= s->reclen) {
            if (lengths) {
                const size_t length = fld_get_string_length(s);
                fields.push_back(std::to_string(length) + ":" + s->fldbuf);
                fld_clear_error(s);
                continue;
            }
            const char *field = fld_get_string(s);
            if (field == nullptr) {
                fields.push_back("!" + std::to_string(fld_error(s)));
                fld_clear_error(s);
            } else {
                fields.emplace_back(field);
            }
        }
        records.push_back(fields);
    }
    fld_close(s);
    return records;
}

std::string show(const Records &records) {
    std::string text;
    for (const auto &record : records) {
        text += "{";
        for (const auto &field : record)
            text += "[" + field + "]";
        text += "}";
    }
    return text;
}

constexpr uint16_t DOUBLED = FLD_CSV_DOUBLED;
constexpr uint16_t MULTI = FLD_CSV_MULTILINE;
constexpr uint16_t CRLF = FLD_CSV_CRLF;
constexpr uint16_t BOM = FLD_CSV_BOM;
constexpr uint16_t STRICT_RULE = FLD_CSV_STRICT; // not STRICT, which windows.h defines
constexpr uint16_t ALL = FLD_CSV_ALL;
const std::string EDATA = "!" + std::to_string(FLD_EDATA);

struct Case {
    const char *what;
    std::string input;
    uint16_t rules;
    Records expected;
};

// The cases of RFC 4180 and the usual departures from it, each under the rules it is about.
const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        // No rules: the library's own delimited fields, as ever.
        {"default keeps doubled delimiters", "\"a \"\"b\"\" c\",d\n", 0, {{"a \"\"b\"\" c", "d"}}},
        {"default keeps the CR", "a,b\r\n", 0, {{"a", "b"}}},
        {"default reads the mark as text", "\xEF\xBB\xBFx,y\n", 0, {{"\xEF\xBB\xBFx", "y"}}},
        {"default ends a record at each line", "\"a\nb\",c\n", 0, {{"a"}, {"b\",c"}}},
        // DOUBLED alone.
        {"doubled delimiter is one",
         "\"Bob \"\"The Builder\"\" Jones\",x\n",
         DOUBLED,
         {{"Bob \"The Builder\" Jones", "x"}}},
        {"doubled delimiters at the ends",
         "\"\"\"hi\"\"\",\"\"\"\"\n",
         DOUBLED,
         {{"\"hi\"", "\""}}},
        {"empty delimited text", "\"\",,\" \"\n", DOUBLED, {{"", "", " "}}},
        {"separator and blanks inside are kept", "\" a, b \" , c\n", DOUBLED, {{" a, b ", "c"}}},
        {"plain field keeps its delimiters",
         "5 ft 11\",x\" y\n",
         DOUBLED,
         {{"5 ft 11\"", "x\" y"}}},
        {"text after the closing delimiter is appended",
         "\"ab\" cd ,e\n",
         DOUBLED,
         {{"ab cd", "e"}}},
        {"delimited text open at the end of the line", "a,\"bc\n", DOUBLED, {{"a", "bc"}}},
        {"without DOUBLED the first delimiter closes", "\"a\"\"b\",c\n", MULTI, {{"a\"b\"", "c"}}},
        {"blank fields and the last one empty", " , x ,\n", DOUBLED, {{"", "x", ""}}},
        // STRICT: the same oddities are FLD_EDATA, the clean fields around them unharmed.
        {"strict clean record",
         "\"a\"\"b\", c ,\"\"\n",
         DOUBLED | STRICT_RULE,
         {{"a\"b", "c", ""}}},
        {"strict text after the closing delimiter",
         "\"ab\" cd,e\n",
         DOUBLED | STRICT_RULE,
         {{EDATA, "e"}}},
        {"strict delimiter in a plain field", "5 ft 11\",x\n", STRICT_RULE, {{EDATA, "x"}}},
        {"strict open at the end of the record", "a,\"bc\n", STRICT_RULE, {{"a", EDATA}}},
        {"strict open at the end of input", "a,\"b\nc", MULTI | STRICT_RULE, {{"a", EDATA}}},
        // MULTILINE: a line end inside delimited text belongs to the field.
        {"field over lines", "\"a\nb\",c\nd\n", MULTI | DOUBLED, {{"a\nb", "c"}, {"d"}}},
        {"field over three lines", "x,\"1\n\n3\"\ny\n", MULTI, {{"x", "1\n\n3"}, {"y"}}},
        {"open at the end of input ends there", "a,\"b\nc", MULTI, {{"a", "b\nc"}}},
        {"open at the end of input after a newline", "a,\"b\n", MULTI, {{"a", "b"}}},
        {"a plain delimiter opens no text", "5\" x,y\nz\n", MULTI, {{"5\" x", "y"}, {"z"}}},
        {"text after a closing delimiter opens none", "\"a\"\"b\nc\n", MULTI, {{"a\"b"}, {"c"}}},
        {"doubled delimiters do not close", "\"a\"\"\nb\",c\n", MULTI | DOUBLED, {{"a\"\nb", "c"}}},
        // After a first record, where the count of a line's delimiters tells less than the
        // place of each.
        {"a plain delimiter, then one that opens",
         "h\na\"b,\"c\nd\"\n",
         MULTI,
         {{"h"}, {"a\"b", "c\nd"}}},
        {"a delimiter after a closed text opens none",
         "h\n\"a\" \"b\nc\"\n",
         MULTI | DOUBLED,
         {{"h"}, {"a \"b"}, {"c\""}}},
        {"without DOUBLED a pair closes and appends",
         "h\n\"a\"\"b\nc\"\n",
         MULTI,
         {{"h"}, {"a\"b"}, {"c\""}}},
        {"with DOUBLED a pair keeps it open",
         "h\n\"a\"\"b\nc\"\n",
         MULTI | DOUBLED,
         {{"h"}, {"a\"b\nc"}}},
        {"a pair before the closing delimiter",
         "h\n\"a\"\"\",x\n",
         MULTI | DOUBLED,
         {{"h"}, {"a\"", "x"}}},
        {"the same without DOUBLED", "h\n\"a\"\"\",x\n", MULTI, {{"h"}, {"a\"\"", "x"}}},
        {"blanks before the opening delimiter", "h\n   \"a\nb\"\n", MULTI, {{"h"}, {"a\nb"}}},
        {"a closed text, then one open", "h\n\"a\",\"b\nc\"\n", MULTI, {{"h"}, {"a", "b\nc"}}},
        // CRLF: the CR of a line end goes with it; inside delimited text CR LF becomes LF.
        {"CR LF ends a line", "a,b\r\nc\r\n", CRLF, {{"a", "b"}, {"c"}}},
        {"CR alone is text", "a\rb,c\r\n", CRLF | DOUBLED, {{"a\rb", "c"}}},
        {"CR LF inside delimited text", "\"a\r\nb\",c\r\n", CRLF | MULTI, {{"a\nb", "c"}}},
        {"CR LF inside, without CRLF", "\"a\r\nb\",c\n", MULTI, {{"a\r\nb", "c"}}},
        {"CR before a delimited text's end", "\"a\"\r\n", CRLF | STRICT_RULE, {{"a"}}},
        // BOM: the mark at the very start of the input only.
        {"mark skipped", "\xEF\xBB\xBFx,y\n\xEF\xBB\xBFz\n", BOM, {{"x", "y"}, {"\xEF\xBB\xBFz"}}},
        {"mark before a delimited text", "\xEF\xBB\xBF\"x\"\n", BOM | STRICT_RULE, {{"x"}}},
        {"part of a mark stays",
         "\xEF\xBB"
         "x\n",
         BOM,
         {{"\xEF\xBB"
           "x"}}},
        // All of them, as a spreadsheet on Windows exports.
        {"spreadsheet export",
         "\xEF\xBB\xBFname,quote\r\n\"Bob \"\"The Builder\"\" Jones\",\"Can we fix it?\r\nYes, we "
         "can!\"\r\n",
         ALL,
         {{"name", "quote"}, {"Bob \"The Builder\" Jones", "Can we fix it?\nYes, we can!"}}},
        {"spreadsheet export, no rules",
         "\xEF\xBB\xBFname,quote\r\n\"Bob \"\"The Builder\"\" Jones\",\"Can we fix it?\r\nYes, we "
         "can!\"\r\n",
         0,
         {{"\xEF\xBB\xBFname", "quote"},
          {"Bob \"\"The Builder\"\" Jones", "Can we fix it?"},
          {"Yes", "we can!"}}},
    };
    return table;
}

class CsvTable : public LibraryTest {};

// A file is read in text mode on Windows: its CR LF line ends reach the library as LF and a
// Ctrl-Z ends it. There the cases whose bytes a text-mode read changes are left out, as their
// file is not the input they hold.
TEST_F(CsvTable, EveryCaseReadsAsTheRulesSay) {
    size_t read = 0;
    for (const Case &c : cases()) {
        if (feldo_test::text_mode_reading(c.input) != c.input) continue;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(read_all(c.input, c.rules)), show(c.expected));
        ++read;
    }
    EXPECT_GT(read, cases().size() / 2);
}

// A well-formed record without doubled delimiters, CRs or a mark reads the same under every
// field rule, alone or together.
TEST_F(CsvTable, WellFormedFieldsReadAlikeUnderEveryFieldRule) {
    const std::string input = "\"a,b\",  c  , \"d e\" ,\n";
    const Records expected = {{"a,b", "c", "d e", ""}};
    for (const uint16_t rules :
         {DOUBLED, MULTI, STRICT_RULE, uint16_t(DOUBLED | STRICT_RULE), ALL}) {
        SCOPED_TRACE(rules);
        EXPECT_EQ(show(read_all(input, rules)), show(expected));
    }
}

// The quick takes answer for a field that ends within one block (the undelimited field) or two
// (the well-formed delimited text) and leave the rest to the byte loop: fields at those edges
// read as the rules say, and as the byte loop alone reads them under every rule.
std::string xs(size_t count) {
    return std::string(count, 'x');
}

const std::vector<Case> &edge_cases() {
    static const std::vector<Case> table = {
        {"plain field ends at 15", xs(15) + ",y\n", ALL, {{xs(15), "y"}}},
        {"plain field ends at 16", xs(16) + ",y\n", ALL, {{xs(16), "y"}}},
        {"plain field with blanks to 16", "  " + xs(12) + "  ,y\n", ALL, {{xs(12), "y"}}},
        {"delimited text closes at 15", "\"" + xs(14) + "\",y\n", ALL, {{xs(14), "y"}}},
        {"delimited text closes at 16", "\"" + xs(15) + "\",y\n", ALL, {{xs(15), "y"}}},
        {"delimited text closes at 30", "\"" + xs(29) + "\",y\n", ALL, {{xs(29), "y"}}},
        {"delimited text closes at 31", "\"" + xs(30) + "\",y\n", ALL, {{xs(30), "y"}}},
        {"delimited text closes at 32", "\"" + xs(31) + "\",y\n", ALL, {{xs(31), "y"}}},
        {"separator at 32 after blanks",
         "\"" + xs(20) + "\"" + std::string(10, ' ') + ",y\n",
         ALL,
         {{xs(20), "y"}}},
        {"doubled delimiter across the blocks",
         "\"" + xs(14) + "\"\"a\",y\n",
         DOUBLED,
         {{xs(14) + "\"a", "y"}}},
        {"doubled delimiter at 30",
         "\"" + xs(29) + "\"\"a\",y\n",
         DOUBLED,
         {{xs(29) + "\"a", "y"}}},
        {"doubled delimiter at the end of the blocks",
         "\"" + xs(30) + "\"\"\",y\n",
         DOUBLED,
         {{xs(30) + "\"", "y"}}},
        {"pairs of delimiters in a row", "\"a\"\"\"\"b\"\"\",c\n", DOUBLED, {{"a\"\"b\"", "c"}}},
        {"pair before the closing delimiter at 31",
         "\"" + xs(28) + "\"\"\",y\n",
         DOUBLED,
         {{xs(28) + "\"", "y"}}},
        {"pair open at the end of input", "a,\"b\"\"", DOUBLED, {{"a", "b\""}}},
        {"without DOUBLED a pair at 30 appends",
         "\"" + xs(29) + "\"\"a\",y\n",
         MULTI,
         {{xs(29) + "\"a\"", "y"}}},
        {"strict pair at 30 without DOUBLED",
         "\"" + xs(29) + "\"\"a\",y\n",
         STRICT_RULE,
         {{EDATA, "y"}}},
        {"CR before the separator", "\"ab\"\r,c\r\n", CRLF | DOUBLED, {{"ab", "c"}}},
        {"CR before the separator, no CRLF", "\"ab\"\r,c\n", DOUBLED | STRICT_RULE, {{"ab", "c"}}},
        {"CR inside under CRLF", "\"a\rb\",c\n", CRLF | DOUBLED, {{"a\rb", "c"}}},
        {"CR LF inside under CRLF", "\"a\r\nb\",c\r\n", CRLF | MULTI, {{"a\nb", "c"}}},
        {"delimited text at the end of input", "a,\"bc\"", ALL, {{"a", "bc"}}},
        {"blanks after it at the end of input", "a,\"bc\"  ", DOUBLED | STRICT_RULE, {{"a", "bc"}}},
        {"plain field at the end of input", "a, bc ", DOUBLED, {{"a", "bc"}}},
        {"text after the closing delimiter", "\"ab\"c,d\n", DOUBLED, {{"abc", "d"}}},
        {"delimiter in a plain field at 15", xs(15) + "\",y\n", STRICT_RULE, {{EDATA, "y"}}},
    };
    return table;
}

// Fields of two to four blocks, and lines after a first record whose delimiters the record
// read's quick test must place: read alike by the quick ways and the slow ones.
std::vector<std::string> wide_inputs() {
    const std::string x20 = xs(20);
    return {
        "p," + xs(40) + ",y\n",
        "p,  " + xs(40) + "  ,y\n",
        "p," + xs(40) + "\n",
        "p," + xs(40) + "\r\n",
        "p," + xs(40),
        "p," + x20 + "\"" + x20 + ",y\n",
        "p," + x20 + "\r" + x20 + ",y\r\n",
        std::string("p, ") + xs(30) + '\0' + "xy ,c\n",
        "p,\"" + xs(40) + "\"\"a\",y\n",
        "p,\"" + xs(40) + "\"  ,y\n",
        "p,\"" + xs(40) + "\" z,y\n",
        "p,\"" + xs(44) + "\"\r\n",
        "h\nx, \"a\" , \"b\nc\"\n",
        "h\n\"" + xs(70) + "\"\n",
        "h\n\"" + xs(70) + "\nb\"\n",
        "h\n\"a\"\"\"\"b\nc\",d\n",
        "h\n\"a\r\nb\",c\r\n",
        "h\n\"\",\"\"\"\n\"\n",
        "h\na,b\"\n\"c\n",
        "h\n\"a\"\"b,\"c\nd\"\n",
    };
}

// The first field of a stream makes its classes and field buffer on the byte loop's way: the
// fields under test come after one.
TEST_F(CsvTable, FieldsAtTheQuickTakesEdgesReadAsTheByteLoopReadsThem) {
    std::vector<std::string> inputs;
    for (const Case &c : edge_cases()) {
        SCOPED_TRACE(c.what);
        Records expected = c.expected;
        expected.front().insert(expected.front().begin(), "p");
        EXPECT_EQ(show(read_all("p," + c.input, c.rules)), show(expected));
        inputs.push_back("p," + c.input);
    }
    inputs.push_back(std::string("p,\"a\0b\",c\n", 10)); // a NUL inside ends the text
    inputs.push_back(std::string("p, ab\0 ,c\n", 10));
    for (const std::string &input : wide_inputs())
        inputs.push_back(input);
    for (const std::string &input : inputs) {
        for (uint16_t rules = 0; rules <= FLD_CSV_ALL; ++rules) {
            SCOPED_TRACE(input + " under " + std::to_string(rules));
            const Records quick = read_all(input, rules, true);
            fld_forced_way = FldWay::Masked; // the quick takes decline, the byte loop cuts
            const Records byte_loop = read_all(input, rules, true);
            fld_forced_way = FldWay::Chosen;
            EXPECT_EQ(show(quick), show(byte_loop));
        }
    }
}

class CsvRecords : public LibraryTest {};

TEST_F(CsvRecords, LengthsCountsAndLineNumbers) {
#ifdef _WIN32
    // A file is read in text mode there: its CR LF line ends reach the library as LF and a
    // Ctrl-Z ends it, so the files of these cases are not the bytes the cases hold.
    GTEST_SKIP() << "files are read in text mode on Windows";
#endif

    // Line 1: a plain record; lines 2-4 one record; line 5 one more.
    TempFile file("\xEF\xBB\xBFh1,h2\r\n\"x\r\ny\r\n\",z\r\nlast");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    ASSERT_EQ(fld_set_csv_rules(s, ALL), 0);
    EXPECT_EQ(fld_line_number(s), 0U);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "h1,h2");
    EXPECT_EQ(s->reclen, 7); // the mark not counted, CR LF counted
    EXPECT_EQ(fld_line_number(s), 1U);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "\"x\r\ny\r\n\",z"); // the record's text as read
    EXPECT_EQ(s->reclen, 12);
    EXPECT_EQ(s->recno, 2U);
    EXPECT_EQ(fld_line_number(s), 2U);
    EXPECT_STREQ(fld_get_string(s), "x\ny\n");
    EXPECT_STREQ(fld_get_string(s), "z");
    // The column getters see the text as it is.
    EXPECT_STREQ(fld_col_string(s, 1, 4), "x\r\ny");
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "last");
    EXPECT_EQ(s->reclen, 4);
    EXPECT_EQ(s->recno, 3U);
    EXPECT_EQ(fld_line_number(s), 5U);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_TRUE((s->flags & FLD_F_EOF) != 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// A stream's separator and text delimiter, as fld_set_separator and fld_set_quote take them.
struct Settings {
    int16_t sep;
    int16_t quote;
};

// Every record under `settings` and `rules`: its length, its line and its fields as strings, one
// text. From a memory stream of `input`, or from `file` where one is given; with `general`,
// every line through fgets and the line test of fld_csv_text_open alone, which the record read
// otherwise leaves to the mask of the line's delimiters where it can.
std::string read_records(const std::string &input, const TempFile *file, Settings settings,
                         uint16_t rules, bool general) {
    fld_fgets_only = general;
    fld_forced_way = general ? FldWay::Masked : FldWay::Chosen;
    FLDSTREAM *s = file == nullptr ? fld_open_memory(input.data(), input.size(), "bytes")
                                   : fld_open(file->path(), "r");
    EXPECT_NE(s, nullptr);
    std::string shown;
    if (s != nullptr) {
        fld_set_separator(s, settings.sep);
        fld_set_quote(s, settings.quote);
        EXPECT_EQ(fld_set_csv_rules(s, rules), 0);
        while (fld_read_record(s) != nullptr) {
            shown += "{" + std::to_string(s->reclen) + "@" + std::to_string(fld_line_number(s));
            while (s->pos <= s->reclen) {
                const char *field = fld_get_string(s);
                shown += field != nullptr ? "[" + std::string(field) + "]" : "!";
                fld_clear_error(s);
            }
            shown += "}";
        }
        fld_close(s);
    }
    fld_fgets_only = false;
    fld_forced_way = FldWay::Chosen;
    return shown;
}

// Lines of 20 to 80 bytes, so that their ends fall on either side of the blocks of the one pass
// that finds a short line's end and delimiters, with delimiters after separators, blanks and
// text, doubled, paired and odd, and LF or CR LF line ends.
std::string lines_around_the_pass(std::mt19937 &random, Settings settings) {
    const std::string sep(1, static_cast<char>(settings.sep));
    const std::string quote(1, static_cast<char>(settings.quote));
    const std::string pieces[] = {
        "a",        "bcd",         " ",  "\t",           sep,
        quote,      quote + quote, "\r", "xxxxxxxxxxxx", sep + " " + quote,
        sep + quote};
    std::string input;
    for (int line = 0; line < 6; ++line) {
        const size_t length = 20 + random() % 61;
        const size_t start = input.size();
        while (input.size() - start < length)
            input += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        input += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return input;
}

// The record read under the line rules finds a short line's end and its delimiters in one pass,
// and tells on their mask whether the line closes its delimited text: records, lengths, lines
// and fields come out as through fgets with the line test alone, for settings whose separator
// is a blank, any whitespace, or whose delimiter is a control character or none too. A file is
// read in text mode on Windows: it reads as a memory stream of the bytes a text-mode read gives.
TEST_F(CsvRecords, LinesOfTheOnePassReadAsTheLineTestReadsThem) {
    const Settings settings[] = {{',', '"'},  {'\t', '"'}, {' ', '"'},
                                 {';', '\''}, {',', 1},    {',', ' '}};
    std::mt19937 random(20261227);
    int mismatches = 0;
    for (const Settings &setting : settings) {
        for (int n = 0; n < 40 && mismatches < 5; ++n) {
            const std::string input = lines_around_the_pass(random, setting);
            const std::string file_reading = feldo_test::text_mode_reading(input);
            const TempFile file(input);
            for (uint16_t rules = 0; rules <= FLD_CSV_ALL; ++rules) {
                SCOPED_TRACE("input \"" + input + "\" under " + std::to_string(rules));
                const std::string general = read_records(input, &file, setting, rules, true);
                EXPECT_EQ(read_records(input, &file, setting, rules, false), general);
                EXPECT_EQ(read_records(file_reading, nullptr, setting, rules, false), general);
                EXPECT_EQ(read_records(input, nullptr, setting, rules, false),
                          read_records(input, nullptr, setting, rules, true));
                if (HasFailure()) ++mismatches;
            }
        }
    }
}

// An input of the mark alone is an empty input; the mark and an empty line are one empty record,
// and so is the mark before a NUL, which ends the record's text and not the input.
TEST_F(CsvRecords, MarkAloneHoldsNoRecord) {
    struct MarkCase {
        std::string input;
        uint32_t records;
        uint16_t first_reclen;
    };
    const MarkCase mark_cases[] = {{"\xEF\xBB\xBF", 0, 0},
                                   {"\xEF\xBB\xBF\n", 1, 1},
                                   {std::string("\xEF\xBB\xBF\0x\ny", 7), 2, 0}};
    for (const MarkCase &c : mark_cases) {
        for (const bool memory : {false, true}) {
            TempFile file(c.input);
            FLDSTREAM *s =
                memory ? fld_open_memory(c.input.data(), c.input.size(), "bytes") : open(file);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(fld_set_csv_rules(s, BOM), 0);
            uint32_t records = 0;
            while (fld_read_record(s) != nullptr) {
                if (++records == 1) {
                    EXPECT_EQ(s->reclen, c.first_reclen) << c.input.size() << memory;
                }
            }
            EXPECT_EQ(records, c.records) << c.input.size() << memory;
            EXPECT_EQ(s->recno, records);
            EXPECT_EQ(fld_error(s), 0);
            EXPECT_TRUE((s->flags & FLD_F_EOF) != 0);
            fld_close(s);
        }
    }
}

TEST_F(CsvRecords, LineNumbersFollowRulesTurnedOnAndOff) {
    TempFile file("a\n\"b\nc\"\nd\ne\n\"f\ng\"\n");
    FLDSTREAM *s = open(file);
    fld_set_quote(s, '"');
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_line_number(s), 1U);
    fld_set_csv_rules(s, MULTI);
    ASSERT_NE(fld_read_record(s), nullptr); // lines 2-3
    EXPECT_EQ(fld_line_number(s), 2U);
    fld_set_csv_rules(s, 0);
    EXPECT_EQ(fld_line_number(s), 2U);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "d");
    EXPECT_EQ(fld_line_number(s), 4U);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_line_number(s), 5U);
    fld_set_csv_rules(s, MULTI);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "\"f\ng\"");
    EXPECT_EQ(fld_line_number(s), 6U);
}

TEST_F(CsvRecords, LongRecordOverManyLinesAndTheLimit) {
    // A record of 400 lines of 99 characters and its line end grows the buffer as a long line
    // does; one over the limit is FLD_ENOMEM.
    std::string record = "\"";
    for (int i = 0; i < 400; ++i)
        record += std::string(99, 'a' + i % 26) + "\n";
    record += "\",end\n";
    TempFile file(record + "next\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    fld_set_csv_rules(s, MULTI);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(s->reclen, record.size());
    EXPECT_EQ(std::string(fld_get_string(s)), record.substr(1, record.size() - 7));
    EXPECT_STREQ(fld_get_string(s), "end");
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_STREQ(s->recbuf, "next");
    EXPECT_EQ(fld_line_number(s), 402U);

    std::string huge = "\"";
    while (huge.size() < 70000)
        huge += std::string(999, 'x') + "\n";
    TempFile big(huge + "\"\n");
    FLDSTREAM *t = open(big);
    fld_set_quote(t, '"');
    fld_set_csv_rules(t, MULTI);
    EXPECT_EQ(fld_read_record(t), nullptr);
    EXPECT_EQ(fld_error(t), FLD_ENOMEM);
    EXPECT_EQ(t->recno, 0U);
}

class CsvSettings : public LibraryTest {};

TEST_F(CsvSettings, RulesAreKeptPerStreamAndCheckedOnSetting) {
    TempFile file("\"a\"\"b\"\n");
    FLDSTREAM *one = open(file);
    FLDSTREAM *two = open(file);
    EXPECT_EQ(fld_csv_rules(one), 0);
    EXPECT_EQ(fld_set_csv_rules(one, ALL), 0);
    EXPECT_EQ(fld_csv_rules(one), ALL);
    EXPECT_EQ(fld_csv_rules(two), 0);
    EXPECT_EQ(fld_set_csv_rules(one, 0x20), FLD_EARG);
    EXPECT_EQ(fld_csv_rules(one), ALL);
    fld_clear_error(one);
    for (FLDSTREAM *s : {one, two})
        fld_set_quote(s, '"');
    EXPECT_STREQ(fld_get_string(one), "a\"b");
    EXPECT_STREQ(fld_get_string(two), "a\"\"b");
    // A stream opened in the closed one's slot starts without rules.
    fld_close(one);
    FLDSTREAM *three = open(file);
    EXPECT_EQ(fld_csv_rules(three), 0);
    fld_set_quote(three, '"');
    EXPECT_STREQ(fld_get_string(three), "a\"\"b");

    errno = 0;
    EXPECT_EQ(fld_set_csv_rules(nullptr, DOUBLED), EINVAL);
    EXPECT_EQ(fld_csv_rules(nullptr), 0);
    EXPECT_EQ(fld_line_number(nullptr), 0U);
    EXPECT_EQ(errno, EINVAL);
}

// The line rules of one stream send every record read through the checked read while they are
// on; a stream without them reads as ever, before, between and after, and the common read comes
// back once no stream has them (the closed stream's go with it).
TEST_F(CsvSettings, LineRulesOfOneStreamLeaveTheOthersAsTheyRead) {
#ifdef _WIN32
    // A file is read in text mode there: its CR LF line ends reach the library as LF and a
    // Ctrl-Z ends it, so the files of these cases are not the bytes the cases hold.
    GTEST_SKIP() << "files are read in text mode on Windows";
#endif

    TempFile file("a,b\r\n\"c\r\nd\"\r\n");
    FLDSTREAM *with = open(file);
    FLDSTREAM *without = open(file);
    ASSERT_NE(fld_read_record(without), nullptr);
    EXPECT_EQ(fld_cleanup_registered, FLD_QUIET);
    EXPECT_EQ(fld_set_csv_rules(with, MULTI | CRLF), 0);
    EXPECT_EQ(fld_cleanup_registered, FLD_LINE_RULES);
    fld_set_quote(with, '"');
    ASSERT_NE(fld_read_record(with), nullptr);
    EXPECT_EQ(with->reclen, 5);
    EXPECT_STREQ(with->recbuf, "a,b");
    EXPECT_STREQ(without->recbuf, "a,b\r");
    ASSERT_NE(fld_read_record(without), nullptr);
    EXPECT_STREQ(without->recbuf, "\"c\r");
    ASSERT_NE(fld_read_record(with), nullptr);
    EXPECT_EQ(std::string(with->recbuf, with->reclen), std::string("\"c\r\nd\"\0\0", 8));
    EXPECT_EQ(fld_line_number(with), 2U);
    EXPECT_EQ(fld_line_number(without), 2U);
    ASSERT_NE(fld_read_record(without), nullptr);
    EXPECT_STREQ(without->recbuf, "d\"\r");
    // Other rules on the one stream, then none with line rules: the common read again.
    EXPECT_EQ(fld_set_csv_rules(with, DOUBLED), 0);
    EXPECT_EQ(fld_cleanup_registered, FLD_QUIET);
    EXPECT_EQ(fld_read_record(with), nullptr);
    EXPECT_EQ(fld_set_csv_rules(with, BOM), 0);
    EXPECT_EQ(fld_cleanup_registered, FLD_LINE_RULES);
    fld_close(with);
    EXPECT_EQ(fld_cleanup_registered, FLD_QUIET);
    EXPECT_EQ(fld_read_record(without), nullptr);
    EXPECT_EQ(fld_line_number(without), 3U);
}

TEST_F(CsvSettings, TypedGettersConvertTheUnquotedText) {
    TempFile file("\" 42 \",\"-1.5e3\",\"x\",\"\",\"7\"\"\",\" \"\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    fld_set_csv_rules(s, DOUBLED);
    EXPECT_EQ(fld_get_int(s, 10), 42);
    EXPECT_EQ(fld_get_double(s), -1500.0);
    EXPECT_EQ(fld_get_char(s), 'x');
    EXPECT_EQ(fld_get_long(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    fld_clear_error(s);
    EXPECT_EQ(fld_get_int(s, 10), 0); // 7" is no number
    EXPECT_EQ(fld_error(s), FLD_EDATA);
    fld_clear_error(s);
    EXPECT_EQ(fld_get_char(s), -1); // a blank only is missing
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
}

TEST_F(CsvSettings, SkipPassesOverFieldsByTheRules) {
    TempFile file("\"a,b\",\"c\n,d\",5\" x,\"e\"junk,last\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    fld_set_csv_rules(s, MULTI | STRICT_RULE);
    EXPECT_EQ(fld_skip_fields(s, 4), 4);
    EXPECT_STREQ(fld_get_string(s), "last");
    EXPECT_EQ(fld_skip_fields(s, 1), 0);
    EXPECT_TRUE(recorder.calls.empty()); // a skip raises nothing
}

TEST_F(CsvSettings, StrictErrorGoesToTheHandlerWithTheLenientText) {
    TempFile file("\"12\"3,\"x\"y,\"5\" z,ok\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    fld_set_csv_rules(s, DOUBLED | STRICT_RULE);
    // Repaired: the getter converts the replacement.
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, "99"); };
    EXPECT_EQ(fld_get_int(s, 10), 99);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EDATA);
    EXPECT_EQ(recorder.calls[0].fldno, 1);
    EXPECT_EQ(recorder.calls[0].field, "123");
    // Cleared: the lenient text stands.
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    EXPECT_STREQ(fld_get_string(s), "xy");
    // Left: the getter gives its default, the error stays, the next field is in place.
    recorder.action = nullptr;
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_EDATA);
    fld_clear_error(s);
    EXPECT_STREQ(fld_get_string(s), "ok");
    EXPECT_EQ(recorder.calls.size(), 3U);
}

TEST_F(CsvSettings, StandardInputKeepsItsRulesUntilReset) {
    fld_set_csv_rules(fld_stdin, ALL);
    fld_exit_cleanup();
    EXPECT_EQ(fld_csv_rules(fld_stdin), ALL);
    fld_stdin_reset();
    EXPECT_EQ(fld_csv_rules(fld_stdin), 0);
}

TEST_F(CsvSettings, FieldBufferGrowsForALongDelimitedText) {
    const std::string text(3000, 'q');
    TempFile file("\"" + text + "\"\"\"," + text + "\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    fld_set_csv_rules(s, DOUBLED);
    EXPECT_EQ(std::string(fld_get_string(s)), text + "\"");
    EXPECT_EQ(std::string(fld_get_string(s)), text);
    // A failed growth leaves the field in place.
    TempFile again("\"" + text + "\"\n");
    FLDSTREAM *t = open(again);
    fld_set_quote(t, '"');
    fld_set_csv_rules(t, DOUBLED);
    ASSERT_NE(fld_read_record(t), nullptr);
    feldo_test::fail_allocations(1);
    EXPECT_EQ(fld_get_string(t), nullptr);
    EXPECT_EQ(fld_error(t), FLD_ENOMEM);
    EXPECT_EQ(t->pos, 0);
    EXPECT_EQ(t->fldno, 0);
}

// ---- Files written by Python's csv module ------------------------------------------------------

// The rows that the writer writes, and the writer's settings.
struct Writer {
    const char *what;
    const char *arguments; // for csv.writer
    bool bom;
};

const Writer WRITERS[] = {
    {"minimal quoting, CR LF (the module's default, Excel's)", "", false},
    {"all quoted, CR LF", "quoting=csv.QUOTE_ALL", false},
    {"minimal quoting, LF", "lineterminator='\\n'", false},
    {"all quoted, LF, with a byte order mark", "quoting=csv.QUOTE_ALL, lineterminator='\\n'", true},
    {"non-numeric quoted, CR LF, with a byte order mark", "quoting=csv.QUOTE_NONNUMERIC", true},
};

#ifndef _WIN32 // the writers' files are made through the shell
// Rows with the characters writers must quote: separators, delimiters, line ends of both kinds,
// and empty fields and non-ASCII text.
const std::vector<std::vector<std::string>> &rows() {
    static const std::vector<std::vector<std::string>> table = {
        {"name", "quote", "height"},
        {"Bob \"The Builder\" Jones", "Can we fix it?\nYes, we can!", "5 ft 11\""},
        {"", "a,b", "\"\""},
        {"Zo\xC3\xAB", "line one\r\nline two", "x"},
        {"12", "-3.5", "\"starts\" and ends \"with\""},
        {"plain", "", "last"},
    };
    return table;
}

std::string python_literal(const std::string &text) {
    std::string literal = "'";
    for (const unsigned char c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        literal += escaped;
    }
    return literal + "'";
}

bool have_python() {
    return std::system("python3 -c \"import csv\" >/dev/null 2>&1") == 0;
}
#endif

class CsvWriters : public LibraryTest {};

TEST_F(CsvWriters, FilesWrittenByPythonReadBackAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the files are written by python3 through the shell";
#else
    if (!have_python()) GTEST_SKIP() << "python3 with its csv module is not installed";
    for (const Writer &writer : WRITERS) {
        SCOPED_TRACE(writer.what);
        TempFile output("");
        TempFile script("");
        {
            std::ofstream code(script.path(), std::ios::binary);
            code << "import csv\n"
                 << "rows = [\n";
            for (const auto &row : rows()) {
                code << "  [";
                for (const auto &field : row)
                    code << "bytes(" << python_literal(field) << ", 'latin-1').decode(), ";
                code << "],\n";
            }
            code << "]\n"
                 << "with open('" << output.path() << "', 'w', newline='', encoding='"
                 << (writer.bom ? "utf-8-sig" : "utf-8") << "') as f:\n"
                 << "  w = csv.writer(f" << (writer.arguments[0] != '\0' ? ", " : "")
                 << writer.arguments << ")\n"
                 << "  for row in rows: w.writerow(row)\n";
        }
        const std::string command = std::string("python3 ") + script.path();
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream written(output.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << written.rdbuf();
        // Python writes a number unquoted under QUOTE_NONNUMERIC only for numbers; all of ours
        // are strings, so every field comes quoted there.
        Records expected;
        for (const auto &row : rows()) {
            std::vector<std::string> fields;
            for (std::string field : row) {
                // CR LF inside a field comes back as LF under FLD_CSV_CRLF.
                for (size_t at; (at = field.find("\r\n")) != std::string::npos;)
                    field.erase(at, 1);
                fields.push_back(field);
            }
            expected.push_back(fields);
        }
        // Strict: a writer's file is well formed.
        EXPECT_EQ(show(read_all(bytes.str(), ALL)), show(expected));
    }
#endif
}

} // namespace
