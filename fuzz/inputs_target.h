// Checks of the input-kinds fuzz target.
//
// One content is read three ways side by side: fld_open on a file of it, fld_attach on a FILE
// over it (fmemopen) and fld_open_memory on its bytes. The first bytes of the input choose the
// settings (separator, text delimiter, first column, record and field sizes), the handler's
// answers, allocation failures, how far the content's lines are stretched (to reach the
// longest record) and a sequence of calls; the rest is the content. Every call runs on the
// three streams in turn, and everything a program can see of it must be the same for all
// three: the result (value, text, count), errno, the pending code, recno, fldno, pos, reclen,
// FLD_F_EOF, the record text and the handler calls it made (their codes and the stream's state
// then).
// The handler leaves, clears or repairs (fld_replace_field) each error as the input decides,
// counting its calls per stream so that the three get the same answers.
//
// Beside the comparison, on field texts taken from the content:
//   - fld_get_int64 and fld_get_long agree (value and code) where the value fits 32 bits, and
//     both report a range error where the 64-bit one does;
//   - fld_get_uint64 converts as strtoull does on a copy of the text;
//   - fld_strerror never returns NULL and its texts are those documented.
//
// Allocation failures are injected into all three streams alike: the injector counts afresh
// before each stream's share of a call, so the same allocation of the same call fails.
//
// The checks live in this header, included by the fuzz target and by the regression tests
// that replay the corpus; include it from one source of a program only.
#ifndef FELDO_FUZZ_INPUTS_TARGET_H
#define FELDO_FUZZ_INPUTS_TARGET_H

