// Every way of the takes against the reference: the test build's switch (fld_forced_way)
// sends each take one way, so that the plain way, the quoted way over delimited texts of any
// length, the masked way in one step and over many, the loads at the end of the record buffer
// and the trims of long fields all meet the same records. And the quick number readers
// against the exact conversion.
#include "fld_digits.h"
#include "reference.h"
#include "test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using feldo_test::LibraryTest;

constexpr FldWay WAYS[] = {FldWay::Chosen, FldWay::Masked, FldWay::Bounded, FldWay::Stepped,
                           FldWay::Converted};

// Puts the way back whatever a test does.
class WaysTest : public LibraryTest {
  protected:
    void TearDown() override {
        fld_forced_way = FldWay::Chosen;
        LibraryTest::TearDown();
    }
};

// A stream of the tests' own, with a record buffer of exactly `capacity` bytes and a NUL,
// and a field buffer that holds any field. The byte at reclen is `at_reclen` (where a stream
// puts the NUL of the newline), those after it `after`.
struct HandStream {
    std::vector<char> record;
    std::vector<char> field;
    FLDSTREAM s{};
    HandStream(const std::string &text, uint16_t capacity, int16_t sep, int16_t quote, char after,
               char at_reclen = '\0')
        : record(capacity + 1U, after), field(capacity + 2U, 'x') {
        std::copy(text.begin(), text.end(), record.begin());
        record[text.size()] = at_reclen; // where the newline was, or any byte
        s.id = 7;                        // a class slot of its own
        s.recbuf = record.data();
        s.reccap = capacity;
        s.reclen = static_cast<uint16_t>(text.size());
        s.fldbuf = field.data();
        s.fldcap = static_cast<uint16_t>(capacity + 1U);
        s.sepch = sep;
        s.quotech = quote;
    }
};

// What `take` notes of each record of the file at `path`, read with the comma and the double
// quote, its takes forced to `way`: for comparing one way's readings with another's.
template <typename Take>
std::vector<std::string> readings_under(FldWay way, const char *path, Take take) {
    fld_forced_way = way;
    std::vector<std::string> taken;
    FLDSTREAM *s = fld_open(path, "r");
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return taken;
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');
    while (fld_read_record(s) != nullptr)
        take(s, taken);
    fld_close(s);
    return taken;
}

// Random records of the bytes that matter to a take: separators, delimiters, whitespace,
// text, and now and then a NUL or a long run of one of them, so that fields cross steps.
std::string random_record(std::mt19937 &random, size_t longest) {
    static const char BYTES[] = {',', ',', ';', '"', '"', '\'', ' ',  ' ',   '\t',
                                 'a', 'b', '7', '.', '-', '\0', '\n', '\x80'};
    std::string text;
    const size_t length = random() % (longest + 1);
    while (text.size() < length) {
        const char c = BYTES[random() % sizeof BYTES];
        const size_t run = random() % 8 == 0 ? random() % 70 : 1;
        text.append(run, c);
    }
    text.resize(length);
    return text;
}

// Splits the record with the library's takes and with the reference, field by field: the
// same text, width, position and count of fields.
void expect_same_split(const std::string &text, uint16_t capacity, int16_t sep, int16_t quote,
                       char after, const std::string &what, char at_reclen = '\0') {
    HandStream library(text, capacity, sep, quote, after, at_reclen);
    HandStream reference(text, capacity, sep, quote, after, at_reclen);
    for (int field = 0; library.s.pos <= library.s.reclen; ++field) {
        const std::string where = what + " field " + std::to_string(field);
        ASSERT_EQ(fld_field_width(&library.s), feldo_ref::field_width(&reference.s)) << where;
        const char *taken = fld_take_delimited(&library.s);
        const char *expected = feldo_ref::take_field(&reference.s, 0);
        ASSERT_NE(taken, nullptr) << where;
        ASSERT_STREQ(taken, expected) << where;
        ASSERT_EQ(library.s.pos, reference.s.pos) << where;
        ASSERT_EQ(library.s.fldno, reference.s.fldno) << where;
    }
}

