// Delimited getters: values, defaults and codes of every getter, the order of the tests after
// a conversion, bases, the repair-and-retry loop, and field accounting.
#include "getter_table.h"
#include "test_util.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

// The getters by the kind of value they make (getter_table.h).
using Getter = FldKind;

// What one getter call gave: the value (in the member its type uses) and the code left.
struct Outcome {
    double value;
    int16_t code;
};

double call(Getter getter, FLDSTREAM *s, int16_t base) {
    return static_cast<double>(feldo_test::value_getter(getter).delimited(s, base));
}

class GetterTest : public LibraryTest {
  public:
    // Opens a stream on `content` (comma separator, double-quote delimiter) and reads its
    // first record. The stream of the previous call is closed.
    FLDSTREAM *read(const std::string &content) {
        fld_close_all();
        file = std::make_unique<TempFile>(content);
        FLDSTREAM *s = open(*file);
        fld_set_separator(s, ',');
        fld_set_quote(s, '"');
        EXPECT_NE(fld_read_record(s), nullptr);
        return s;
    }
    // The getter applied to a record whose only field is `field`.
    Outcome get(Getter getter, const std::string &field, int16_t base = 10) {
        FLDSTREAM *s = read(field + "\n");
        recorder.calls.clear();
        const double value = call(getter, s, base);
        const int16_t code = fld_error(s);
        EXPECT_EQ(recorder.calls.size(), code != 0 ? 1U : 0U) << field;
        EXPECT_EQ(s->fldno, 1) << field;
        return {value, code};
    }
    std::unique_ptr<TempFile> file;
};

struct Case {
    Getter getter;
    const char *field;
    int16_t base;
    double value;
    int16_t code;
};

void expect_cases(GetterTest &test, const Case *begin, const Case *end) {
    for (const Case *c = begin; c != end; ++c) {
        const Outcome got = test.get(c->getter, c->field, c->base);
        EXPECT_EQ(got.code, c->code) << '"' << c->field << "\" base " << c->base;
        EXPECT_EQ(got.value, c->value) << '"' << c->field << "\" base " << c->base;
    }
}

// The cases as the second field of their records, so that the first one has made the
// stream's classes and the common take reads them.
void expect_second_fields(GetterTest &test, const Case *begin, const Case *end) {
    for (const Case *c = begin; c != end; ++c) {
        FLDSTREAM *s = test.read(std::string("first,") + c->field + "\n");
        ASSERT_STREQ(fld_get_string(s), "first");
        const double value = call(c->getter, s, c->base);
        EXPECT_EQ(fld_error(s), c->code) << '"' << c->field << "\" base " << c->base;
        EXPECT_EQ(value, c->value) << '"' << c->field << "\" base " << c->base;
    }
}

constexpr int16_t OK = 0;
constexpr double SMALLEST_DOUBLE = std::numeric_limits<double>::denorm_min();
constexpr float SMALLEST_FLOAT = std::numeric_limits<float>::denorm_min();

