// The C++ layer (fldstream.hpp) against the C interface it wraps: the same inputs read through
// the C getters and through the layer give the same values, codes and handler calls; and the
// layer's own parts: ownership of the handle, the handler's event and its exceptions,
// feldo::throwing, try_get, records() and the string_view fields' lengths.
#include "fldstream.hpp"
#include "test_util.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using feldo_test::HandlerCall;
using feldo_test::LibraryTest;
using feldo_test::TempFile;

// A copy would give one handle two owners, and both would close it. Moves that cannot throw matter
// to std::vector too, which can only move streams when it grows.
static_assert(!std::is_copy_constructible_v<feldo::stream>);
static_assert(!std::is_copy_assignable_v<feldo::stream>);
static_assert(std::is_nothrow_move_constructible_v<feldo::stream>);
static_assert(std::is_nothrow_move_assignable_v<feldo::stream>);
static_assert(std::is_base_of_v<std::system_error, feldo::error>);
// An exception whose copy throws while it is being caught ends the program, so feldo::error has to
// copy without throwing.
static_assert(std::is_nothrow_copy_constructible_v<feldo::error>);
static_assert(std::is_same_v<decltype(std::declval<feldo::stream &>().get<std::string_view>()),
                             std::string_view>);
static_assert(std::is_same_v<decltype(std::declval<feldo::stream &>().try_get<double>()),
                             std::optional<double>>);

// A value as text that tells every difference apart: floats exactly, strings with their
// length, a null string as null.
std::string shown(double value) {
    char text[64];
    // The hexadecimal form rounds nothing and keeps the sign of zero: -0.0 and 0.0 give different
    // texts although they compare equal.
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}
std::string shown(long long value) {
    return std::to_string(value);
}
// The suffix keeps a signed and an unsigned result apart: 65535 from an int32_t getter is "65535",
// from a uint32_t getter "65535u".
std::string shown(unsigned long long value) {
    return std::to_string(value) + "u";
}
std::string shown_text(const char *text, size_t length) {
    // The null text has no quotes, so it differs from a field that holds the word, which is shown
    // as "null"/4 with its quotes.
    if (text == nullptr) return "null";
    return "\"" + std::string(text, length) + "\"/" + std::to_string(length);
}
// A view without data is shown as null, while an empty view into a buffer is shown as ""/0. The
// comparisons rely on that difference.
std::string shown(std::string_view text) {
    return shown_text(text.data(), text.size());
}

// A getter through the C interface and through the layer; `base` is for the integers, the
// column range for the column getters (the character getter reads column `first`).
struct Getter {
    // Names the getter in the message of a failed comparison.
    const char *name;
    // Plain function pointers are enough, since the lambdas in the tables capture nothing. Both
    // sides take the same arguments, so one list of steps drives either of them.
    std::string (*c)(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base);
    std::string (*layer)(feldo::stream &s, uint16_t first, uint16_t last, int16_t base);
};

// The C interface gives no length, so strlen supplies the one that the layer's view has to match.
std::string c_string(const char *text) {
    return shown_text(text, text != nullptr ? std::strlen(text) : 0);
}

// The casts pick one overload of shown: a short or an int converts equally well to double and to
// the two long long types, and the call would be ambiguous. Plain char goes through here as well,
// by its own signedness.
template <class T> std::string shown_integer(T value) {
    if constexpr (std::is_signed_v<T>)
        return shown(static_cast<long long>(value));
    else
        return shown(static_cast<unsigned long long>(value));
}

// The column range is ignored here, as these getters take the next field of the record. The
// entries that leave their base unnamed ignore that as well.
const Getter DELIMITED_GETTERS[] = {
    {"int16_t",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(fld_get_int(s, base));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(s.get<int16_t>(base));
     }},
    {"uint16_t",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(fld_get_uint(s, base));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(s.get<uint16_t>(base));
     }},
    {"int32_t",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(fld_get_long(s, base));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(s.get<int32_t>(base));
     }},
    {"uint32_t",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(fld_get_ulong(s, base));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t base) {
         return shown_integer(s.get<uint32_t>(base));
     }},
    // Without a base the layer reads decimal.
    {"int32_t, base 10 by default",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) { return shown_integer(fld_get_long(s, 10)); },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) { return shown_integer(s.get<int32_t>()); }},
    {"float", [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) { return shown(fld_get_float(s)); },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) { return shown(s.get<float>()); }},
    {"double", [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) { return shown(fld_get_double(s)); },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) { return shown(s.get<double>()); }},
    {"char",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) {
         // The cast brings the C result to char, the type the layer returns, so both are widened
         // and shown in the same way.
         return shown_integer(static_cast<char>(fld_get_char(s)));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) { return shown_integer(s.get<char>()); }},
    {"std::string_view",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) { return c_string(fld_get_string(s)); },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) {
         return shown(s.get<std::string_view>());
     }},
    {"std::string",
     [](FLDSTREAM *s, uint16_t, uint16_t, int16_t) {
         const char *text = fld_get_string(s);
         // A std::string cannot be null, so a null from the C getter is shown as the empty string
         // that the layer returns for it.
         return shown(std::string_view(text != nullptr ? text : ""));
     },
     [](feldo::stream &s, uint16_t, uint16_t, int16_t) {
         // The temporary string lives until the whole expression ends, by which time shown has
         // copied its text.
         return shown(std::string_view(s.get<std::string>()));
     }},
};

// The column counterpart of the table above, driven by the range of each step. The entries for
// uint32_t, floats, characters and text ignore the step's base.
const Getter COLUMN_GETTERS[] = {
    {"int16_t",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(fld_col_int(s, first, last, base));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(s.col<int16_t>(first, last, base));
     }},
    {"uint16_t",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(fld_col_uint(s, first, last, base));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(s.col<uint16_t>(first, last, base));
     }},
    {"int32_t",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(fld_col_long(s, first, last, base));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t base) {
         return shown_integer(s.col<int32_t>(first, last, base));
     }},
    {"uint32_t, base 10 by default",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) {
         // The C side is given 10 outright, whatever base the step has, because the layer's call
         // beside it leaves the base out.
         return shown_integer(fld_col_ulong(s, first, last, 10));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t) {
         return shown_integer(s.col<uint32_t>(first, last));
     }},
    {"float",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) {
         return shown(fld_col_float(s, first, last));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t) {
         return shown(s.col<float>(first, last));
     }},
    {"double",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) {
         return shown(fld_col_double(s, first, last));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t) {
         return shown(s.col<double>(first, last));
     }},
    {"char",
     [](FLDSTREAM *s, uint16_t first, uint16_t, int16_t) {
         // Only the first column counts for a character, so steps that differ just in their last
         // column read the same one.
         return shown_integer(static_cast<char>(fld_col_char(s, first)));
     },
     [](feldo::stream &s, uint16_t first, uint16_t, int16_t) {
         return shown_integer(s.col<char>(first));
     }},
    {"std::string_view",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) {
         return c_string(fld_col_string(s, first, last));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t) {
         return shown(s.col<std::string_view>(first, last));
     }},
    {"std::string",
     [](FLDSTREAM *s, uint16_t first, uint16_t last, int16_t) {
         const char *text = fld_col_string(s, first, last);
         return shown(std::string_view(text != nullptr ? text : ""));
     },
     [](feldo::stream &s, uint16_t first, uint16_t last, int16_t) {
         return shown(std::string_view(s.col<std::string>(first, last)));
     }},
};

