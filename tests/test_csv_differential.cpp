// The CSV rules against a reference reader: generated files (random delimiters, doubled ones,
// blanks, CR LF and LF line ends, line ends inside delimited text, a byte order mark) read by
// the library and by a plain byte-by-byte reader of the rules below, under every combination of
// the rules, lenient and strict, from a file and from memory; records, their lengths and lines,
// and every field compared.
#include "test_util.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

constexpr char SEPARATOR = ',';
constexpr char QUOTE = '"';
constexpr char STRICT_FAILURE[] = "!EDATA";

// What a record read gives: its length, its first line, and every field's text, or
// STRICT_FAILURE for a field that the strict rule refuses.
struct Record {
    uint32_t reclen;
    uint32_t line;
    std::vector<std::string> fields;
    bool operator==(const Record &other) const {
        return reclen == other.reclen && line == other.line && fields == other.fields;
    }
};
using Records = std::vector<Record>;

// ---- The reference reader ---------------------------------------------------------------

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool has(uint16_t rules, uint16_t rule) {
    return (rules & rule) != 0;
}

bool field_rules(uint16_t rules) {
    return has(rules, FLD_CSV_DOUBLED | FLD_CSV_MULTILINE | FLD_CSV_STRICT);
}

std::string trimmed_at_end(const std::string &text) {
    size_t end = text.size();
    while (end > 0 && is_blank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

// One field under the field rules, from `at` in the record text; `at` ends past its
// separator, or past the end. `open`: delimited text ran to the end of the text.
struct CsvField {
    std::string text;
    bool malformed = false;
    bool open = false;
};

CsvField csv_field(const std::string &record, size_t &at, uint16_t rules) {
    CsvField field;
    while (at < record.size() && is_blank(record[at]))
        ++at;
    if (at < record.size() && record[at] == QUOTE) {
        ++at;
        for (;;) {
            if (at == record.size()) {
                field.open = field.malformed = true;
                ++at;
                return field;
            }
            const char c = record[at];
            if (c == QUOTE) {
                if (has(rules, FLD_CSV_DOUBLED) && at + 1 < record.size() &&
                    record[at + 1] == QUOTE) {
                    field.text += QUOTE;
                    at += 2;
                    continue;
                }
                ++at; // the closing delimiter
                break;
            }
            // A CR LF line end inside the text is an LF under the CR LF rule.
            if (!(c == '\r' && has(rules, FLD_CSV_CRLF) && at + 1 < record.size() &&
                  record[at + 1] == '\n'))
                field.text += c;
            ++at;
        }
        // After the closing delimiter: blanks up to the separator are dropped, anything
        // else is appended as it stands and trimmed at its end.
        std::string after;
        while (at < record.size() && record[at] != SEPARATOR)
            after += record[at++];
        if (!trimmed_at_end(after).empty()) {
            field.malformed = true;
            field.text += trimmed_at_end(after);
        }
    } else {
        std::string text;
        while (at < record.size() && record[at] != SEPARATOR) {
            if (record[at] == QUOTE) field.malformed = true;
            text += record[at++];
        }
        field.text = trimmed_at_end(text);
    }
    ++at; // the separator
    return field;
}

// The library's own delimited field, without the field rules: the field ends at a separator
// outside delimiters; its bytes with that separator lose the separators at both ends, then the
// blanks, then the delimiters.
std::string default_field(const std::string &record, size_t &at) {
    const size_t start = at;
    while (at < record.size() && is_blank(record[at]))
        ++at;
    bool inside = false;
    for (; at < record.size(); ++at) {
        if (record[at] == QUOTE) inside = !inside;
        if (!inside && record[at] == SEPARATOR) break;
    }
    std::string copy = record.substr(start, at + 1 - start); // the separator, if any
    ++at;
    for (const auto cut :
         {+[](char c) { return c == SEPARATOR; }, +is_blank, +[](char c) { return c == QUOTE; }}) {
        size_t begin = 0;
        size_t end = copy.size();
        while (end > begin && cut(copy[end - 1]))
            --end;
        while (begin < end && cut(copy[begin]))
            ++begin;
        copy = copy.substr(begin, end - begin);
    }
    return copy;
}

// Whether delimited text is open at the end of the record text under the field rules.
bool ends_open(const std::string &record, uint16_t rules) {
    size_t at = 0;
    for (;;) {
        const CsvField field = csv_field(record, at, rules);
        if (at > record.size()) return field.open;
    }
}

// The next line from `at`, its line end as read (LF, or CR LF under the CR LF rule) apart.
struct Line {
    std::string text;
    std::string end;
};
Line next_line(const std::string &input, size_t &at, uint16_t rules) {
    Line line;
    while (at < input.size() && input[at] != '\n')
        line.text += input[at++];
    if (at < input.size()) {
        ++at;
        line.end = "\n";
        if (has(rules, FLD_CSV_CRLF) && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r\n";
        }
    }
    return line;
}

Records reference_read(const std::string &input, uint16_t rules) {
    Records records;
    size_t at = 0;
    uint32_t line_number = 1;
    if (has(rules, FLD_CSV_BOM) && input.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < input.size()) {
        const Line first = next_line(input, at, rules);
        Record record{static_cast<uint32_t>(first.text.size() + first.end.size()), line_number, {}};
        std::string text = first.text;
        std::string line_end = first.end;
        ++line_number;
        // A line that ends the input without a line end is never continued.
        while (has(rules, FLD_CSV_MULTILINE) && at < input.size() && ends_open(text, rules)) {
            const Line more = next_line(input, at, rules);
            text += line_end + more.text;
            line_end = more.end;
            record.reclen += static_cast<uint32_t>(more.text.size() + more.end.size());
            ++line_number;
        }
        size_t from = 0;
        while (from <= text.size()) {
            if (!field_rules(rules)) {
                record.fields.push_back(default_field(text, from));
                continue;
            }
            const CsvField field = csv_field(text, from, rules);
            record.fields.push_back(field.malformed && has(rules, FLD_CSV_STRICT) ? STRICT_FAILURE
                                                                                  : field.text);
        }
        records.push_back(record);
    }
    return records;
}

// ---- The library ------------------------------------------------------------------------

// Reads the input from its file, or where `file` is null from its bytes in memory.
Records library_read(const std::string &input, uint16_t rules, const TempFile *file) {
    FLDSTREAM *s = file == nullptr ? fld_open_memory(input.data(), input.size(), "bytes")
                                   : fld_open(file->path(), "r");
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return {};
    fld_set_separator(s, SEPARATOR);
    fld_set_quote(s, QUOTE);
    EXPECT_EQ(fld_set_csv_rules(s, rules), 0);
    Records records;
    while (fld_read_record(s) != nullptr) {
        Record record{s->reclen, fld_line_number(s), {}};
        while (s->pos <= s->reclen) {
            const char *field = fld_get_string(s);
            if (field == nullptr) {
                EXPECT_EQ(fld_error(s), FLD_EDATA);
                record.fields.emplace_back(STRICT_FAILURE);
                fld_clear_error(s);
            } else {
                record.fields.emplace_back(field);
            }
        }
        records.push_back(record);
    }
    EXPECT_EQ(fld_error(s), 0);
    fld_close(s);
    return records;
}

// ---- Generated files --------------------------------------------------------------------

// A field as a writer writes it: bare, or in delimiters with the delimiters inside doubled,
// with separators, blanks and line ends in its text.
std::string written_field(std::mt19937 &random, const std::string &line_end) {
    static const char *const pieces[] = {"a", "bc", " ", ",", "\"", "\t", "x y", "\n", "\r"};
    std::string text;
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const std::string piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
        text += piece == "\n" ? line_end : piece;
    }
    const bool needs_quotes = text.find_first_of(",\"\r\n \t") != std::string::npos;
    if (!needs_quotes && random() % 3 != 0) return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    // Blanks around the delimiters, now and then.
    if (random() % 6 == 0) quoted = " " + quoted;
    if (random() % 6 == 0) quoted += "  ";
    return quoted;
}

std::string written_file(std::mt19937 &random) {
    const std::string line_end = random() % 2 == 0 ? "\r\n" : "\n";
    std::string file = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    const int records = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < records; ++r) {
        const int fields = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < fields; ++f)
            file += (f > 0 ? "," : "") + written_field(random, line_end);
        if (r + 1 < records || random() % 3 != 0) file += line_end;
    }
    return file;
}

