// Checks of the stream fuzz target.
//
// The first bytes of the input choose the stream settings, allocation failures (anywhere, or
// only inside replacements by a text from the library's buffers), a failing read, the error
// handler's answers, how far the content's lines are stretched, the CSV rules and a sequence of
// library calls; the rest is the content of the file the stream reads. Two checks run on every
// input:
//   1. the record reader alone: every line of the content comes out as exactly one record,
//      its text ending at the line's end or at its first NUL byte, nothing lost or merged;
//   2. the call sequence, with the stream's invariants checked after every call and
//      inside the handler (sticky errors, no handler call for a dropped error, a pending
//      error blocks reading, recno counts the records delivered, pos stays within the
//      record after delimited takes, buffers stay NUL-terminated within their capacity,
//      a closed or caller-made handle is refused without being touched). The CSV rules
//      have no model of their own here; under them, as without them, a string taken is
//      a subsequence of the bytes its take passed over, and each record begins on the line
//      after the last one of the record before (fld_line_number, the line ends joined
//      into that record).
// The handler leaves, clears or repairs errors, closes streams, or clears the error and
// reads on from inside the failing call, as the input decides. Replacement texts often lie in
// the library's own buffers, of this stream or the other one; when an allocation fails inside
// such a replacement the handler reads on more often, in ways that move those buffers, so
// that a copy from where the text was before the handler ran is caught.
//
// The checks live in this header, included by the fuzz target and by the regression
// tests that replay the corpus; include it from one source of a program only.
#ifndef FELDO_FUZZ_STREAM_TARGET_H
#define FELDO_FUZZ_STREAM_TARGET_H

