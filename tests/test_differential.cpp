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

constexpr FldKind ALL_KINDS[] = {
    FldKind::Char, FldKind::ColumnChar, FldKind::Float, FldKind::Double, FldKind::Int,
    FldKind::Uint, FldKind::Long,       FldKind::Ulong, FldKind::Int64,  FldKind::Uint64};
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
    case FldKind::Int64:
        return Use<FldKind::Int64>::run(args...);
    case FldKind::Uint64:
        return Use<FldKind::Uint64>::run(args...);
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
// one and the reference's on the other, with a handler that repairs, clears or leaves. Each
// record is read by the library's stream and worked through with all its calls first, then
// by the reference's stream with the same calls, and only then are the two compared: calls
// that alternated between the streams would take from every library call the shortcut of
// the stream read last, and with it the column getters' common take. Now and then a record's
// library calls each follow a call on a third stream instead, which takes that shortcut
// away, so that the takes without it are compared too.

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

// A number for a column: mostly plain decimals of the lengths the quick readings take and
// just beyond them, now and then any number-like text.
std::string column_number(Generator &generate) {
    if (generate.chance(10)) return generate.decimal_text();
    if (generate.chance(8)) return generate.number_text();
    std::string text = generate.chance(25) ? "-" : (generate.chance(5) ? "+" : "");
    const size_t whole = 1 + generate.below(generate.chance(85) ? 8 : 12);
    for (size_t i = 0; i < whole; ++i)
        text += static_cast<char>('0' + generate.below(10));
    if (generate.chance(50)) {
        text += '.';
        const size_t fraction = generate.below(generate.chance(85) ? 9 : 14);
        for (size_t i = 0; i < fraction; ++i)
            text += static_cast<char>('0' + generate.below(10));
    }
    return text;
}

// A record of numbers in columns, each padded with blanks (now and then a tab) to its width,
// mostly right-aligned; the widths go into `widths`.
std::string column_record(Generator &generate, std::vector<uint16_t> &widths) {
    std::string record;
    for (size_t columns = 1 + generate.below(8); columns > 0; --columns) {
        const std::string number = column_number(generate);
        // Now and then a wide pad, which the column getters skip eight blanks at a time
        // where the range is too wide for the masks.
        const size_t pad = generate.chance(10) ? 8 + generate.below(16) : generate.below(5);
        const size_t before = generate.chance(75) ? pad : generate.below(pad + 1);
        const char blank = generate.chance(5) ? '\t' : ' ';
        record += std::string(before, blank) + number + std::string(pad - before, blank);
        widths.push_back(static_cast<uint16_t>(number.size() + pad));
    }
    return record;
}

// One getter call, chosen before either stream is worked on, so that both make it alike.
struct GetterCall {
    bool settings = false; // the settings below are made before the call
    int16_t sep = 32;
    int16_t quote = 32;
    int16_t origin = 0;
    FldKind kind = FldKind::Char;
    int16_t base = 10;
    bool column = false;
    bool string = false;
    bool length = false; // a string getter of the C++ layer, which tells the text's length
    bool skip = false;   // fld_skip_fields, `first` fields
    uint16_t first = 0;
    uint16_t last = 0;
};

// A record's calls. `origin` is the first column's number that the settings give, kept
// from record to record; `widths` the record's columns, when it is made of them, which
// some calls take exactly: the ranges that the quick readings of the column getters read.
std::vector<GetterCall> getter_calls(Generator &generate, int16_t &origin,
                                     const std::vector<uint16_t> &widths) {
    std::vector<GetterCall> calls(8);
    for (GetterCall &call : calls) {
        if (generate.chance(10)) {
            call.settings = true;
            call.sep = generate.pick(SEPARATORS);
            call.quote = generate.pick(QUOTES);
            origin = call.origin = generate.chance(50) ? 1 : 0;
        }
        call.kind = generate.pick(ALL_KINDS);
        call.base = generate.pick(BASES);
        call.column = generate.chance(widths.empty() ? 40 : 60);
        call.string = generate.chance(15);
        call.length = call.string && generate.chance(30);
        if (generate.chance(5)) {
            call.skip = true;
            call.first = static_cast<uint16_t>(generate.below(4));
            continue;
        }
        if (!widths.empty() && generate.chance(60)) {
            // One column, or now and then it and the next.
            const size_t column = generate.below(widths.size());
            size_t start = 0;
            for (size_t i = 0; i < column; ++i)
                start += widths[i];
            size_t width = widths[column];
            if (column + 1 < widths.size() && generate.chance(10)) width += widths[column + 1];
            call.first = static_cast<uint16_t>(start + origin);
            call.last = static_cast<uint16_t>(call.first + width - 1);
            continue;
        }
        // Now and then a range near the end of the record buffer, or one of up to 40
        // columns, which the common column take cuts on two blocks.
        call.first = static_cast<uint16_t>(generate.below(generate.chance(10) ? 100 : 40));
        const size_t widest = generate.chance(20) ? 41 : 12;
        call.last = static_cast<uint16_t>(
            generate.chance(3) ? 65535 : call.first + generate.below(widest) - 1);
    }
    return calls;
}