TEST_F(WaysTest, EveryWaySplitsRandomRecordsAsTheReference) {
    const int16_t SEPARATORS[] = {',', ';', ' ', '\t', 32, 0, 200};
    const int16_t QUOTES[] = {32, '"', '\'', ',', 0, -3};
    std::mt19937 random(20240611);
    for (const FldWay way : WAYS) {
        fld_forced_way = way;
        for (int round = 0; round < 3000; ++round) {
            const std::string text = random_record(random, round % 3 == 0 ? 400 : 60);
            // Room for the record and sometimes little more, so that the steps meet the end of
            // the record buffer; the bytes after it are NUL or text.
            const auto capacity =
                static_cast<uint16_t>(text.size() + 1 + (random() % 2 == 0 ? random() % 4 : 80));
            const int16_t sep = SEPARATORS[random() % 7];
            const int16_t quote = QUOTES[random() % 6];
            const char after = random() % 2 == 0 ? '\0' : 'z';
            expect_same_split(text, capacity, sep, quote, after,
                              "way " + std::to_string(static_cast<int>(way)) + " round " +
                                  std::to_string(round));
            if (HasFatalFailure()) return;
        }
    }
}

// Fields that the masked way cuts over several steps: a long delimited text with separators
// inside, the delimiters' parity carried over a step's end, and long leading whitespace.
TEST_F(WaysTest, LongFieldsAcrossSteps) {
    const std::string words(300, 'w');
    const std::string with_commas = std::string(150, 'a') + ", " + std::string(148, 'b');
    struct Case {
        std::string record;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        {"1,\"" + with_commas + "\",x", {"1", with_commas, "x"}},
        {std::string(31, 'q') + "\",\"" + "," + words, {std::string(31, 'q') + "\",", words}},
        {std::string(70, ' ') + "7" + std::string(40, ' ') + ",8", {"7", "8"}},
        {"\"" + std::string(63, ',') + "\"" + std::string(33, ' ') + ",9",
         {std::string(63, ','), "9"}},
    };
    for (const FldWay way : WAYS) {
        fld_forced_way = way;
        for (const Case &c : cases) {
            HandStream hand(c.record, static_cast<uint16_t>(c.record.size() + 1), ',', '"', '\0');
            std::vector<std::string> fields;
            while (hand.s.pos <= hand.s.reclen)
                fields.emplace_back(fld_take_delimited(&hand.s));
            EXPECT_EQ(fields, c.fields) << static_cast<int>(way) << " " << c.record;
        }
    }
}

// Fields at the edges of the plain and the quoted way: a NUL where the newline was (just
// before reclen) or before it, doubled and unpaired delimiters, text after the closing one,
// pairs with nothing or blanks between them, and fields that just fit two blocks or do not.
TEST_F(WaysTest, ShortWaysAtTheirEdges) {
    const std::string nul(1, '\0');
    const std::vector<std::string> records = {
        " 12" + nul,
        " 12 ," + nul,
        "12" + nul + "3,4",
        "12" + nul + nul,
        " \"a, b\"" + nul,
        " \"a, b\"  ,x",
        "\"blue \"\"Moon\"\" west\" , 1",
        "\"\",\"\"\"\", \" \" ,\"  a  \"",
        "\"abc\"x,\"abc\" x ,\"abc\"\"",
        "\"unpaired, 1" + nul,
        "\"a\"b\"c, d" + nul,
        "\"a" + nul + "\",x",
        "\"a\"" + nul + "b,c",
        "\t\"" + std::string(29, 'q') + "\"," + "\"" + std::string(30, 'q') + "\"",
        " \"" + std::string(30, 'q') + "\"" + nul,
    };
    for (const FldWay way : WAYS) {
        fld_forced_way = way;
        for (const std::string &record : records)
            for (const int16_t sep : {int16_t{','}, int16_t{'\t'}}) {
                expect_same_split(record, static_cast<uint16_t>(record.size() + 40), sep, '"', 'z',
                                  "way " + std::to_string(static_cast<int>(way)) + " " + record);
                if (HasFatalFailure()) return;
            }
    }
}

