// Differential test of the fast field path. A slow reference written step by step from the
// algorithms (character by character scanning, trims that measure the text every time, the
// standard conversions for every number) is run beside the library over many generated
// texts and records; every result, position, count, capacity, field buffer byte, error code,
// errno and handler call must be the same.
#include "fld_bytes.h"
#include "getter_table.h"
#include "reference.h"
#include "test_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;
namespace ref = feldo_ref;

// ---------------------------------------------------------------------------------------
// Generated texts.

class Generator {
  public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    template <typename T, size_t N> T pick(const T (&items)[N]) { return items[below(N)]; }

    // A number-like text: pieces of numbers, signs, blanks and stray characters.
    std::string number_text() {
        static const char *const pieces[] = {"0",
                                             "1",
                                             "7",
                                             "9",
                                             "12",
                                             "32767",
                                             "32768",
                                             "65535",
                                             "65536",
                                             "-",
                                             "+",
                                             ".",
                                             "e",
                                             "E",
                                             "e-",
                                             "e+",
                                             "x",
                                             "0x",
                                             "0X",
                                             " ",
                                             "\t",
                                             "  ",
                                             "\r",
                                             "a",
                                             "f",
                                             "z",
                                             "inf",
                                             "nan",
                                             "e308",
                                             "e309",
                                             "e-324",
                                             "e-323",
                                             "e-308",
                                             "e-45",
                                             "e38",
                                             "e39",
                                             "p3",
                                             ",",
                                             "\"",
                                             "\xE9",
                                             "\xA0",
                                             "00",
                                             "000",
                                             "2147483647",
                                             "4294967295",
                                             "4294967296",
                                             "9223372036854775807",
                                             "18446744073709551616",
                                             "123456789012345678",
                                             "1234567890123456789",
                                             "4.9406564584124654",
                                             "1.7976931348623157",
                                             "2.2250738585072014",
                                             "3.4028234663852886",
                                             "1.40129846432481707",
                                             "99999999999999999999"};
        std::string text;
        const size_t count = below(6);
        for (size_t i = 0; i < count; ++i)
            text += pick(pieces);
        return text;
    }

    // A plain decimal number, the fast path's own ground.
    std::string decimal_text() {
        std::string text = chance(30) ? (chance(50) ? "-" : "+") : "";
        const size_t digits = below(25);
        for (size_t i = 0; i < digits; ++i)
            text += static_cast<char>('0' + below(10));
        if (chance(50)) {
            text += '.';
            const size_t fraction = below(20);
            for (size_t i = 0; i < fraction; ++i)
                text += static_cast<char>('0' + below(10));
        }
        if (chance(40)) {
            text += chance(50) ? 'e' : 'E';
            if (chance(50)) text += chance(50) ? '-' : '+';
            text += std::to_string(below(chance(20) ? 400 : 40));
        }
        if (chance(20)) text = std::string(below(3), ' ') + text + std::string(below(3), '\t');
        return text;
    }

    // A record body: field characters, separators, delimiters, blanks, high bytes and NULs.
    std::string record_text(size_t longest) {
        static const char characters[] = {'a', 'b', '1', '2', '.',  '-',  ' ',  ' ', '\t', ',',
                                          ',', ';', '"', '"', '\'', '\r', '\v', 'x', '9',  '\x7F'};
        std::string text;
        const size_t length = below(longest + 1);
        for (size_t i = 0; i < length; ++i) {
            if (chance(3))
                text += static_cast<char>(chance(50) ? '\xE9' : '\xA0');
            else if (chance(1))
                text += '\0';
            else
                text += pick(characters);
        }
        return text;
    }

  private:
    std::mt19937 random_;
};

constexpr FldKind ALL_KINDS[] = {FldKind::Char,   FldKind::ColumnChar, FldKind::Float,
                                 FldKind::Double, FldKind::Int,        FldKind::Uint,
                                 FldKind::Long,   FldKind::Ulong};