#include "fld_internal.h"
#include "fldstream.h"
#include "fuzz_support.h"
#include "getter_table.h"
#include "system_faults.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace feldo_fuzz::inputs_target {
namespace {

// ---- Input layout --------------------------------------------------------------------

enum Option : uint8_t {
    OPT_NO_HANDLER = 1,   // no handler: errors are only recorded
    OPT_FIRST_COLUMN = 2, // columns from 1
    OPT_FAULTS = 4,       // allocation failures in every call (the same in each stream)
    OPT_RECORD_SIZE = 8,  // fld_set_record_size with the header's size before the calls
    OPT_FIELD_SIZE = 16,  // fld_set_field_size likewise
    OPT_CONTEXT = 32,     // fld_set_context with the header's value
    OPT_REPAIR_MORE = 64, // the handler repairs more often than it leaves
    OPT_STRETCH = 128,    // every byte of the content but newlines comes 2 to 256 times
};

constexpr size_t DECISIONS = 8;
constexpr size_t MAX_OPS = 48;
constexpr int STREAMS = 3;
constexpr size_t STRETCHED_MAX = 1u << 18; // lines past the longest record, and no more
constexpr int HANDLER_BUDGET = 6; // handler calls per stream and call before it only leaves

struct Header {
    uint8_t options = 0;
    int16_t separator = 32;
    int16_t quote = 32;
    int16_t context = 0;
    uint16_t record_size = 0;
    uint16_t field_size = 0;
    uint8_t fail_at = 0;    // the allocation of each call (from 1) that fails; 0: none
    uint8_t fail_count = 1; // how many in a row
    uint16_t stretch = 1;
    uint8_t decisions[DECISIONS] = {};
};

// A column or count: small values mostly, the 16-bit edges when the top bit is set.
uint16_t column_arg(uint16_t raw) {
    return (raw & 0x8000) != 0 ? raw : static_cast<uint16_t>(raw % 300);
}

int16_t base_arg(uint16_t raw) {
    if ((raw & 0x8000) != 0) return static_cast<int16_t>(raw);
    static constexpr int16_t common[] = {0, 10, 16, 8, 2, 36, 1, 37};
    if ((raw & 0x40) == 0) return common[raw & 7];
    return static_cast<int16_t>(static_cast<int>(raw % 40) - 2);
}

// ---- What a call shows -----------------------------------------------------------------

// One handler call as the program sees it.
struct HandlerCall {
    int16_t code;
    uint32_t recno;
    int16_t fldno;
    uint16_t pos;
    std::string field;
    bool operator==(const HandlerCall &o) const {
        return code == o.code && recno == o.recno && fldno == o.fldno && pos == o.pos &&
               field == o.field;
    }
};

struct Observed {
    long double value = 0;
    int64_t count = 0;
    bool has_text = false;
    std::string text;
    int error_number = 0;
    int16_t code = 0;
    uint32_t recno = 0;
    int16_t fldno = 0;
    uint16_t pos = 0;
    uint16_t reclen = 0;
    bool at_end = false;
    std::string record; // the record text, up to its first NUL
    std::vector<HandlerCall> handler_calls;
};

struct StreamState {
    FLDSTREAM *s = nullptr;
    size_t handler_count = 0; // handler calls on this stream during this input
    int calls_now = 0;        // during the current call
    std::vector<HandlerCall> log;
};

Header header;
StreamState states[STREAMS];
const char *const NAMES[STREAMS] = {"file", "attached", "memory"};
std::string content;

StreamState *state_of(FLDSTREAM *s) {
    for (StreamState &st : states)
        if (st.s == s && s != nullptr) return &st;
    return nullptr;
}

const char *repair_text(uint8_t choice) {
    static const char *const texts[] = {"0",
                                        "7",
                                        "",
                                        " 12 ",
                                        "-1",
                                        "abc",
                                        "1e5",
                                        "0x1F",
                                        "-32768",
                                        "2147483648",
                                        "18446744073709551616"};
    return texts[choice % (sizeof texts / sizeof texts[0])];
}

// The handler's answer depends only on the input and on how many calls this stream's handler
// had, so the three streams get the same answers.
void handler(FLDSTREAM *s) {
    StreamState *st = state_of(s);
    if (st == nullptr || !fld_is_valid(s)) return; // a global error: nothing to repair
    HandlerCall seen{fld_error(s), s->recno, s->fldno, s->pos,
                     s->fldbuf != nullptr ? s->fldbuf : ""};
    st->log.push_back(seen);
    const uint8_t d = header.decisions[st->handler_count % DECISIONS];
    const uint8_t answer = static_cast<uint8_t>(d + st->handler_count * 37);
    ++st->handler_count;
    if (++st->calls_now > HANDLER_BUDGET) return;
    const uint8_t kind = (header.options & OPT_REPAIR_MORE) != 0 ? answer % 4 : answer % 6;
    switch (kind) {
    case 0:
    case 1:
        fld_replace_field(s, repair_text(static_cast<uint8_t>(answer >> 2)));
        break;
    case 2:
        fld_clear_error(s);
        break;
    default:
        break; // leave the error
    }
}

std::string field_text(const uint8_t *data, size_t size, uint16_t at, uint16_t length) {
    if (size == 0) return "";
    const size_t start = at % size;
    std::string text;
    for (size_t i = start; i < size && text.size() < length % 12u; ++i) {
        if (data[i] == '\0' || data[i] == '\n') break;
        text += static_cast<char>(data[i]);
    }
    return text;
}

constexpr int OP_KINDS = 32;

// Runs call `op` on s and gathers what it shows.
Observed call(int op, FLDSTREAM *s, const Op &args) {
    Observed r;
    const uint16_t first = column_arg(args.a);
    const uint16_t last = column_arg(args.b);
    errno = 0;
    if ((op >= 2 && op <= 10) || (op >= 12 && op <= 20)) {
        const bool columns = op >= 12;
        const feldo_test::ValueGetter &g = feldo_test::VALUE_GETTERS[op - (columns ? 12 : 2)];
        r.value = columns ? g.columns(s, first, last, base_arg(args.a))
                          : g.delimited(s, base_arg(args.b));
    } else {
        switch (op) {
        case 0:
        case 1: {
            const char *text = op == 0 ? fld_read_record(s) : fld_get_string(s);
            r.has_text = text != nullptr;
            if (text != nullptr) r.text = text;
            break;
        }
        case 11: {
            const char *text = fld_col_string(s, first, last);
            r.has_text = text != nullptr;
            if (text != nullptr) r.text = text;
            break;
        }
        case 21:
            r.count = fld_skip_fields(s, (args.a & 0x4000) != 0 ? 65535 : args.a % 6);
            break;
        case 22:
            r.count = fld_seek_field(s, static_cast<uint16_t>(args.a % 8));
            break;
        case 23:
            r.count = fld_read_header(s);
            break;
        case 24: {
            const std::string name = field_text(reinterpret_cast<const uint8_t *>(content.data()),
                                                content.size(), args.a, args.b);
            r.count = fld_field_number(s, (args.b & 0x8000) != 0 ? nullptr : name.c_str());
            break;
        }
        case 25:
            fld_clear_error(s);
            break;
        case 26:
            r.count = fld_set_record_size(s, column_arg(args.a));
            break;
        case 27:
            r.count = fld_set_field_size(s, column_arg(args.a));
            break;
        case 28:
            r.count = fld_set_separator(s, setting_char(static_cast<uint8_t>(args.a)));
            break;
        case 29:
            r.count = fld_set_quote(s, setting_char(static_cast<uint8_t>(args.a)));
            break;
        case 30:
            r.count = fld_raise(s, static_cast<int16_t>(args.a % 12));
            break;
        default:
            r.count = fld_set_first_column(s, static_cast<int16_t>(args.a % 3));
            break;
        }
    }
    r.error_number = errno;
    r.code = fld_error(s);
    r.recno = s->recno;
    r.fldno = s->fldno;
    r.pos = s->pos;
    r.reclen = s->reclen;
    r.at_end = (s->flags & FLD_F_EOF) != 0;
    if (s->recbuf != nullptr) r.record = s->recbuf;
    return r;
}

bool same_value(long double x, long double y) {
    return x == y || (x != x && y != y); // a NaN from a repair reads as a NaN in each
}

void compare(int op, const Observed &want, const Observed &got, int which) {
    const char *what = nullptr;
    if (!same_value(want.value, got.value))
        what = "value";
    else if (want.count != got.count)
        what = "count";
    else if (want.has_text != got.has_text || want.text != got.text)
        what = "text";
    else if (want.error_number != got.error_number)
        what = "errno";
    else if (want.code != got.code)
        what = "error code";
    else if (want.recno != got.recno)
        what = "recno";
    else if (want.fldno != got.fldno)
        what = "fldno";
    else if (want.pos != got.pos)
        what = "pos";
    else if (want.reclen != got.reclen)
        what = "reclen";
    else if (want.at_end != got.at_end)
        what = "FLD_F_EOF";
    else if (want.record != got.record)
        what = "record text";
    else if (!(want.handler_calls == got.handler_calls))
        what = "handler calls";
    if (what == nullptr) return;
    std::fprintf(stderr, "call %d: %s differs between the file and the %s stream\n", op, what,
                 NAMES[which]);
    std::fprintf(stderr,
                 "  file: value %Lg count %" PRId64 " text \"%s\" errno %d code %d "
                 "recno %u fldno %d pos %u reclen %u eof %d handler %zu\n",
                 want.value, want.count, want.text.c_str(), want.error_number, want.code,
                 want.recno, want.fldno, want.pos, want.reclen, want.at_end,
                 want.handler_calls.size());
    std::fprintf(stderr,
                 "  %s: value %Lg count %" PRId64 " text \"%s\" errno %d code %d "
                 "recno %u fldno %d pos %u reclen %u eof %d handler %zu\n",
                 NAMES[which], got.value, got.count, got.text.c_str(), got.error_number, got.code,
                 got.recno, got.fldno, got.pos, got.reclen, got.at_end, got.handler_calls.size());
    fail("streams over the same content differ", op);
}

bool tracing() {
    static const bool on = std::getenv("FELDO_FUZZ_TRACE") != nullptr;
    return on;
}

void run(const Op &op) {
    const int code = op.code % OP_KINDS;
    Observed seen[STREAMS];
    for (int i = 0; i < STREAMS; ++i) {
        StreamState &st = states[i];
        st.calls_now = 0;
        st.log.clear();
        if ((header.options & OPT_FAULTS) != 0)
            feldo_test::fail_allocations(header.fail_at, header.fail_count);
        seen[i] = call(code, st.s, op);
        seen[i].handler_calls = st.log;
    }
    if (tracing())
        std::fprintf(stderr, "call %d (a %u, b %u): code %d recno %u fldno %d pos %u text \"%s\"\n",
                     code, op.a, op.b, seen[0].code, seen[0].recno, seen[0].fldno, seen[0].pos,
                     seen[0].text.c_str());
    for (int i = 1; i < STREAMS; ++i)
        compare(code, seen[0], seen[i], i);
}

// ---- The 64-bit getters against their models ---------------------------------------------

// What a getter gave on one text: its value and code, and errno.
struct Conversion {
    long double value;
    int16_t code;
};

FLDSTREAM *scratch_over(const std::string &text) {
    FLDSTREAM *s = fld_open_memory(text.data(), text.size(), "scratch");
    if (s == nullptr) fail("cannot open a scratch stream", errno);
    fld_set_separator(s, 0); // the whole line is the field
    return s;
}

Conversion convert_with(FLDSTREAM *s, long double value) {
    Conversion c{value, fld_error(s)};
    fld_clear_error(s);
    if (fld_seek_field(s, 1) != 0) fail("cannot go back to the field");
    return c;
}

bool blank(const char *text) {
    for (; *text != '\0'; ++text)
        if (std::isspace(static_cast<unsigned char>(*text)) == 0) return false;
    return true;
}

// strtoull on the text, as the getter's rules put it: the code it should report, the value.
Conversion strtoull_model(const std::string &text, int16_t base) {
    if (blank(text.c_str())) return {0, FLD_EMISSING};
    if (base != 0 && (base < 2 || base > 36)) return {0, FLD_EDATA};
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // A range error outranks text after the number.
    if (errno == ERANGE) return {0, FLD_ERANGE};
    if (end == text.c_str() || !blank(end)) return {0, FLD_EDATA};
    return {static_cast<long double>(v), 0};
}

// Whether the number at the start of text (with text after it) lies outside 32 bits.
bool number_beyond_32_bits(const std::string &text, int16_t base) {
    if (base != 0 && (base < 2 || base > 36)) return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, base);
    return end != text.c_str() && (errno == ERANGE || v < INT32_MIN || v > INT32_MAX);
}

