// Allocation failures at every place the library allocates, in the middle of a realistic
// session: the stream table, the first record buffer, record growth in a long line, the
// first field buffer and its growth for a wide field, and the growth for a handler's
// replacement text. Each allocation of the session fails in turn, once with a handler
// that clears the error, once with one that leaves it, once with one that closes the
// stream, and what the session reads is compared with an undisturbed run.
#include "test_util.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace feldo_test;

namespace {

// The allocation (counted from 1 at the start of a session) that fails; 0: none.
size_t fail_at = 0;

const std::string WIDE_FIELD(150, 'w');
const std::string INPUT = "1,2.5,x,hello\n"
                          "bad,7\n" +
                          WIDE_FIELD + ",42\n";
// The handler's replacement for "bad": wider than the first field buffer.
const std::string REPLACEMENT = std::string(40, ' ') + "7";

enum class Policy { Clear, Leave, Close };

class Faults : public LibraryTest {
  protected:
    Policy policy = Policy::Clear;
    int out_of_memory = 0; // failures seen: raised to the handler or returned to it
    bool replacement_failed = false;
    bool stopped = false; // the stream was closed by the handler
    FLDSTREAM *s = nullptr;
    // What the session read: "r<record>" for a record's text, "r<record>.<n>" for its
    // n-th value.
    std::map<std::string, std::string> got;
    int record = 0;
    int value = 0;
    bool record_split = false; // its fields are read from the rest of the line only

    void SetUp() override {
        LibraryTest::SetUp();
        recorder.action = [this](FLDSTREAM *stream) { handle(stream); };
    }

    void handle(FLDSTREAM *stream) {
        if (!fld_is_valid(stream)) {
            if (errno != ENOMEM) return; // EINVAL for the closed handle
            ++out_of_memory;
            if (policy == Policy::Clear) errno = 0;
            return;
        }
        const int16_t code = fld_error(stream);
        if (code == FLD_ENOMEM) {
            ++out_of_memory;
            if (policy == Policy::Clear) fld_clear_error(stream);
            if (policy == Policy::Close) fld_close(stream);
            return;
        }
        ASSERT_EQ(code, FLD_EDATA);
        if (fld_replace_field(stream, REPLACEMENT.c_str()) == 0) return;
        // The growth failed; its error was dropped, since the data error is pending.
        ++out_of_memory;
        replacement_failed = true;
        ASSERT_EQ(fld_error(stream), FLD_EDATA);
        if (policy == Policy::Clear) {
            EXPECT_EQ(fld_replace_field(stream, REPLACEMENT.c_str()), 0);
        }
        if (policy == Policy::Close) fld_close(stream);
    }

    void open(const TempFile &file) {
        s = fld_open(file.path(), "r");
        if (s != nullptr) return;
        // The table could not be allocated and the handler left the error.
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(fld_table, nullptr);
        s = fld_open(file.path(), "r");
        ASSERT_NE(s, nullptr);
    }

    bool closed() {
        if (fld_is_valid(s)) return false;
        EXPECT_EQ(policy, Policy::Close);
        EXPECT_EQ(fld_table, nullptr);
        EXPECT_EQ(fld_read_record(s), nullptr); // a closed handle is refused, not read
        EXPECT_EQ(errno, EINVAL);
        stopped = true;
        return true;
    }

    void read() {
        if (stopped) return;
        ++record;
        value = 0;
        record_split = false;
        const uint32_t recno = s->recno;
        const uint16_t capacity = s->reccap;
        const char *text = fld_read_record(s);
        if (text == nullptr && !closed()) {
            // Nothing of the line is lost: what was read stays, the rest comes next.
            ASSERT_EQ(fld_error(s), FLD_ENOMEM);
            EXPECT_EQ(s->recno, recno);
            const std::string partial = s->recbuf != nullptr ? s->recbuf : "";
            if (capacity == 0) {
                EXPECT_EQ(s->recbuf, nullptr); // the first buffer could not be had
            } else {
                // The buffer was full and could not grow: its text and capacity stay.
                EXPECT_EQ(partial.size(), s->reclen);
                EXPECT_EQ(s->reccap, s->reclen + 1);
            }
            fld_clear_error(s);
            text = fld_read_record(s);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(s->recno, recno + 1);
            record_split = !partial.empty();
            got["r" + std::to_string(record)] = partial + text;
        } else if (text != nullptr) {
            got["r" + std::to_string(record)] = text;
        }
    }