#include "fld_internal.h"
#include "fldstream.h"
#include "fuzz_support.h"
#include "getter_table.h"
#include "system_faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace feldo_fuzz::stream_target {
namespace {

// ---- Input layout --------------------------------------------------------------------

enum Option : uint8_t {
    OPT_STDIN = 1,         // the stream under test is fld_stdin, redirected to the content
    OPT_SECOND = 2,        // a second file stream on the same content is opened first
    OPT_NO_HANDLER = 4,    // no handler: errors are only recorded
    OPT_ATEXIT_FAILS = 8,  // registering the exit routine fails
    OPT_DIRECTORY = 16,    // the stream reads a directory: every read is an input error
    OPT_SET_CONTEXT = 32,  // fld_set_context with the header's value
    OPT_FIRST_COLUMN = 64, // columns from 1
    OPT_READ_FAILS = 128,  // one read of the input fails; a byte after the decisions says which
};

constexpr size_t DECISIONS = 8;
constexpr int HANDLER_BUDGET = 8; // handler calls per library call before it only leaves
constexpr size_t MAX_OPS = 32;
constexpr size_t LONG_LINE_LIMIT = 60000; // the reader check assumes lines well below the limit

struct Header {
    uint8_t options = 0;
    int16_t separator = 32;
    int16_t quote = 32;
    int16_t context = 0;
    uint16_t record_size = 0;
    uint8_t fail_at = 0;    // the allocation (counted from 1) that fails first; 0: none
    uint8_t fail_count = 1; // how many allocations in a row fail from there, 1 to 4
    // The failures are aimed at the replacements of a text from the library's buffers: in
    // each of them the allocations are counted afresh, the first failing one being one of
    // the first four; no other allocation fails.
    bool fail_in_replacement = false;
    uint8_t stretch = 1;    // every byte of the content but newlines comes this many times
    uint16_t csv_rules = 0; // set on the stream under test before the calls
    uint8_t decisions[DECISIONS] = {};
    uint8_t read_fails_at = 0; // the read (fgets or getc, counted from 1) that fails; 0: none
};

// A column or count: small values mostly, the 16-bit edges when the top bit is set.
uint16_t column_arg(uint16_t raw) {
    return (raw & 0x8000) != 0 ? raw : static_cast<uint16_t>(raw % 600);
}

int16_t base_arg(uint16_t raw) {
    if ((raw & 0x8000) != 0) return static_cast<int16_t>(raw); // anything, negative included
    return static_cast<int16_t>(static_cast<int>(raw % 40) - 2);
}

// ---- What the target expects of each stream ---------------------------------------------

struct Model {
    FLDSTREAM *s = nullptr;
    bool live = false;
    int16_t code = 0;       // the error the handler last saw left on the stream
    uint32_t recno = 0;     // records delivered
    bool pos_inside = true; // pos <= reclen + 1
    // The handler last cleared FLD_ENOMEM: a size that can never be had stores it again.
    bool cleared_enomem = false;
    uint32_t next_line = 0; // the line the next record begins on; 0: not known
};

// Whether the stream's code is the one the handler left, or the FLD_ENOMEM that it cleared and
// the library stored again for a size that can never be had.
bool handler_left(const Model &m, int16_t code) {
    return code == m.code || (m.cleared_enomem && code == FLD_ENOMEM);
}

std::vector<Model> models;
FLDSTREAM *streams[2] = {nullptr, nullptr}; // the streams opened for this input
Header header;
size_t decision_index = 0;
int handler_calls = 0;      // during the current library call
int null_handler_calls = 0; // of those, with a null or invalid handle
int nesting = 0;            // library calls made by the handler, running now
bool nested_call = false;   // the handler read from the stream during the current call
int last_global_errno = 0;  // errno at the last global error
bool raising_on_invalid = false;
int replacing = 0;               // the target's fld_replace_field calls running now
int replacing_buffer_text = 0;   // of those, the ones whose text lies in a library buffer
FLDSTREAM *text_owner = nullptr; // the stream whose buffer the last such text came from
FLDSTREAM caller_made;           // a record the caller made: must never count as a stream
FLDSTREAM caller_made_copy;

Model *model_for(FLDSTREAM *s) {
    for (Model &m : models)
        if (m.s == s && m.live) return &m;
    return nullptr;
}

Model &track(FLDSTREAM *s) {
    if (Model *m = model_for(s)) return *m;
    models.push_back(Model{s, true, 0, 0, true, false, 1});
    return models.back();
}

void forget_file_streams() {
    for (Model &m : models)
        if (m.s != fld_stdin) m.live = false;
}

// A text of `length` characters, up to one more than the largest field capacity. The
// texts never change, so a pointer to one stays good while the library copies it.
const char *long_text(size_t length) {
    static const std::string text(FLD_MAX_CAPACITY + 1u, 'x');
    return text.c_str() + (text.size() - (length < text.size() ? length : text.size()));
}

// The other stream opened for this input while it is open; else `s` itself.
FLDSTREAM *other_stream(FLDSTREAM *s) {
    FLDSTREAM *other = streams[0] == s ? streams[1] : streams[0];
    return other != nullptr && model_for(other) != nullptr && fld_is_valid(other) ? other : s;
}

// A text inside one of the library's buffers: the record or the field buffer of `s` or of
// the other stream, from its start or from a place within its text (may be null).
const char *buffer_text(FLDSTREAM *s, uint16_t selector) {
    FLDSTREAM *const stream = (selector & 1) != 0 ? other_stream(s) : s;
    text_owner = stream;
    // The record buffer three times in four: a text from there may need the field buffer to
    // grow.
    const char *buffer = (selector & 6) == 6 ? stream->fldbuf : stream->recbuf;
    if (buffer == nullptr) return nullptr;
    return buffer + (selector >> 3) % (std::strlen(buffer) + 1);
}

const char *replacement(FLDSTREAM *s, uint8_t choice) {
    static const char *const fixed[] = {"0",      "7",    "",           " 12 ", "abc",   "1e999",
                                        "-32768", "0x1F", "4294967295", " N ",  "\"q\"", "1e-400"};
    constexpr size_t FIXED = sizeof fixed / sizeof fixed[0];
    const size_t pick = choice % (FIXED + 5);
    if (pick < FIXED) return fixed[pick];
    switch (pick - FIXED) {
    case 0:
        return s->fldbuf; // the field buffer itself
    case 1:
        return s->fldbuf != nullptr && s->fldbuf[0] != '\0' ? s->fldbuf + 1 : s->fldbuf;
    case 2:
        return s->recbuf; // the record text
    case 3:
        return long_text(static_cast<size_t>(choice) * 3);
    default:
        return long_text(FLD_MAX_CAPACITY + 1u); // longer than any field buffer
    }
}

struct Outcome {
    bool is_default = false; // the call returned its failure value
    const char *text = nullptr;
    int32_t count = 0;
};
Outcome call(int op, FLDSTREAM *s, uint16_t a, uint16_t b, bool text_in_buffer = false);
constexpr int READING_OPS = 18; // read_record, the getters and fld_skip_fields

// FELDO_FUZZ_TRACE set in the environment: every call and handler answer goes to stderr.
bool tracing() {
    static const bool on = std::getenv("FELDO_FUZZ_TRACE") != nullptr;
    return on;
}

int16_t replace_field(FLDSTREAM *s, const char *text) {
    ++replacing;
    const int16_t result = fld_replace_field(s, text);
    --replacing;
    return result;
}

// A replacement by a text from the library's buffers; with the failures aimed at these,
// each one's allocations are counted afresh.
int16_t replace_with_buffer_text(FLDSTREAM *s, const char *text) {
    if (header.fail_in_replacement) feldo_test::system_faults().log.clear();
    ++replacing_buffer_text;
    const int16_t result = replace_field(s, text);
    --replacing_buffer_text;
    return result;
}

// The model of a stream that a call made inside the handler may have read from: its
// records and positions moved under the call that raised, so they are taken as they are.
void take_as_is(FLDSTREAM *s) {
    Model *m = model_for(s);
    if (m == nullptr || !fld_is_valid(s)) return;
    m->code = fld_code(s);
    m->recno = s->recno;
    m->pos_inside = s->pos <= s->reclen + 1u;
    m->next_line = 0;
}

// Reading on from inside a replacement whose field buffer could not grow, on the stream the
// text came from (when it came from a library buffer) or on the other one: the next record
// (whose line, when long, grows the record buffer), the first field, or a larger record
// size. Each may move or refill the buffer the replacement text lies in.
void read_on_in_replacement(FLDSTREAM *s, uint8_t decision) {
    FLDSTREAM *const owner = replacing_buffer_text > 0 && fld_is_valid(text_owner) ? text_owner : s;
    FLDSTREAM *const from = (decision & 0x10) != 0 ? other_stream(owner) : owner;
    const bool take = (decision & 0x08) == 0;
    if (tracing()) {
        std::fprintf(stderr, "  handler reads on: %s on the %s stream\n",
                     !take                    ? "a larger record size"
                     : (decision & 0x80) != 0 ? "the first field"
                                              : "the next record",
                     from == s ? "same" : "other");
    }
    if (take) {
        call((decision & 0x80) != 0 ? 1 : 0, from, 0, 0);
    } else {
        const uint32_t larger = from->reccap + 1u + (decision >> 5);
        fld_set_record_size(
            from, static_cast<uint16_t>(larger < FLD_MAX_CAPACITY ? larger : FLD_MAX_CAPACITY));
    }
    if (from != s) take_as_is(from);
}

void fuzz_handler(FLDSTREAM *s) {
    ++handler_calls;
    const uint8_t decision = header.decisions[decision_index++ % DECISIONS];
    if (tracing()) {
        std::fprintf(stderr, "  handler: %s code %d errno %d, decision %d (0x%02x)%s\n",
                     fld_is_valid(s) ? "stream" : "global", fld_is_valid(s) ? fld_code(s) : 0,
                     errno, decision & 7, decision, replacing > 0 ? " in a replacement" : "");
    }
    const bool may_act = handler_calls <= HANDLER_BUDGET;
    if (!fld_is_valid(s)) {
        if (s != nullptr && !raising_on_invalid) fail("handler given an invalid non-null handle");
        ++null_handler_calls;
        last_global_errno = errno;
        if (!may_act) return;
        if ((decision & 3) == 1) errno = 0;
        if ((decision & 3) == 2) {
            fld_close_all();
            forget_file_streams();
        }
        return;
    }
    Model &m = track(s);
    if (m.code != 0) fail("handler called while an error was pending", m.code);
    const int16_t code = fld_code(s);
    if (code == 0) fail("handler called with no error recorded");
    if (fld_error(s) != code) fail("fld_error disagrees with the recorded code");
    m.code = code;
    if (!may_act) return;
    // A replacement whose field buffer could not grow: reading on is the answer that can
    // move the buffer its text lies in, so it is taken for one more answer there, and for
    // two when the text lies in one of the library's buffers.
    const bool replacement_failed = replacing > 0 && code == FLD_ENOMEM;
    int answer = decision & 7;
    if (replacement_failed && (answer == 3 || (answer == 4 && replacing_buffer_text > 0)))
        answer = 1;
    switch (answer) {
    case 0:
        break; // leave the error
    case 1:
        // Clear, and read on inside the call that raised.
        if (nesting > 0) break;
        fld_clear_error(s);
        m.code = 0;
        ++nesting;
        nested_call = true;
        // The bits above the answer choose the call: taken from the whole byte, the
        // answer's own bits would rule out every call of the wrong parity, fld_read_record
        // among them.
        if (replacement_failed) {
            read_on_in_replacement(s, decision);
        } else {
            call((decision >> 3) % READING_OPS, s, static_cast<uint16_t>(decision * 37u),
                 static_cast<uint16_t>(decision * 101u));
        }
        --nesting;
        break;
    case 2:
        fld_clear_error(s);
        break;
    case 3:
    case 4:
        replace_field(s, replacement(s, static_cast<uint8_t>(decision >> 3)));
        break;
    case 5:
        if (replace_field(s, nullptr) == 0 || fld_code(s) != code)
            fail("a null replacement inside the handler changed the pending error");
        break;
    case 6:
        if (s != fld_stdin) m.live = false;
        fld_close(s);
        break;
    default:
        fld_close_all();
        forget_file_streams();
        break;
    }
    if (m.live) {
        m.code = fld_code(s);
        m.cleared_enomem = code == FLD_ENOMEM && m.code == 0;
    }
}

// ---- Checks on a stream --------------------------------------------------------------

size_t bounded_length(const char *text, size_t capacity) {
    const void *nul = std::memchr(text, 0, capacity + 1);
    if (nul == nullptr) fail("buffer text not NUL-terminated within its capacity");
    return static_cast<size_t>(static_cast<const char *>(nul) - text);
}

void check_structure(const FLDSTREAM *s) {
    if (s == fld_stdin) {
        if (s->id != FLD_STDIN_ID || s->context != -1) fail("standard-input stream changed");
    } else {
        if (fld_table == nullptr) fail("valid file stream without a table");
        if (s->id != 2 + (s - fld_table)) fail("slot id does not match its place", s->id);
        if (s->context < 0) fail("file stream with a negative context");
    }
    if ((s->recbuf == nullptr) != (s->reccap == 0)) fail("record buffer and capacity disagree");
    if ((s->fldbuf == nullptr) != (s->fldcap == 0)) fail("field buffer and capacity disagree");
    if (s->recbuf != nullptr) {
        if (s->reccap < FLD_RECORD_MIN) fail("record buffer below its minimum", s->reccap);
        if (s->reclen > s->reccap) fail("reclen beyond the record capacity", s->reclen);
        bounded_length(s->recbuf, s->reccap);
    } else if (s->reclen != 0) {
        fail("reclen without a record buffer");
    }
    if (s->fldbuf != nullptr) {
        if (s->fldcap < FLD_FIELD_MIN) fail("field buffer below its minimum", s->fldcap);
        bounded_length(s->fldbuf, s->fldcap);
    }
    if (s->sepch < 0 || s->sepch > 127 || s->quotech < 0 || s->quotech > 127)
        fail("character setting out of range");
    if (fld_code(s) < 0 || fld_code(s) > FLD_EIO) fail("unknown error code", fld_code(s));
}

// ---- The calls -------------------------------------------------------------------------

enum Kind { READ, DELIMITED, COLUMN, SKIP, CLEAR, REPLACE, SETTING, RAISE, CLOSE, OTHER };

constexpr int OP_KINDS = 32;

Kind kind_of(int op) {
    if (op == 0) return READ;
    if (op <= 8) return DELIMITED;
    if (op <= 16) return COLUMN;
    if (op == 17) return SKIP;
    if (op == 18) return REPLACE;
    if (op == 19) return CLEAR;
    if (op <= 25) return SETTING;
    if (op == 26) return RAISE;
    if (op == 27 || op == 28) return CLOSE;
    return OTHER;
}

Outcome call(int op, FLDSTREAM *s, uint16_t a, uint16_t b, bool text_in_buffer) {
    Outcome r;
    const uint16_t first = column_arg(a);
    const uint16_t last = column_arg(b);
    const int16_t base = base_arg(b);
    // 2 to 8: the delimited value getters, 10 to 16 the column ones, in the header's order.
    if ((op >= 2 && op <= 8) || (op >= 10 && op <= 16)) {
        const bool columns = op >= 10;
        const feldo_test::ValueGetter &g = feldo_test::VALUE_GETTERS[op - (columns ? 10 : 2)];
        const long double got =
            columns ? g.columns(s, first, last, base_arg(a)) : g.delimited(s, base);
        r.is_default = got == g.failure;
        return r;
    }
    switch (op) {
    case 0:
        r.text = fld_read_record(s);
        r.is_default = r.text == nullptr;
        break;
    case 1:
        r.text = fld_get_string(s);
        r.is_default = r.text == nullptr;
        break;
    case 9:
        r.text = fld_col_string(s, first, last);
        r.is_default = r.text == nullptr;
        break;
    case 17:
        r.count = fld_skip_fields(s, column_arg(a));
        r.is_default = r.count == -1;
        break;
    case 18: {
        const char *text = (a & 1) != 0 ? "1" : nullptr;
        if (fld_is_valid(s)) text = text_in_buffer ? buffer_text(s, a) : replacement(s, a & 0xFF);
        const std::string wanted = text != nullptr ? text : "";
        r.count = text_in_buffer ? replace_with_buffer_text(s, text) : replace_field(s, text);
        // A replacement that raised nothing copied the text as it was at the call.
        if (r.count == 0 && handler_calls == 0 && text != nullptr &&
            (s->fldbuf == nullptr || wanted != s->fldbuf))
            fail("replacement differs from the text given");
        break;
    }
    case 19:
        fld_clear_error(s);
        break;
    case 20:
        r.count = fld_set_separator(s, setting_char(static_cast<uint8_t>(a)));
        break;
    case 21:
        r.count = fld_set_quote(s, setting_char(static_cast<uint8_t>(a)));
        break;
    case 22:
        r.count = fld_set_context(s, static_cast<int16_t>(a));
        break;
    case 23:
        // With the top bit: the CSV rules, an unknown bit among them now and then.
        if ((a & 0x8000) != 0) {
            const uint16_t rules = a & 0x3F;
            const uint16_t before = fld_is_valid(s) ? fld_csv_rules(s) : 0;
            r.count = fld_set_csv_rules(s, rules);
            // An unknown bit leaves the rules as they were, whatever the handler did.
            const uint16_t expected = (rules & ~FLD_CSV_ALL) == 0 ? rules : before;
            if (fld_is_valid(s) && fld_csv_rules(s) != expected) fail("CSV rules not as set");
        } else {
            r.count = fld_set_first_column(s, static_cast<int16_t>(a % 4));
        }
        break;
    case 24:
        r.count = fld_set_record_size(s, column_arg(a));
        break;
    case 25:
        r.count = fld_set_field_size(s, column_arg(a));
        break;
    case 26: {
        raising_on_invalid = true;
        r.count = fld_raise(s, static_cast<int16_t>(1 + a % FLD_EIO));
        raising_on_invalid = false;
        break;
    }
    case 27:
        r.count = fld_close(s);
        break;
    case 28:
        r.count = fld_close_all();
        break;
    case 29:
        r.count = fld_error(s);
        break;
    case 30:
        r.count = fld_is_valid(s);
        break;
    default:
        r.count = str_first_char(
            s != nullptr && fld_is_valid(s) && s->fldbuf != nullptr ? s->fldbuf : "", nullptr);
        break;
    }
    return r;
}

// Whether `text` is a subsequence of the `count` bytes at `from`.
bool taken_from(const char *text, const char *from, size_t count) {
    for (size_t i = 0; *text != '\0' && i < count; ++i)
        if (from[i] == *text) ++text;
    return *text == '\0';
}

// After a record was delivered: it begins on the line after the last one of the record before,
// when that is known (`known`: nothing else read from the stream in between), and the next one
// begins after the line ends joined into it.
void check_line_number(FLDSTREAM *s, Model &m, bool known) {
    const uint32_t line = fld_line_number(s);
    if (known && m.next_line != 0 && line != m.next_line) fail("record begins on line", line);
    if (line < 1) fail("no line number for a record");
    uint32_t joined = 0;
    for (uint16_t i = 0; i < s->reclen; ++i)
        if (s->recbuf[i] == '\n') ++joined;
    m.next_line = line + 1 + joined;
}

bool column_args_refused(int op, int16_t origin, uint16_t a, uint16_t b) {
    const uint16_t first = column_arg(a);
    if (op == 10) return first < origin;
    return column_arg(b) < first || first < origin;
}

struct Before {
    bool valid;
    int16_t code;
    uint32_t recno;
    uint16_t pos, reclen;
    int16_t fldno;
    int16_t origin;
};

void check_invalid_call(int op, const Outcome &r) {
    const Kind kind = kind_of(op);
    if (kind == READ || kind == DELIMITED || kind == COLUMN || kind == SKIP) {
        if (!r.is_default) fail("call on an invalid handle returned a value", op);
    }
    const bool raises = op != 26 && op != 28 && op != 30 && op != 31;
    if (raises && (header.options & OPT_NO_HANDLER) == 0 &&
        (null_handler_calls == 0 || last_global_errno != EINVAL))
        fail("invalid handle not reported as EINVAL", op);
}

void check_valid_call(int op, FLDSTREAM *s, Model &m, const Before &before, const Outcome &r,
                      uint16_t a, uint16_t b) {
    const Kind kind = kind_of(op);
    check_structure(s);
    const int16_t code = fld_code(s);
    const bool reading = kind == READ || kind == DELIMITED || kind == COLUMN || kind == SKIP;
    if (nested_call) {
        // The handler read from the stream in the middle of this call: its records and
        // positions moved under it, so only the error bookkeeping is checked.
        if ((header.options & OPT_NO_HANDLER) == 0 && !handler_left(m, code) && kind != CLEAR &&
            kind != REPLACE)
            fail("error recorded without a handler call", code);
        m.code = code;
        m.cleared_enomem = false;
        m.recno = s->recno;
        m.pos_inside = s->pos <= s->reclen + 1u;
        m.next_line = 0;
        return;
    }

    // Sticky errors: only clearing calls may remove one, and with a handler registered
    // every new error went through it (which updated the model).
    if (kind == CLEAR) {
        if (code != 0 || (s->flags & FLD_F_EOF) != 0) fail("fld_clear_error left flags set");
    } else if (kind == REPLACE) {
        if (r.count == 0 && code != 0) fail("successful replacement left an error");
        if (r.count != 0 && before.code != 0 && code != before.code)
            fail("failed replacement changed the pending error");
    } else if ((header.options & OPT_NO_HANDLER) == 0) {
        if (!handler_left(m, code)) fail("error recorded without a handler call", code);
    } else if (before.code != 0 && code != before.code) {
        fail("pending error replaced", code);
    }
    m.code = code;
    m.cleared_enomem = false;

    if (reading && before.code != 0) {
        if (!r.is_default) fail("reading call ran with an error pending", op);
        if (s->recno != before.recno || s->pos != before.pos || s->fldno != before.fldno)
            fail("reading call changed the stream with an error pending", op);
    }

    // recno counts the records delivered: one per record read, and the first one read by
    // a getter or skip.
    // While no record has been delivered every getter or skip tries to read the first one,
    // which starts the record's fields afresh.
    const bool first_read = before.recno == 0 && reading && kind != READ;
    if (kind == READ) {
        if (s->recno != before.recno + (r.text != nullptr ? 1u : 0u)) fail("recno off", op);
        if (r.text != nullptr) {
            if (r.text != s->recbuf || s->pos != 0 || s->fldno != 0) fail("record read state");
            if (std::strlen(r.text) > s->reclen) fail("record text longer than reclen");
            check_line_number(s, m, handler_calls == 0);
        } else if (code == 0 && (s->flags & FLD_F_EOF) == 0 && s->recbuf != nullptr &&
                   handler_calls == 0) {
            fail("no record, no end of input and no error");
        }
    } else if (s->recno != before.recno && !(first_read && s->recno == 1)) {
        fail("recno changed by a call that reads no record", op);
    }
    if (kind != READ && s->recno != before.recno) check_line_number(s, m, false);
    if (kind != READ && kind != CLEAR && handler_calls != 0) m.next_line = 0;
    m.recno = s->recno;
    if (op == 1 && r.text != nullptr && handler_calls == 0 && !first_read &&
        before.pos < s->reclen &&
        !taken_from(r.text, s->recbuf + before.pos,
                    (s->pos < s->reclen ? s->pos : s->reclen) - before.pos))
        fail("string taken is no subsequence of the bytes passed over", s->pos);

    const bool pos_now_inside = s->pos <= s->reclen + 1u;
    if ((kind == DELIMITED || kind == SKIP) && !first_read) {
        if (m.pos_inside && !pos_now_inside) fail("pos beyond reclen + 1 after a take", s->pos);
        if (!m.pos_inside && s->pos != before.pos) fail("pos moved in a used-up record");
        const int delta = static_cast<int16_t>(s->fldno - before.fldno);
        if (kind == DELIMITED && (delta < 0 || delta > 1)) fail("fldno moved by", delta);
        if (kind == SKIP && r.count >= 0) {
            const int expected = r.count == column_arg(a) ? r.count : r.count + 1;
            if (delta != static_cast<int16_t>(expected)) fail("skip counted fields wrongly");
        }
    }
    if (kind == COLUMN && !first_read && before.code == 0) {
        const bool refused = column_args_refused(op, before.origin, a, b);
        if (refused && (!r.is_default || s->pos != before.pos || s->fldno != before.fldno))
            fail("refused column range took a field", op);
    }
    m.pos_inside = pos_now_inside;

    if ((kind == DELIMITED || kind == COLUMN) && code != 0 && !r.is_default)
        fail("getter left an error but returned a value", op);
    if (r.text != nullptr && (kind == DELIMITED || kind == COLUMN) && r.text != s->fldbuf)
        fail("string getter result is not the field buffer");
}

void run(const Op &op) {
    const int code = op.code % OP_KINDS;
    const int target = (op.code >> 5) & 3;
    FLDSTREAM *s = target == 3 ? &caller_made : streams[target == 2 ? 1 : 0];
    Model *m = model_for(s);
    const bool valid = m != nullptr && m->live;
    if ((fld_is_valid(s) != 0) != valid) fail("validity differs from what was opened and closed");

    Before before{valid, 0, 0, 0, 0, 0, 0};
    if (valid) {
        before = {true,
                  fld_code(s),
                  s->recno,
                  s->pos,
                  s->reclen,
                  s->fldno,
                  static_cast<int16_t>(s->flags & FLD_F_COL1)};
        if ((header.options & OPT_NO_HANDLER) == 0 && !handler_left(*m, before.code))
            fail("error recorded without a handler call", before.code);
        m->code = before.code;
        m->cleared_enomem = false;
    }
    handler_calls = 0;
    null_handler_calls = 0;
    nested_call = false;
    if (tracing()) {
        std::fprintf(stderr, "call %d on %d (a %u, b %u)", code, target, op.a, op.b);
        if (valid) std::fprintf(stderr, " pos %u reclen %u recno %u", s->pos, s->reclen, s->recno);
        std::fprintf(stderr, "\n");
    }
    const Outcome r = call(code, s, op.a, op.b, (op.code & 0x80) != 0);
    if (tracing() && fld_is_valid(s)) {
        std::fprintf(stderr, "  -> %s pos %u reclen %u fldno %d recno %u code %d text \"%s\"\n",
                     r.is_default ? "default" : "value", s->pos, s->reclen, s->fldno, s->recno,
                     fld_code(s), r.text != nullptr ? r.text : "");
    }

    if (std::memcmp(&caller_made, &caller_made_copy, sizeof caller_made) != 0)
        fail("a record the caller made was written");
    if (code == 28) forget_file_streams();
    if (code == 27 && valid && s != fld_stdin) m->live = false;
    for (const Model &other : models)
        if (other.live && !fld_is_valid(other.s)) fail("stream closed behind the target's back");
    if (!valid) {
        check_invalid_call(code, r);
        return;
    }
    if (!m->live || !fld_is_valid(s)) return; // closed by the call or by the handler
    check_valid_call(code, s, *m, before, r, op.a, op.b);
}

// ---- The record reader on its own ------------------------------------------------------

void leave_errors(FLDSTREAM *) {}

void check_records(const MemoryFile &file, const uint8_t *content, size_t size,
                   uint16_t record_size) {
    size_t line_start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (content[i] == '\n') {
            if (i - line_start > LONG_LINE_LIMIT) return;
            line_start = i + 1;
        }
    }
    if (size - line_start > LONG_LINE_LIMIT) return;

