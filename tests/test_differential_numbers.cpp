// Differential test of the quick number readers: the readings on bit masks and in one word
// that the getters' common paths make of a plain number, and the quick front end of the
// conversions, held against the C library's strtoll, strtoull and strtod on generated text
// of every length from 1 to 24 digits, with signs, points, exponents, blanks, stray bytes
// around the number and every base. Where a quick reader answers, its value, its stop and
// its range error must be those of the C library's conversion under the library's 32-bit
// rules; where it declines, the conversions decide, which other tests compare. For the
// texts each reader is there for, it must answer.
#include "fld_bytes.h"
#include "fld_digits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// The quick readers as the library has them. Every call into them is made here, so that a
// change of their names or of how they are called changes only this adapter.

// What a quick reader made of a text.
struct Answer {
    enum Outcome { Declined, Value, Range } outcome = Declined;
    FldValue value{};
    size_t stop = 0; // where the number ends, from the start of the text
};

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The front end of the conversions over the whole of `text`, from its first byte that is
// not whitespace (where its callers start it).
template <FldKind kind> Answer front_end(const std::string &text, int16_t base) {
    const char *begin = text.c_str();
    const char *start = begin;
    while (is_space(*start))
        ++start;
    Answer answer;
    const char *stop = nullptr;
    const FldDecimal outcome =
        fld_convert_fast<kind>(start, begin + text.size(), base, &answer.value, &stop);
    answer.outcome = outcome == FldDecimal::Value   ? Answer::Value
                     : outcome == FldDecimal::Range ? Answer::Range
                                                    : Answer::Declined;
    if (answer.outcome != Answer::Declined) answer.stop = static_cast<size_t>(stop - begin);
    return answer;
}

// The text as the mask readers see it: its bytes and, for each, whether it is whitespace and
// whether it is a decimal digit.
struct MaskedText {
    const char *begin;
    uint32_t length;
    uint64_t not_space;
    uint64_t digit;
};

// The mask readers on a text of up to 32 bytes, in a buffer that holds no more than the
// readers may load: the one or two 16-byte blocks of the text and FLD_NUMBER_SLACK bytes
// after them, all after the text set to `after`.
template <FldKind kind> Answer masked(const std::string &text, int16_t base, char after) {
    const size_t blocks = text.size() <= 16 ? 16 : 32;
    std::vector<char> buffer(blocks + FLD_NUMBER_SLACK, after);
    std::memcpy(buffer.data(), text.data(), text.size());
    MaskedText masks{buffer.data(), static_cast<uint32_t>(text.size()), 0, 0};
    for (size_t j = 0; j < text.size(); ++j) {
        masks.not_space |= uint64_t{!is_space(text[j])} << j;
        masks.digit |= uint64_t{text[j] >= '0' && text[j] <= '9'} << j;
    }
    Answer answer;
    const bool read =
        fld_digits::read_masked<kind>(masks, base, &answer.value) == FldDecimal::Value;
    answer.outcome = read ? Answer::Value : Answer::Declined;
    answer.stop = text.size(); // only whitespace may follow the number
    return answer;
}

// The word reader on a trimmed text, `room` bytes of the buffer after it (set to `after`).
template <FldKind kind>
Answer word(const std::string &text, int16_t base, size_t room, char after) {
    std::vector<char> buffer(text.size() + room, after);
    std::memcpy(buffer.data(), text.data(), text.size());
    const char *begin = buffer.data();
    const auto length = static_cast<uint32_t>(text.size());
    // The getters read a text in one word where it is a sign and at most 8 more bytes, with the
    // 8 bytes from the one after the sign readable.
    const char *digits = begin + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    const bool in_word =
        fld_digits::is_short_integer<kind>(begin, length) && begin + buffer.size() - digits >= 8;
    uint64_t digit = 0; // the digit mask that a text read in one word has
    for (uint32_t j = 0; j < length && j < 64; ++j)
        digit |= uint64_t{text[j] >= '0' && text[j] <= '9'} << j;
    Answer answer;
    const bool read =
        in_word && fld_digits::read_short_integer<kind>(begin, length, digit, base,
                                                        &answer.value) == FldDecimal::Value;
    answer.outcome = read ? Answer::Value : Answer::Declined;
    answer.stop = text.size();
    return answer;
}

