// The stream table, opening and closing, the validity test and the exit routine.
#include "helpers/child_process.h"
#include "test_util.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

using namespace feldo_test;

namespace {

// Programs read the record's fields directly: their order and exact widths are public.
template <typename Field, typename Expected>
constexpr bool same_type = std::is_same_v<Field, Expected>;
static_assert(same_type<decltype(FLDSTREAM::id), int16_t> &&
              same_type<decltype(FLDSTREAM::flags), int16_t> &&
              same_type<decltype(FLDSTREAM::fp), FILE *> &&
              same_type<decltype(FLDSTREAM::name), const char *> &&
              same_type<decltype(FLDSTREAM::recno), uint32_t> &&
              same_type<decltype(FLDSTREAM::fldno), int16_t> &&
              same_type<decltype(FLDSTREAM::pos), uint16_t> &&
              same_type<decltype(FLDSTREAM::reccap), uint16_t> &&
              same_type<decltype(FLDSTREAM::reclen), uint16_t> &&
              same_type<decltype(FLDSTREAM::recbuf), char *> &&
              same_type<decltype(FLDSTREAM::fldcap), uint16_t> &&
              same_type<decltype(FLDSTREAM::fldbuf), char *> &&
              same_type<decltype(FLDSTREAM::sepch), int16_t> &&
              same_type<decltype(FLDSTREAM::quotech), int16_t> &&
              same_type<decltype(FLDSTREAM::context), int16_t>);
constexpr size_t field_offsets[] = {
    offsetof(FLDSTREAM, id),     offsetof(FLDSTREAM, flags),   offsetof(FLDSTREAM, fp),
    offsetof(FLDSTREAM, name),   offsetof(FLDSTREAM, recno),   offsetof(FLDSTREAM, fldno),
    offsetof(FLDSTREAM, pos),    offsetof(FLDSTREAM, reccap),  offsetof(FLDSTREAM, reclen),
    offsetof(FLDSTREAM, recbuf), offsetof(FLDSTREAM, fldcap),  offsetof(FLDSTREAM, fldbuf),
    offsetof(FLDSTREAM, sepch),  offsetof(FLDSTREAM, quotech), offsetof(FLDSTREAM, context)};
constexpr bool in_order() {
    for (size_t i = 1; i < sizeof field_offsets / sizeof field_offsets[0]; ++i)
        if (field_offsets[i] <= field_offsets[i - 1]) return false;
    return true;
}
static_assert(in_order(), "FLDSTREAM fields out of order");
static_assert(FLD_F_COL1 == 1 && FLD_F_EOF == 2 && FLD_EARG == 1 && FLD_EDATA == 2 &&
              FLD_EMISSING == 3 && FLD_ENOMEM == 4 && FLD_EATEXIT == 5 && FLD_ERANGE == 6 &&
              FLD_EIO == 7);

class Streams : public LibraryTest {
  protected:
    TempFile file{"one\ntwo\n"};