    fld_set_error_handler(leave_errors);
    FLDSTREAM *s = fld_open(file.path(), "r");
    if (s == nullptr) fail("cannot open the content");
    if (record_size != 0 && fld_set_record_size(s, record_size) != 0) fail("record size");
    uint32_t records = 0;
    size_t start = 0;
    while (start < size) {
        const uint8_t *end =
            static_cast<const uint8_t *>(std::memchr(content + start, '\n', size - start));
        const size_t line_end = end != nullptr ? static_cast<size_t>(end - content) : size;
        const size_t read_length = line_end - start + (end != nullptr ? 1 : 0);
        const uint8_t *nul =
            static_cast<const uint8_t *>(std::memchr(content + start, 0, line_end - start));
        const size_t text_length =
            nul != nullptr ? static_cast<size_t>(nul - (content + start)) : line_end - start;
        const char *record = fld_read_record(s);
        if (record == nullptr) fail("a line was lost", static_cast<int>(records));
        ++records;
        if (std::strlen(record) != text_length ||
            std::memcmp(record, content + start, text_length) != 0)
            fail("record text differs from its line", static_cast<int>(records));
        const size_t expected_reclen = nul != nullptr ? text_length : read_length;
        if (s->reclen != expected_reclen) fail("reclen differs from the line", s->reclen);
        if (s->recno != records) fail("recno differs from records delivered");
        start = line_end + 1;
    }
    if (fld_read_record(s) != nullptr) fail("more records than lines");
    if ((s->flags & FLD_F_EOF) == 0 || fld_error(s) != 0) fail("end of input not reached cleanly");
    fld_close(s);
    fld_set_error_handler(nullptr);
}

