// Stream settings and the replacement of the field text.
#include "test_util.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace feldo_test;

namespace {

class Settings : public LibraryTest {
  protected:
    TempFile file{"one two\n"};
};

using CharSetter = int16_t (*)(FLDSTREAM *, int16_t);

// Separator and text delimiter take any 7-bit code; a code of 128 or more, read as
// unsigned, is refused with FLD_EARG and the setting stays.
TEST_F(Settings, SeparatorAndQuoteTakeSevenBitCodes) {
    struct Setter {
        const char *name;
        CharSetter set;
        int16_t FLDSTREAM::*field;
    } const setters[] = {{"separator", fld_set_separator, &FLDSTREAM::sepch},
                         {"quote", fld_set_quote, &FLDSTREAM::quotech}};
    struct Case {
        int16_t code;
        bool accepted;
    } const cases[] = {{',', true},  {0, true},    {9, true},   {127, true},   {32, true},
                       {128, false}, {255, false}, {-1, false}, {-128, false}, {0x7f00, false}};
    FLDSTREAM *s = open(file);
    for (const Setter &setter : setters) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(setter.name) + " " + std::to_string(c.code));
            recorder.calls.clear();
            setter.set(s, '"');
            const int16_t result = setter.set(s, c.code);
            EXPECT_EQ(result, c.accepted ? 0 : FLD_EARG);
            EXPECT_EQ(s->*setter.field, c.accepted ? c.code : '"');
            EXPECT_EQ(fld_error(s), c.accepted ? 0 : FLD_EARG);
            EXPECT_EQ(recorder.calls.size(), c.accepted ? 0u : 1u);
            fld_clear_error(s);
        }
    }
}

TEST_F(Settings, ContextIsFixedOnStandardInputAndNonNegativeElsewhere) {
    for (int16_t k : {0, 1, 32767, -1}) {
        SCOPED_TRACE(k);
        fld_clear_error(fld_stdin);
        EXPECT_EQ(fld_set_context(fld_stdin, k), FLD_EARG);
        EXPECT_EQ(fld_stdin->context, -1);
    }
    FLDSTREAM *s = open(file);
    struct Step {
        int16_t k;
        int16_t result;
        int16_t context;
    } const steps[] = {{0, 0, 0}, {32767, 0, 32767}, {-1, FLD_EARG, 32767}, {5, 0, 5}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.k);
        fld_clear_error(s);
        EXPECT_EQ(fld_set_context(s, step.k), step.result);
        EXPECT_EQ(s->context, step.context);
    }
}