TEST_F(GetterTest, IntegerValuesCodesAndTheOrderOfTests) {
    const Case cases[] = {
        {Getter::Int, "32767", 10, 32767, OK},
        {Getter::Int, "-32768", 10, -32768, OK},
        {Getter::Int, "32768", 10, 0, FLD_ERANGE},
        {Getter::Int, "-32769", 10, 0, FLD_ERANGE},
        {Getter::Int, "12abc", 10, 0, FLD_EDATA},
        {Getter::Int, "32768x", 10, 0, FLD_EDATA},        // trailing text before the 16-bit test
        {Getter::Int, "99999999999x", 10, 0, FLD_ERANGE}, // the range error before trailing text
        {Getter::Int, "2147483648", 10, 0, FLD_ERANGE},
        {Getter::Int, "abc", 10, 0, FLD_EDATA},
        {Getter::Int, "1 2", 10, 0, FLD_EDATA},
        {Getter::Int, "+5", 10, 5, OK},
        {Getter::Int, "\" 7 \"", 10, 7, OK}, // blanks inside the delimiters survive trimming
        {Getter::Int, "", 10, 0, FLD_EMISSING},
        {Getter::Uint, "65535", 10, 65535, OK},
        {Getter::Uint, "65536", 10, 0, FLD_ERANGE},
        {Getter::Uint, "-1", 10, 0, FLD_ERANGE},
        {Getter::Uint, "0", 10, 0, OK},
        {Getter::Long, "2147483647", 10, 2147483647, OK},
        {Getter::Long, "-2147483648", 10, -2147483648.0, OK},
        {Getter::Long, "2147483648", 10, 0, FLD_ERANGE},
        {Getter::Long, "-2147483649", 10, 0, FLD_ERANGE},
        {Getter::Ulong, "-1", 10, 4294967295.0, OK},
        {Getter::Ulong, "4294967295", 10, 4294967295.0, OK},
        {Getter::Ulong, "4294967296", 10, 0, FLD_ERANGE},
        {Getter::Ulong, "-4294967296", 10, 0, FLD_ERANGE},
        {Getter::Ulong, "4294967296x", 10, 0, FLD_ERANGE},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
}

TEST_F(GetterTest, Bases) {
    const Case cases[] = {
        {Getter::Int, "0x1F", 16, 31, OK},
        {Getter::Int, "1F", 16, 31, OK},
        {Getter::Int, "010", 0, 8, OK},
        {Getter::Int, "0x10", 0, 16, OK},
        {Getter::Int, "10", 0, 10, OK},
        {Getter::Int, "101", 2, 5, OK},
        {Getter::Int, "102", 2, 0, FLD_EDATA},
        {Getter::Long, "zz", 36, 1295, OK},
        {Getter::Uint, "ffff", 16, 65535, OK},
        {Getter::Ulong, "-0x1", 16, 4294967295.0, OK},
        {Getter::Int, "0x", 16, 0, FLD_EDATA},
        // Any other base converts nothing: the text is unconverted data.
        {Getter::Int, "5", 1, 0, FLD_EDATA},
        {Getter::Int, "5", 37, 0, FLD_EDATA},
        {Getter::Long, "5", -1, 0, FLD_EDATA},
        {Getter::Ulong, "0", 99, 0, FLD_EDATA},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
}

TEST_F(GetterTest, FloatingValuesAndEdges) {
    const Case cases[] = {
        {Getter::Double, "3.14", 0, 3.14, OK},
        {Getter::Double, "1e39", 0, 1e39, OK},
        {Getter::Double, "1e400", 0, 0, FLD_ERANGE},
        {Getter::Double, "1e400x", 0, 0, FLD_ERANGE},
        {Getter::Double, "3.14abc", 0, 0, FLD_EDATA},
        {Getter::Double, "1.7976931348623158e308", 0, DBL_MAX, OK},
        {Getter::Double, "1.7976931348623159e308", 0, DBL_MAX, OK},
        {Getter::Double, "-2e308", 0, 0, FLD_ERANGE},
        {Getter::Double, "4.9e-324", 0, 0, FLD_ERANGE},
        {Getter::Double, "4.94066e-324", 0, SMALLEST_DOUBLE, OK},
        {Getter::Double, "1e-310", 0, 1e-310, OK},
        {Getter::Double, "1e-400", 0, 0, FLD_ERANGE},
        {Getter::Double, "0x1p3", 0, 8, OK},
        {Getter::Double, "inf", 0, HUGE_VAL, OK},
        {Getter::Float, "0", 0, 0, OK},
        {Getter::Float, "-2.5", 0, -2.5, OK},
        {Getter::Float, "1e39", 0, 0, FLD_ERANGE},
        {Getter::Float, "1e39x", 0, 0, FLD_EDATA},
        {Getter::Float, "3.4028234663852886e38", 0, FLT_MAX, OK},
        {Getter::Float, "3.4028235e38", 0, 0, FLD_ERANGE}, // above FLT_MAX, though it rounds to it
        {Getter::Float, "-3.5e38", 0, 0, FLD_ERANGE},
        {Getter::Float, "inf", 0, 0, FLD_ERANGE},
        // Below FLT_MIN: subnormal floats narrow to the nearest float; magnitudes under the
        // smallest subnormal float are a range error, as for doubles.
        {Getter::Float, "1e-38", 0, 1e-38F, OK},
        {Getter::Float, "1.4013e-45", 0, SMALLEST_FLOAT, OK},
        {Getter::Float, "-1.4013e-45", 0, -SMALLEST_FLOAT, OK},
        {Getter::Float, "1e-45", 0, 0, FLD_ERANGE},
        {Getter::Float, "1e-400", 0, 0, FLD_ERANGE},
        {Getter::Float, "-0", 0, 0, OK},
        {Getter::Float, "", 0, 0, FLD_EMISSING},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
    EXPECT_TRUE(std::signbit(get(Getter::Float, "-0").value));
}

// Integers of up to eight digits are read in one word of their trimmed text; every other
// shape goes to the full conversion, with the same results, as a first field or a later one.
TEST_F(GetterTest, IntegersOfEveryPlainShape) {
    const Case cases[] = {
        {Getter::Long, "12345678", 10, 12345678, OK},
        {Getter::Long, "123456789", 10, 123456789, OK}, // nine digits
        {Getter::Long, " -42 ", 10, -42, OK},
        {Getter::Long, "+7", 10, 7, OK},
        {Getter::Long, "-0", 10, 0, OK},
        {Getter::Long, "00000009", 10, 9, OK},
        {Getter::Long, "4 2", 10, 0, FLD_EDATA},
        {Getter::Long, "-", 10, 0, FLD_EDATA},
        {Getter::Long, "12:", 10, 0, FLD_EDATA}, // the bytes around the digits
        {Getter::Long, "/12", 10, 0, FLD_EDATA},
        {Getter::Long,
         "1\xFA"
         "2",
         10, 0, FLD_EDATA},
        {Getter::Long, "010", 0, 8, OK},
        {Getter::Long, "0", 0, 0, OK},
        {Getter::Long, "010", 10, 10, OK},
        {Getter::Long, "99", 16, 153, OK},
        {Getter::Int, "40000", 10, 0, FLD_ERANGE},
        {Getter::Int, "-32768", 10, -32768, OK},
        {Getter::Uint, "-1", 10, 0, FLD_ERANGE},
        {Getter::Ulong, "-1", 10, 4294967295.0, OK},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
    expect_second_fields(*this, std::begin(cases), std::end(cases));
}

// Plain decimal reals of up to 16 characters are read on the masks of their trimmed text;
// every other shape goes to the full conversion, with the same results, as a first field or
// a later one.
TEST_F(GetterTest, RealsOfEveryPlainShape) {
    const Case cases[] = {
        {Getter::Double, " -25.74101 ", 0, -25.74101, OK},
        {Getter::Double, "+1.25", 0, 1.25, OK},
        {Getter::Double, "12345678.1234567", 0, 12345678.1234567, OK},
        {Getter::Double, "12345678.12345678", 0, 12345678.12345678, OK}, // 17 characters
        {Getter::Double, "99999999.9999999", 0, 99999999.9999999, OK},
        {Getter::Double, "123456789.5", 0, 123456789.5, OK}, // nine whole digits
        {Getter::Double, "0.000000001", 0, 1e-9, OK},        // nine fraction digits
        {Getter::Double, "5.", 0, 5, OK},
        {Getter::Double, ".5", 0, 0.5, OK},
        {Getter::Double, "-0.0", 0, 0, OK},
        {Getter::Double, "00000001.5", 0, 1.5, OK},
        {Getter::Double, "1 .5", 0, 0, FLD_EDATA},
        {Getter::Double, "1..2", 0, 0, FLD_EDATA},
        {Getter::Double, "1.5-", 0, 0, FLD_EDATA},
        {Getter::Double, "-", 0, 0, FLD_EDATA},
        {Getter::Double, "2.5e1", 0, 25, OK},
        {Getter::Float, "0.1", 0, 0.1F, OK},
        {Getter::Float, "16777217", 0, 16777216.0F, OK},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
    expect_second_fields(*this, std::begin(cases), std::end(cases));
    EXPECT_TRUE(std::signbit(get(Getter::Double, "-0.0").value));
    // The text is followed by more fields: the digit loads past it change nothing.
    FLDSTREAM *s = read("1.5,987654321,2.25\n");
    EXPECT_EQ(fld_get_double(s), 1.5);
    EXPECT_EQ(fld_get_long(s, 10), 987654321);
    EXPECT_EQ(fld_get_double(s), 2.25);
}

TEST_F(GetterTest, Characters) {
    const Case cases[] = {
        {Getter::Char, "Y", 0, 'Y', OK},         {Getter::Char, "\"  Y  \"", 0, 'Y', OK},
        {Getter::Char, "YZ", 0, -1, FLD_EDATA},  {Getter::Char, "Y Z", 0, -1, FLD_EDATA},
        {Getter::Char, "", 0, -1, FLD_EMISSING}, {Getter::Char, "\xE9", 0, -23, OK},
        {Getter::Char, "\xFF", 0, -1, OK},       {Getter::Char, "\",\"", 0, ',', OK},
    };
    expect_cases(*this, std::begin(cases), std::end(cases));
}

// A delimited field of blanks between delimiters holds no value: it is missing data, like an
// empty field, for every getter that converts.
TEST_F(GetterTest, BlankFieldBetweenDelimitersIsMissing) {
    for (const feldo_test::ValueGetter &getter : feldo_test::VALUE_GETTERS) {
        const Outcome got = get(getter.kind, "\"  \t \"");
        EXPECT_EQ(got.code, FLD_EMISSING) << getter.name;
        EXPECT_EQ(got.value, getter.failure) << getter.name;
    }
    FLDSTREAM *s = read("\"   \"\n");
    EXPECT_STREQ(fld_get_string(s), "   ");
    EXPECT_EQ(fld_error(s), 0);
}

TEST_F(GetterTest, ExampleRecord) {
    FLDSTREAM *s = read("   1, 3.14 ,  Y, \"Hello, World!\"\n");
    EXPECT_EQ(fld_get_int(s, 10), 1);
    EXPECT_EQ(fld_get_double(s), 3.14);
    EXPECT_EQ(fld_get_char(s), 'Y');
    EXPECT_STREQ(fld_get_string(s), "Hello, World!");
    EXPECT_EQ(s->fldno, 4);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    EXPECT_EQ(s->fldno, 5);
}

TEST_F(GetterTest, EmptyFieldAndAPendingError) {
    FLDSTREAM *s = read("1,,3\n");
    EXPECT_EQ(fld_get_int(s, 10), 1);
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].fldno, 2);
    // While the error is pending nothing is taken and the handler is not called.
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_STREQ(fld_get_string(s), nullptr);
    EXPECT_EQ(s->fldno, 2);
    EXPECT_EQ(recorder.calls.size(), 1U);
    fld_clear_error(s);
    EXPECT_EQ(fld_get_int(s, 10), 3);

    s = read("1,,3\n");
    fld_get_int(s, 10);
    EXPECT_STREQ(fld_get_string(s), "");
    EXPECT_EQ(fld_error(s), 0);
}

TEST_F(GetterTest, StringPastTheLastField) {
    FLDSTREAM *s = read("a,b\n");
    EXPECT_STREQ(fld_get_string(s), "a");
    EXPECT_STREQ(fld_get_string(s), "b");
    EXPECT_EQ(fld_get_string(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    EXPECT_EQ(s->fldno, 3);
    // A repair is returned exactly as written, even when empty or padded.
    for (const char *replacement : {"", "  x "}) {
        s = read("a\n");
        recorder.action = [replacement](FLDSTREAM *stream) {
            fld_replace_field(stream, replacement);
        };
        fld_get_string(s);
        EXPECT_STREQ(fld_get_string(s), replacement);
        EXPECT_EQ(fld_error(s), 0);
    }
}

TEST_F(GetterTest, ValidValueDespiteAnEarlierErrno) {
    FLDSTREAM *s = read("42,2.5\n");
    errno = ENOENT;
    EXPECT_EQ(fld_get_long(s, 10), 42);
    errno = ERANGE;
    EXPECT_EQ(fld_get_double(s), 2.5);
    EXPECT_EQ(fld_error(s), 0);
}

TEST_F(GetterTest, RepairLoop) {
    // The handler replaces bad text; a bad replacement is raised again.
    FLDSTREAM *s = read("abc,next\n");
    const char *replies[] = {"x", "99999", " 7 "};
    recorder.action = [&](FLDSTREAM *stream) {
        fld_replace_field(stream, replies[recorder.calls.size() - 1]);
    };
    EXPECT_EQ(fld_get_int(s, 10), 7);
    ASSERT_EQ(recorder.calls.size(), 3U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EDATA);
    EXPECT_EQ(recorder.calls[0].field, "abc");
    EXPECT_EQ(recorder.calls[0].fldno, 1);
    EXPECT_EQ(recorder.calls[1].code, FLD_EDATA);
    EXPECT_EQ(recorder.calls[2].code, FLD_ERANGE);
    EXPECT_EQ(recorder.calls[2].field, "99999");
    EXPECT_EQ(fld_error(s), 0);
    EXPECT_STREQ(fld_get_string(s), "next"); // the record is not read again
}

TEST_F(GetterTest, HandlerClearingWithoutReplacingIsCalledUntilItLeaves) {
    constexpr size_t CLEARS = 4;
    FLDSTREAM *s = read("1.5.5\n");
    recorder.action = [&](FLDSTREAM *stream) {
        if (recorder.calls.size() <= CLEARS) fld_clear_error(stream);
    };
    EXPECT_EQ(fld_get_double(s), 0.0);
    EXPECT_EQ(recorder.calls.size(), CLEARS + 1);
    for (const auto &call : recorder.calls)
        EXPECT_EQ(call.field, "1.5.5");
    EXPECT_EQ(fld_error(s), FLD_EDATA);
}

TEST_F(GetterTest, CharacterRepair) {
    FLDSTREAM *s = read(",\n");
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, " Q "); };
    EXPECT_EQ(fld_get_char(s), 'Q');
    EXPECT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EMISSING);
}

TEST_F(GetterTest, HandlerThatClosesTheStream) {
    FLDSTREAM *s = read("abc\n");
    recorder.action = [](FLDSTREAM *stream) { fld_close(stream); };
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_EQ(recorder.calls.size(), 1U);
    s = read("a\n");
    fld_get_string(s);
    EXPECT_EQ(fld_get_string(s), nullptr);
    EXPECT_EQ(fld_is_valid(s), 0);
}

TEST_F(GetterTest, FailureConsumesTheField) {
    FLDSTREAM *s = read("x,2\n");
    fld_set_error_handler(nullptr);
    EXPECT_EQ(fld_get_int(s, 10), 0);
    fld_clear_error(s);
    EXPECT_EQ(fld_get_int(s, 10), 2);
    EXPECT_EQ(s->fldno, 2);
    EXPECT_GT(s->pos, s->reclen);
}

TEST_F(GetterTest, FirstRecordReadByTheGetterAndEmptyInput) {
    TempFile file("5 6\n");
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_get_int(s, 10), 5);
    EXPECT_EQ(s->recno, 1U);

    TempFile empty("");
    s = open(empty);
    EXPECT_EQ(fld_get_double(s), 0.0);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].code, FLD_EMISSING);
    EXPECT_TRUE(recorder.calls[0].eof);
    EXPECT_EQ(s->recno, 0U);
}