// What the handler does, through the C interface or the layer's event.
enum class Repair { Leave, Replace, ReplaceLong, ClearThenReplace };

// Indexed by the value of a Repair, so the names have to stay in the order of its enumerators.
const char *const REPAIR_NAMES[] = {"leave", "replace", "replace long", "clear then replace"};

// A replacement that every getter reads (as 7, '7' or the text), longer than the layer's
// small buffer and than the field buffer as it starts.
const std::string LONG_REPLACEMENT = std::string(200, ' ') + "7";

// The settings both sides read with.
struct Settings {
    // A space here, 32, is the library's starting value: as the separator it stands for any
    // whitespace, as the quote for no text delimiter.
    char separator;
    char quote;
    int16_t first_column;
};

// One reading: the record's steps and what each left, and the handler's calls in order.
struct Trace {
    std::vector<std::string> lines;
    // The texts carry the whole comparison: a difference that shown or shown_call does not write
    // out goes unnoticed.
    bool operator==(const Trace &other) const { return lines == other.lines; }
};

// Lets a failed EXPECT_EQ print both traces line by line.
std::ostream &operator<<(std::ostream &out, const Trace &trace) {
    for (const std::string &line : trace.lines)
        out << "\n  " << line;
    return out;
}

// A handler call; the C handler sees an empty text where the layer's view is null.
std::string shown_call(int16_t code, uint32_t record, int16_t field, std::string_view text) {
    std::ostringstream line;
    // Both handlers build their line here, so that the traces differ only where the calls do. A
    // null view prints nothing, just like the empty text of the C side.
    line << "handler: code " << code << " record " << record << " field " << field << " text \""
         << text << '"';
    return line.str();
}

// A step: a getter over a range (columns) or a plain call (delimited), with a base.
struct Step {
    // The first and last column, both included: 5 and 8 are four columns. Delimited getters ignore
    // them.
    uint16_t first;
    uint16_t last;
    int16_t base;
};

// Reads the same content twice, once through the C functions and once through the layer, and
// writes down each value, code, field number and handler call as text. Equal traces mean equal
// behaviour, the order of the calls included.
class CxxLayerTest : public LibraryTest {
  protected:
    void TearDown() override {
        // Handlers in these tests refer to locals of the test body. A test that returns early at a
        // failed ASSERT leaves its handler set, so it is removed here, before the base class does
        // its own work.
        feldo::on_error(nullptr);
        LibraryTest::TearDown();
    }

    // Reads the first record of `content` with the getter's C side, running `steps`, with a
    // C handler that repairs as told.
    Trace read_c(const std::string &content, const Settings &settings, const Getter &getter,
                 const std::vector<Step> &steps, Repair repair, bool clear_after_each) {
        Trace trace;
        int calls = 0;
        // Drops the calls of the reading before, as the recorder is shared by all the readings of
        // a test.
        recorder.calls.clear();
        recorder.action = [&](FLDSTREAM *s) {
            // The action counts on recording_handler having stored the call before it runs the
            // action: back() needs a call to be there.
            const HandlerCall &call = recorder.calls.back();
            trace.lines.push_back(
                shown_call(call.code, s->recno, call.fldno, std::string_view(call.field)));
            // The repair comes after the line is written, because it changes the field text and
            // the code. The count goes up with each call, and ClearThenReplace chooses by it.
            handle_c(s, repair, ++calls);
        };
        fld_set_error_handler(feldo_test::recording_handler);
        TempFile file(content);
        FLDSTREAM *s = open(file);
        fld_set_separator(s, static_cast<int16_t>(settings.separator));
        fld_set_quote(s, static_cast<int16_t>(settings.quote));
        fld_set_first_column(s, settings.first_column);
        // Whether a record was read is part of the trace, so a difference there shows before the
        // getters run.
        trace.lines.push_back(std::string("record ") +
                              (fld_read_record(s) != nullptr ? "1" : "none"));
        for (const Step &step : steps) {
            const std::string value = getter.c(s, step.first, step.last, step.base);
            // The code and the field number are taken before the error is cleared, so the trace
            // shows what the getter itself left behind.
            trace.lines.push_back(value + " code " + std::to_string(fld_error(s)) + " field " +
                                  std::to_string(s->fldno));
            // Without this, the first error that no repair removes makes the later steps return
            // their defaults. With it, each step starts afresh. The two cases are compared
            // separately.
            if (clear_after_each) fld_clear_error(s);
        }
        fld_close(s);
        // The action refers to trace and calls, which go when this function returns.
        recorder.action = nullptr;
        return trace;
    }

    // The same through the layer, with its handler.
    Trace read_layer(const std::string &content, const Settings &settings, const Getter &getter,
                     const std::vector<Step> &steps, Repair repair, bool clear_after_each) {
        Trace trace;
        int calls = 0;
        // Set before the stream is opened, so that errors from the opening on reach this handler
        // and not one left from a reading before.
        feldo::on_error([&](feldo::error_event &e) {
            trace.lines.push_back(shown_call(e.code, e.record, e.field, e.text));
            // As on the C side, the call is written down first: a replace changes the event's text
            // and sets its code to 0.
            handle_layer(e, repair, ++calls);
        });
        TempFile file(content);
        feldo::stream s = feldo::stream::open(file.path());
        EXPECT_TRUE(s);
        s.separator(settings.separator).quote(settings.quote).first_column(settings.first_column);
        trace.lines.push_back(std::string("record ") + (s.next() ? "1" : "none"));
        for (const Step &step : steps) {
            const std::string value = getter.layer(s, step.first, step.last, step.base);
            trace.lines.push_back(value + " code " + std::to_string(s.error()) + " field " +
                                  std::to_string(s.field_number()));
            if (clear_after_each) s.clear_error();
        }
        // The handler refers to this function's locals, so it has to go before they do.
        feldo::on_error(nullptr);
        return trace;
    }