// Settings belong to their stream: two streams read in turns, field by field, give what
// each gives when read alone.
TEST_F(Settings, StreamsReadInTurnsKeepTheirOwnSettings) {
    using Step = std::function<std::string(FLDSTREAM *)>;
    auto number = [](auto value) { return std::to_string(value); };
    auto text = [](const char *t) { return t != nullptr ? std::string(t) : "(null)"; };
    struct Layout {
        const char *content;
        int16_t separator, quote, origin;
        std::vector<Step> steps; // what is taken from each record, in order
        std::vector<std::string> expected;
    };
    const std::vector<Step> text_first = {
        [&](FLDSTREAM *s) { return text(fld_get_string(s)); },
        [&](FLDSTREAM *s) { return number(fld_get_int(s, 16)); },
        [&](FLDSTREAM *s) { return text(fld_get_string(s)); },
        [&](FLDSTREAM *s) { return number(fld_get_long(s, 10)); },
        [&](FLDSTREAM *s) { return text(fld_col_string(s, 1, 3)); }};
    const Layout layouts[] = {
        {"12,\"x; 'y'\",2.5,Q\n-7,\" 'a' b \",1e3,z\n",
         ',',
         '"',
         1,
         {[&](FLDSTREAM *s) { return number(fld_get_int(s, 10)); },
          [&](FLDSTREAM *s) { return text(fld_get_string(s)); },
          [&](FLDSTREAM *s) { return number(fld_get_double(s)); },
          [&](FLDSTREAM *s) { return number(fld_get_char(s)); },
          [&](FLDSTREAM *s) { return text(fld_col_string(s, 1, 3)); }},
         {"12", "x; 'y'", "2.500000", "81", "12,", "-7", " 'a' b ", "1000.000000", "122", "-7,"}},
        {"'p, q', 1F,  \"w\"  , 9\n'r,s'\t,20, \"v\" ,10\n",
         ',',
         '\'',
         0,
         text_first,
         {"p, q", "31", "\"w\"", "9", "p, ", "r,s", "32", "\"v\"", "10", "r,s"}},
        {"\"a;b\" 1F  'w'  9\n\"c d\"\t20 'v' 10\n",
         32,
         '"',
         1,
         text_first,
         {"a;b", "31", "'w'", "9", "\"a;", "c d", "32", "'v'", "10", "\"c "}},
    };
    std::vector<std::unique_ptr<TempFile>> files;
    auto open_layout = [&](const Layout &layout) {
        files.push_back(std::make_unique<TempFile>(layout.content));
        FLDSTREAM *s = open(*files.back());
        fld_set_separator(s, layout.separator);
        fld_set_quote(s, layout.quote);
        fld_set_first_column(s, layout.origin);
        return s;
    };
    for (const Layout &layout : layouts) {
        FLDSTREAM *s = open_layout(layout);
        std::vector<std::string> alone;
        while (fld_read_record(s) != nullptr)
            for (const Step &step : layout.steps)
                alone.push_back(step(s));
        EXPECT_EQ(alone, layout.expected) << layout.content;
        fld_close(s);
    }
    // Each pair of layouts differs in one setting at least: separator, delimiter, origin.
    std::vector<FLDSTREAM *> streams;
    for (const Layout &layout : layouts)
        streams.push_back(open_layout(layout));
    std::vector<std::vector<std::string>> in_turns(streams.size());
    for (size_t record = 0; record < 2; ++record) {
        for (FLDSTREAM *s : streams)
            ASSERT_NE(fld_read_record(s), nullptr);
        for (size_t step = 0; step < layouts[0].steps.size(); ++step)
            for (size_t i = 0; i < streams.size(); ++i)
                in_turns[i].push_back(layouts[i].steps[step](streams[i]));
    }
    for (size_t i = 0; i < streams.size(); ++i)
        EXPECT_EQ(in_turns[i], layouts[i].expected) << layouts[i].content;
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Settings, FirstColumnIsZeroOrOne) {
    FLDSTREAM *s = open(file);
    struct Step {
        int16_t b;
        int16_t result;
        bool col1;
    } const steps[] = {{1, 0, true}, {2, FLD_EARG, true}, {0, 0, false}, {-1, FLD_EARG, false},
                       {1, 0, true}, {1, 0, true},        {0, 0, false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.b);
        fld_clear_error(s);
        EXPECT_EQ(fld_set_first_column(s, step.b), step.result);
        EXPECT_EQ((s->flags & FLD_F_COL1) != 0, step.col1);
        EXPECT_EQ(s->flags & ~FLD_F_COL1, step.result == 0 ? 0 : FLD_EARG << 2);
    }
}

// The setters work whatever error is pending, leave it in place and raise nothing; they
// neither read a record nor register the exit routine.
TEST_F(Settings, SettersWorkWithAPendingErrorAndDoNotRead) {
    FLDSTREAM *s = open(file);
    retry_exit_registration(false);
    fld_raise(s, FLD_EDATA);
    recorder.calls.clear();
    EXPECT_EQ(fld_set_separator(s, ','), 0);
    EXPECT_EQ(fld_set_quote(s, '\''), 0);
    EXPECT_EQ(fld_set_context(s, 9), 0);
    EXPECT_EQ(fld_set_first_column(s, 1), 0);
    EXPECT_EQ(fld_replace_field(s, nullptr), FLD_EARG) << "pending error: dropped, not handled";
    EXPECT_EQ(s->sepch, ',');
    EXPECT_EQ(s->quotech, '\'');
    EXPECT_EQ(s->context, 9);
    EXPECT_EQ(fld_error(s), FLD_EDATA);
    EXPECT_NE(s->flags & FLD_F_COL1, 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(s->recno, 0u);
    EXPECT_EQ(system_faults().atexit_calls, 0);
    fld_cleanup_registered = 1; // as it was after the open
}

// A failed setter returns what the raise returned: a handler that clears the error makes it
// return 0, although nothing was set.
TEST_F(Settings, FailedSetterReturnsTheRaiseResult) {
    FLDSTREAM *s = open(file);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    EXPECT_EQ(fld_set_separator(s, 200), 0);
    EXPECT_EQ(fld_set_quote(s, -5), 0);
    EXPECT_EQ(fld_set_context(s, -2), 0);
    EXPECT_EQ(fld_set_first_column(s, 3), 0);
    EXPECT_EQ(fld_replace_field(s, nullptr), 0);
    EXPECT_EQ(recorder.calls.size(), 5u);
    EXPECT_EQ(s->sepch, 32);
    EXPECT_EQ(s->quotech, 32);
    EXPECT_EQ(s->context, 0);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->fldbuf, nullptr);
}