TEST_F(GetterTest, InvalidHandle) {
    EXPECT_EQ(fld_get_int(nullptr, 10), 0);
    EXPECT_EQ(fld_get_char(nullptr), -1);
    EXPECT_EQ(fld_get_string(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(recorder.calls.size(), 3U);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
}

TEST_F(GetterTest, FieldBufferThatCannotGrow) {
    FLDSTREAM *s = read("12\n");
    feldo_test::fail_every_allocation();
    EXPECT_EQ(fld_get_uint(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_ENOMEM);
    EXPECT_EQ(s->fldno, 0);
    fld_system_reset();
    fld_clear_error(s);
    EXPECT_EQ(fld_get_uint(s, 10), 12);
}

// The fast conversions round to nearest only; in any other rounding mode every getter gives
// what the standard conversion gives in that mode, on both layouts.
TEST_F(GetterTest, RealsFollowTheRoundingMode) {
    const char *const texts[] = {"0.1", "-2.675", "5512.4643", "1e-5", "  7.3  ", "3"};
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const char *text : texts) {
            FLDSTREAM *s = read(std::string(text) + "\n");
            ASSERT_EQ(std::fesetround(mode), 0);
            const double expected = std::strtod(text, nullptr);
            const double delimited = fld_get_double(s);
            const double column = fld_col_double(s, 0, 15);
            const float narrow = fld_col_float(s, 0, 15);
            // The float getters narrow the double they convert, in the same mode (through
            // volatiles, so that the narrowing stays before the mode is set back).
            volatile double wide = expected;
            volatile float narrowed = static_cast<float>(wide);
            const float narrow_expected = narrowed;
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(delimited, expected) << text << " mode " << mode;
            EXPECT_EQ(column, expected) << text << " mode " << mode;
            EXPECT_EQ(narrow, narrow_expected) << text << " mode " << mode;
            EXPECT_EQ(fld_error(s), 0) << text;
        }
    }
}

} // namespace