    static void handle_c(FLDSTREAM *s, Repair repair, int calls) {
        // With ClearThenReplace the odd calls clear and the even ones replace. On call 1 the
        // getter is told to try again, meets the same error, and call 2 gives it "7". Clearing
        // alone would have the getter call the handler without end.
        if (repair == Repair::Replace || (repair == Repair::ClearThenReplace && calls % 2 == 0))
            fld_replace_field(s, "7");
        else if (repair == Repair::ReplaceLong)
            fld_replace_field(s, LONG_REPLACEMENT.c_str());
        else if (repair == Repair::ClearThenReplace)
            fld_clear_error(s);
    }
    // Must decide exactly as handle_c does for the same count, or the traces differ for a reason
    // that lies in the test. It also checks that each replacement is accepted.
    static void handle_layer(feldo::error_event &e, Repair repair, int calls) {
        if (repair == Repair::Replace || (repair == Repair::ClearThenReplace && calls % 2 == 0))
            EXPECT_TRUE(e.replace("7"));
        else if (repair == Repair::ReplaceLong)
            EXPECT_TRUE(e.replace(LONG_REPLACEMENT));
        else if (repair == Repair::ClearThenReplace)
            e.clear();
    }

    // Every getter over every repair: the layer's trace must be the C interface's.
    void expect_same(const std::string &content, const Settings &settings, const Getter *begin,
                     const Getter *end, const std::vector<Step> &steps) {
        for (const Getter *getter = begin; getter != end; ++getter) {
            // Four repairs, each with and without clearing, make eight comparisons for one getter,
            // which is sixteen readings of the content.
            for (Repair repair :
                 {Repair::Leave, Repair::Replace, Repair::ReplaceLong, Repair::ClearThenReplace}) {
                // With errors left pending, and cleared after each step.
                for (bool clearing : {false, true}) {
                    const Trace c = read_c(content, settings, *getter, steps, repair, clearing);
                    const Trace layer =
                        read_layer(content, settings, *getter, steps, repair, clearing);
                    // The getter, the repair, the clearing and the content together name the one
                    // case that failed, which the loops would otherwise hide.
                    EXPECT_EQ(layer, c) << getter->name << ", " << REPAIR_NAMES[int(repair)]
                                        << (clearing ? ", cleared" : "") << ", record "
                                        << shown(std::string_view(content));
                }
            }
        }
    }
};

// The delimited steps: as many fields as the record has and two more, so that the last ones
// find none left.
std::vector<Step> delimited_steps(size_t fields, int16_t base) {
    // The range stays 0 to 0, as delimited getters do not look at it. For a record of 7 fields
    // this gives 9 steps.
    return std::vector<Step>(fields + 2, Step{0, 0, base});
}

// Thirty fields give 32 steps for each getter and base. Many of the numbers sit at the edge of a
// type: 65535 fits uint16_t and 65536 does not, -32768 fits int16_t and -32769 does not.
TEST_F(CxxLayerTest, DelimitedGettersReadAsTheCGetters) {
    // Values of every kind, out of range for some types, bad, missing, quoted, and fields of
    // every length the takes treat apart (up to 16, 32 and 48 bytes, and beyond).
    const std::vector<std::string> fields = {"1",
                                             "-2",
                                             "0x1f",
                                             "077",
                                             "ff",
                                             "65535",
                                             "65536",
                                             "-32768",
                                             "-32769",
                                             "4294967295",
                                             "-1",
                                             "4294967296",
                                             "12abc",
                                             "",
                                             "\"  3 \"",
                                             "1e999",
                                             "1e-999",
                                             "3.25",
                                             "-0.0",
                                             "x",
                                             "xy",
                                             "\"Hello, World!\"",
                                             "a\"b",
                                             "+5",
                                             " \t7\t",
                                             std::string(15, 'a'),
                                             std::string(31, 'b'),
                                             "\"" + std::string(40, 'c') + "\"",
                                             std::string(47, 'd'),
                                             std::string(70, 'e')};
    std::string record;
    // A comma goes before each field but the first, told by the record still being empty. So the
    // list must not start with an empty field, whose comma would be lost.
    for (const std::string &field : fields)
        record += (record.empty() ? "" : ",") + field;
    // The base changes which fields are good: "ff" is bad data in base 10 and 255 in base 16, and
    // "0x1f" needs its prefix understood.
    for (int16_t base : {10, 0, 16}) {
        expect_same(record + "\n", {',', '"', 0}, std::begin(DELIMITED_GETTERS),
                    std::end(DELIMITED_GETTERS), delimited_steps(fields.size(), base));
    }
}

// With no text delimiter set, "q" keeps its quotes as part of the field, and runs of blanks count
// as one separator. That leaves seven fields, so nine steps are run.
TEST_F(CxxLayerTest, DelimitedGettersReadWhitespaceSeparatedFieldsAsTheCGetters) {
    // The starting settings: any whitespace separates, no text delimiter; a record near the
    // end of the record buffer, and one without a newline.
    const std::string record = "  12   -7 abc \"q\" 3.5e2   " + std::string(50, 'z') + "  9";
    for (const std::string &content : {record + "\n", record}) {
        expect_same(content, {' ', ' ', 0}, std::begin(DELIMITED_GETTERS),
                    std::end(DELIMITED_GETTERS), delimited_steps(7, 10));
    }
}

// The record has 59 characters before its newline, in columns 0 to 58. The starts 57, 58 and 59
// are therefore its last two columns and the first one past them, and 90 is far outside.
TEST_F(CxxLayerTest, ColumnGettersReadAsTheCGetters) {
    // Ranges inside the record, across its end and beyond it, of widths that the takes treat
    // apart (one block, two, wider), and impossible ones.
    const std::string record = "  42 -17 3.5 x 0x1F  12abc " + std::string(30, 'w') + " 9";
    for (int16_t origin : {0, 1}) {
        // The origin is added to each range, so both rounds read the same characters: columns 0 to
        // 3 counted from 0 are columns 1 to 4 counted from 1.
        std::vector<Step> steps;
        for (int first : {0, 1, 2, 5, 9, 13, 20, 27, 57, 58, 59, 60, 90})
            for (int width : {1, 2, 4, 16, 17, 33, 40})
                steps.push_back({static_cast<uint16_t>(origin + first),
                                 static_cast<uint16_t>(origin + first + width - 1), 0});
        steps.push_back({5, 4, 10}); // last before first
        steps.push_back({0, 3, 10}); // before the first column when they count from 1
        steps.push_back({3, 3, 16});
        expect_same(record + "\n", {' ', ' ', origin}, std::begin(COLUMN_GETTERS),
                    std::end(COLUMN_GETTERS), steps);
    }
}