void check_wide_getters(const std::string &text, int16_t base) {
    if (text.find('\n') != std::string::npos || text.find('\0') != std::string::npos) return;
    fld_set_error_handler(nullptr);
    FLDSTREAM *s = scratch_over(text);
    const int64_t wide = fld_get_int64(s, base);
    const Conversion c64 = convert_with(s, static_cast<long double>(wide));
    const int32_t narrow = fld_get_long(s, base);
    const Conversion c32 = convert_with(s, narrow);
    const uint64_t unsigned_wide = fld_get_uint64(s, base);
    const Conversion u64 = convert_with(s, static_cast<long double>(unsigned_wide));
    fld_close(s);

    const bool fits = c64.code == 0 && wide >= INT32_MIN && wide <= INT32_MAX;
    bool agrees = true;
    if (fits)
        agrees = c32.code == 0 && narrow == wide;
    else if (c64.code == 0 || c64.code == FLD_ERANGE)
        agrees = c32.code == FLD_ERANGE;
    else if (c64.code == FLD_EDATA && number_beyond_32_bits(text, base))
        agrees = c32.code == FLD_ERANGE; // a range error outranks text after the number
    else
        agrees = c32.code == c64.code;
    if (!agrees) {
        std::fprintf(stderr,
                     "\"%s\" base %d: int64 %" PRId64 " code %d, long %" PRId32 " code %d\n",
                     text.c_str(), base, wide, c64.code, narrow, c32.code);
        fail("fld_get_int64 and fld_get_long disagree");
    }
    const Conversion model = strtoull_model(text, base);
    if (model.code != u64.code || (model.code == 0 && !(model.value == u64.value))) {
        std::fprintf(stderr, "\"%s\" base %d: uint64 %" PRIu64 " code %d, strtoull %Lg code %d\n",
                     text.c_str(), base, unsigned_wide, u64.code, model.value, model.code);
        fail("fld_get_uint64 differs from strtoull");
    }
}