namespace {

// The 64-bit getters at their edges and beyond, delimited and by columns, and their 32-bit
// neighbours on the same texts: the same codes where both hold the value.
TEST_F(GetterTest, SixtyFourBitIntegersAtTheirEdges) {
    struct Case {
        const char *text;
        int16_t base;
        int16_t signed_code;
        int64_t signed_value;
        int16_t unsigned_code;
        uint64_t unsigned_value;
    };
    constexpr int16_t OK = 0;
    const Case cases[] = {
        {"0", 10, OK, 0, OK, 0},
        {"-0", 10, OK, 0, OK, 0},
        {"123456789012345678", 10, OK, 123456789012345678, OK, 123456789012345678U},
        {"-123456789012345678", 10, OK, -123456789012345678, OK, 0U - 123456789012345678U},
        {"9223372036854775807", 10, OK, INT64_MAX, OK, 9223372036854775807U},
        {"9223372036854775808", 10, FLD_ERANGE, 0, OK, 9223372036854775808U},
        {"-9223372036854775808", 10, OK, INT64_MIN, OK, 9223372036854775808U},
        {"-9223372036854775809", 10, FLD_ERANGE, 0, OK, 9223372036854775807U},
        {"18446744073709551615", 10, FLD_ERANGE, 0, OK, UINT64_MAX},
        {"18446744073709551616", 10, FLD_ERANGE, 0, FLD_ERANGE, 0},
        {"-18446744073709551615", 10, FLD_ERANGE, 0, OK, 1},
        {"-18446744073709551616", 10, FLD_ERANGE, 0, FLD_ERANGE, 0},
        {"-1", 10, OK, -1, OK, UINT64_MAX},
        {"+42", 0, OK, 42, OK, 42},
        {"0x7fffffffffffffff", 0, OK, INT64_MAX, OK, 9223372036854775807U},
        {"0xFFFFFFFFFFFFFFFF", 16, FLD_ERANGE, 0, OK, UINT64_MAX},
        {"0777", 0, OK, 511, OK, 511},
        {"zz", 36, OK, 1295, OK, 1295},
        {"12", 37, FLD_EDATA, 0, FLD_EDATA, 0},
        {"12x", 10, FLD_EDATA, 0, FLD_EDATA, 0},
        {"99999999999999999999x", 10, FLD_ERANGE, 0, FLD_ERANGE, 0},
        {"1.5", 10, FLD_EDATA, 0, FLD_EDATA, 0},
        {"", 10, FLD_EMISSING, 0, FLD_EMISSING, 0},
        {"\"   \"", 10, FLD_EMISSING, 0, FLD_EMISSING, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string record = std::string(c.text) + "," + c.text + "\n";
        const std::string columns = std::string("  ") + c.text + "  \n";
        FLDSTREAM *s = fld_open_memory(record.data(), record.size(), "delimited");
        fld_set_separator(s, ',');
        fld_set_quote(s, '"');
        fld_set_error_handler(nullptr);
        EXPECT_EQ(fld_get_int64(s, c.base), c.signed_value);
        EXPECT_EQ(fld_error(s), c.signed_code);
        fld_clear_error(s);
        EXPECT_EQ(fld_get_uint64(s, c.base), c.unsigned_value);
        EXPECT_EQ(fld_error(s), c.unsigned_code);
        fld_close(s);
        if (c.text[0] == '"') continue;
        s = fld_open_memory(columns.data(), columns.size(), "columns");
        const auto last = static_cast<uint16_t>(columns.size() - 2);
        EXPECT_EQ(fld_col_int64(s, 0, last, c.base), c.signed_value);
        EXPECT_EQ(fld_error(s), c.signed_code);
        fld_clear_error(s);
        EXPECT_EQ(fld_col_uint64(s, 0, last, c.base), c.unsigned_value);
        EXPECT_EQ(fld_error(s), c.unsigned_code);
        fld_close(s);
    }
}

// A handler's replacement is converted as the field's text would be.
TEST_F(GetterTest, SixtyFourBitGettersConvertTheReplacement) {
    FLDSTREAM *s = read("none,x\n");
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, "-9223372036854775808"); };
    EXPECT_EQ(fld_get_int64(s, 10), INT64_MIN);
    recorder.action = [](FLDSTREAM *stream) { fld_replace_field(stream, "-2"); };
    EXPECT_EQ(fld_get_uint64(s, 10), UINT64_MAX - 1);
    EXPECT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(fld_error(s), 0);
}

} // namespace