TEST_F(Settings, InvalidHandleIsRaisedAsEinval) {
    FLDSTREAM made{};
    made.id = 2;
    for (FLDSTREAM *handle : {static_cast<FLDSTREAM *>(nullptr), &made}) {
        recorder.calls.clear();
        recorder.action = nullptr;
        EXPECT_EQ(fld_set_separator(handle, ','), EINVAL);
        EXPECT_EQ(fld_set_quote(handle, '"'), EINVAL);
        EXPECT_EQ(fld_set_context(handle, 1), EINVAL);
        EXPECT_EQ(fld_set_first_column(handle, 1), EINVAL);
        EXPECT_EQ(fld_replace_field(handle, "x"), EINVAL);
        ASSERT_EQ(recorder.calls.size(), 5u);
        for (const HandlerCall &call : recorder.calls) {
            EXPECT_EQ(call.stream, nullptr);
            EXPECT_EQ(call.code, EINVAL);
        }
        recorder.action = [](FLDSTREAM *) { errno = 0; };
        EXPECT_EQ(fld_set_separator(handle, ','), 0) << "errno as the handler left it";
    }
    EXPECT_EQ(made.sepch, 0);
    EXPECT_EQ(made.fldbuf, nullptr);
}

// The field buffer is grown to exactly the text's length when it is too small, from its
// minimum of 20 when there is none yet; it never shrinks.
TEST_F(Settings, ReplaceFieldGrowsTheBufferToTheText) {
    FLDSTREAM *s = open(file);
    struct Step {
        std::string text;
        uint16_t capacity;
    } const steps[] = {{"", 20},
                       {"seven", 20},
                       {std::string(20, 'x'), 20},
                       {std::string(35, 'y'), 35},
                       {"z", 35},
                       {std::string(65534, 'w'), 65534}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.size());
        EXPECT_EQ(fld_replace_field(s, step.text.c_str()), 0);
        ASSERT_NE(s->fldbuf, nullptr);
        EXPECT_EQ(s->fldbuf, step.text);
        EXPECT_EQ(s->fldcap, step.capacity);
    }
    EXPECT_TRUE(recorder.calls.empty());
}

// A text longer than the largest capacity cannot be held: FLD_ENOMEM, nothing copied. Its
// length must not wrap to a small 16-bit size either (65536 + 5 would become 5).
TEST_F(Settings, ReplaceFieldBeyondTheLargestCapacity) {
    FLDSTREAM *s = open(file);
    fld_replace_field(s, "kept");
    for (size_t length : {size_t{65535}, size_t{65541}, size_t{131072}}) {
        SCOPED_TRACE(length);
        recorder.calls.clear();
        const std::string text(length, 'q');
        EXPECT_EQ(fld_replace_field(s, text.c_str()), FLD_ENOMEM);
        EXPECT_EQ(recorder.calls.size(), 1u);
        EXPECT_STREQ(s->fldbuf, "kept");
        EXPECT_EQ(s->fldcap, 20);
        fld_clear_error(s);
    }
}