// Delimited texts of any length, which the quoted way scans a step at a time: lengths around
// the steps' ends, doubled delimiters and runs of three on either side of them, a NUL or an
// unpaired delimiter in the text, text or blanks after the closing one, and records that end
// just after it, in record buffers that end there too.
TEST_F(WaysTest, QuotedTextsOfAnyLength) {
    const std::string nul(1, '\0');
    const auto text = [](size_t length) {
        std::string t;
        for (size_t i = 0; t.size() < length; ++i)
            t += i % 7 == 3 ? ',' : static_cast<char>('a' + i % 26);
        return t;
    };
    std::vector<std::string> records = {"\"", "\"\"\"", " \"\"", "\"a\"\""};
    for (const size_t length : {1, 14, 15, 16, 29, 30, 31, 32, 33, 47, 62, 63, 64, 65, 96, 250}) {
        const std::string t = text(length);
        records.push_back(" \"" + t + "\" ,7");
        records.push_back("\"" + t + "\"" + nul);
        records.push_back("\t\"" + t + "\"\t \t");
        records.push_back("\"\"\"" + t + "\"\"\",x");
        records.push_back("\"" + t + "\"x,y");
        records.push_back("\"" + t + "\" \"z\",y");
        records.push_back("\"" + t);
        records.push_back("\"" + t + nul + "\",x");
        for (const size_t at : {size_t{0}, length / 2, length - 1}) {
            std::string doubled = t;
            doubled.insert(at, "\"\"");
            records.push_back(" \"" + doubled + "\",1");
            std::string unpaired = t;
            unpaired.insert(at, "\"");
            records.push_back(" \"" + unpaired + "\",1");
        }
        std::string long_run = t;
        long_run.insert(length / 2, std::string(40, '"'));
        records.push_back("\"" + long_run + "\",2");
    }
    for (const FldWay way : WAYS) {
        fld_forced_way = way;
        for (const std::string &record : records)
            for (const uint16_t room : {1, 3, 40})
                for (const int16_t sep : {int16_t{','}, int16_t{'\t'}}) {
                    const std::string what = "way " + std::to_string(static_cast<int>(way)) +
                                             " room " + std::to_string(room) + " " + record;
                    const auto capacity = static_cast<uint16_t>(record.size() + room);
                    expect_same_split(record, capacity, sep, '"', room == 1 ? '\0' : 'z', what);
                    // No NUL at reclen: a delimiter or a blank there, separators after it.
                    expect_same_split(record, capacity, sep, '"', ',', what + " (no NUL)", '"');
                    expect_same_split(record, capacity, sep, '"', ',', what + " (blank)", ' ');
                    if (HasFatalFailure()) return;
                }
    }
}

// The string getter on long delimited texts as a stream reads them, its field buffer grown by
// the records before: smaller than the field, holding the field but not the rest of the
// record, and holding both; a doubled delimiter past the first step. The same strings,
// lengths and positions as the masked way.
TEST_F(WaysTest, StringGetterLongTextsAsTheMaskedWay) {
    const std::string tail = "," + std::string(90, '9');
    const std::vector<std::string> lines = {
        "1, \"short\"",
        "2, \"" + std::string(60, 'a') + "\"" + tail,
        "3, \"" + std::string(120, 'b') + "\"",
        "4, \"" + std::string(100, 'c') + "\"" + tail,
        "5, \"" + std::string(50, 'd') + "\"\"" + std::string(50, 'e') + "\"  ",
        "6, \"" + std::string(200, 'f') + "\" ,x",
        "7, \"" + std::string(150, 'g') + "\"" + tail,
        "8, \"" + std::string(40, 'h') + "\" y",
        "9, \"" + std::string(100, 'i') + "\"",
    };
    std::string content;
    for (const std::string &line : lines)
        content += line + "\n";
    const feldo_test::TempFile file(content);
    const auto length_then_string = [](FLDSTREAM *s, std::vector<std::string> &taken) {
        fld_skip_fields(s, 1);
        const uint16_t at = s->pos;
        const size_t length = fld_get_string_length(s);
        taken.push_back(std::to_string(length) + " " + std::to_string(s->pos));
        s->pos = at;
        s->fldno = static_cast<int16_t>(s->fldno - 1);
        const char *string = fld_get_string(s);
        taken.push_back(string != nullptr ? string : "(null)");
        taken.push_back(std::to_string(s->pos) + "/" + std::to_string(s->fldno));
    };
    const auto masked = readings_under(FldWay::Masked, file.path(), length_then_string);
    EXPECT_EQ(readings_under(FldWay::Chosen, file.path(), length_then_string), masked);
    ASSERT_EQ(masked.size(), 3 * lines.size());
    EXPECT_EQ(masked[1], "short");
    EXPECT_EQ(masked[13], std::string(50, 'd') + "\"\"" + std::string(50, 'e'));
}