    template <typename Get> void take(Get get) {
        if (stopped) return;
        ++value;
        const uint16_t pos = s->pos;
        const int16_t fldno = s->fldno;
        std::string text = get();
        if (!fld_is_valid(s) && closed()) return;
        const int16_t code = fld_error(s);
        if (code == FLD_ENOMEM) {
            // The field was not taken: the same field comes after clearing.
            EXPECT_EQ(s->pos, pos);
            EXPECT_EQ(s->fldno, fldno);
            fld_clear_error(s);
            text = get();
        } else if (code == FLD_EDATA) {
            // The replacement could not be stored: the getter gave up on the field.
            EXPECT_TRUE(replacement_failed);
            EXPECT_STREQ(s->fldbuf, "bad");
            fld_clear_error(s);
        }
        EXPECT_EQ(fld_error(s), 0);
        if (!record_split) got["r" + std::to_string(record) + "." + std::to_string(value)] = text;
    }

    void session(const TempFile &file) {
        fail_allocations(fail_at);
        open(file);
        if (s == nullptr) return;
        fld_set_separator(s, ',');
        auto number = [](auto v) { return std::to_string(v); };
        read();
        take([&] { return number(fld_get_int(s, 10)); });
        take([&] { return number(fld_get_double(s)); });
        take([&] { return number(fld_get_char(s)); });
        take([&] {
            const char *t = fld_get_string(s);
            return t != nullptr ? std::string(t) : "(null)";
        });
        read();
        take([&] { return number(fld_get_int(s, 10)); });
        take([&] { return number(fld_get_int(s, 10)); });
        read();
        take([&] {
            const char *t = fld_get_string(s);
            return t != nullptr ? std::string(t) : "(null)";
        });
        take([&] { return number(fld_get_long(s, 10)); });
        if (!stopped) {
            EXPECT_EQ(fld_read_record(s), nullptr);
            EXPECT_NE(s->flags & FLD_F_EOF, 0);
            fld_close(s);
        }
        fld_system_reset();
    }

    void reset_session() {
        fld_close_all();
        got.clear();
        record = value = 0;
        out_of_memory = 0;
        replacement_failed = stopped = false;
    }
};

TEST_F(Faults, EveryAllocationFailsOnceAndNothingIsLost) {
    TempFile file(INPUT);
    fail_at = 0;
    session(file);
    const std::map<std::string, std::string> undisturbed = got;
    ASSERT_EQ(undisturbed.at("r2.1"), "7");
    ASSERT_EQ(undisturbed.at("r3.1"), WIDE_FIELD);
    // Every place the library allocates, in the order the session meets them.
    const std::vector<Allocation> sites = {
        {false, 4 * sizeof(FLDSTREAM)}, // the stream table
        {false, 81},                    // the first record buffer
        {false, 21},                    // the first field buffer
        {true, REPLACEMENT.size() + 1}, // the handler's replacement text
        {true, 101},                    // the wide line, one piece at a time
        {true, 121},
        {true, 141},
        {true, 161},
        {true, WIDE_FIELD.size() + 2}, // the wide field with its separator
    };
    ASSERT_EQ(system_faults().log, sites);

    for (Policy p : {Policy::Clear, Policy::Leave, Policy::Close}) {
        for (fail_at = 1; fail_at <= sites.size(); ++fail_at) {
            SCOPED_TRACE("policy " + std::to_string(static_cast<int>(p)) + ", allocation " +
                         std::to_string(fail_at));
            reset_session();
            policy = p;
            session(file);
            EXPECT_EQ(out_of_memory, 1);
            // A clearing handler has the failed allocation tried again, once.
            if (p == Policy::Clear) {
                EXPECT_EQ(system_faults().log.size(), sites.size() + 1);
                EXPECT_EQ(got, undisturbed);
            }
            for (const auto &[key, text] : got) {
                // A leaving handler loses only the replacement; the stored data is whole.
                if (key == "r2.1" && replacement_failed && p == Policy::Leave) {
                    EXPECT_EQ(text, "0");
                    continue;
                }
                EXPECT_EQ(text, undisturbed.at(key)) << key;
            }
            if (p == Policy::Close && fail_at > 1) {
                EXPECT_TRUE(stopped);
            }
        }
    }
}

// The exit routine cannot be registered while a stream is being opened, and the handler
// closes that stream: fld_open then returns null, and reading through null is refused.
TEST_F(Faults, HandlerClosesTheStreamWhoseRegistrationFailed) {
    TempFile file("line\n");
    retry_exit_registration(true);
    recorder.action = [](FLDSTREAM *stream) {
        if (fld_is_valid(stream) && fld_error(stream) == FLD_EATEXIT) fld_close(stream);
    };
    FLDSTREAM *s = fld_open(file.path(), "r");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(fld_table, nullptr);
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(system_faults().atexit_calls, 1);
    // Registration is not tried again: the next stream reads.
    FLDSTREAM *next = fld_open(file.path(), "r");
    EXPECT_STREQ(fld_read_record(next), "line");
    EXPECT_EQ(system_faults().atexit_calls, 1);
}

} // namespace
