// Reals read as the exact conversion reads them, whatever state the process is in: the
// decimal point of the current locale, the rounding mode of each control register that
// arithmetic may use, and the precision the platform evaluates double operations in. The
// getters' quick paths may answer only where they give the same as the exact conversion.
#include "test_util.h"

#include <cerrno>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2_MATH__) || defined(_M_X64)
#include <xmmintrin.h>
#define FELDO_TEST_SSE_MATH 1
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

// What one way of reading a real gave.
struct Reading {
    std::string how;
    double value;
    int16_t code;
};

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class RealConversions : public LibraryTest {
  protected:
    // Every way the library reads `text` as a double (or, with `narrow`, a float): the full
    // parse, the delimited getter on the first field of a record and on later ones, and
    // the column getters over a range of just the text and a range wider than the masks.
    // Delimited fields are separated by semicolons, so that a comma stays in the text.
    std::vector<Reading> read_every_way(const std::string &text, bool narrow) {
        std::vector<Reading> readings;
        FldValue parsed{};
        const int16_t code = narrow ? fld_parse_as<FldKind::Float>(text.c_str(), 0, &parsed)
                                    : fld_parse_as<FldKind::Double>(text.c_str(), 0, &parsed);
        const double parsed_value = narrow ? static_cast<float>(parsed.real) : parsed.real;
        readings.push_back({"parse", code == 0 ? parsed_value : 0.0, code});

        TempFile file(text + ";" + text + ";" + text + "\n" + text + "\n");
        FLDSTREAM *s = open(file);
        fld_set_separator(s, ';');
        fld_set_error_handler(nullptr); // a failure is reported by its code alone
        const auto record = [&](const char *how, double value) {
            readings.push_back({how, value, fld_error(s)});
            fld_clear_error(s);
        };
        EXPECT_NE(fld_read_record(s), nullptr);
        for (const char *how : {"delimited, field 1", "delimited, field 2", "delimited, field 3"})
            record(how, narrow ? fld_get_float(s) : fld_get_double(s));
        EXPECT_NE(fld_read_record(s), nullptr);
        const auto last = static_cast<uint16_t>(text.size() - 1);
        record("columns, the text",
               narrow ? fld_col_float(s, 0, last) : fld_col_double(s, 0, last));
        record("columns, 40 wide", narrow ? fld_col_float(s, 0, 39) : fld_col_double(s, 0, 39));
        fld_close(s);
        return readings;
    }

    // Every reading of `text` gives `value` (to the bit) and `code`.
    void expect_every_way(const std::string &text, bool narrow, double value, int16_t code) {
        for (const Reading &r : read_every_way(text, narrow)) {
            const std::string what =
                "\"" + text + "\" " + (narrow ? "float" : "double") + " by " + r.how;
            EXPECT_EQ(r.code, code) << what;
            if (r.code == code && code == 0) {
                EXPECT_TRUE(same_bits(r.value, value))
                    << what << ": " << r.value << " against " << value;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------
// The precision of the arithmetic. One division of an exact mantissa by an exact power of
// ten is correctly rounded only where it is evaluated in double; in the x87's extended
// precision it is rounded twice, and these decimals come out one bit off.

const char *const TWICE_ROUNDED_DECIMALS[] = {
    "31.22404446",         "4933638.041524", "62220961.704868", "78155.9574106",
    "4894.193804",         "392.062106",     "981933.41754984", "8395.621623",
    "65.26537948",         "8326077.317851", "36396.60298788",  "1.531694",
    "237.140822",          "40.8550103",     "0667.60623425",   "-72.4285736",
    "+3.257077",           "49296.63033851", "982e-8",          "1135551637e-12",
    "489213331881697e-14", "69797978179e13", "87816899e21",     "85817122293379e14",
};

TEST_F(RealConversions, DecimalsThatAnExtendedDivisionRoundsTwice) {
    for (const char *text : TWICE_ROUNDED_DECIMALS)
        expect_every_way(text, false, std::strtod(text, nullptr), 0);
}

// The same on many generated plain decimals, the quick paths' own ground: up to eight
// whole and eight fraction digits, or a mantissa and a power of ten.
TEST_F(RealConversions, GeneratedPlainDecimalsAsStrtodGivesThem) {
    std::mt19937 random(31224);
    const auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    std::string differing;
    for (int round = 0; round < 200000; ++round) {
        std::string text = digits(1 + static_cast<int>(random() % 8));
        if (round % 4 == 3)
            text += "e" + std::to_string(static_cast<int>(random() % 45) - 22);
        else
            text += "." + digits(1 + static_cast<int>(random() % 8));
        FldValue value{};
        const double expected = std::strtod(text.c_str(), nullptr);
        if (fld_parse_as<FldKind::Double>(text.c_str(), 0, &value) != 0 ||
            !same_bits(value.real, expected))
            differing += " " + text;
    }
    EXPECT_EQ(differing, "");
}

// ---------------------------------------------------------------------------------------
// The rounding mode. On x86 the SSE unit and the x87 each have their own; fesetround sets
// both. The quick paths divide in the SSE unit, while strtod follows the mode that
// fegetround reports, which the GNU C library reads from the x87 on x86-64: with only the
// SSE mode changed its strtod still rounds to nearest, and with only the x87 mode changed it
// rounds in that mode. Either way every getter gives what strtod gives in the same state.

#ifdef FELDO_TEST_SSE_MATH
enum class ChangedUnit { Sse, X87 };

// Sets the mode in one unit only, the other left at nearest.
void set_rounding_in(ChangedUnit unit, int mode) {
    std::fesetround(unit == ChangedUnit::X87 ? mode : FE_TONEAREST);
    unsigned sse = _MM_ROUND_NEAREST;
    if (unit == ChangedUnit::Sse)
        sse = mode == FE_DOWNWARD     ? _MM_ROUND_DOWN
              : mode == FE_UPWARD     ? _MM_ROUND_UP
              : mode == FE_TOWARDZERO ? _MM_ROUND_TOWARD_ZERO
                                      : _MM_ROUND_NEAREST;
    _MM_SET_ROUNDING_MODE(sse);
}

void set_nearest_everywhere() {
    std::fesetround(FE_TONEAREST);
    _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
}
#endif

TEST_F(RealConversions, RoundingModeInOneUnitOnly) {
#ifndef FELDO_TEST_SSE_MATH
    GTEST_SKIP() << "this build does no double arithmetic in SSE registers";
#else
    const char *const texts[] = {"0.1", "0.3",     "-2.675",      "5512.4643",    "1e-5",
                                 "1.1", "  7.3  ", "31.22404446", "123456.789e3", "3"};
    for (const ChangedUnit unit : {ChangedUnit::Sse, ChangedUnit::X87}) {
        for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
            for (const char *text : texts) {
                for (const bool narrow : {false, true}) {
                    set_rounding_in(unit, mode);
                    // The float getters narrow the double they convert in the same state
                    // (through volatiles, so that the narrowing stays before the mode is set
                    // back).
                    volatile double wide = std::strtod(text, nullptr);
                    volatile float narrowed = static_cast<float>(wide);
                    const double expected = narrow ? narrowed : wide;
                    const std::vector<Reading> readings = read_every_way(text, narrow);
                    set_nearest_everywhere();
                    for (const Reading &r : readings) {
                        const std::string what = std::string(text) +
                                                 (narrow ? " float" : " double") + " by " + r.how +
                                                 (unit == ChangedUnit::Sse ? ", SSE" : ", x87") +
                                                 " mode " + std::to_string(mode);
                        EXPECT_EQ(r.code, 0) << what;
                        EXPECT_TRUE(same_bits(r.value, expected))
                            << what << ": " << r.value << " against " << expected;
                    }
                }
            }
        }
    }
#endif
}

// ---------------------------------------------------------------------------------------
// The locale. strtod reads the current locale's decimal point and no other, and so do the
// getters: under a locale whose point is a comma, "1.5" is the number 1 followed by text.
// Integers of decimal digits read the same in every locale.

// A temporary folder of locales made with localedef, found through LOCPATH; removed at exit.
class MadeLocales {
  public:
    // The folder, or empty when localedef could not make de_DE there.
    static const std::string &folder() {
        static MadeLocales made;
        return made.folder_;
    }
    MadeLocales(const MadeLocales &) = delete;
    MadeLocales &operator=(const MadeLocales &) = delete;

  private:
    MadeLocales() {
#ifndef _WIN32
        const std::string folder = feldo_test::unique_temp_path("locales");
        if (mkdir(folder.c_str(), 0700) != 0) return;
        created_ = folder;
        const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 " +
                                    ">" + feldo_test::NULL_DEVICE + " 2>&1";
        // localedef may report warnings in its status; what counts is the numeric part.
        (void)std::system(command.c_str());
        struct stat made {};
        if (stat((folder + "/de_DE.UTF-8/LC_NUMERIC").c_str(), &made) == 0) folder_ = folder;
#endif
    }
    ~MadeLocales() {
        if (!created_.empty()) (void)std::system(("rm -rf '" + created_ + "'").c_str());
    }
    std::string created_;
    std::string folder_;
};

// Makes the numeric locale one with a decimal comma, the system's de_DE or one made by
// localedef; false, with the locale left as it was, when none can be had.
bool use_comma_locale() {
    const char *const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"};
    for (const char *name : names)
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    const std::string &folder = MadeLocales::folder();
    if (folder.empty()) return false;
#ifndef _WIN32
    setenv("LOCPATH", folder.c_str(), 1);
#endif
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

class CommaLocale : public RealConversions {
  protected:
    void SetUp() override {
        RealConversions::SetUp();
        if (!use_comma_locale())
            GTEST_SKIP() << "no locale with a decimal comma: de_DE is not installed and "
                            "localedef cannot make it (Debian: the locales package)";
        if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
            GTEST_SKIP() << "the de_DE locale here has no decimal comma";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        RealConversions::TearDown();
    }
};

TEST_F(CommaLocale, RealsFollowTheLocalesDecimalPoint) {
    struct Case {
        const char *text;
        double value;
        int16_t code;
    };
    const Case cases[] = {
        // A point is no decimal point here: the number ends before it.
        {"1.5", 0, FLD_EDATA},
        {"-0.25", 0, FLD_EDATA},
        {"0.0", 0, FLD_EDATA},
        {".5", 0, FLD_EDATA},
        {"1.5e-300", 0, FLD_EDATA},
        {"1.5e-310", 0, FLD_EDATA},
        {"1.5e400", 0, FLD_EDATA},
        {"12345678.1234567", 0, FLD_EDATA},
        // The comma is, at every magnitude and at the edges of the range.
        {"1,5", 1.5, 0},
        {" -0,25 ", -0.25, 0},
        {"1,5e-300", 1.5e-300, 0},
        {"1,5e-310", 1.5e-310, 0},
        {"1,5e400", 0, FLD_ERANGE},
        {"-1,5e400", 0, FLD_ERANGE},
        {"1,5e-330", 0, FLD_ERANGE},
        {"4,9406564584124654e-324", 0, FLD_ERANGE},
        {"4,94066e-324", std::numeric_limits<double>::denorm_min(), 0},
        {"0x1,8p1", 3, 0},
        {"0x1,8p1024", 0, FLD_ERANGE},
        {"0x1,8p-1075", 0, FLD_ERANGE},
        // Without a point a number reads the same in every locale.
        {"15", 15, 0},
        {"-15e2", -1500, 0},
        {"123456789012345678901", 123456789012345678901.0, 0},
    };
    for (const Case &c : cases)
        expect_every_way(c.text, false, c.value, c.code);
    for (const Case &c : {Case{"1.5", 0, FLD_EDATA}, Case{"2,5", 2.5, 0}, Case{"8", 8, 0}})
        expect_every_way(c.text, true, static_cast<float>(c.value), c.code);
}

TEST_F(CommaLocale, IntegersReadTheSame) {
    TempFile file("12;-345;65535;4294967295\n12  -345\n");
    FLDSTREAM *s = open(file);
    fld_set_separator(s, ';');
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_get_int(s, 10), 12);
    EXPECT_EQ(fld_get_long(s, 10), -345);
    EXPECT_EQ(fld_get_uint(s, 10), 65535);
    EXPECT_EQ(fld_get_ulong(s, 10), 4294967295U);
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_col_int(s, 0, 3, 10), 12);
    EXPECT_EQ(fld_col_long(s, 4, 7, 0), -345);
    EXPECT_EQ(fld_error(s), 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// Back in the C locale the point is the decimal point again, on every path.
TEST_F(CommaLocale, ThePointReturnsWithTheCLocale) {
    expect_every_way("1.5", false, 0, FLD_EDATA);
    std::setlocale(LC_NUMERIC, "C");
    expect_every_way("1.5", false, 1.5, 0);
    expect_every_way("1.5e400", false, 0, FLD_ERANGE);
    expect_every_way("1,5", false, 0, FLD_EDATA);
}

} // namespace