constexpr int16_t BASES[] = {10, 10, 10, 0, 0, 16, 2, 8, 36, 1, 37, -1};
constexpr int16_t SEPARATORS[] = {32, ',', ',', ';', '\t', 0, '"', '\'', 127};
constexpr int16_t QUOTES[] = {32, 32, '"', '"', '\'', ',', 0, ' '};

bool is_real(FldKind kind) {
    return kind == FldKind::Float || kind == FldKind::Double;
}

// The library's parses for a kind chosen at run time.
template <template <FldKind> class Use, typename... Args> auto by_kind(FldKind kind, Args... args) {
    switch (kind) {
    case FldKind::Char:
        return Use<FldKind::Char>::run(args...);
    case FldKind::ColumnChar:
        return Use<FldKind::ColumnChar>::run(args...);
    case FldKind::Float:
        return Use<FldKind::Float>::run(args...);
    case FldKind::Double:
        return Use<FldKind::Double>::run(args...);
    case FldKind::Int:
        return Use<FldKind::Int>::run(args...);
    case FldKind::Uint:
        return Use<FldKind::Uint>::run(args...);
    case FldKind::Long:
        return Use<FldKind::Long>::run(args...);
    default:
        return Use<FldKind::Ulong>::run(args...);
    }
}
template <FldKind kind> struct FullParse {
    static int16_t run(const char *text, int16_t base, FldValue *value) {
        return fld_parse_as<kind>(text, base, value);
    }
};
template <FldKind kind> struct PlainParse {
    static bool run(const char *begin, const char *end, int16_t base, FldValue *value) {
        return fld_parse_plain<kind>(begin, end, base, value);
    }
};

bool same_value(FldKind kind, const FldValue &a, const FldValue &b) {
    if (is_real(kind)) return std::memcmp(&a.real, &b.real, sizeof(double)) == 0;
    return a.integer == b.integer;
}

// The parses of the library and the reference for one text, kind and base: the full parse
// of the NUL-terminated text, and the parse of the common case from the text as a span
// followed by more digits, which must either leave the text to the full parse or give
// what the reference gives.
void expect_same_parse(const std::string &text, FldKind kind, int16_t base) {
    FldValue mine{};
    FldValue theirs{};
    errno = EDOM;
    const int16_t code = by_kind<FullParse>(kind, text.c_str(), base, &mine);
    const int mine_errno = errno;
    errno = EDOM;
    const int16_t expected = ref::parse(text.c_str(), kind, base, &theirs);
    const int theirs_errno = errno;
    const auto shown = [&] {
        return "\"" + text + "\" kind " + std::to_string(static_cast<int>(kind)) + " base " +
               std::to_string(base);
    };
    ASSERT_EQ(code, expected) << shown();
    ASSERT_EQ(mine_errno, theirs_errno) << shown();
    if (code == 0) {
        ASSERT_TRUE(same_value(kind, mine, theirs)) << shown();
    }

    const std::string followed = text + "7";
    FldValue plain{};
    errno = EDOM;
    if (!by_kind<PlainParse>(kind, followed.data(), followed.data() + text.size(), base, &plain))
        return;
    ASSERT_EQ(expected, 0) << shown() << " (span)";
    ASSERT_EQ(errno, theirs_errno) << shown() << " (span)";
    ASSERT_TRUE(same_value(kind, plain, theirs)) << shown() << " (span)";
}

