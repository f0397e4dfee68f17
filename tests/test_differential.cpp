// Differential test of the fast field path. A slow reference written step by step from the
// algorithms (character by character scanning, trims that measure the text every time, the
// standard conversions for every number) is run beside the library over many generated
// texts and records; every result, position, count, capacity, field buffer byte, error code,
// errno and handler call must be the same.
#include "getter_table.h"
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

// ---------------------------------------------------------------------------------------
// The reference.
namespace ref {

bool is_space(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

bool matches(int16_t setting, int16_t c) {
    if (static_cast<uint16_t>(c) >= 128) return false;
    if (setting == 32) return is_space(static_cast<unsigned char>(c));
    return static_cast<uint16_t>(c) == static_cast<uint16_t>(setting);
}

uint16_t field_width(const FLDSTREAM *s) {
    uint32_t i = s->pos;
    const auto *text = reinterpret_cast<const unsigned char *>(s->recbuf);
    while (i < s->reclen && is_space(text[i]))
        ++i;
    if (s->quotech == 32) {
        while (i < s->reclen && !matches(s->sepch, text[i]))
            ++i;
    } else {
        bool inside = false;
        while (i < s->reclen) {
            const unsigned char c = text[i];
            if (matches(s->quotech, c)) inside = !inside;
            if (!inside && matches(s->sepch, c)) break;
            ++i;
        }
    }
    return s->pos < s->reclen ? static_cast<uint16_t>(i - s->pos + 1) : 0;
}

int16_t advance(FLDSTREAM *s, uint16_t width) {
    if (width == 0) width = field_width(s);
    int16_t result = -1;
    if (s->pos <= s->reclen) {
        const uint32_t next = uint32_t{s->pos} + (width == 0 ? 1 : width);
        s->pos = next > 65535 ? static_cast<uint16_t>(s->reclen + 1) : static_cast<uint16_t>(next);
        result = 0;
    }
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    return result;
}

bool trims(unsigned char c, int16_t ch) {
    if (ch == 32) return is_space(c);
    if (ch == 0 || static_cast<uint16_t>(ch) >= 128) return false;
    return c == ch;
}

char *trim_left(char *text, int16_t ch) {
    if (text == nullptr || ch == 0 || *text == '\0') return text;
    char *first = text;
    while (*first != '\0' && trims(static_cast<unsigned char>(*first), ch))
        ++first;
    if (first != text) std::memmove(text, first, std::strlen(first) + 1);
    return text;
}

char *trim_right(char *text, int16_t ch) {
    if (text == nullptr || ch == 0) return text;
    size_t length = std::strlen(text);
    while (length > 0 && trims(static_cast<unsigned char>(text[length - 1]), ch)) {
        text[length - 1] = '\0';
        --length;
    }
    return text;
}

char *trim(char *text, int16_t ch) {
    return trim_left(trim_right(text, ch), ch);
}

char *trim_field(const FLDSTREAM *s, char *text) {
    trim(text, s->sepch);
    trim(text, 32);
    return trim(text, s->quotech);
}

char *take_field(FLDSTREAM *s, uint16_t width) {
    uint16_t n = 0;
    if (width == 0)
        n = field_width(s);
    else if (s->pos <= s->reclen)
        n = width;
    if (fld_grow_field(s, n) != 0) return nullptr;
    uint16_t copied = 0;
    while (copied < n && s->recbuf[s->pos + copied] != '\0') {
        s->fldbuf[copied] = s->recbuf[s->pos + copied];
        ++copied;
    }
    s->fldbuf[copied] = '\0';
    advance(s, n <= 1 ? 1 : n);
    if (width == 0) trim_field(s, s->fldbuf);
    return s->fldbuf;
}

int16_t first_char(const char *text, char **end) {
    if (end != nullptr) *end = const_cast<char *>(text);
    while (is_space(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '\0') return -1;
    if (end != nullptr) *end = const_cast<char *>(text + 1);
    return static_cast<signed char>(*text);
}

// The getter protocol's parse, with the standard conversions (the library's own range rules
// over strtol, strtoul and strtod) for every text.
int16_t parse(const char *text, FldKind kind, int16_t base, FldValue *value) {
    if (kind == FldKind::ColumnChar) {
        if (*text == '\0') return FLD_EMISSING;
        value->integer = static_cast<signed char>(*text);
        return 0;
    }
    const char *p = text;
    while (is_space(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '\0') return FLD_EMISSING;
    errno = 0;
    char *end = nullptr;
    switch (kind) {
    case FldKind::Char:
    case FldKind::ColumnChar:
        value->integer = first_char(text, &end);
        break;
    case FldKind::Float:
    case FldKind::Double:
        value->real = fld_strtod(text, &end);
        break;
    case FldKind::Int:
    case FldKind::Long:
        value->integer = fld_strtol32(text, &end, base);
        break;
    case FldKind::Uint:
    case FldKind::Ulong:
        value->integer = fld_strtoul32(text, &end, base);
        break;
    }
    while (is_space(static_cast<unsigned char>(*end)))
        ++end;
    if (errno == ERANGE) return FLD_ERANGE;
    if (*end != '\0') return FLD_EDATA;
    if (errno != 0) return FLD_ERANGE;
    switch (kind) {
    case FldKind::Float: {
        const double m = value->real < 0 ? -value->real : value->real;
        if (m > 3.4028234663852886e38 || (m > 0 && m < 1.40129846432481707e-45)) return FLD_ERANGE;
        break;
    }
    case FldKind::Int:
        if (value->integer < -32768 || value->integer > 32767) return FLD_ERANGE;
        break;
    case FldKind::Uint:
        if (value->integer > 65535) return FLD_ERANGE;
        break;
    default:
        break;
    }
    return 0;
}

bool convert_field(FLDSTREAM *s, const char *text, FldKind kind, int16_t base, FldValue *value) {
    while (text != nullptr) {
        const int16_t code = parse(text, kind, base, value);
        if (code == 0) return true;
        text = fld_fail(s, code);
    }
    return false;
}

// A delimited getter (string getter apart) as a value in a FldValue; false gives the default.
bool get(FLDSTREAM *s, FldKind kind, int16_t base, FldValue *value) {
    if (fld_ready(s) != 0) return false;
    const char *text = take_field(s, 0);
    return text != nullptr && convert_field(s, text, kind, base, value);
}

char *get_string(FLDSTREAM *s) {
    if (fld_ready(s) != 0) return nullptr;
    if (s->pos <= s->reclen) return take_field(s, 0);
    s->fldno = static_cast<int16_t>(s->fldno + 1);
    return fld_fail(s, FLD_EMISSING);
}

const char *take_range(FLDSTREAM *s, uint16_t first, uint16_t last) {
    if (fld_ready(s) != 0) return nullptr;
    const uint16_t origin = (s->flags & FLD_F_COL1) != 0 ? 1 : 0;
    if (last < first || first < origin) {
        fld_raise(s, FLD_EARG);
        return nullptr;
    }
    s->pos = static_cast<uint16_t>(first - origin);
    const uint32_t width = uint32_t{last} - first + 1;
    if (width > 65534) {
        fld_grow_field(s, width);
        return nullptr;
    }
    return take_field(s, static_cast<uint16_t>(width));
}

bool col(FLDSTREAM *s, FldKind kind, uint16_t first, uint16_t last, int16_t base, FldValue *value) {
    const char *text = take_range(s, first, last);
    return text != nullptr && convert_field(s, text, kind, base, value);
}

char *col_string(FLDSTREAM *s, uint16_t first, uint16_t last) {
    const char *text = take_range(s, first, last);
    if (text == nullptr) return nullptr;
    if (*text != '\0') return s->fldbuf;
    return fld_fail(s, FLD_EMISSING);
}

} // namespace ref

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

// The parse of the library and of the reference for one text, kind and base.
void expect_same_parse(const std::string &text, FldKind kind, int16_t base) {
    FldValue mine{};
    FldValue theirs{};
    errno = EDOM;
    const int16_t code = fld_parse_text(text.c_str(), kind, base, &mine);
    const int mine_errno = errno;
    errno = EDOM;
    const int16_t expected = ref::parse(text.c_str(), kind, base, &theirs);
    const auto shown = [&] {
        return "\"" + text + "\" kind " + std::to_string(static_cast<int>(kind)) + " base " +
               std::to_string(base);
    };
    ASSERT_EQ(code, expected) << shown();
    ASSERT_EQ(mine_errno, errno) << shown();
    if (code != 0) return;
    if (is_real(kind))
        ASSERT_EQ(std::memcmp(&mine.real, &theirs.real, sizeof(double)), 0)
            << shown() << " " << mine.real << " " << theirs.real;
    else
        ASSERT_EQ(mine.integer, theirs.integer) << shown();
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
        for (FLDSTREAM *s : {&mine, &theirs}) {
            s->reccap = static_cast<uint16_t>(record.size() + 10);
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
                char *a = fld_take_field(&p.mine, width);
                char *b = ref::take_field(&p.theirs, width);
                ASSERT_EQ(a == nullptr, b == nullptr) << what;
                break;
            }
            case 2:
                ASSERT_EQ(fld_advance(&p.mine, 0), ref::advance(&p.theirs, 0)) << what;
                break;
            case 3:
                ASSERT_EQ(fld_field_width(&p.mine), ref::field_width(&p.theirs)) << what;
                break;
            case 4:
                p.set(generate.pick(SEPARATORS), generate.pick(QUOTES));
                break;
            default: {
                char *a = fld_take_field(&p.mine, 0);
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

TEST(Differential, TrimsAndFirstCharacterOnGeneratedTexts) {
    Generator generate(99);
    constexpr int16_t CHARACTERS[] = {32, 0, ',', '"', '\t', ' ', 'a', 200, -23};
    for (int round = 0; round < 30000; ++round) {
        std::string text = generate.record_text(20);
        text = text.substr(0, text.find('\0'));
        const int16_t ch = generate.pick(CHARACTERS);
        std::string tail(8, '\0');
        for (char &c : tail)
            c = static_cast<char>(generate.below(256));
        using Trim = char *(*)(char *, int16_t);
        const std::pair<Trim, Trim> pairs[] = {{str_trim_left, ref::trim_left},
                                               {str_trim_right, ref::trim_right},
                                               {str_trim, ref::trim}};
        for (const auto &[mine, theirs] : pairs) {
            std::string a = text + '\0' + tail;
            std::string b = a;
            mine(a.data(), ch);
            theirs(b.data(), ch);
            ASSERT_EQ(a, b) << '"' << text << "\" " << ch;
        }
        FLDSTREAM s{};
        s.sepch = generate.pick(SEPARATORS);
        s.quotech = generate.pick(QUOTES);
        std::string a = text + '\0' + tail;
        std::string b = a;
        fld_trim_field(&s, a.data());
        ref::trim_field(&s, b.data());
        ASSERT_EQ(a, b) << '"' << text << "\" " << s.sepch << " " << s.quotech;

        char *end_a = nullptr;
        char *end_b = nullptr;
        ASSERT_EQ(str_first_char(text.c_str(), &end_a), ref::first_char(text.c_str(), &end_b));
        ASSERT_EQ(end_a, end_b);
    }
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
            const auto first = static_cast<uint16_t>(generate.below(40));
            const auto last =
                static_cast<uint16_t>(generate.chance(3) ? 65535 : first + generate.below(12) - 1);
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