// The column word reader on a text of 1 to 8 bytes, a column range: the word of its bytes,
// the bytes past it in the word set to `after`, which it must leave out.
template <FldKind kind> Answer column_word(const std::string &text, int16_t base, char after) {
    char bytes[fld_digits::WORD_BYTES];
    std::memset(bytes, after, sizeof bytes);
    std::memcpy(bytes, text.data(), text.size());
    Answer answer;
    const bool read = fld_digits::read_column_word<kind>(
                          fld_simd::load_word(bytes), static_cast<uint32_t>(text.size()), base,
                          fld_decimal_point_is_dot(), &answer.value) == FldDecimal::Value;
    answer.outcome = read ? Answer::Value : Answer::Declined;
    answer.stop = text.size();
    return answer;
}

// ---------------------------------------------------------------------------------------
// What the C library's conversions make of a text, under the library's rules: integers at
// 32 bits (a range error stores the nearest end of the range, an unsigned conversion
// negates a negative number modulo 2^32), a base other than 0 and 2 to 36 converts nothing.

struct Conversion {
    bool converted = false; // some digits were taken
    bool range = false;
    FldValue value{};
    size_t stop = 0;
};

bool base_converts(int16_t base) {
    return base == 0 || (base >= 2 && base <= 36);
}

Conversion c_integer(const std::string &text, int16_t base, bool as_unsigned) {
    Conversion c;
    if (!base_converts(base)) return c;
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    if (as_unsigned) {
        const unsigned long long wrapped = std::strtoull(begin, &end, base);
        const char *sign = begin;
        while (is_space(*sign))
            ++sign;
        // strtoull negates a negative number modulo 2^64: its magnitude is the negation.
        const unsigned long long magnitude = *sign == '-' ? 0 - wrapped : wrapped;
        c.range = errno == ERANGE || magnitude > UINT32_MAX;
        const auto low = static_cast<uint32_t>(magnitude);
        c.value.integer = c.range ? UINT32_MAX : (*sign == '-' ? uint32_t{0} - low : low);
    } else {
        const long long value = std::strtoll(begin, &end, base);
        c.range = errno == ERANGE || value > INT32_MAX || value < INT32_MIN;
        c.value.integer = !c.range ? value : (value > 0 ? INT32_MAX : INT32_MIN);
    }
    c.converted = end != begin;
    c.stop = static_cast<size_t>(end - begin);
    return c;
}

Conversion c_real(const std::string &text) {
    Conversion c;
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    c.value.real = std::strtod(begin, &end);
    c.range = errno == ERANGE;
    c.converted = end != begin;
    c.stop = static_cast<size_t>(end - begin);
    return c;
}

constexpr bool is_real(FldKind kind) {
    return kind == FldKind::Float || kind == FldKind::Double;
}

Conversion c_conversion(FldKind kind, const std::string &text, int16_t base) {
    if (is_real(kind)) return c_real(text);
    return c_integer(text, base, kind == FldKind::Uint || kind == FldKind::Ulong);
}

bool only_space_from(const std::string &text, size_t at) {
    for (; at < text.size(); ++at)
        if (!is_space(text[at])) return false;
    return true;
}

std::string shown(const std::string &text, FldKind kind, int16_t base, const char *reader) {
    return std::string(reader) + " \"" + text + "\" kind " +
           std::to_string(static_cast<int>(kind)) + " base " + std::to_string(base);
}

// A quick answer against the conversion: the same value, stop and range error. `whole`: the
// reader reads a number only when nothing but whitespace follows it.
void expect_agrees(const Answer &answer, const Conversion &c, const std::string &text, FldKind kind,
                   int16_t base, const char *reader, bool whole) {
    if (answer.outcome == Answer::Declined) return;
    const std::string what = shown(text, kind, base, reader);
    ASSERT_TRUE(c.converted) << what;
    ASSERT_EQ(answer.outcome == Answer::Range, c.range) << what;
    if (whole) {
        ASSERT_TRUE(only_space_from(text, c.stop)) << what << " stop " << c.stop;
    } else {
        ASSERT_EQ(answer.stop, c.stop) << what;
    }
    if (is_real(kind)) {
        ASSERT_EQ(std::memcmp(&answer.value.real, &c.value.real, sizeof(double)), 0)
            << what << ": " << answer.value.real << " instead of " << c.value.real;
    } else {
        ASSERT_EQ(answer.value.integer, c.value.integer) << what;
    }
}