// Text that lies inside the field buffer itself (the handler trimming the field it was given,
// say) is copied correctly.
TEST_F(Settings, ReplaceFieldWithTextInsideTheFieldBuffer) {
    FLDSTREAM *s = open(file);
    struct Case {
        const char *field;
        size_t offset;
        const char *result;
    } const cases[] = {
        {"  trimmed", 2, "trimmed"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 1, "bcdefghijklmnopqrstuvwxyz0123456789"},
        {"same", 0, "same"},
        {"end", 3, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_EQ(fld_replace_field(s, c.field), 0);
        EXPECT_EQ(fld_replace_field(s, s->fldbuf + c.offset), 0);
        EXPECT_STREQ(s->fldbuf, c.result);
    }
}

// The repair a handler makes: the field text replaced, the error, end of input and errno
// cleared, and nothing else of the stream touched.
TEST_F(Settings, ReplaceFieldInsideTheHandlerRepairsAndClears) {
    TempFile ended("abc def\n");
    FLDSTREAM *s = open(ended);
    ASSERT_NE(fld_read_record(s), nullptr);
    ASSERT_EQ(fld_read_record(s), nullptr); // end of input met
    fld_set_first_column(s, 1);
    s->fldno = 2;
    s->pos = 4;
    recorder.action = [](FLDSTREAM *stream) { EXPECT_EQ(fld_replace_field(stream, "42"), 0); };
    errno = EDOM;
    EXPECT_EQ(fld_raise(s, FLD_EDATA), 0);
    EXPECT_STREQ(s->fldbuf, "42");
    EXPECT_EQ(fld_error(s), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(s->flags, FLD_F_COL1);
    EXPECT_EQ(s->fldno, 2);
    EXPECT_EQ(s->pos, 4);
    EXPECT_STREQ(s->recbuf, "abc def");
    EXPECT_EQ(s->recno, 1u);
}

// Inside a handler, where the error is pending, a failing replacement returns its own code
// at once without calling the handler again, and the pending error stays.
TEST_F(Settings, FailedReplacementInsideTheHandlerLeavesTheError) {
    struct Case {
        const char *what;
        const char *text;
        int fail_allocation;
        int16_t result;
    } const cases[] = {
        {"null text", nullptr, 0, FLD_EARG},
        {"buffer cannot grow", "replacement text longer than twenty", 1, FLD_ENOMEM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FLDSTREAM *s = open(file);
        fld_replace_field(s, "bad");
        recorder.calls.clear();
        int16_t replaced = -1;
        recorder.action = [&c, &replaced](FLDSTREAM *stream) {
            fail_allocations(c.fail_allocation);
            replaced = fld_replace_field(stream, c.text);
        };
        EXPECT_EQ(fld_fail(s, FLD_EDATA), nullptr);
        EXPECT_EQ(replaced, c.result);
        EXPECT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(fld_error(s), FLD_EDATA);
        EXPECT_STREQ(s->fldbuf, "bad");
        fld_close(s);
    }
}

// Outside a handler the allocation of the field buffer is raised and retried as usual.
TEST_F(Settings, ReplacementAllocationFailureOnACleanStream) {
    const std::string text(30, 'r');
    struct Case {
        bool had_buffer; // growth (realloc) rather than the first allocation
        bool clear_once;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.had_buffer ? "growth" : "first allocation") +
                     (c.clear_once ? ", handler clears once" : ", handler leaves it"));
        FLDSTREAM *s = open(file);
        if (c.had_buffer) fld_replace_field(s, "old");
        recorder.calls.clear();
        recorder.action = nullptr;
        if (c.clear_once) recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
        fail_allocations(1);
        EXPECT_EQ(fld_replace_field(s, text.c_str()), c.clear_once ? 0 : FLD_ENOMEM);
        EXPECT_EQ(recorder.calls.size(), 1u);
        if (c.clear_once) {
            EXPECT_EQ(s->fldbuf, text);
            EXPECT_EQ(s->fldcap, 30);
            EXPECT_EQ(fld_error(s), 0);
        } else {
            EXPECT_EQ(s->fldcap, c.had_buffer ? 20 : 0);
            if (c.had_buffer) {
                EXPECT_STREQ(s->fldbuf, "old");
            }
            EXPECT_EQ(fld_error(s), FLD_ENOMEM);
        }
        fld_close(s);
    }
}

} // namespace