// ---- One input -------------------------------------------------------------------------

// The CSV rules an input starts with, by three bits of its failure byte.
constexpr uint16_t CSV_RULE_SETS[8] = {
    0,
    FLD_CSV_ALL,
    FLD_CSV_DOUBLED | FLD_CSV_MULTILINE,
    FLD_CSV_CRLF | FLD_CSV_BOM,
    FLD_CSV_DOUBLED | FLD_CSV_STRICT,
    FLD_CSV_MULTILINE | FLD_CSV_CRLF,
    FLD_CSV_ALL & ~FLD_CSV_STRICT,
    FLD_CSV_MULTILINE | FLD_CSV_STRICT | FLD_CSV_BOM,
};

Header read_header(ByteReader &in) {
    Header h;
    h.options = in.byte();
    h.separator = setting_char(in.byte());
    h.quote = setting_char(in.byte());
    h.context = static_cast<int16_t>(in.word());
    h.record_size = static_cast<uint16_t>(in.byte() * 3);
    h.fail_at = in.byte();
    const uint8_t failures = in.byte();
    h.fail_count = static_cast<uint8_t>(1 + failures % 4);
    h.fail_in_replacement = (failures & 0x80) != 0;
    h.stretch = static_cast<uint8_t>(1u << ((failures >> 5) & 3));
    h.csv_rules = CSV_RULE_SETS[(failures >> 2) & 7];
    for (uint8_t &d : h.decisions)
        d = in.byte();
    if ((h.options & OPT_READ_FAILS) != 0) h.read_fails_at = in.byte();
    return h;
}