// The string getter's quoted way on records as a stream reads them, the newline counted in
// the record's length: the same strings and positions as the masked way.
TEST_F(WaysTest, StringGetterQuotedWayAsTheMaskedWay) {
    const std::vector<std::string> lines = {
        "1, \"Goodbye, Moon\"\n", "2, \"blue \"\"Moon\"\" west\"\n",
        "3,\"a\" ,4\n",           "4, \"\"\n",
        "5, \"x\" y\n",           "6,\"" + std::string(40, 'l') + "\"\n",
        "7,\"no end\n",           "8,\"ab\"\"\n",
    };
    std::string text;
    for (const std::string &line : lines)
        text += line;
    const feldo_test::TempFile file(text);
    const auto second_string = [](FLDSTREAM *s, std::vector<std::string> &taken) {
        fld_skip_fields(s, 1);
        const char *string = fld_get_string(s);
        taken.push_back(string != nullptr ? string : "(null)");
        taken.push_back(std::to_string(s->pos) + "/" + std::to_string(s->fldno));
    };
    const auto chosen = readings_under(FldWay::Chosen, file.path(), second_string);
    EXPECT_EQ(readings_under(FldWay::Masked, file.path(), second_string), chosen);
    ASSERT_EQ(chosen.size(), 2 * lines.size());
    EXPECT_EQ(chosen[0], "Goodbye, Moon");
    EXPECT_EQ(chosen[2], "blue \"\"Moon\"\" west");
}

// The number getters on records whose last fields lie near the end of the record buffer,
// which the plain way takes for them only where 8 bytes past its block are in the buffer,
// for every size of the buffer from the smallest up to well past the line: the same values,
// errors, texts and positions as the masked way and as the exact conversion. Signs,
// exponents, blanks, an empty field and numbers too long for the quick readers among them.
TEST_F(WaysTest, NumberGettersAtTheRecordBufferEnd) {
    const std::string longest = std::string(40, '5') + ",";
    const std::string integers = longest + "12,-345,+6, 78 ,,9012345678,-2147483648,0,-7,31\n";
    const std::string reals =
        longest + "0.5,-2.25,7e2, -1.5E-3 ,,-0.0,4.,1e22,3.25e23,12345678.9,-9.75,1.25e+1\n";
    constexpr int FIELDS = 13;
    const auto read_all = [](const std::string &line, uint16_t size, bool of_reals) {
        std::vector<std::string> taken;
        FLDSTREAM *s = fld_open_memory(line.data(), line.size(), "numbers");
        EXPECT_EQ(fld_set_record_size(s, size), 0);
        fld_set_separator(s, ',');
        fld_set_error_handler(nullptr);
        EXPECT_NE(fld_read_record(s), nullptr);
        for (int field = 0; field < FIELDS; ++field) {
            char value[32];
            if (of_reals)
                std::snprintf(value, sizeof value, "%a", fld_get_double(s));
            else
                std::snprintf(value, sizeof value, "%ld", static_cast<long>(fld_get_long(s, 10)));
            taken.push_back(std::string(value) + " " + std::to_string(fld_error(s)) + " " +
                            (s->fldbuf != nullptr ? s->fldbuf : "(null)") + " " +
                            std::to_string(s->pos) + "/" + std::to_string(s->fldno));
            fld_clear_error(s);
        }
        fld_close(s);
        return taken;
    };
    for (const bool of_reals : {false, true}) {
        const std::string &line = of_reals ? reals : integers;
        for (size_t size = FLD_RECORD_MIN; size < line.size() + 30; ++size) {
            fld_forced_way = FldWay::Converted;
            const auto record_size = static_cast<uint16_t>(size);
            const std::vector<std::string> exact = read_all(line, record_size, of_reals);
            for (const FldWay way : {FldWay::Chosen, FldWay::Masked}) {
                fld_forced_way = way;
                EXPECT_EQ(read_all(line, record_size, of_reals), exact) << "size " << size;
            }
            ASSERT_EQ(exact.size(), size_t{FIELDS});
            EXPECT_EQ(exact[2].substr(0, 5), of_reals ? "-0x1." : "-345 ");
        }
    }
}