bool is_character(FldKind kind) {
    return kind == FldKind::Char || kind == FldKind::ColumnChar;
}

// What a call gave and left behind: everything the two streams are compared on.
struct Observed {
    bool null_text = false; // the string getters' result
    std::string text;
    FldValue value{}; // the value getters' result, as the public getter returns it
    int errno_after = 0;
    int16_t error = 0;
    uint16_t pos = 0;
    int16_t fldno = 0;
    uint16_t fldcap = 0;
    size_t handler_calls = 0;
    std::string last_handler_call;
    bool has_field_buffer = false;
    std::string field_buffer;
};

// The call's result as a value getter of its kind returns it.
FldValue as_returned(FldKind kind, bool ok, FldValue value) {
    switch (kind) {
    case FldKind::Char:
    case FldKind::ColumnChar:
        value.integer = ok ? value.integer : -1;
        break;
    case FldKind::Float:
        value.real = ok ? static_cast<double>(static_cast<float>(value.real)) : 0.0;
        break;
    case FldKind::Double:
        value.real = ok ? value.real : 0.0;
        break;
    case FldKind::Int:
        value.integer = ok ? static_cast<int16_t>(value.integer) : 0;
        break;
    case FldKind::Uint:
        value.integer = ok ? static_cast<uint16_t>(value.integer) : 0;
        break;
    case FldKind::Long:
        value.integer = ok ? static_cast<int32_t>(value.integer) : 0;
        break;
    case FldKind::Ulong:
        value.integer = ok ? static_cast<uint32_t>(value.integer) : 0;
        break;
    case FldKind::Int64:
    case FldKind::Uint64:
        value.integer = ok ? value.integer : 0;
        break;
    }
    return value;
}

// The stream's state after a call, and the error, which is then cleared for the next call.
Observed observe(FLDSTREAM *s, int errno_after) {
    Observed seen;
    seen.errno_after = errno_after;
    seen.error = fld_error(s);
    seen.pos = s->pos;
    seen.fldno = s->fldno;
    seen.fldcap = s->fldcap;
    const std::vector<std::string> &log = handler_logs[s].calls;
    seen.handler_calls = log.size();
    if (!log.empty()) seen.last_handler_call = log.back();
    seen.has_field_buffer = s->fldbuf != nullptr;
    if (s->fldbuf != nullptr) seen.field_buffer = s->fldbuf;
    if (seen.error != 0) fld_clear_error(s);
    return seen;
}

void take_text(Observed &seen, const char *text) {
    seen.null_text = text == nullptr;
    if (text != nullptr) seen.text = text;
}

// The library's public getters (or the C++ layer's string getters), one call.
Observed library_call(FLDSTREAM *s, const GetterCall &call) {
    if (call.settings) {
        fld_set_separator(s, call.sep);
        fld_set_quote(s, call.quote);
        fld_set_first_column(s, call.origin);
    }
    errno = 0;
    const char *text = nullptr;
    size_t length = 0;
    FldValue value{};
    if (call.skip) {
        value.integer = fld_skip_fields(s, call.first);
    } else if (call.length) {
        length = call.column ? fld_col_string_length(s, call.first, call.last)
                             : fld_get_string_length(s);
        text = length != FLD_NO_STRING ? s->fldbuf : nullptr;
    } else if (call.string) {
        text = call.column ? fld_col_string(s, call.first, call.last) : fld_get_string(s);
    } else {
        const feldo_test::ValueGetter &getter = feldo_test::value_getter(call.kind);
        const long double got = call.column ? getter.columns(s, call.first, call.last, call.base)
                                            : getter.delimited(s, call.base);
        if (is_real(call.kind))
            value.real = static_cast<double>(got);
        else if (call.kind == FldKind::Uint64)
            value.integer = static_cast<int64_t>(static_cast<uint64_t>(got));
        else
            value.integer = static_cast<int64_t>(got);
    }
    Observed seen = observe(s, errno);
    take_text(seen, text);
    // The text as long as the getter tells, which must be the text up to its NUL.
    if (call.length && text != nullptr) seen.text.assign(text, length);
    if (!call.string && !call.skip) seen.value = as_returned(call.kind, true, value);
    if (call.skip) seen.value = value;
    return seen;
}

// The reference's getters, the same call.
Observed reference_call(FLDSTREAM *s, const GetterCall &call) {
    if (call.settings) {
        fld_set_separator(s, call.sep);
        fld_set_quote(s, call.quote);
        fld_set_first_column(s, call.origin);
    }
    // The character getters are the delimited one or the column one by the call.
    const FldKind kind =
        is_character(call.kind) ? (call.column ? FldKind::ColumnChar : FldKind::Char) : call.kind;
    errno = 0;
    const char *text = nullptr;
    FldValue value{};
    bool ok = false;
    if (call.skip) {
        value.integer = ref::skip_fields(s, call.first);
    } else if (call.string) {
        text = call.column ? ref::col_string(s, call.first, call.last) : ref::get_string(s);
    } else if (call.column) {
        const uint16_t to = kind == FldKind::ColumnChar ? call.first : call.last;
        ok = ref::col(s, kind, call.first, to, call.base, &value);
    } else {
        ok = ref::get(s, kind, call.base, &value);
    }
    Observed seen = observe(s, errno);
    take_text(seen, text);
    if (!call.string && !call.skip) seen.value = as_returned(kind, ok, value);
    if (call.skip) seen.value = value;
    return seen;
}