TEST_F(CxxLayerTest, StringViewsHaveTheLengthOfTheCStringsOnEveryTake) {
    // Fields and ranges of every length from 0 to 70 at every place of records of several
    // lengths, quoted or not, one with a NUL inside: the view is the C getter's text, in the
    // field buffer itself, with its length.
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 70}) {
        // The quoted round puts the field's end at the closing quote instead of the separator, and
        // must give the same lengths.
        for (const char *quote : {"", "\""}) {
            std::string record = "a,";
            record += quote + std::string(length, 'x') + quote;
            // The length 3 is needed: without it the string would end at the leading NUL and lose
            // the comma and the c.
            record += ",b" + std::string("\0,c", 3) + "," + std::string(length, 'y') + "\n";
            TempFile file(record);
            // Two streams read the same file, one through each interface, so each has its own
            // field buffer and the pointers checked below cannot be mixed up.
            FLDSTREAM *c = open(file);
            fld_set_separator(c, ',');
            fld_set_quote(c, '"');
            feldo::stream layer = feldo::stream::open(file.path());
            layer.separator(',').quote('"');
            ASSERT_NE(fld_read_record(c), nullptr);
            ASSERT_TRUE(layer.next());
            // Seven takes are more than the record has fields. Errors are not cleared in this
            // loop, so once a field is missing the rest must be null on both sides.
            for (int field = 0; field < 7; ++field) {
                const char *expected = fld_get_string(c);
                const std::string_view got = layer.get<std::string_view>();
                // Null is compared first, since a string_view cannot be made from a null pointer.
                // The ASSERT ends the test before that could happen.
                ASSERT_EQ(got.data() == nullptr, expected == nullptr) << field;
                if (expected == nullptr) continue;
                EXPECT_EQ(got, std::string_view(expected)) << length << " field " << field;
                // The view has to point at the field buffer itself, not at a copy.
                EXPECT_EQ(got.data(), layer.handle()->fldbuf);
                // The byte after the view belongs to the buffer and is its terminator, so data()
                // can also be passed on as a C string.
                EXPECT_EQ(got.data()[got.size()], '\0');
            }
            // Starts move by 3 up to the end of the record and just past it. The widths lie on
            // both sides of 16 and 32, with 1, 7 and 64 besides.
            for (uint16_t first = 0; first < record.size() + 2; first += 3) {
                for (uint16_t width : {1, 7, 16, 17, 32, 33, 64}) {
                    const auto last = static_cast<uint16_t>(first + width - 1);
                    const char *expected = fld_col_string(c, first, last);
                    const std::string_view got = layer.col<std::string_view>(first, last);
                    ASSERT_EQ(got.data() == nullptr, expected == nullptr) << first << '-' << last;
                    // Done before the null case is skipped: a range that fails leaves its error
                    // pending, and the next range would then be null whatever it covers.
                    fld_clear_error(c);
                    layer.clear_error();
                    if (expected == nullptr) continue;
                    EXPECT_EQ(got, std::string_view(expected)) << first << '-' << last;
                    EXPECT_EQ(got.data(), layer.handle()->fldbuf);
                }
            }
            // The layer's stream closes itself at the end of the block. The C handle does not, and
            // would keep one of the four places in the stream table for each round.
            fld_close(c);
        }
    }
}

// Each pass takes one field from either stream. The record has six fields, so the seventh take
// also compares how both report a missing one.
TEST_F(CxxLayerTest, ReadingTwoStreamsInTurnReadsAsTheCGetters) {
    // Taking a field from one stream and then from the other leaves the common takes, which
    // keep to the stream read last.
    const std::string record = "7,\"a, b\",,3.5,zz," + std::string(40, 'q') + "\n";
    TempFile file(record);
    FLDSTREAM *c = open(file);
    feldo::stream layer = feldo::stream::open(file.path());
    fld_set_separator(c, ',');
    fld_set_quote(c, '"');
    layer.separator(',').quote('"');
    ASSERT_NE(fld_read_record(c), nullptr);
    ASSERT_TRUE(layer.next());
    for (int field = 0; field < 7; ++field) {
        EXPECT_EQ(shown(layer.get<std::string_view>()), c_string(fld_get_string(c))) << field;
        EXPECT_EQ(layer.error(), fld_error(c));
    }
    // The error of the missing seventh field is still pending at the first range, so that one
    // compares how the getters give up. Both errors are cleared after each range, and the later
    // ranges are really read.
    for (uint16_t first = 0; first < record.size(); first += 5) {
        EXPECT_EQ(shown(layer.col<std::string_view>(first, first + 20)),
                  c_string(fld_col_string(c, first, first + 20)));
        EXPECT_EQ(layer.col<int32_t>(first, first + 1), fld_col_long(c, first, first + 1, 10));
        fld_clear_error(c);
        layer.clear_error();
    }
    fld_close(c);
}

// The values need the width of their type: -70000 does not fit 16 bits, and 4000000000 fits 32
// bits only unsigned.
TEST_F(CxxLayerTest, GettersTakeAnyIntegerTypeOfTheirWidths) {
    TempFile file("-5 65535 -70000 4000000000 ff 0x10\n");
    feldo::stream s = feldo::stream::open(file.path());
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<short>(), -5);
    EXPECT_EQ(s.get<unsigned short>(), 65535);
    EXPECT_EQ(s.get<int>(), -70000);
    EXPECT_EQ(s.get<unsigned>(), 4000000000U);
    EXPECT_EQ(s.get<int>(16), 255);
    EXPECT_EQ(s.get<int>(0), 16);
    // One check covers the six getters, since an error would have stayed pending until here.
    EXPECT_EQ(s.error(), 0);
}