TEST(Differential, ParsingGeneratedTexts) {
    Generator generate(20261222);
    for (int round = 0; round < 60000; ++round) {
        const std::string text =
            generate.chance(50) ? generate.decimal_text() : generate.number_text();
        for (FldKind kind : ALL_KINDS) {
            const int16_t base = is_real(kind) ? 0 : generate.pick(BASES);
            expect_same_parse(text, kind, base);
            if (HasFatalFailure()) return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The scanner over hand-built streams: the same record and settings in two stream records,
// one worked on by the library and one by the reference.

constexpr uint16_t ROOMY = 300; // larger than any generated record: no growth, so every
                                // byte of the field buffer can be compared

struct StreamPair {
    FLDSTREAM mine{};
    FLDSTREAM theirs{};

    StreamPair(const std::string &body, bool newline, uint16_t fldcap, Generator &generate) {
        const std::string record = body + (newline ? std::string(1, '\0') : std::string());
        // Room after the record from none to more than a vector load needs, so that takes
        // near the end of the record buffer are worked out byte by byte.
        const size_t room = generate.below(40);
        for (FLDSTREAM *s : {&mine, &theirs}) {
            s->reccap = static_cast<uint16_t>(record.size() + room);
            s->recbuf = static_cast<char *>(std::calloc(s->reccap + 1U, 1));
            std::memcpy(s->recbuf, record.data(), record.size());
            s->reclen = static_cast<uint16_t>(record.size());
            s->fldcap = fldcap;
            if (fldcap != 0) s->fldbuf = static_cast<char *>(std::malloc(fldcap + 1U));
            s->sepch = s->quotech = 32;
        }
        // The same leftover bytes in both field buffers.
        for (uint16_t i = 0; fldcap != 0 && i <= fldcap; ++i)
            mine.fldbuf[i] = theirs.fldbuf[i] = static_cast<char>(generate.below(256));
        if (fldcap != 0) mine.fldbuf[fldcap] = theirs.fldbuf[fldcap] = '\0'; // still a string
    }
    ~StreamPair() {
        for (FLDSTREAM *s : {&mine, &theirs}) {
            std::free(s->recbuf);
            std::free(s->fldbuf);
        }
    }
    StreamPair(const StreamPair &) = delete;
    StreamPair &operator=(const StreamPair &) = delete;

    void set(int16_t sep, int16_t quote) {
        mine.sepch = theirs.sepch = sep;
        mine.quotech = theirs.quotech = quote;
    }
};

void expect_same_stream(const StreamPair &p, const std::string &what) {
    ASSERT_EQ(p.mine.pos, p.theirs.pos) << what;
    ASSERT_EQ(p.mine.fldno, p.theirs.fldno) << what;
    ASSERT_EQ(p.mine.fldcap, p.theirs.fldcap) << what;
    ASSERT_EQ(p.mine.fldbuf == nullptr, p.theirs.fldbuf == nullptr) << what;
    if (p.mine.fldbuf == nullptr) return;
    // The field is the text up to its NUL; what the buffer holds beyond it is no part of it.
    ASSERT_STREQ(p.mine.fldbuf, p.theirs.fldbuf) << what;
}

std::string describe(const std::string &body, const StreamPair &p) {
    std::string shown;
    for (char c : body)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return "record \"" + shown + "\" sep " + std::to_string(p.mine.sepch) + " quote " +
           std::to_string(p.mine.quotech) + " pos " + std::to_string(p.theirs.pos);
}

TEST(Differential, ScanningGeneratedRecords) {
    Generator generate(4711);
    for (int round = 0; round < 30000; ++round) {
        const std::string body = generate.record_text(60);
        const bool roomy = generate.chance(75);
        const uint16_t fldcap = roomy ? ROOMY : (generate.chance(50) ? 0 : 5);
        StreamPair p(body, generate.chance(60), fldcap, generate);
        p.set(generate.pick(SEPARATORS), generate.pick(QUOTES));
        for (int step = 0; step < 12 && !testing::Test::HasFatalFailure(); ++step) {
            const std::string what = describe(body, p);
            switch (generate.below(10)) {
            case 0: // a column getter's jump
                p.mine.pos = p.theirs.pos =
                    static_cast<uint16_t>(generate.below(p.mine.reclen + 3));
                break;
            case 1: {
                const uint16_t width = static_cast<uint16_t>(
                    generate.chance(10) ? 65535 - generate.below(4) : 1 + generate.below(30));
                if (width > ROOMY && !roomy) break; // growth to a huge buffer: not here
                char *a = fld_take_fixed(&p.mine, width);
                char *b = ref::take_field(&p.theirs, width);
                ASSERT_EQ(a == nullptr, b == nullptr) << what;
                break;
            }
            case 2:
                ASSERT_EQ(fld_skip_field(&p.mine), ref::advance(&p.theirs, 0)) << what;
                break;
            case 3:
                ASSERT_EQ(fld_field_width(&p.mine), ref::field_width(&p.theirs)) << what;
                break;
            case 4:
                p.set(generate.pick(SEPARATORS), generate.pick(QUOTES));
                break;
            default: {
                char *a = fld_take_delimited(&p.mine);
                char *b = ref::take_field(&p.theirs, 0);
                ASSERT_EQ(a == nullptr, b == nullptr) << what;
                ASSERT_EQ(a, p.mine.fldbuf) << what;
                break;
            }
            }
            expect_same_stream(p, what);
        }
        if (HasFatalFailure()) return;
    }
}

TEST(Differential, FirstCharacterOnGeneratedTexts) {
    Generator generate(99);
    for (int round = 0; round < 30000; ++round) {
        std::string text = generate.record_text(20);
        text = text.substr(0, text.find('\0'));
        char *end_a = nullptr;
        char *end_b = nullptr;
        ASSERT_EQ(str_first_char(text.c_str(), &end_a), ref::first_char(text.c_str(), &end_b));
        ASSERT_EQ(end_a, end_b);
    }
}

// The masks of a block built with vector instructions and the class table that the byte
// loop uses: the scanner takes either, whichever the build and the room in the record
// buffer allow, and expects the same classes from both.
TEST(Differential, VectorMasksAgainstTheClassTable) {
#ifndef FLD_VECTOR_SSE2
    GTEST_SKIP() << "this build has no vector masks";
#else
    Generator generate(16);
    FLDSTREAM s{};
    for (int round = 0; round < 20000; ++round) {
        if (round % 50 == 0) {
            s.sepch = generate.chance(5) ? static_cast<int16_t>(200) : generate.pick(SEPARATORS);
            s.quotech = generate.chance(5) ? static_cast<int16_t>(-3) : generate.pick(QUOTES);
        }
        unsigned char block[16];
        for (unsigned char &c : block)
            c = generate.chance(60) ? static_cast<unsigned char>(generate.pick(SEPARATORS))
                                    : static_cast<unsigned char>(generate.below(256));
        const FldClasses &classes = fld_classes(&s);
        const FldMasks vector = fld_masks_vector(block, classes);
        FldMasks scalar{0, 0, 0, 0};
        for (uint32_t j = 0; j < 16; ++j) {
            const uint32_t bits = classes.of[block[j]];
            scalar.space |= ((bits & FLD_CLASS_SPACE) != 0 ? 1U : 0U) << j;
            scalar.separator |= ((bits & FLD_CLASS_SEPARATOR) != 0 ? 1U : 0U) << j;
            scalar.quote |= ((bits & FLD_CLASS_QUOTE) != 0 ? 1U : 0U) << j;
            scalar.nul |= ((bits & FLD_CLASS_NUL) != 0 ? 1U : 0U) << j;
        }
        const std::string what = "sep " + std::to_string(s.sepch) + " quote " +
                                 std::to_string(s.quotech) + " round " + std::to_string(round);
        ASSERT_EQ(vector.space, scalar.space) << what;
        ASSERT_EQ(vector.separator, scalar.separator) << what;
        ASSERT_EQ(vector.quote, scalar.quote) << what;
        ASSERT_EQ(vector.nul, scalar.nul) << what;
    }
#endif
}

// Both ways of making the whitespace lanes agree with the class test on every byte.
TEST(Differential, WhitespaceLanesOfEveryByte) {
#ifndef FLD_VECTOR_SSE2
    GTEST_SKIP() << "this build has no vector masks";
#else
    for (int c = 0; c < 256; ++c) {
        const __m128i bytes = _mm_set1_epi8(static_cast<char>(c));
        const int expected = fld_is_space(static_cast<unsigned char>(c)) ? 0xFFFF : 0;
        EXPECT_EQ(_mm_movemask_epi8(fld_space_lanes(bytes)), expected) << c;
        EXPECT_EQ(_mm_movemask_epi8(fld_space_lanes_signed(bytes)), expected) << c;
    }
#endif
}

// ---------------------------------------------------------------------------------------
// The getters end to end: two streams on the same generated file, the library's getters on
// one and the reference's on the other, with a handler that repairs, clears or leaves.

struct HandlerLog {
    std::vector<std::string> calls; // code, fldno and field text at each call
    unsigned count = 0;
};
std::map<const FLDSTREAM *, HandlerLog> handler_logs;

const char *const REPLACEMENTS[] = {"7", " 42 ", "x", "", "  ", "1e999", "-1", "3.5", "Q", "99999"};

void repairing_handler(FLDSTREAM *s) {
    if (!fld_is_valid(s)) return;
    HandlerLog &log = handler_logs[s];
    log.calls.push_back(std::to_string(fld_error(s)) + " " + std::to_string(s->fldno) + " [" +
                        (s->fldbuf != nullptr ? s->fldbuf : "(null)") + "]");
    const unsigned turn = log.count++;
    if (turn % 5 == 4) return; // leave the error
    if (turn % 7 == 3 && fld_error(s) != FLD_EMISSING && fld_error(s) != FLD_EARG &&
        fld_error(s) != FLD_ENOMEM) {
        fld_clear_error(s); // convert the same text again
        return;
    }
    fld_replace_field(s, REPLACEMENTS[(turn * 7 + 3) % std::size(REPLACEMENTS)]);
}

class DifferentialGetters : public LibraryTest {};

TEST_F(DifferentialGetters, GettersOverAGeneratedFile) {
    Generator generate(2026);
    std::string content;
    for (int line = 0; line < 1500; ++line) {
        std::string body = generate.chance(30) ? generate.decimal_text() : generate.record_text(50);
        for (int more = static_cast<int>(generate.below(4)); more > 0; --more)
            body += std::string(",") +
                    (generate.chance(50) ? generate.decimal_text() : generate.number_text());
        body.erase(std::remove(body.begin(), body.end(), '\0'), body.end());
        std::replace(body.begin(), body.end(), '\n', ' ');
        content += body + "\n";
    }
    TempFile file(content);
    FLDSTREAM *mine = open(file);
    FLDSTREAM *theirs = open(file);
    handler_logs.clear();
    fld_set_error_handler(repairing_handler);

    for (int record = 0; record < 1500; ++record) {
        const bool got_mine = fld_read_record(mine) != nullptr;
        ASSERT_EQ(got_mine, fld_read_record(theirs) != nullptr);
        if (!got_mine) break;
        for (int call = 0; call < 8; ++call) {
            if (generate.chance(10)) {
                const int16_t sep = generate.pick(SEPARATORS);
                const int16_t quote = generate.pick(QUOTES);
                const int16_t origin = generate.chance(50) ? 1 : 0;
                for (FLDSTREAM *s : {mine, theirs}) {
                    fld_set_separator(s, sep);
                    fld_set_quote(s, quote);
                    fld_set_first_column(s, origin);
                }
            }
            const FldKind kind = generate.pick(ALL_KINDS);
            const int16_t base = generate.pick(BASES);
            const bool column = generate.chance(40);
            // Now and then a range near the end of the record buffer, or one of up to 40
            // columns, which the common column take cuts on two blocks.
            const auto first =
                static_cast<uint16_t>(generate.below(generate.chance(10) ? 100 : 40));
            const size_t widths = generate.chance(20) ? 41 : 12;
            const auto last = static_cast<uint16_t>(
                generate.chance(3) ? 65535 : first + generate.below(widths) - 1);
            const bool string = generate.chance(15);
            FldValue a{};
            FldValue b{};
            bool ok_b = false;
            const char *text_a = nullptr;
            const char *text_b = nullptr;
            errno = 0;
            if (string) {
                text_a = column ? fld_col_string(mine, first, last) : fld_get_string(mine);
            } else {
                // Through the public getters, as numbers.
                const feldo_test::ValueGetter &getter = feldo_test::value_getter(kind);
                const long double got =
                    column ? getter.columns(mine, first, last, base) : getter.delimited(mine, base);
                if (is_real(kind)) {
                    a.real = static_cast<double>(got);
                } else {
                    a.integer = static_cast<int64_t>(got);
                }
            }
            const int errno_a = errno;
            errno = 0;
            const FldKind ref_kind =
                column && (kind == FldKind::Char || kind == FldKind::ColumnChar)
                    ? FldKind::ColumnChar
                    : (kind == FldKind::ColumnChar ? FldKind::Char : kind);
            if (string) {
                text_b = column ? ref::col_string(theirs, first, last) : ref::get_string(theirs);
            } else if (column) {
                const uint16_t to = ref_kind == FldKind::ColumnChar ? first : last;
                ok_b = ref::col(theirs, ref_kind, first, to, base, &b);
            } else {
                ok_b = ref::get(theirs, ref_kind, base, &b);
            }
            const int errno_b = errno;
            // The reference's results as the public getters return them.
            if (!string) {
                switch (ref_kind) {
                case FldKind::Char:
                case FldKind::ColumnChar:
                    b.integer = ok_b ? b.integer : -1;
                    break;
                case FldKind::Float:
                    b.real = ok_b ? static_cast<double>(static_cast<float>(b.real)) : 0.0;
                    a.real = static_cast<double>(static_cast<float>(a.real));
                    break;
                case FldKind::Double:
                    b.real = ok_b ? b.real : 0.0;
                    break;
                case FldKind::Int:
                    b.integer = ok_b ? static_cast<int16_t>(b.integer) : 0;
                    break;
                case FldKind::Uint:
                    b.integer = ok_b ? static_cast<uint16_t>(b.integer) : 0;
                    break;
                case FldKind::Long:
                    b.integer = ok_b ? static_cast<int32_t>(b.integer) : 0;
                    break;
                case FldKind::Ulong:
                    b.integer = ok_b ? static_cast<uint32_t>(b.integer) : 0;
                    break;
                }
            }
            const std::string what =
                "record " + std::to_string(record) + " call " + std::to_string(call) + " [" +
                mine->recbuf + "] kind " + std::to_string(static_cast<int>(kind)) + " column " +
                std::to_string(column) + " string " + std::to_string(string) + " range " +
                std::to_string(first) + "-" + std::to_string(last) + " sep " +
                std::to_string(mine->sepch) + " quote " + std::to_string(mine->quotech);
            if (string) {
                ASSERT_EQ(text_a == nullptr, text_b == nullptr) << what;
                if (text_a != nullptr) {
                    ASSERT_STREQ(text_a, text_b) << what;
                }
            } else if (is_real(ref_kind)) {
                ASSERT_EQ(std::memcmp(&a.real, &b.real, sizeof(double)), 0)
                    << what << " " << a.real << " " << b.real;
            } else {
                ASSERT_EQ(a.integer, b.integer) << what;
            }
            ASSERT_EQ(errno_a, errno_b) << what;
            ASSERT_EQ(fld_error(mine), fld_error(theirs)) << what;
            ASSERT_EQ(mine->pos, theirs->pos) << what;
            ASSERT_EQ(mine->fldno, theirs->fldno) << what;
            ASSERT_EQ(mine->fldcap, theirs->fldcap) << what;
            const auto &log_a = handler_logs[mine].calls;
            const auto &log_b = handler_logs[theirs].calls;
            ASSERT_EQ(log_a.size(), log_b.size()) << what;
            if (!log_a.empty()) {
                ASSERT_EQ(log_a.back(), log_b.back()) << what;
            }
            if (mine->fldbuf != nullptr) {
                ASSERT_STREQ(mine->fldbuf, theirs->fldbuf) << what;
            }
            if (fld_error(mine) != 0) {
                fld_clear_error(mine);
                fld_clear_error(theirs);
            }
        }
    }
    handler_logs.clear();
}

} // namespace