    // True when every byte of the record is zero, as a free slot must be.
    static bool all_zero(const FLDSTREAM &slot) {
        static const FLDSTREAM zero{};
        return std::memcmp(&slot, &zero, sizeof zero) == 0;
    }
};

TEST_F(Streams, FreshStreamStartsCleanAndKeepsTheCallersName) {
    const char *name = file.path();
    FLDSTREAM *s = fld_open(name, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, &fld_table[0]);
    EXPECT_EQ(s->id, 2);
    EXPECT_EQ(s->flags, 0);
    EXPECT_NE(s->fp, nullptr);
    EXPECT_EQ(s->name, name) << "the name is borrowed, not copied";
    EXPECT_EQ(s->recno, 0u);
    EXPECT_EQ(s->fldno, 0);
    EXPECT_EQ(s->pos, 0);
    EXPECT_EQ(s->reccap, 0);
    EXPECT_EQ(s->reclen, 0);
    EXPECT_EQ(s->fldcap, 0);
    EXPECT_EQ(s->recbuf, nullptr);
    EXPECT_EQ(s->fldbuf, nullptr);
    EXPECT_EQ(s->sepch, 32);
    EXPECT_EQ(s->quotech, 32);
    EXPECT_EQ(s->context, 0);
    EXPECT_EQ(fld_is_valid(s), 1);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_STREQ(fld_read_record(s), "one");
}

TEST_F(Streams, StandardInputStreamStartValues) {
    FLDSTREAM *in = fld_stdin;
    EXPECT_EQ(in->id, 1);
    EXPECT_EQ(in->fp, stdin);
    EXPECT_STREQ(in->name, "stdin");
    EXPECT_EQ(in->context, -1);
    EXPECT_EQ(in->sepch, 32);
    EXPECT_EQ(in->quotech, 32);
    EXPECT_EQ(fld_is_valid(in), 1);
}

TEST_F(Streams, SlotsAreTakenInOrderAndTheFifthOpenFailsWithEmfile) {
    FLDSTREAM *streams[4];
    for (int i = 0; i < 4; ++i) {
        streams[i] = open(file);
        ASSERT_NE(streams[i], nullptr);
        EXPECT_EQ(streams[i]->id, 2 + i);
        EXPECT_EQ(streams[i], &fld_table[i]);
    }
    FLDSTREAM *const table = fld_table;
    EXPECT_EQ(fld_open(file.path(), "r"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
    EXPECT_EQ(recorder.calls[0].code, EMFILE);
    EXPECT_EQ(fld_table, table);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(streams[i]->id, 2 + i);
}

TEST_F(Streams, ReopeningTakesTheFirstFreeSlotAndStartsItClean) {
    FLDSTREAM *streams[4];
    for (auto &s : streams)
        ASSERT_NE(s = open(file), nullptr);
    // Leave traces on the slot that will be reused: a record, settings and an error.
    ASSERT_NE(fld_read_record(streams[1]), nullptr);
    fld_set_context(streams[1], 7);
    fld_set_separator(streams[1], ',');
    fld_set_first_column(streams[1], 1);
    fld_raise(streams[1], FLD_EDATA);
    EXPECT_EQ(fld_close(streams[1]), 0);
    EXPECT_EQ(fld_close(streams[3]), 0);
    EXPECT_TRUE(all_zero(fld_table[1]));
    EXPECT_TRUE(all_zero(fld_table[3]));
    EXPECT_EQ(fld_is_valid(streams[1]), 0) << "a closed handle is invalid while the table exists";

    FLDSTREAM *again = open(file);
    ASSERT_EQ(again, &fld_table[1]);
    EXPECT_EQ(again->id, 3);
    EXPECT_EQ(again->flags, 0);
    EXPECT_EQ(again->context, 0);
    EXPECT_EQ(again->sepch, 32);
    EXPECT_EQ(again->recbuf, nullptr);
    EXPECT_EQ(again->recno, 0u);
    EXPECT_EQ(open(file)->id, 5);
}

TEST_F(Streams, ClosingTheLastFileStreamFreesTheTable) {
    FLDSTREAM *a = open(file);
    FLDSTREAM *b = open(file);
    EXPECT_EQ(fld_close(a), 0);
    EXPECT_NE(fld_table, nullptr);
    EXPECT_EQ(fld_close(b), 0);
    EXPECT_EQ(fld_table, nullptr);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Streams, CloseAllCountsTheFileStreamsAndLeavesStandardInputAlone) {
    EXPECT_EQ(fld_close_all(), 0);
    fld_set_separator(fld_stdin, ',');
    fld_set_record_size(fld_stdin, 120);
    open(file);
    open(file);
    fld_close(open(file)); // the closed one is not counted
    EXPECT_EQ(fld_close_all(), 2);
    EXPECT_EQ(fld_table, nullptr);
    EXPECT_EQ(fld_close_all(), 0);
    EXPECT_EQ(fld_stdin->sepch, ',');
    EXPECT_EQ(fld_stdin->reccap, 120);
    EXPECT_NE(fld_stdin->recbuf, nullptr);
}

TEST_F(Streams, ClosingStandardInputChangesNothing) {
    fld_set_separator(fld_stdin, ';');
    fld_set_record_size(fld_stdin, 100);
    char *const buffer = fld_stdin->recbuf;
    EXPECT_EQ(fld_close(fld_stdin), 0); // no table
    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_close(fld_stdin), 0); // with a table, which stays
    EXPECT_EQ(fld_table, s);
    EXPECT_EQ(fld_is_valid(s), 1);
    EXPECT_EQ(fld_is_valid(fld_stdin), 1);
    EXPECT_EQ(fld_stdin->recbuf, buffer);
    EXPECT_EQ(fld_stdin->reccap, 100);
    EXPECT_EQ(fld_stdin->sepch, ';');
    EXPECT_TRUE(recorder.calls.empty());
}

// An invalid mode is refused before anything else: no table, no slot, no allocation,
// even when every slot is taken.
TEST_F(Streams, ModeOtherThanROnlyIsRefusedFirst) {
    const char *const modes[] = {"rt", "rb", "r+", "w", "R", "", " r", nullptr};
    count_allocations();
    for (const char *mode : modes) {
        SCOPED_TRACE(mode == nullptr ? "(null)" : mode);
        recorder.calls.clear();
        errno = 0;
        EXPECT_EQ(fld_open(file.path(), mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].stream, nullptr);
        EXPECT_EQ(recorder.calls[0].code, EINVAL);
        EXPECT_EQ(fld_table, nullptr);
    }
    EXPECT_EQ(system_faults().allocations(), 0);

    for (int i = 0; i < 4; ++i)
        open(file);
    recorder.calls.clear();
    EXPECT_EQ(fld_open(file.path(), "rt"), nullptr);
    EXPECT_EQ(errno, EINVAL) << "the mode test comes before the free-slot test";
}

TEST_F(Streams, MissingFileIsSilentAndGivesItsSlotBack) {
    const std::string missing = std::string(file.path()) + ".missing";
    EXPECT_EQ(fld_open(missing.c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(fld_table, nullptr) << "no other stream open: the table is freed again";

    FLDSTREAM *s = open(file);
    EXPECT_EQ(fld_open(missing.c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(recorder.calls.empty());
    ASSERT_EQ(fld_table, s);
    EXPECT_TRUE(all_zero(fld_table[1]));
    EXPECT_EQ(open(file)->id, 3);
}

// Any other open failure is raised as a global error with fopen's errno; a null name ends
// in the same failure path with EINVAL. On POSIX systems the failure is a file taken as a
// directory (ENOTDIR). Windows reports that as a missing path (ENOENT), but refuses to open
// a directory (EACCES).
TEST_F(Streams, OpenFailuresOtherThanMissingAreRaised) {
    const std::string other_failure =
        ON_WINDOWS ? temp_directory() : std::string(file.path()) + "/inside";
    struct Case {
        const char *name;
        int error;
    } const cases[] = {{other_failure.c_str(), ON_WINDOWS ? EACCES : ENOTDIR}, {nullptr, EINVAL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        for (bool other_open : {false, true}) {
            recorder.calls.clear();
            FLDSTREAM *other = other_open ? open(file) : nullptr;
            errno = 0;
            EXPECT_EQ(fld_open(c.name, "r"), nullptr);
            EXPECT_EQ(errno, c.error);
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.calls[0].stream, nullptr);
            EXPECT_EQ(recorder.calls[0].code, c.error);
            if (other_open) {
                EXPECT_EQ(fld_table, other);
                EXPECT_TRUE(all_zero(fld_table[1]));
                fld_close(other);
            }
            EXPECT_EQ(fld_table, nullptr);
        }
    }
}

TEST_F(Streams, TableAllocationFailureIsRaisedAndRetriedWhileCleared) {
    fail_allocations(1);
    EXPECT_EQ(fld_open(file.path(), "r"), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
    EXPECT_EQ(recorder.calls[0].code, ENOMEM);
    EXPECT_EQ(fld_table, nullptr);

    recorder.calls.clear();
    recorder.action = [](FLDSTREAM *) { errno = 0; };
    fail_allocations(1, 2);
    FLDSTREAM *s = fld_open(file.path(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(system_faults().allocations(), 3);
    EXPECT_EQ(s->id, 2);
    EXPECT_STREQ(fld_read_record(s), "one");
}

// A handle is valid only as the standard-input stream or an in-use slot of the table that
// exists now; anything else is refused without being read (the sanitizer build would
// report a read of the freed table or past the end of it).
TEST_F(Streams, ValidityNeverReadsThroughAHandleItCannotVouchFor) {
    EXPECT_EQ(fld_is_valid(nullptr), 0);

    FLDSTREAM *closed = open(file);
    FLDSTREAM copy = *closed;
    fld_close(closed); // the table is freed with it
    FLDSTREAM made{};
    made.id = 2;
    EXPECT_EQ(fld_is_valid(closed), 0);
    EXPECT_EQ(fld_is_valid(&copy), 0);
    EXPECT_EQ(fld_is_valid(&made), 0);

    FLDSTREAM *s = open(file);
    ASSERT_EQ(s, fld_table);
    const auto *misaligned = reinterpret_cast<const FLDSTREAM *>(reinterpret_cast<char *>(s) + 1);
    const FLDSTREAM *past_end = fld_table + FLD_TABLE_SLOTS;
    EXPECT_EQ(fld_is_valid(misaligned), 0);
    EXPECT_EQ(fld_is_valid(past_end), 0);
    EXPECT_EQ(fld_is_valid(&fld_table[1]), 0) << "free slot";
    EXPECT_EQ(fld_is_valid(&copy), 0);
    EXPECT_EQ(fld_is_valid(s), 1);
    EXPECT_TRUE(recorder.calls.empty()) << "the validity test raises nothing";
}

// Every operation that takes a handle reports an invalid one as EINVAL with a null stream
// to the handler, and returns without touching it.
TEST_F(Streams, InvalidHandlesAreRaisedAsEinval) {
    FLDSTREAM made{};
    made.id = 2;
    const FLDSTREAM before = made;
    for (FLDSTREAM *handle : {static_cast<FLDSTREAM *>(nullptr), &made}) {
        recorder.calls.clear();
        EXPECT_EQ(fld_close(handle), EINVAL);
        EXPECT_EQ(fld_check(handle), EINVAL);
        EXPECT_EQ(fld_read_record(handle), nullptr);
        ASSERT_EQ(recorder.calls.size(), 3u);
        for (const HandlerCall &call : recorder.calls) {
            EXPECT_EQ(call.stream, nullptr);
            EXPECT_EQ(call.code, EINVAL);
        }
    }
    EXPECT_EQ(std::memcmp(&made, &before, sizeof made), 0);
    fld_release(&made); // not a stream: nothing happens, nothing is raised
    EXPECT_EQ(made.id, 2);

    // A handler that clears errno makes fld_close succeed, but fld_check never does.
    recorder.action = [](FLDSTREAM *) { errno = 0; };
    EXPECT_EQ(fld_close(nullptr), 0);
    EXPECT_EQ(fld_check(nullptr), EINVAL);
}

TEST_F(Streams, ExitRoutineIsRegisteredOnceByTheFirstCheck) {
    retry_exit_registration(false);
    // Settings and buffer sizes do not register it.
    fld_set_separator(fld_stdin, ',');
    fld_set_record_size(fld_stdin, 100);
    EXPECT_EQ(system_faults().atexit_calls, 0);

    FLDSTREAM *s = open(file);
    EXPECT_EQ(system_faults().atexit_calls, 1);
    EXPECT_EQ(system_faults().registered, fld_exit_cleanup);
    EXPECT_EQ(fld_error(s), 0);
    fld_read_record(s);
    fld_read_record(fld_stdin);
    open(file);
    EXPECT_EQ(system_faults().atexit_calls, 1);
}

TEST_F(Streams, FailedRegistrationIsRaisedOnTheFirstStreamAndNeverRetried) {
    retry_exit_registration(true);
    FLDSTREAM *first = open(file);
    ASSERT_NE(first, nullptr) << "the handle is returned, carrying the error";
    EXPECT_EQ(fld_error(first), FLD_EATEXIT);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].stream, first);
    EXPECT_EQ(recorder.calls[0].code, FLD_EATEXIT);
    EXPECT_EQ(fld_read_record(first), nullptr);

    FLDSTREAM *second = open(file);
    EXPECT_EQ(fld_error(second), 0);
    EXPECT_STREQ(fld_read_record(second), "one");
    EXPECT_EQ(system_faults().atexit_calls, 1);
    EXPECT_EQ(recorder.calls.size(), 1u);

    // A handler that clears the error lets the first check pass.
    retry_exit_registration(true);
    recorder.action = [](FLDSTREAM *s) { fld_clear_error(s); };
    EXPECT_EQ(fld_check(second), 0);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(Streams, ExitRoutineFreesStandardInputBuffersAndClosesEveryFile) {
    FLDSTREAM *in = fld_stdin;
    fld_set_record_size(in, 100);
    fld_set_field_size(in, 30);
    fld_set_separator(in, ',');
    in->reclen = 5;
    in->recno = 3;
    FLDSTREAM *s = open(file);
    fld_read_record(s);
    const int descriptor = fileno(s->fp);
    fld_exit_cleanup();
    EXPECT_EQ(in->recbuf, nullptr);
    EXPECT_EQ(in->fldbuf, nullptr);
    EXPECT_EQ(in->reccap, 0);
    EXPECT_EQ(in->fldcap, 0);
    EXPECT_EQ(in->reclen, 0);
    EXPECT_EQ(in->recno, 0u) << "as if no record had been read";
    EXPECT_EQ(in->sepch, ',');
    EXPECT_EQ(in->fp, stdin);
    EXPECT_EQ(fld_table, nullptr);
    EXPECT_FALSE(descriptor_is_open(descriptor)) << "the file stream was not closed";
}

// The real registration in a fresh process: the library's routine runs at the normal end
// of the program (a leak there fails the sanitizer build).
TEST(StreamsProcess, ExitRoutineRunsAtNormalEnd) {
    TempFile a("first\n"), b("second\n"), input("line\n");
    ChildInput redirected;
    redirected.path = input.path();
    const ChildRun run = run_child({FELDO_EXIT_CLEANUP, a.path(), b.path()}, redirected);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, as_text_output("read 2 files\ntable=freed stdin-buffers=freed "
                                      "files=closed stdin-kept=1\n"));
}

// Standard input read from a constructor that runs before the library's own initializers: the
// stream works from the start and takes stdin at that first use, and main finds it reading on
// where the constructor left it. A record that an initializer wrote over later would also leak
// its buffers, which the sanitizer build reports.
TEST(StreamsProcess, StandardInputReadBeforeTheLibrarysInitializers) {
    struct Case {
        std::string input;
        std::string out;
    } const cases[] = {
        {"one\ntwo\nthree\n", "constructor read=1 1 4 [one]\nmain stdin=1 recno=1\n2 4 [two]\n"
                              "3 6 [three]\nend flags=2 recno=3\n"},
        {"", "constructor read=0 0 0 []\nmain stdin=1 recno=0\nend flags=2 recno=0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        TempFile input(c.input);
        ChildInput redirected;
        redirected.path = input.path();
        const ChildRun run = run_child({FELDO_READ_STDIN_EARLY}, redirected);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, as_text_output(c.out));
    }
}

} // namespace