// The quick readers answer only with the exact conversion's value; what they leave, the
// conversion decides. Texts near their limits: 19 and 20 digits, the 32-bit edges, signs,
// points without digits, exponents, whitespace, leading zeros in base 0.
TEST(QuickNumbers, AgreeWithTheExactConversion) {
    std::vector<std::string> texts = {
        "0",
        "-0",
        "+7",
        "12345678",
        "123456789",
        "9999999999999999999",
        "10000000000000000000",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967295",
        "4294967296",
        "007",
        "0x1A",
        "1.5",
        "-0.000",
        ".5",
        "5.",
        ".",
        "-",
        "1e5",
        "1.25E-3",
        " 4",
        "4 ",
        "12345678.12345678",
        "1234567890.123456789",
        "9007199254740993",
        "0.1",
        "3.14159265358979",
        "1,5",
        "--1",
        "+-1",
        "12a",
        "1.2.3",
    };
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        std::string text = random() % 3 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 20);
        for (int d = 0; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 2 == 0) text.insert(text.size() - random() % digits, ".");
        texts.push_back(text);
    }
    const FldKind KINDS[] = {FldKind::Char,  FldKind::Double, FldKind::Long,
                             FldKind::Ulong, FldKind::Int64,  FldKind::Uint64};
    for (const std::string &text : texts) {
        for (const FldKind kind : KINDS) {
            for (const int16_t base : {int16_t{10}, int16_t{0}}) {
                FldValue quick{};
                if (fld_quick_number_text(kind, text.data(), text.size(), base, &quick) !=
                    FldDecimal::Value)
                    continue;
                FldValue exact{};
                int16_t code = 0;
                switch (kind) {
                case FldKind::Char:
                    code = fld_parse_as<FldKind::Char>(text.c_str(), base, &exact);
                    break;
                case FldKind::Double:
                    code = fld_parse_as<FldKind::Double>(text.c_str(), base, &exact);
                    break;
                case FldKind::Long:
                    code = fld_parse_as<FldKind::Long>(text.c_str(), base, &exact);
                    break;
                case FldKind::Int64:
                    code = fld_parse_as<FldKind::Int64>(text.c_str(), base, &exact);
                    break;
                case FldKind::Uint64:
                    code = fld_parse_as<FldKind::Uint64>(text.c_str(), base, &exact);
                    break;
                default:
                    code = fld_parse_as<FldKind::Ulong>(text.c_str(), base, &exact);
                    break;
                }
                const std::string what = text + " kind " + std::to_string(static_cast<int>(kind));
                ASSERT_EQ(code, 0) << what;
                if (kind == FldKind::Double) {
                    ASSERT_EQ(std::signbit(quick.real), std::signbit(exact.real)) << what;
                    ASSERT_EQ(quick.real, exact.real) << what;
                } else {
                    ASSERT_EQ(quick.integer, exact.integer) << what;
                }
            }
        }
    }
    // The commonest shapes are answered quickly at all.
    FldValue value{};
    EXPECT_EQ(fld_quick_number_text(FldKind::Long, "-1234567890", 11, 10, &value),
              FldDecimal::Value);
    EXPECT_EQ(value.integer, -1234567890);
    EXPECT_EQ(fld_quick_number_text(FldKind::Int64, "-123456789012345678", 19, 10, &value),
              FldDecimal::Value);
    EXPECT_EQ(value.integer, -123456789012345678);
    // Under x87 arithmetic a real with a fraction is left to the exact conversion.
    if (FLD_EXACT_DOUBLE_ARITHMETIC) {
        EXPECT_EQ(fld_quick_number_text(FldKind::Double, "92083.580000", 12, 0, &value),
                  FldDecimal::Value);
        EXPECT_EQ(value.real, 92083.58);
    }
}

} // namespace