// ---------------------------------------------------------------------------------------
// The texts each reader is there for, where it must answer.

struct Shape {
    size_t lead = 0; // whitespace before the number
    bool negative = false;
    bool sign = false;
    size_t whole = 0; // digits before the point
    bool point = false;
    size_t fraction = 0; // digits after it
    bool exponent = false;
    size_t exponent_digits = 0;
    long power = 0;              // of ten: the exponent less the fraction's digits
    bool clean_exponent = false; // [sign] digits after the 'e', then whitespace only
    bool leading_zero = false;
    bool clean_end = false; // nothing after the number but whitespace
    size_t length = 0;
};

Shape shape_of(const std::string &text) {
    Shape shape;
    size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    shape.lead = at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        shape.sign = true;
        shape.negative = text[at++] == '-';
    }
    shape.leading_zero = at < text.size() && text[at] == '0';
    const auto digits = [&] {
        size_t count = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            ++count;
        return count;
    };
    shape.whole = digits();
    if (at < text.size() && text[at] == '.') {
        shape.point = true;
        ++at;
        shape.fraction = digits();
    }
    shape.exponent = at < text.size() && (text[at] == 'e' || text[at] == 'E');
    shape.clean_end = !shape.exponent && only_space_from(text, at);
    if (shape.exponent) {
        ++at;
        const bool minus = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        long exponent = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), 100000L);
            ++shape.exponent_digits;
        }
        shape.power = (minus ? -exponent : exponent) - static_cast<long>(shape.fraction);
        shape.clean_exponent = shape.exponent_digits >= 1 && only_space_from(text, at);
    }
    shape.length = text.size();
    return shape;
}

// Where the quick readers must answer a real: the rounding is to nearest, and double
// operations are evaluated in double (under x87 arithmetic they leave reals to the exact
// conversion).
bool rounds_to_nearest() {
    return FLD_EXACT_DOUBLE_ARITHMETIC && std::fegetround() == FE_TONEAREST;
}

// [sign] digits in base 10 (or in base 0 without a leading zero), a value at 32 bits, what
// the front end reads for the integer kinds.
bool front_end_integer(const Shape &shape, int16_t base, bool as_unsigned) {
    return !shape.point && !shape.exponent && shape.whole >= 1 && shape.whole <= 9 &&
           shape.clean_end && !(as_unsigned && shape.negative) &&
           (base == 10 || (base == 0 && !shape.leading_zero));
}

// [sign] digits [. digits], 15 significant digits at most, rounded to nearest.
bool front_end_real(const Shape &shape) {
    return !shape.exponent && shape.whole >= 1 && shape.whole + shape.fraction <= 15 &&
           shape.clean_end && rounds_to_nearest();
}

// [sign] 1 to 8 digits, whitespace around them, in a text of up to 32 bytes.
bool masked_integer(const Shape &shape, int16_t base, bool as_unsigned) {
    return shape.length <= 32 && !shape.point && !shape.exponent && shape.whole >= 1 &&
           shape.whole <= 8 && shape.clean_end && !(as_unsigned && shape.negative) &&
           (base == 10 || (base == 0 && !shape.leading_zero));
}

// [sign] 1 to 8 digits [. up to 8 digits], 15 at most, [e [sign] 1 to 4 digits that make an
// exact power of ten with the fraction], whitespace around them, in a text of up to 32 bytes,
// rounded to nearest.
bool masked_real(const Shape &shape) {
    const bool plain_end = shape.clean_end || (shape.clean_exponent && shape.exponent_digits <= 4 &&
                                               shape.power >= -22 && shape.power <= 22);
    return shape.length <= 32 && shape.whole >= 1 && shape.whole <= 8 && shape.fraction <= 8 &&
           shape.whole + shape.fraction <= 15 && plain_end && rounds_to_nearest();
}

// [sign] 1 to 8 digits and nothing else, 8 bytes readable from the digits.
bool word_integer(const Shape &shape, const std::string &text, int16_t base, bool as_unsigned,
                  size_t room) {
    const size_t digits_at = shape.sign ? 1 : 0;
    return shape.lead == 0 && !shape.point && !shape.exponent && shape.whole >= 1 &&
           shape.whole <= 8 && digits_at + shape.whole == text.size() &&
           text.size() - digits_at + room >= 8 && !(as_unsigned && shape.negative) &&
           (base == 10 || (base == 0 && !shape.leading_zero));
}