TEST_F(CxxLayerTest, CharacterColumnsAreReadOneColumnAtATime) {
    TempFile file("ab d\n");
    feldo::stream s = feldo::stream::open(file.path());
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.col<char>(1), 'b');
    // A blank column is a value like another. Only column 9, beyond the four characters of the
    // record, counts as missing.
    EXPECT_EQ(s.col<char>(2), ' ');
    EXPECT_EQ(s.try_col<char>(3), 'd');
    EXPECT_EQ(s.try_col<char>(9), std::nullopt);
    EXPECT_EQ(s.error(), FLD_EMISSING);
}

// ---- Handles ----------------------------------------------------------------------------------

TEST_F(CxxLayerTest, StreamsCloseTheirHandlesWhenTheyGo) {
    TempFile file("1\n");
    {
        // The vector moves its streams when it grows. A moved-from stream that kept its handle
        // would close it while the new one still uses it.
        std::vector<feldo::stream> streams;
        for (int i = 0; i < 4; ++i)
            streams.push_back(feldo::stream::open(file.path()));
        for (const feldo::stream &s : streams)
            EXPECT_TRUE(s);
        // The table is full while they live.
        EXPECT_FALSE(feldo::stream::open(file.path()));
        // A full table is reported through errno, as the failed open leaves no stream to hold the
        // error.
        EXPECT_EQ(errno, EMFILE);
    }
    // fld_close_all returns how many streams it had to close, so 0 shows that the destructors
    // closed all four.
    EXPECT_EQ(fld_close_all(), 0);
}

TEST_F(CxxLayerTest, MovingAStreamMovesItsHandle) {
    TempFile file("1\n2\n");
    feldo::stream a = feldo::stream::open(file.path());
    FLDSTREAM *const handle = a.handle();
    // The handle itself changes hands: b has the same pointer and a is left with null, so just one
    // of them closes it.
    feldo::stream b = std::move(a);
    EXPECT_FALSE(a); // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(a.handle(), nullptr);
    EXPECT_EQ(b.handle(), handle);
    EXPECT_TRUE(b.next());
    // Assigning closes the stream that was there.
    feldo::stream c = feldo::stream::open(file.path());
    c = std::move(b);
    EXPECT_EQ(c.handle(), handle);
    // The record was read through b before the assignment. Its first field is still there for c,
    // because the reading position belongs to the handle.
    EXPECT_EQ(c.get<int>(), 1);
    // Assigning an empty stream closes the one that c held, and the 0 below shows that the stream
    // c had first is closed as well.
    c = feldo::stream();
    EXPECT_EQ(fld_close_all(), 0);
}

TEST_F(CxxLayerTest, ReleasedHandlesAndTheStandardInputStayOpen) {
    TempFile file("1\n");
    FLDSTREAM *handle = nullptr;
    {
        feldo::stream s = feldo::stream::open(file.path());
        // After release the destructor has nothing to close, so the handle outlives the block and
        // the test must close it by hand.
        handle = s.release();
        EXPECT_FALSE(s);
    }
    EXPECT_EQ(fld_is_valid(handle), 1);
    fld_close(handle);

    feldo::stream &in = feldo::stream::standard_input();
    EXPECT_EQ(&in, &feldo::stream::standard_input());
    EXPECT_EQ(in.handle(), fld_stdin);
    // Closing standard input succeeds without releasing anything: fld_close lets go only of
    // streams from the table.
    in.close();
    EXPECT_EQ(in.handle(), fld_stdin);
    EXPECT_TRUE(in);
    { feldo::stream other(fld_stdin); }
    // A second owner of fld_stdin has just been destroyed, and the stream must still be open.
    EXPECT_EQ(fld_is_valid(fld_stdin), 1);
}

// A missing file calls no handler: fld_open leaves ENOENT in errno as an ordinary answer. The
// accessors then give 0 and null instead of reading through a null handle.
TEST_F(CxxLayerTest, AFailedOpenGivesAFalseStream) {
    feldo::stream missing = feldo::stream::open("no such file, surely");
    EXPECT_FALSE(missing);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(missing.record_number(), 0U);
    EXPECT_EQ(missing.name(), nullptr);
    // Its operations report the invalid handle as the C functions do.
    recorder.calls.clear();
    EXPECT_FALSE(missing.next());
    EXPECT_EQ(missing.get<int>(), 0);
    EXPECT_EQ(missing.try_get<double>(), std::nullopt);
    // One call each from next, get and try_get. No error can stay pending without a stream, so
    // each operation reports anew.
    ASSERT_EQ(recorder.calls.size(), 3U);
    EXPECT_EQ(recorder.calls[0].code, EINVAL);
}

TEST_F(CxxLayerTest, SettingsChainAndRefuseWhatTheCSettersRefuse) {
    TempFile file("x;'a;b';3\n");
    feldo::stream s = feldo::stream::open(file.path());
    // The setters return the stream itself, not a copy, which is what lets them be chained.
    EXPECT_EQ(&s.separator(';').quote('\'').first_column(1).context(12), &s);
    EXPECT_EQ(s.handle()->context, 12);
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<std::string>(), "x");
    EXPECT_EQ(s.get<std::string>(), "a;b");
    EXPECT_EQ(s.get<int>(), 3);
    // Column 1 is the first character here, because first_column(1) makes the count start at 1.
    EXPECT_EQ(s.col<char>(1), 'x');
    EXPECT_EQ(s.record_number(), 1U);
    // Three fields were taken by get, and the column getter counts as the fourth.
    EXPECT_EQ(s.field_number(), 4);
    EXPECT_STREQ(s.name(), file.path());
    recorder.calls.clear();
    s.separator('\xC8');
    EXPECT_EQ(s.error(), FLD_EARG);
    // A refused setting changes nothing: the separator set before stays, and the error is left on
    // the stream.
    EXPECT_EQ(s.handle()->sepch, ';');
    ASSERT_EQ(recorder.calls.size(), 1U);
}

// ---- Records ----------------------------------------------------------------------------------