void expect_same_call(const Observed &mine, const Observed &theirs, const GetterCall &call,
                      const std::string &what) {
    if (call.string) {
        ASSERT_EQ(mine.null_text, theirs.null_text) << what;
        ASSERT_EQ(mine.text, theirs.text) << what;
    } else if (is_real(call.kind) && !call.skip) {
        ASSERT_EQ(std::memcmp(&mine.value.real, &theirs.value.real, sizeof(double)), 0)
            << what << " " << mine.value.real << " " << theirs.value.real;
    } else {
        ASSERT_EQ(mine.value.integer, theirs.value.integer) << what;
    }
    ASSERT_EQ(mine.errno_after, theirs.errno_after) << what;
    ASSERT_EQ(mine.error, theirs.error) << what;
    ASSERT_EQ(mine.pos, theirs.pos) << what;
    ASSERT_EQ(mine.fldno, theirs.fldno) << what;
    ASSERT_EQ(mine.fldcap, theirs.fldcap) << what;
    ASSERT_EQ(mine.handler_calls, theirs.handler_calls) << what;
    ASSERT_EQ(mine.last_handler_call, theirs.last_handler_call) << what;
    if (mine.has_field_buffer) {
        ASSERT_TRUE(theirs.has_field_buffer) << what;
        ASSERT_EQ(mine.field_buffer, theirs.field_buffer) << what;
    }
}

std::string describe_call(const FLDSTREAM *s, int record, size_t index, const GetterCall &call) {
    return "record " + std::to_string(record) + " call " + std::to_string(index) + " [" +
           s->recbuf + "] kind " + std::to_string(static_cast<int>(call.kind)) + " base " +
           std::to_string(call.base) + " column " + std::to_string(call.column) + " string " +
           std::to_string(call.string) + " length " + std::to_string(call.length) + " skip " +
           std::to_string(call.skip) + " range " + std::to_string(call.first) + "-" +
           std::to_string(call.last) + " sep " + std::to_string(s->sepch) + " quote " +
           std::to_string(s->quotech);
}

class DifferentialGetters : public LibraryTest {};

TEST_F(DifferentialGetters, GettersOverAGeneratedFile) {
    constexpr int RECORDS = 2000;
    Generator generate(2026);
    std::string content;
    std::vector<std::vector<uint16_t>> columns(RECORDS); // each record's, when it has them
    for (int line = 0; line < RECORDS; ++line) {
        std::string body;
        if (generate.chance(35)) {
            body = column_record(generate, columns[line]);
        } else {
            body = generate.chance(30) ? generate.decimal_text() : generate.record_text(50);
            for (int more = static_cast<int>(generate.below(4)); more > 0; --more)
                body += std::string(",") +
                        (generate.chance(50) ? generate.decimal_text() : generate.number_text());
            body.erase(std::remove(body.begin(), body.end(), '\0'), body.end());
            std::replace(body.begin(), body.end(), '\n', ' ');
        }
        content += body + "\n";
    }
    TempFile file(content);
    FLDSTREAM *mine = open(file);
    FLDSTREAM *theirs = open(file);
    FLDSTREAM *third = open(file); // for the records read without the shortcut
    handler_logs.clear();
    fld_set_error_handler(repairing_handler);

    int16_t origin = 0;
    for (int record = 0; record < RECORDS; ++record) {
        const std::vector<GetterCall> calls = getter_calls(generate, origin, columns[record]);
        // The library's stream first, with every call of the record; it stays the stream
        // read last throughout.
        const bool cold = generate.chance(15);
        const bool got_mine = fld_read_record(mine) != nullptr;
        std::vector<Observed> seen_mine;
        std::vector<std::string> shown;
        for (size_t i = 0; got_mine && i < calls.size(); ++i) {
            if (cold) {
                ASSERT_EQ(fld_skip_fields(third, 0), 0);
            }
            seen_mine.push_back(library_call(mine, calls[i]));
            shown.push_back(describe_call(mine, record, i, calls[i]));
        }
        const bool got_theirs = fld_read_record(theirs) != nullptr;
        ASSERT_EQ(got_mine, got_theirs) << "record " << record;
        if (!got_mine) break;
        for (size_t i = 0; i < calls.size(); ++i) {
            const Observed seen_theirs = reference_call(theirs, calls[i]);
            expect_same_call(seen_mine[i], seen_theirs, calls[i], shown[i]);
            if (HasFatalFailure()) return;
        }
    }
    handler_logs.clear();
}

} // namespace