void check_strerror(int16_t code) {
    const char *text = fld_strerror(code);
    if (text == nullptr) fail("fld_strerror gave NULL", code);
    if (code >= 8 && code <= FLD_CODE_MAX) {
        const std::string want = "program error " + std::to_string(code);
        if (want != text) fail("program code text", code);
    } else if (code < 0 || code > FLD_CODE_MAX) {
        if (std::strcmp(text, "unknown error") != 0) fail("unknown code text", code);
    } else {
        static const char *const fixed[] = {"no error",
                                            "invalid argument",
                                            "invalid data",
                                            "data missing",
                                            "out of memory",
                                            "registering the exit routine failed",
                                            "data value out of range",
                                            "input error"};
        if (std::strcmp(text, fixed[code]) != 0) fail("fixed code text", code);
    }
}

// ---- One input -------------------------------------------------------------------------

Header read_header(ByteReader &in) {
    Header h;
    h.options = in.byte();
    h.separator = setting_char(in.byte());
    h.quote = setting_char(in.byte());
    h.context = static_cast<int16_t>(in.byte());
    h.record_size = static_cast<uint16_t>(in.byte() * 2);
    h.field_size = static_cast<uint16_t>(in.byte() * 2);
    const uint8_t faults = in.byte();
    h.fail_at = static_cast<uint8_t>(faults & 7);
    h.fail_count = static_cast<uint8_t>(1 + (faults >> 3) % 3);
    if ((h.options & OPT_STRETCH) != 0) h.stretch = static_cast<uint16_t>(2u << (faults >> 5));
    for (uint8_t &d : h.decisions)
        d = in.byte();
    return h;
}