TEST_F(CxxLayerTest, RecordsGoesOverEveryRecordOfTheStream) {
    // The last record has no newline and must be delivered all the same.
    TempFile file("1\n2\n3");
    feldo::stream s = feldo::stream::open(file.path());
    std::vector<int> values;
    for (feldo::stream &r : s.records()) {
        EXPECT_EQ(&r, &s);
        // Value and record number go into one figure: the record "2" is the second one and gives 2
        // * 10 + 2 = 22.
        values.push_back(r.get<int>() * 10 + static_cast<int>(r.record_number()));
    }
    EXPECT_EQ(values, (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(s.error(), 0);
    EXPECT_FALSE(s.next());
}

TEST_F(CxxLayerTest, RecordsStopsAtAnErrorLeftPendingUnlessItIsCleared) {
    TempFile file("1\nx\n3\nx\n5\n");
    feldo::stream s = feldo::stream::open(file.path());
    std::vector<int> values;
    for (feldo::stream &r : s.records())
        values.push_back(r.get<int>());
    // The record "x" gives the default 0 and leaves its error pending. The loop then ends before
    // it reads the next record, so 3 is still to come.
    EXPECT_EQ(values, (std::vector<int>{1, 0}));
    EXPECT_EQ(s.error(), FLD_EDATA);
    s.clear_error();
    values.clear();
    for (feldo::stream &r : s.records()) {
        if (auto value = r.try_get<int>()) {
            values.push_back(*value);
        } else {
            r.clear_error();
        }
    }
    // The second loop goes on at the third record. It clears the error of the other "x" itself,
    // and so reaches 5.
    EXPECT_EQ(values, (std::vector<int>{3, 5}));
}

TEST_F(CxxLayerTest, RecordsWithThrowingThrowsThePendingErrorAndEndsAtTheEnd) {
    TempFile file("1\n2\n");
    feldo::stream s = feldo::stream::open(file.path());
    int count = 0;
    for (feldo::stream &r : s.records(feldo::throwing)) {
        (void)r;
        ++count;
    }
    EXPECT_EQ(count, 2);
    s.clear_error(); // the end of input, so that the input is read again
    // The error is put on the stream by hand before the loop starts, so its very first step has to
    // throw.
    fld_raise(s.handle(), FLD_EIO);
    try {
        for (feldo::stream &r : s.records(feldo::throwing))
            (void)r;
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "nothing thrown";
    } catch (const feldo::error &e) {
        EXPECT_EQ(e.code(), feldo::errc::input_error);
    }
}

// ---- The handler ------------------------------------------------------------------------------

TEST_F(CxxLayerTest, TheEventTellsWhatTheCHandlerReads) {
    TempFile file("ok, 12abc\n");
    feldo::stream s = feldo::stream::open(file.path());
    s.separator(',').context(5);
    std::vector<feldo::error_event> events;
    feldo::on_error([&](feldo::error_event &e) {
        EXPECT_EQ(fld_error(e.handle), e.code);
        // The event's text is a view into the field buffer, not a copy. The events kept here stay
        // readable because no other field is taken before they are checked.
        EXPECT_EQ(e.text.data(), e.handle->fldbuf);
        events.push_back(e);
    });
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<std::string_view>(), "ok");
    EXPECT_EQ(s.get<int>(), 0);
    ASSERT_EQ(events.size(), 1U);
    const feldo::error_event &e = events[0];
    EXPECT_EQ(e.handle, s.handle());
    EXPECT_EQ(e.code, FLD_EDATA);
    // The blank after the comma is not part of the text that the handler sees.
    EXPECT_EQ(e.text, "12abc");
    EXPECT_STREQ(e.name, file.path());
    EXPECT_EQ(e.record, 1U);
    EXPECT_EQ(e.field, 2);
    EXPECT_EQ(e.context, 5);
    EXPECT_FALSE(e.global);
    EXPECT_EQ(e.message(), "invalid data");
}

TEST_F(CxxLayerTest, MessagesAreTheTextsOfTheCodes) {
    const std::pair<int16_t, std::string_view> texts[] = {
        {FLD_EARG, "invalid argument"},
        {FLD_EDATA, "invalid data"},
        {FLD_EMISSING, "data missing"},
        {FLD_ENOMEM, "out of memory"},
        {FLD_EATEXIT, "registering the exit routine failed"},
        {FLD_ERANGE, "data value out of range"},
        {FLD_EIO, "input error"}};
    for (const auto &[code, text] : texts) {
        feldo::error_event e;
        // Made by hand, without a stream: the message depends on the code and the global flag
        // alone.
        e.code = code;
#ifdef FELDO_HAS_STRERROR
        EXPECT_EQ(e.message(), fld_strerror(code));
#else
        EXPECT_EQ(e.message(), text);
#endif
        EXPECT_EQ(feldo::category().message(code), e.message());
    }
    feldo::error_event global;
    // The flag decides how the code is read: a global error carries an errno value, so its text is
    // the system's.
    global.global = true;
    global.code = EINVAL;
    EXPECT_EQ(global.message(), std::strerror(EINVAL));
}

TEST_F(CxxLayerTest, GlobalErrorsComeWithTheirErrnoCode) {
    std::vector<feldo::error_event> events;
    feldo::on_error([&](feldo::error_event &e) { events.push_back(e); });
    // A stream without a handle: the getter has nowhere to record the error, so it comes as a
    // global one, without name or text.
    feldo::stream none;
    EXPECT_EQ(none.get<double>(), 0.0);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0].global);
    EXPECT_EQ(events[0].code, EINVAL);
    EXPECT_EQ(events[0].handle, nullptr);
    EXPECT_EQ(events[0].name, nullptr);
    EXPECT_TRUE(events[0].text.empty());
}

TEST_F(CxxLayerTest, ReplaceTakesAnyViewIncludingOneIntoTheFieldBuffer) {
    TempFile file("x12, 34567,\n");
    feldo::stream s = feldo::stream::open(file.path());
    s.separator(',');
    feldo::on_error([](feldo::error_event &e) {
        // Lets through only the two errors that this test causes, so another one shows up as a
        // failed value.
        if (e.code != FLD_EDATA && e.code != FLD_EMISSING) return;
        // A part of the field's own text, not NUL-terminated there, and a text with a NUL.
        const std::string_view replacement =
            e.code == FLD_EDATA ? e.text.substr(1, 1) : std::string_view("9\0 8", 4);
        // Copied before the replace, which writes to the buffer that the view may point into.
        const std::string expected(replacement.substr(0, 1));
        EXPECT_TRUE(e.replace(replacement));
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.text, expected);
    });
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<int>(), 1);
    EXPECT_EQ(s.get<int>(), 34567);            // no handler
    EXPECT_EQ(s.get<std::string_view>(), "");  // an empty field is a string
    EXPECT_EQ(s.get<std::string_view>(), "9"); // no field left: the replacement, to its NUL
    EXPECT_EQ(s.error(), 0);
}

