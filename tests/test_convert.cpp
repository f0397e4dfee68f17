// The numeric conversions with the library's own range rules: 32-bit integers on a platform
// whose long is wider, and the exact edges of the double range.
#include "fld_internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

// As an expected code it also makes the integer tests clear errno first, so a row with it shows
// that no ERANGE was raised, not that errno went unwritten.
constexpr int NO_ERROR = 0;
// EDOM differs from both 0 and ERANGE, so a conversion that clears errno is caught as surely as
// one that reports a range error.
constexpr int SENTINEL = EDOM; // errno before a conversion that must leave it alone
// This is 2^-1074, the smallest subnormal, and not DBL_MIN, which is the smallest normal double.
constexpr double SMALLEST = std::numeric_limits<double>::denorm_min();

// 2^1024 and 2^-1074 written out exactly.
const std::string TWO_TO_1024 =
    "179769313486231590772930519078902473361797697894230657273430081157732675805500963132708477"
    "322407536021120113879871393357658789768814416622492847430639474124377767893424865485276302"
    "219601246094119453082952085005768838150682342462881473913110540827237163350510684586298239"
    "947245938479716304835356329624224137216";
// The exponent is left to the rows, which append e-324. The point must stay at index 1: one row
// cuts it out with substr(0, 1) and substr(2) to write the same value as 0.0004940...e-320.
const std::string TWO_TO_MINUS_1074_DIGITS =
    "4.9406564584124654417656879286822137236505980261432476442558568250067550727020875186529983"
    "636163599237979656469544571773092665671035593979639877479601078187812630071319031140452784"
    "581716784898210368871863605699873072305000638740915356498438731247339727316961514003171538"
    "539807412623856559117102665855668676818703956031062493194527159149245532930545654440112748"
    "012970999954193198940908041656332452475714786901472678015935523861155013480352649347201937"
    "902681071074917033322268447533357208324319360923828934583680601060115061698097530783422773"
    "183292479049825247307763759272478746560847782037344696995336470179726777175851256605511991"
    "315048911014510378627381672509558373897335989936648099411642057026370902792427675445652290"
    "87538682506419718265533447265625";

// The same text with its last digit lowered by one: just below the written value.
std::string just_below(std::string digits, const std::string &suffix = "") {
    // The last character must be a digit from 1 to 9, as '0' would turn into '/'. The constants
    // end in 6 and 5, so 2^1024 ending in 216 becomes 215. The parameter is a copy, which leaves
    // the shared constant as it was.
    digits.back() = static_cast<char>(digits.back() - 1);
    // The suffix goes on after the lowering, so that the digit changed is one of the number and
    // not of its exponent.
    return digits + suffix;
}

struct IntCase {
    const char *text;
    int16_t base;
    // 64 bits hold the expected results of both tables, from -2147483648 to 4294967295.
    int64_t value;
    int error;
    // Characters from the start of the text to the end pointer, with leading blanks, sign and
    // prefix counted; 0 means that nothing was converted and the end is the start.
    ptrdiff_t used;
};