FILE *attached_file = nullptr;

FLDSTREAM *open_all(const MemoryFile &file) {
    states[0].s = fld_open(file.path(), "r");
    // A FILE over the content in memory; for an empty content (which fmemopen may refuse) and
    // where there is no fmemopen, a second FILE on the file.
#ifdef _WIN32
    attached_file = nullptr;
#else
    attached_file = content.empty() ? nullptr : fmemopen(&content[0], content.size(), "r");
#endif
    if (attached_file == nullptr) attached_file = std::fopen(file.path(), "r");
    if (attached_file == nullptr) fail("cannot open a FILE over the content");
    states[1].s = fld_attach(attached_file, "attached");
    states[2].s = fld_open_memory(content.data(), content.size(), "memory");
    for (const StreamState &st : states)
        if (st.s == nullptr) fail("cannot open a stream");
    return states[0].s;
}

void run_input(const MemoryFile &file, const Header &h, const std::vector<Op> &ops) {
    header = h;
    fld_close_all();
    for (StreamState &st : states)
        st = StreamState{};
    fld_set_error_handler(nullptr);
    open_all(file);

    std::vector<Op> calls;
    calls.push_back({28, static_cast<uint16_t>(static_cast<uint16_t>(h.separator) & 0xFF), 0});
    calls.push_back({29, static_cast<uint16_t>(static_cast<uint16_t>(h.quote) & 0xFF), 0});
    if ((h.options & OPT_FIRST_COLUMN) != 0) calls.push_back({31, 1, 0});
    if ((h.options & OPT_RECORD_SIZE) != 0) calls.push_back({26, h.record_size, 0});
    if ((h.options & OPT_FIELD_SIZE) != 0) calls.push_back({27, h.field_size, 0});
    if ((h.options & OPT_CONTEXT) != 0)
        for (StreamState &st : states)
            fld_set_context(st.s, h.context);
    calls.insert(calls.end(), ops.begin(), ops.end());

    fld_set_error_handler((h.options & OPT_NO_HANDLER) != 0 ? nullptr : handler);
    for (const Op &op : calls) {
        run(op);
        check_strerror(static_cast<int16_t>(op.b));
    }
    fld_system_reset();
    fld_set_error_handler(nullptr);

    // Every field of the content's first lines, taken as text, through the 64-bit getters.
    fld_clear_error(states[2].s);
    fld_close(states[2].s);
    FLDSTREAM *fields = fld_open_memory(content.data(), content.size(), "fields");
    fld_set_separator(fields, h.separator >= 0 && h.separator <= 127 ? h.separator : ',');
    int taken = 0;
    for (int line = 0; line < 4 && fld_read_record(fields) != nullptr; ++line) {
        const char *field;
        while (taken < 16 && (field = fld_get_string(fields)) != nullptr) {
            const std::string text = field;
            check_wide_getters(text,
                               base_arg(static_cast<uint16_t>(h.decisions[taken % DECISIONS])));
            ++taken;
        }
        fld_clear_error(fields);
    }

    if (fld_close_all() != 3) fail("streams of the input not all open at its end");
    if (std::fclose(attached_file) != 0) fail("the attached FILE was closed by the library");
    attached_file = nullptr;
}

void check_input(const uint8_t *data, size_t size) {
    static MemoryFile file;
    ByteReader in(data, size);
    const Header h = read_header(in);
    const std::vector<Op> ops = read_ops(in, MAX_OPS);
    fill_stretched(file, in.rest(), in.rest_size(), h.stretch, STRETCHED_MAX);
    content = file.seen(); // the bytes a reader of the file gets
    run_input(file, h, ops);
}

} // namespace
} // namespace feldo_fuzz::inputs_target

#endif // FELDO_FUZZ_INPUTS_TARGET_H