TEST_F(CxxLayerTest, ClearMakesTheGetterMeetTheErrorAgain) {
    TempFile file("bad\n");
    feldo::stream s = feldo::stream::open(file.path());
    int calls = 0;
    feldo::on_error([&](feldo::error_event &e) {
        // The first two calls clear, and each time the getter finds "bad" again and calls the
        // handler once more. The third gives it "4", which makes three calls for one field.
        if (++calls < 3)
            e.clear();
        else
            e.replace("4");
        EXPECT_EQ(e.code, 0);
    });
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<int>(), 4);
    EXPECT_EQ(calls, 3);
}

TEST_F(CxxLayerTest, AHandlerThatThrowsLeavesTheErrorAndTheGetterGivesUp) {
    TempFile file("bad,2\n");
    feldo::stream s = feldo::stream::open(file.path());
    s.separator(',');
    int calls = 0;
    feldo::on_error([&](feldo::error_event &e) {
        ++calls;
        // The replacement has already cleared the error when the exception comes. The layer must
        // put the error back, or the getter would take "1" as a good value.
        e.replace("1"); // a repair, then a change of mind
        throw std::runtime_error("stop");
    });
    ASSERT_TRUE(s.next());
    // The exception does not come out of the getter: the caller gets the default and finds the
    // error on the stream.
    EXPECT_EQ(s.get<int>(), 0);
    EXPECT_EQ(calls, 1); // the layer put the error back without calling the handler
    EXPECT_EQ(s.error(), FLD_EDATA);
    EXPECT_EQ(s.get<int>(), 0); // pending: nothing more is read
    // The field number stays at 1, so the good field "2" was not taken while the error was
    // pending.
    EXPECT_EQ(s.field_number(), 1);
}

TEST_F(CxxLayerTest, AHandlerThatThrowsOnAGlobalErrorLeavesItInErrno) {
    // The table of streams cannot be allocated: a handler that clears ENOMEM has the
    // allocation tried again, one that throws after clearing has the open fail.
    TempFile file("1\n");
    // Both attempts to allocate the table fail. The first error is cleared and ensure_table tries
    // again, the second is cleared but followed by the exception, so ENOMEM comes back and the
    // open gives up.
    feldo_test::fail_allocations(1, 2);
    int calls = 0;
    feldo::on_error([&](feldo::error_event &e) {
        EXPECT_TRUE(e.global);
        EXPECT_EQ(e.code, ENOMEM);
        e.clear();
        // Not a std::exception, so the layer has to catch whatever type a handler throws.
        if (++calls == 2) throw 42;
    });
    EXPECT_FALSE(feldo::stream::open(file.path()));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(calls, 2);
    // This time one failure is followed by a good allocation. The handler is called a third time,
    // clears the error and does not throw.
    feldo_test::fail_allocations(1, 1);
    EXPECT_TRUE(feldo::stream::open(file.path())); // cleared once, then had
    EXPECT_EQ(calls, 3);
}

TEST_F(CxxLayerTest, AHandlerMayReplaceItselfWhileItRuns) {
    TempFile file("a b\n");
    feldo::stream s = feldo::stream::open(file.path());
    std::vector<std::string> seen;
    auto second = [&](feldo::error_event &e) { seen.push_back("second"), e.replace("2"); };
    // The long string is held by the closure itself. It is read after the handler has been
    // replaced, when a destroyed closure would no longer have it.
    feldo::on_error([&, big = std::string(100, 'k')](feldo::error_event &e) {
        feldo::on_error(second); // destroys the function that runs, but for the layer's copy
        seen.push_back("first " + big.substr(0, 1));
        e.replace("1");
    });
    ASSERT_TRUE(s.next());
    // The running handler finishes its repair with "1" although another is already set. The next
    // error goes to the second handler, which gives 2.
    EXPECT_EQ(s.get<int>(), 1);
    EXPECT_EQ(s.get<int>(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"first k", "second"}));
}

TEST_F(CxxLayerTest, AnEmptyHandlerRemovesTheHandler) {
    feldo::on_error([](feldo::error_event &) { ADD_FAILURE() << "called"; });
    feldo::on_error(nullptr);
    TempFile file("x\n");
    feldo::stream s = feldo::stream::open(file.path());
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<int>(), 0);
    // The error is recorded on the stream with or without a handler.
    EXPECT_EQ(s.error(), FLD_EDATA);
}

// ---- try_get and feldo::throwing ----------------------------------------------------------------

TEST_F(CxxLayerTest, TryGetTellsAFailedFieldFromTheDefault) {
    TempFile file("0,x,,\"\",7\n");
    feldo::stream s = feldo::stream::open(file.path());
    s.separator(',').quote('"');
    ASSERT_TRUE(s.next());
    // The field "0" is a present value, while the bad "x" after it gives no value. A plain get
    // would return 0 for both.
    EXPECT_EQ(s.try_get<int>(), 0);
    EXPECT_EQ(s.try_get<int>(), std::nullopt);
    EXPECT_EQ(s.error(), FLD_EDATA); // left pending, as the C getter leaves it
    // This take reads nothing, since the error is still pending. The empty third field is left for
    // after the clear.
    EXPECT_EQ(s.try_get<int>(), std::nullopt);
    s.clear_error();
    // An empty field is a missing number but a good text, so the optional has a value, and the
    // same goes for the quoted empty field after it.
    EXPECT_EQ(s.try_get<std::string_view>(), std::string_view());
    EXPECT_EQ(s.try_get<std::string>(), std::string());
    EXPECT_EQ(s.try_get<uint32_t>(16), 7U);
    EXPECT_EQ(s.try_get<std::string_view>(), std::nullopt); // no field left
    EXPECT_EQ(s.error(), FLD_EMISSING);
    s.clear_error();
    EXPECT_EQ(s.try_col<double>(0, 0), 0.0);
    // Column 2 holds the "x", which is no digit in base 16 either.
    EXPECT_EQ(s.try_col<int>(2, 2, 16), std::nullopt);
}

TEST_F(CxxLayerTest, TryGetGivesTheRepairedValue) {
    TempFile file("x\n");
    feldo::stream s = feldo::stream::open(file.path());
    feldo::on_error([](feldo::error_event &e) { e.replace("-3"); });
    ASSERT_TRUE(s.next());
    // A replaced field counts as read: the optional holds the handler's value, not an empty
    // result.
    EXPECT_EQ(s.try_get<int>(), -3);
}