// The allocations made while a replacement of a text from the library's buffers runs go
// through the fault injector; the others always succeed.
void *calloc_in_replacement(size_t count, size_t size) {
    return replacing_buffer_text > 0 ? feldo_test::faulty_calloc(count, size)
                                     : std::calloc(count, size);
}
void *realloc_in_replacement(void *block, size_t size) {
    return replacing_buffer_text > 0 ? feldo_test::faulty_realloc(block, size)
                                     : std::realloc(block, size);
}

FLDSTREAM *open_stream(const char *path) {
    FLDSTREAM *s = fld_open(path, "r");
    // A handler may close the stream while fld_open registers the exit routine.
    if (s == nullptr || !fld_is_valid(s)) return nullptr;
    // The handler may have read from the stream while it was being opened; without a
    // handler an error raised meanwhile is only recorded.
    track(s);
    take_as_is(s);
    return s;
}

void run_input(const MemoryFile &file, const Header &h, const std::vector<Op> &ops) {
    header = h;
    decision_index = 0;
    models.clear();
    models.reserve(8);
    fld_close_all();
    fld_stdin_reset();
    caller_made = FLDSTREAM{3, 0, stdin, "made", 0, 0, 0, 0, 0, nullptr, 0, nullptr, 32, 32, 0};
    caller_made_copy = caller_made;

    const int16_t saved_registration = fld_cleanup_registered;
    if (h.fail_in_replacement) {
        feldo_test::fail_allocations(h.fail_at == 0 ? 0 : 1 + (h.fail_at - 1) % 4u, h.fail_count);
        fld_system.calloc = calloc_in_replacement;
        fld_system.realloc = realloc_in_replacement;
    } else {
        feldo_test::fail_allocations(h.fail_at, h.fail_count);
    }
    if ((h.options & OPT_ATEXIT_FAILS) != 0) feldo_test::retry_exit_registration(true);
    if ((h.options & OPT_READ_FAILS) != 0) feldo_test::fail_read(h.read_fails_at);
    fld_set_error_handler((h.options & OPT_NO_HANDLER) != 0 ? nullptr : fuzz_handler);

    streams[0] = streams[1] = nullptr;
    const char *path = (h.options & OPT_DIRECTORY) != 0 ? "/" : file.path();
    if ((h.options & OPT_SECOND) != 0) streams[1] = open_stream(path);
    if ((h.options & OPT_STDIN) != 0) {
        if (std::freopen(file.path(), "r", stdin) == nullptr) fail("cannot redirect stdin");
        track(fld_stdin);
        streams[0] = fld_stdin;
    } else {
        streams[0] = open_stream(path);
    }

    std::vector<Op> calls;
    calls.push_back({20, static_cast<uint16_t>(static_cast<uint16_t>(h.separator) & 0xFF), 0});
    calls.push_back({21, static_cast<uint16_t>(static_cast<uint16_t>(h.quote) & 0xFF), 0});
    if ((h.options & OPT_FIRST_COLUMN) != 0) calls.push_back({23, 1, 0});
    if (h.csv_rules != 0) calls.push_back({23, static_cast<uint16_t>(0x8000 | h.csv_rules), 0});
    if ((h.options & OPT_SET_CONTEXT) != 0)
        calls.push_back({22, static_cast<uint16_t>(h.context), 0});
    if (h.record_size != 0) calls.push_back({24, h.record_size, 0});
    calls.insert(calls.end(), ops.begin(), ops.end());
    for (const Op &op : calls)
        run(op);

    fld_set_error_handler(nullptr);
    fld_system_reset();
    fld_close_all();
    fld_stdin_reset();
    fld_cleanup_registered = saved_registration;
}

// Runs both checks on one input.
void check_input(const uint8_t *data, size_t size) {
    static MemoryFile file;
    ByteReader in(data, size);
    const Header h = read_header(in);
    const std::vector<Op> ops = read_ops(in, MAX_OPS);
    fill_stretched(file, in.rest(), in.rest_size(), h.stretch, SIZE_MAX);

    const std::string &seen = file.seen();
    check_records(file, reinterpret_cast<const uint8_t *>(seen.data()), seen.size(), h.record_size);
    run_input(file, h, ops);
}

} // namespace
} // namespace feldo_fuzz::stream_target

#endif // FELDO_FUZZ_STREAM_TARGET_H