// Spaces, [sign] digits [. digits], spaces (no other whitespace, no point at either end of
// the digits) in 1 to 8 bytes: what the column word reader reads. Integers have no point.
bool column_word_number(const Shape &shape, const std::string &text, bool real) {
    const size_t lead = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    if (text.size() > 8 || lead == std::string::npos || lead != shape.lead) return false;
    const size_t sign = shape.sign ? 1 : 0;
    const size_t number = sign + shape.whole + (shape.point ? 1 + shape.fraction : 0);
    return !shape.exponent && shape.whole >= 1 && lead + number == end + 1 &&
           (shape.point ? real && shape.fraction >= 1 : true);
}

// ---------------------------------------------------------------------------------------
// Every reader on one text.

constexpr int16_t BASES[] = {10, 10, 10, 0, 0, 16, 8, 2, 36, 1, 37, -1};

template <FldKind kind>
void check_text(const std::string &text, int16_t base, std::mt19937 &random) {
    constexpr bool as_unsigned = kind == FldKind::Uint || kind == FldKind::Ulong;
    const Conversion c = c_conversion(kind, text, base);
    const Shape shape = shape_of(text);

    const Answer front = front_end<kind>(text, base);
    expect_agrees(front, c, text, kind, base, "front end", false);
    if (testing::Test::HasFatalFailure()) return;
    const bool front_must =
        is_real(kind) ? front_end_real(shape) : front_end_integer(shape, base, as_unsigned);
    if (front_must) {
        ASSERT_NE(front.outcome, Answer::Declined) << shown(text, kind, base, "front end");
    }
    // The bytes after the text, which a reader that looked past its end would take in: a
    // digit, a blank, a letter, a zero or a point.
    const char after = "7 x0."[random() % 5];
    if (text.size() <= 32) {
        const Answer mask = masked<kind>(text, base, after);
        expect_agrees(mask, c, text, kind, base, "masks", true);
        if (testing::Test::HasFatalFailure()) return;
        const bool mask_must =
            is_real(kind) ? masked_real(shape) : masked_integer(shape, base, as_unsigned);
        if (mask_must) {
            ASSERT_NE(mask.outcome, Answer::Declined) << shown(text, kind, base, "masks");
        }
    }
    if (!text.empty() && text.size() <= fld_digits::WORD_BYTES) {
        const Answer in_column = column_word<kind>(text, base, after);
        expect_agrees(in_column, c, text, kind, base, "column word", true);
        if (testing::Test::HasFatalFailure()) return;
        const bool column_must =
            column_word_number(shape, text, is_real(kind)) &&
            (is_real(kind) ? rounds_to_nearest()
                           : !(as_unsigned && shape.negative) &&
                                 (base == 10 || (base == 0 && !shape.leading_zero)));
        if (column_must) {
            ASSERT_NE(in_column.outcome, Answer::Declined)
                << shown(text, kind, base, "column word");
        }
    }
    if constexpr (!is_real(kind)) {
        if (!text.empty()) {
            const size_t room = random() % 10;
            const Answer one_word = word<kind>(text, base, room, after);
            expect_agrees(one_word, c, text, kind, base, "word", true);
            if (testing::Test::HasFatalFailure()) return;
            if (one_word.outcome != Answer::Declined) {
                ASSERT_EQ(c.stop, text.size()) << shown(text, kind, base, "word");
            }
            if (word_integer(shape, text, base, as_unsigned, room)) {
                ASSERT_NE(one_word.outcome, Answer::Declined) << shown(text, kind, base, "word");
            }
        }
    }
}

void check_every_kind(const std::string &text, std::mt19937 &random) {
    const int16_t base = BASES[random() % std::size(BASES)];
    check_text<FldKind::Int>(text, base, random);
    check_text<FldKind::Uint>(text, base, random);
    check_text<FldKind::Long>(text, base, random);
    check_text<FldKind::Ulong>(text, base, random);
    check_text<FldKind::Float>(text, 0, random);
    check_text<FldKind::Double>(text, 0, random);
}

// ---------------------------------------------------------------------------------------
// The texts.

std::string digits(std::mt19937 &random, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('0' + random() % 10);
    return text;
}