TEST(Convert, Strtol32) {
    // A value out of range gives the nearer limit, yet the end still passes all its digits: the
    // twenty nines before the x count 20. In "  -12abc" two blanks, the sign and two digits make
    // 5.
    const IntCase cases[] = {
        {"2147483647", 10, INT32_MAX, NO_ERROR, 10},
        {"-2147483648", 10, INT32_MIN, NO_ERROR, 11},
        {"2147483648", 10, INT32_MAX, ERANGE, 10},
        {"-2147483649", 10, INT32_MIN, ERANGE, 11},
        {"99999999999999999999x", 10, INT32_MAX, ERANGE, 20},
        {"  -12abc", 10, -12, NO_ERROR, 5},
        {"0x1F", 16, 31, NO_ERROR, 4},
        {"1F", 16, 31, NO_ERROR, 2},
        {"010", 0, 8, NO_ERROR, 3},
        {"0x10", 0, 16, NO_ERROR, 4},
        {"10", 0, 10, NO_ERROR, 2},
        {"-7fffffff", 16, -INT32_MAX, NO_ERROR, 9},
        {"101", 2, 5, NO_ERROR, 3},
        {"2", 2, 0, NO_ERROR, 0},
        {"zz", 36, 1295, NO_ERROR, 2},
        {"- 5", 10, 0, NO_ERROR, 0},
        // Bases that no conversion takes convert nothing and leave errno alone.
        {"1", 1, 0, SENTINEL, 0},
        {"5", 37, 0, SENTINEL, 0},
        {"5", -1, 0, SENTINEL, 0},
        {"5", -10, 0, SENTINEL, 0},
    };
    for (const IntCase &c : cases) {
        char *end = nullptr;
        // Errno is set anew for each row, since an ERANGE left by the row before would otherwise
        // be taken for this one's.
        errno = c.error == SENTINEL ? SENTINEL : 0;
        EXPECT_EQ(fld_strtol32(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
        EXPECT_EQ(errno, c.error) << c.text << " base " << c.base;
        EXPECT_EQ(end - c.text, c.used) << c.text << " base " << c.base;
    }
}

TEST(Convert, Strtoul32) {
    // A minus sign negates modulo 2^32, so -4294967295 gives 1, but the range test is on the
    // magnitude before that. The 64-bit rows matter where long is wider: -18446744073709551615
    // negated in 64 bits is 1, which would pass for a value in range if only the result were
    // tested.
    const IntCase cases[] = {
        {"4294967295", 10, UINT32_MAX, NO_ERROR, 10},
        {"4294967296", 10, UINT32_MAX, ERANGE, 10},
        {"-1", 10, UINT32_MAX, NO_ERROR, 2},
        {"-4294967295", 10, 1, NO_ERROR, 11},
        {"-4294967296", 10, UINT32_MAX, ERANGE, 11},
        {"18446744073709551615", 10, UINT32_MAX, ERANGE, 20},
        {"-18446744073709551615", 10, UINT32_MAX, ERANGE, 21},
        {"-99999999999999999999", 10, UINT32_MAX, ERANGE, 21},
        {" \t+7", 10, 7, NO_ERROR, 4},
        {"-0", 10, 0, NO_ERROR, 2},
        {"-x", 10, 0, NO_ERROR, 0},
        {"0xffffffff", 16, UINT32_MAX, NO_ERROR, 10},
        {"-0x10", 0, 4294967280U, NO_ERROR, 5},
        {"7", 40, 0, SENTINEL, 0},
    };
    for (const IntCase &c : cases) {
        char *end = nullptr;
        errno = c.error == SENTINEL ? SENTINEL : 0;
        EXPECT_EQ(fld_strtoul32(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
        EXPECT_EQ(errno, c.error) << c.text << " base " << c.base;
        EXPECT_EQ(end - c.text, c.used) << c.text << " base " << c.base;
    }
}

TEST(Convert, StrtodEdges) {
    struct Case {
        // A std::string, because several rows are put together from the long constants.
        std::string text;
        double value;
        int error;
    };
    // The written value decides, not its rounding. 1.7976931348623159e308 would round to infinity
    // but lies below 2^1024, so it gives DBL_MAX without an error; 4.9e-324 would round up to the
    // smallest subnormal but lies below it, so it gives 0 and ERANGE. From 2^-1074 up, ordinary
    // rounding holds: 0x1.8p-1074 is a tie and goes to the even neighbour, twice the smallest.
    const Case cases[] = {
        // Overflow: 2^1024 and more is a range error; above the largest double below it is not.
        {"1.7976931348623158e308", DBL_MAX, NO_ERROR},
        {"1.7976931348623159e308", DBL_MAX, NO_ERROR},
        {"0x1.fffffffffffff8p1023", DBL_MAX, NO_ERROR}, // halfway to 2^1024 rounds to infinity
        {"0x1.fffffffffffffffffffp1023", DBL_MAX, NO_ERROR},
        {"0x1.fffffffffffffp1023", DBL_MAX, NO_ERROR}, // the largest double itself
        {"0x0.000fffffffffffffffp1036", DBL_MAX, NO_ERROR},
        {"0x10p1020", DBL_MAX, ERANGE},
        {"0x1.00000000000000001p1024", DBL_MAX, ERANGE},
        {just_below(TWO_TO_1024), DBL_MAX, NO_ERROR},
        {TWO_TO_1024, DBL_MAX, ERANGE},
        {"-" + TWO_TO_1024, -DBL_MAX, ERANGE},
        {TWO_TO_1024 + ".000e0", DBL_MAX, ERANGE},
        {"0.0" + TWO_TO_1024 + "e310", DBL_MAX, ERANGE},
        {"0.0" + just_below(TWO_TO_1024) + "9999e310", DBL_MAX, NO_ERROR},
        {"  +1e400", DBL_MAX, ERANGE},
        {"0x1p1024", DBL_MAX, ERANGE},
        {"2e308", DBL_MAX, ERANGE},
        {"-1e400", -DBL_MAX, ERANGE},
        {"1e99999", DBL_MAX, ERANGE},
        {"1e39", 1e39, NO_ERROR},
        // Underflow: nonzero magnitudes below 2^-1074 give +0 and a range error.
        {"4.9e-324", 0.0, ERANGE},
        {"4.9406564584124654e-324", 0.0, ERANGE},
        {just_below(TWO_TO_MINUS_1074_DIGITS, "e-324"), 0.0, ERANGE},
        {TWO_TO_MINUS_1074_DIGITS + "e-324", SMALLEST, NO_ERROR},
        {"4.94066e-324", SMALLEST, NO_ERROR},
        {"0x1p-1074", SMALLEST, NO_ERROR},
        {"0x1.8p-1074", 2 * SMALLEST, NO_ERROR},
        {"0x1p-1075", 0.0, ERANGE},
        {"0x0.8p-1073", SMALLEST, NO_ERROR},
        {"0x1.00000000000000001p-1075", 0.0, ERANGE}, // rounds to the smallest, yet below it
        {"0x1.fffffffffffffp-1075", 0.0, ERANGE},
        {"-0x1p-1075", 0.0, ERANGE},
        {"0.000" + TWO_TO_MINUS_1074_DIGITS.substr(0, 1) + TWO_TO_MINUS_1074_DIGITS.substr(2) +
             "e-320",
         SMALLEST, NO_ERROR},
        {TWO_TO_MINUS_1074_DIGITS + "0000001e-324", SMALLEST, NO_ERROR},
        {"1e-400", 0.0, ERANGE},
        {"-1e-400", 0.0, ERANGE},
        {"1e-99999", 0.0, ERANGE},
        {"1e-320", 1e-320, NO_ERROR},
        {"1e-310", 1e-310, NO_ERROR},
        {"2.2250738585072014e-308", DBL_MIN, NO_ERROR},
        {"2.2250738585072011e-308", 2.2250738585072011e-308, NO_ERROR},
        // Zeros, infinities and NaN are whatever the text says.
        {"0", 0.0, NO_ERROR},
        {"0e999999", 0.0, NO_ERROR},
        {"-0.000", -0.0, NO_ERROR},
        {"0x0p-2000", 0.0, NO_ERROR},
        {"inf", HUGE_VAL, NO_ERROR},
        {"-Infinity", -HUGE_VAL, NO_ERROR},
        {"3.14", 3.14, NO_ERROR},
    };
    for (const Case &c : cases) {
        char *end = nullptr;
        errno = 0;
        const double value = fld_strtod(c.text.c_str(), &end);
        // The longest texts run to hundreds of digits; 40 characters are enough to tell a row in a
        // failure message.
        const std::string shown = c.text.substr(0, 40);
        EXPECT_EQ(value, c.value) << shown;
        // 0.0 and -0.0 compare equal, so the sign needs its own test: -1e-400 must give +0, while
        // -0.000 keeps its minus.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << shown;
        EXPECT_EQ(errno, c.error) << shown;
        // The whole text must be consumed even where the result is a limit or zero.
        EXPECT_EQ(*end, '\0') << shown;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST) << shown;
    }
}

// The edges are decided on the text, so the rounding mode of the ordinary conversion moves
// no value across them.
TEST(Convert, StrtodEdgesHoldInEveryRoundingMode) {
    struct Case {
        const char *text;
        double value;
        int error;
    };
    // These results do not depend on the mode: they are limits, zeros or an exact power of two. A
    // value such as 3.14 could differ in its last bit from one mode to another.
    const Case cases[] = {
        {"1e400", DBL_MAX, ERANGE},        {"-1e400", -DBL_MAX, ERANGE},
        {"0x1p1024", DBL_MAX, ERANGE},     {"1.7976931348623158e308", DBL_MAX, NO_ERROR},
        {"1e-400", 0.0, ERANGE},           {"-1e-400", 0.0, ERANGE},
        {"0x1p-1074", SMALLEST, NO_ERROR}, {"-0x1p-1075", 0.0, ERANGE},
    };
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const Case &c : cases) {
            // Set again for each row, because the row before went back to rounding to nearest. The
            // assertion ends the test if a mode cannot be set, rather than let its rows run under
            // another.
            ASSERT_EQ(std::fesetround(mode), 0);
            errno = 0;
            const double value = fld_strtod(c.text, nullptr);
            // Saved at once, before the calls and checks below can change errno.
            const int error = errno;
            // Restored before the checks, so that comparing and printing, and the tests that
            // follow, run in the default mode.
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(value, c.value) << c.text << " mode " << mode;
            EXPECT_FALSE(std::signbit(value) != std::signbit(c.value))
                << c.text << " mode " << mode;
            EXPECT_EQ(error, c.error) << c.text << " mode " << mode;
        }
    }
}

TEST(Convert, StrtodKeepsErrnoAndEndPosition) {
    struct Case {
        const char *text;
        ptrdiff_t used;
    };
    // The end stops after the longest valid number: "1e" and "0x" give 1, as an exponent or a
    // prefix without digits is not part of it. 1e-310 is subnormal, a result for which a C library
    // may set ERANGE; here errno must stay untouched.
    const Case cases[] = {{"1e-310", 6}, {" 1.5x", 4}, {"abc", 0}, {"nan(12)", 7},
                          {"1e", 1},     {"", 0},      {"0x", 1},  {"-", 0}};
    for (const Case &c : cases) {
        char *end = nullptr;
        // Starting from a nonzero code also catches a conversion that writes 0, which the tests
        // starting from 0 cannot see.
        errno = SENTINEL;
        fld_strtod(c.text, &end);
        EXPECT_EQ(errno, SENTINEL) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
    }
    errno = 0;
    // NaN is unequal even to itself, so it cannot stand as an expected value in a table and is
    // tested with isnan.
    EXPECT_TRUE(std::isnan(fld_strtod("nan", nullptr)));
    EXPECT_EQ(errno, 0);
}

} // namespace