// Bytes a writer would not write: delimiters anywhere, lone CRs, blank lines.
std::string scrambled_file(std::mt19937 &random) {
    static const char *const pieces[] = {"a",  "b",  " ",    ",",    "\"",          "\"\"",
                                         "\n", "\r", "\r\n", "\t\"", "\xEF\xBB\xBF"};
    std::string file = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i)
        file += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return file;
}

std::string shown(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            out += "\\x" + std::to_string(static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

std::string shown(const Records &records) {
    std::string out;
    for (const Record &record : records) {
        out += "{" + std::to_string(record.reclen) + "@" + std::to_string(record.line);
        for (const std::string &field : record.fields)
            out += "[" + shown(field) + "]";
        out += "}";
    }
    return out;
}

// The generated inputs come in shards of their own seed, which ctest runs side by side.
constexpr int SHARDS = 4;
constexpr int INPUTS_PER_SHARD = 250;

class CsvDifferential : public LibraryTest, public ::testing::WithParamInterface<int> {};

// A file is read in text mode on Windows: its CR LF line ends reach the library as LF and a
// Ctrl-Z ends it, so that a file is read as the reference reads the bytes a text-mode read
// gives (elsewhere the file's bytes themselves).
TEST_P(CsvDifferential, GeneratedFilesReadAsTheReferenceReadsThem) {
    std::mt19937 random(20261226 + GetParam());
    int mismatches = 0;
    for (int n = 0; n < INPUTS_PER_SHARD && mismatches < 5; ++n) {
        const std::string input = n % 2 == 0 ? written_file(random) : scrambled_file(random);
        const TempFile file(input);
        const std::string file_reading = feldo_test::text_mode_reading(input);
        for (uint16_t rules = 0; rules <= FLD_CSV_ALL; ++rules) {
            const Records expected = reference_read(input, rules);
            const Records expected_of_file =
                file_reading == input ? expected : reference_read(file_reading, rules);
            for (const bool memory : {false, true}) {
                const Records got = library_read(input, rules, memory ? nullptr : &file);
                const Records &wanted = memory ? expected : expected_of_file;
                if (got == wanted) continue;
                ADD_FAILURE() << "input \"" << shown(input) << "\", rules " << rules
                              << (memory ? " from memory" : " from a file") << "\n  expected "
                              << shown(wanted) << "\n  got      " << shown(got);
                ++mismatches;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CsvDifferential, ::testing::Range(0, SHARDS));

} // namespace