// Runs of digits of each length made to hit the edges: all nines, a one and zeros, leading
// zeros, and the edges of the 32-bit ranges.
std::vector<std::string> digit_runs(std::mt19937 &random, size_t count) {
    std::vector<std::string> runs = {std::string(count, '9'), "1" + std::string(count - 1, '0'),
                                     digits(random, count), digits(random, count)};
    if (count >= 2) runs.push_back("0" + digits(random, count - 1));
    if (count >= 4) runs.push_back("000" + digits(random, count - 3));
    for (const char *edge : {"2147483647", "2147483648", "4294967295", "4294967296", "99999999",
                             "100000000", "9007199254740993", "18446744073709551615"})
        if (std::strlen(edge) == count) runs.push_back(edge);
    return runs;
}

const char *const SIGNS[] = {"", "-", "+"};
const char *const ENDS[] = {"",    "",    " ",    "  \t", "x",  ".",  "e", "e+",
                            "e-3", "E12", "e400", ",",    "0x", " 1", "\v"};
const char *const LEADS[] = {"", "", " ", "   ", "\t", "\r\n"};

TEST(DifferentialNumbers, EveryLengthSignAndPoint) {
    std::mt19937 random(42);
    for (size_t whole = 1; whole <= 24; ++whole) {
        for (const std::string &run : digit_runs(random, whole)) {
            for (const char *sign : SIGNS) {
                for (size_t fraction = 0; fraction <= 20; fraction += 1 + fraction / 4) {
                    std::string number = sign + run;
                    if (fraction > 0 || random() % 4 == 0) number += "." + digits(random, fraction);
                    for (const char *end : ENDS) {
                        check_every_kind(number + end, random);
                        if (testing::Test::HasFatalFailure()) return;
                        const char *lead = LEADS[random() % std::size(LEADS)];
                        check_every_kind(lead + number + end, random);
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// A number-like text of pieces: signs, digit runs of any length, points, exponents,
// whitespace, letters, prefixes of other bases.
std::string generated_text(std::mt19937 &random) {
    static const char *const pieces[] = {"-",  "+", ".", "e", "E",   "e-",  "e+", "x", "0x", " ",
                                         "\t", "a", "f", "z", "inf", "nan", "p",  ",", "0"};
    std::string text;
    for (size_t parts = random() % 5; parts > 0; --parts) {
        if (random() % 2 == 0)
            text += digits(random, 1 + random() % 22);
        else
            text += pieces[random() % std::size(pieces)];
    }
    return text;
}

TEST(DifferentialNumbers, GeneratedTexts) {
    std::mt19937 random(20261226);
    for (int round = 0; round < 150000; ++round) {
        check_every_kind(generated_text(random), random);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// Column ranges of 1 to 8 bytes: numbers of every shape that fits, aligned to either side or
// anywhere between blanks, and bytes that must stop the column word reader where they stand:
// other whitespace, a NUL, a second sign or point, a letter.
TEST(DifferentialNumbers, ColumnWords) {
    std::mt19937 random(8);
    static const char strays[] = {'\t', '\0', '-', '+', '.', 'e', 'x', '\v', '0', '\xB3'};
    for (int round = 0; round < 200000; ++round) {
        const size_t width = 1 + random() % 8;
        std::string number = SIGNS[random() % 3] + digits(random, random() % 8);
        if (random() % 2 == 0) number += "." + digits(random, random() % 7);
        if (number.size() > width) number.resize(width);
        const size_t lead = random() % (width - number.size() + 1);
        std::string text = std::string(lead, ' ') + number;
        text += std::string(width - text.size(), ' ');
        if (random() % 4 == 0) text[random() % width] = strays[random() % std::size(strays)];
        check_every_kind(text, random);
        if (HasFatalFailure()) return;
    }
}

// In the other rounding modes the conversions round as the mode says; a quick reader must
// give the same or leave the text to them.
TEST(DifferentialNumbers, OtherRoundingModes) {
    std::mt19937 random(7);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (int round = 0; round < 20000; ++round) {
            std::string text = SIGNS[random() % 3] + digits(random, 1 + random() % 12);
            if (random() % 4 != 0) text += "." + digits(random, random() % 12);
            if (random() % 5 == 0)
                text += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
            check_text<FldKind::Double>(text, 0, random);
            check_text<FldKind::Float>(text, 0, random);
            if (HasFatalFailure()) break;
        }
        std::fesetround(FE_TONEAREST);
        if (HasFatalFailure()) return;
    }
}

} // namespace