TEST_F(CxxLayerTest, ThrowingGettersThrowOnceTheLibraryHasReturned) {
    TempFile file("ok,12abc,5,\n");
    feldo::stream s = feldo::stream::open(file.path());
    s.separator(',');
    int calls = 0;
    feldo::on_error([&](feldo::error_event &) { ++calls; });
    ASSERT_TRUE(s.next(feldo::throwing));
    EXPECT_EQ(s.get<std::string>(feldo::throwing), "ok");
    try {
        (void)s.get<int16_t>(feldo::throwing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const feldo::error &e) {
        // The library has finished the call: the handler ran, the error is recorded.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(s.error(), FLD_EDATA);
        EXPECT_EQ(e.code(), feldo::errc::invalid_data);
        EXPECT_EQ(e.code(), std::error_code(FLD_EDATA, feldo::category()));
        EXPECT_STREQ(e.name(), file.path());
        EXPECT_EQ(e.record(), 1U);
        EXPECT_EQ(e.field(), 2);
        // The parts are joined as name, record, field and message, so the text can be printed as
        // it is.
        EXPECT_EQ(std::string(e.what()), std::string(file.path()) + ":1: field 2: invalid data");
    }
    s.clear_error();
    // The bad field was used up by the failed getter, so after the clear the next one is "5".
    EXPECT_EQ(s.get<uint32_t>(16, feldo::throwing), 5U);
    EXPECT_THROW((void)s.col<double>(40, 41, feldo::throwing), feldo::error);
    s.clear_error();
    // Column 9 is the "5" again: column getters count from the start of the record, whatever the
    // delimited ones have taken.
    EXPECT_EQ(s.col<int>(9, 9, 16, feldo::throwing), 5);
    EXPECT_EQ(s.col<char>(0, feldo::throwing), 'o');
    EXPECT_EQ(s.col<std::string_view>(0, 1, feldo::throwing), "ok");
    EXPECT_FALSE(s.next(feldo::throwing)); // the end of input is no error
}

TEST_F(CxxLayerTest, ThrowingGettersDoNotThrowForARepairedField) {
    TempFile file("x\n");
    feldo::stream s = feldo::stream::open(file.path());
    feldo::on_error([](feldo::error_event &e) { e.replace("8"); });
    ASSERT_TRUE(s.next());
    // The getter throws for an error that is left, not for one that was met: the replacement
    // removed it.
    EXPECT_EQ(s.get<double>(feldo::throwing), 8.0);
}

TEST_F(CxxLayerTest, ThrowingGettersThrowTheGlobalErrorOfAnInvalidStream) {
    feldo::stream none;
    try {
        (void)none.next(feldo::throwing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const feldo::error &e) {
        // The code compares equal to a standard condition, because the error of a stream without a
        // handle is an errno value.
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
        // Here the name is an empty string instead of null, so that it can be printed without a
        // check.
        EXPECT_STREQ(e.name(), "");
    }
}

TEST_F(CxxLayerTest, AThrowingHandlerAndAThrowingGetterGiveTheGettersError) {
    TempFile file("x\n");
    feldo::stream s = feldo::stream::open(file.path());
    feldo::on_error([](feldo::error_event &) { throw std::logic_error("from the handler"); });
    ASSERT_TRUE(s.next());
    // The two exceptions cannot be mistaken for each other: feldo::error is a std::system_error,
    // which is no std::logic_error.
    EXPECT_THROW((void)s.get<int>(feldo::throwing), feldo::error);
    EXPECT_EQ(s.error(), FLD_EDATA);
}

// ---- Functions that the C interface gains -----------------------------------------------------

#ifdef FELDO_HAS_OPEN_MEMORY
TEST_F(CxxLayerTest, MemoryStreamsReadTheirBytes) {
    // Declared before the stream, so the bytes are still there when the stream goes.
    const std::string data = "1,2\n3,4\n";
    feldo::stream s = feldo::stream::memory(data, "numbers");
    ASSERT_TRUE(s);
    s.separator(',');
    int total = 0;
    for (feldo::stream &r : s.records())
        total += r.get<int>() + r.get<int>();
    // Both fields of both records: 1 + 2 + 3 + 4.
    EXPECT_EQ(total, 10);
    EXPECT_STREQ(s.name(), "numbers");
}
#endif

#ifdef FELDO_HAS_ATTACH
TEST_F(CxxLayerTest, AttachedStreamsReadTheirFile) {
    TempFile file("5\n");
    std::FILE *fp = std::fopen(file.path(), "r");
    ASSERT_NE(fp, nullptr);
    feldo::stream s = feldo::stream::attach(fp, "attached");
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.get<int>(), 5);
    // The name is the one given to attach, not the path of the file.
    EXPECT_STREQ(s.name(), "attached");
}
#endif

#ifdef FELDO_HAS_INT64
TEST_F(CxxLayerTest, SixtyFourBitGettersReadAsTheCGetters) {
    // The values lie around the limits: the largest and the smallest int64_t, the largest
    // uint64_t, and 9223372036854775808, one more than int64_t holds.
    const std::string record = "9223372036854775807 -9223372036854775808 18446744073709551615 "
                               "9223372036854775808 -1 x 0x7f\n";
    TempFile file(record);
    FLDSTREAM *c = open(file);
    feldo::stream layer = feldo::stream::open(file.path());
    ASSERT_NE(fld_read_record(c), nullptr);
    ASSERT_TRUE(layer.next());
    // Seven fields and one more take, which finds none left. Errors are compared and then cleared,
    // so each value is judged by itself.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(layer.get<int64_t>(0), fld_get_int64(c, 0)) << i;
        EXPECT_EQ(layer.error(), fld_error(c));
        fld_clear_error(c);
        layer.clear_error();
    }
    for (uint16_t first = 0; first < record.size(); first += 4) {
        // The ranges are 20 columns wide, the length of the largest uint64_t in decimal. Moving by
        // 4, they also cut through numbers and take in the blanks between them.
        EXPECT_EQ(layer.col<uint64_t>(first, first + 19), fld_col_uint64(c, first, first + 19, 10));
        EXPECT_EQ(layer.error(), fld_error(c));
        fld_clear_error(c);
        layer.clear_error();
    }
    fld_close(c);
}
#endif

#ifdef FLD_CSV_ALL
TEST_F(CxxLayerTest, CsvRulesAreTheCSetters) {
    TempFile file("a,b\n");
    feldo::stream s = feldo::stream::open(file.path());
    EXPECT_EQ(&s.csv(FLD_CSV_ALL), &s);
    EXPECT_EQ(s.error(), 0);
}
#endif

} // namespace
