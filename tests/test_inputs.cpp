// Streams over the program's own inputs: a FILE it opened (fld_attach) and bytes in memory
// (fld_open_memory). Both must read every content exactly as fld_open reads a file of it.
#include "test_util.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cwchar>
#endif

using namespace feldo_test;

namespace {

using namespace std::string_literals;

class Inputs : public LibraryTest {};

// What a record read left on a stream, for comparing streams read side by side.
struct ReadState {
    bool delivered;
    std::string text; // up to the first NUL, as the record is a string
    uint16_t reclen;
    uint16_t reccap;
    uint32_t recno;
    int16_t flags;
};

ReadState read_one(FLDSTREAM *s) {
    const char *record = fld_read_record(s);
    return {record != nullptr, s->recbuf != nullptr ? s->recbuf : "",
            s->reclen,         s->reccap,
            s->recno,          s->flags};
}

std::string shown(const std::string &content) {
    std::string text;
    for (char c : content.substr(0, 60))
        text += c == '\0' ? "\\0"s : c == '\n' ? "\\n"s : std::string(1, c);
    return text + (content.size() > 60 ? "... (" + std::to_string(content.size()) + ")" : "");
}

// Reads a file of the content through the three kinds of stream at once, the memory stream
// over the bytes that a reader of the file gets (on Windows, in text mode, not quite the
// file's), the error handler clearing every error so that each goes on past a line that does
// not fit; every read must leave the same state, and the attached FILE must stand where the
// opened stream's stands.
void expect_same_reading(const std::string &content, uint16_t record_size) {
    SCOPED_TRACE(shown(content) + " record size " + std::to_string(record_size));
    TempFile file(content);
    const std::string read = text_mode_reading(content);
    FLDSTREAM *opened = fld_open(file.path(), "r");
    std::FILE *fp = std::fopen(file.path(), "r");
    ASSERT_NE(fp, nullptr);
    FLDSTREAM *attached = fld_attach(fp, "attached");
    FLDSTREAM *memory = fld_open_memory(read.data(), read.size(), "memory");
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(attached, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->fp, nullptr);
    for (FLDSTREAM *s : {opened, attached, memory})
        if (record_size != 0) fld_set_record_size(s, record_size);
    for (int read = 0; read < 10000; ++read) {
        SCOPED_TRACE(read);
        const ReadState expected = read_one(opened);
        const int16_t code = fld_error(opened);
        for (FLDSTREAM *s : {attached, memory}) {
            const ReadState got = read_one(s);
            EXPECT_EQ(got.delivered, expected.delivered);
            EXPECT_EQ(got.text, expected.text);
            EXPECT_EQ(got.reclen, expected.reclen);
            EXPECT_EQ(got.reccap, expected.reccap);
            EXPECT_EQ(got.recno, expected.recno);
            EXPECT_EQ(got.flags, expected.flags);
            EXPECT_EQ(fld_error(s), code);
            fld_clear_error(s);
        }
        EXPECT_EQ(std::ftell(fp), std::ftell(opened->fp));
        if (::testing::Test::HasFailure()) break;
        if (!expected.delivered && code == 0) break;
        fld_clear_error(opened);
    }
    fld_close(opened);
    fld_close(attached);
    fld_close(memory);
    std::fclose(fp);
}

TEST_F(Inputs, EveryContentReadsAsFromAFile) {
    fld_set_error_handler(nullptr);
    const std::string contents[] = {
        "",
        "a",
        "a\n",
        "one\ntwo\n",
        "one\ntwo",
        "\n\n\n",
        "x\0y\nz\n"s,
        "\0\n\0"s,
        "tail without newline\0after"s,
        "cr\r\nlf\n",
        "ctrl-z \x1a after it\nnext\n",
        std::string(78, 'a') + "\n" + std::string(79, 'b') + "\n" + std::string(80, 'c'),
        std::string(81, 'd') + "\nshort\n" + std::string(200, 'e') + "\n",
        std::string(100, 'f') + "\0"s + std::string(50, 'g') + "\nnext\n",
        std::string(65518, 'h') + "\n" + std::string(65519, 'i') + "\nend\n",
        std::string(70000, 'j') + "\nafter the long line\n",
        std::string(65518, 'k'),
    };
    for (const std::string &content : contents) {
        expect_same_reading(content, 0);
        expect_same_reading(content, 200);
        if (HasFatalFailure()) return;
    }
}

// Generated contents: lines of every length around the first read and the vector loads, NUL
// bytes, and a last line with or without its newline.
TEST_F(Inputs, GeneratedContentsReadAsFromAFile) {
    fld_set_error_handler(nullptr);
    std::mt19937 random(20270101);
    const auto below = [&](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 150; ++round) {
        std::string content;
        const size_t lines = below(12);
        for (size_t line = 0; line < lines; ++line) {
            const size_t length = below(4) == 0 ? below(300) : below(40);
            for (size_t i = 0; i < length; ++i)
                content += below(60) == 0 ? '\0' : static_cast<char>('a' + below(26));
            if (line + 1 < lines || below(2) == 0) content += '\n';
        }
        expect_same_reading(content, below(3) == 0 ? static_cast<uint16_t>(81 + below(60)) : 0);
        if (HasFatalFailure()) return;
    }
}

// Fields, settings and errors work on both as on an opened file.
TEST_F(Inputs, GettersReadTheirFields) {
    const std::string data = "7,2.5,x,word\n-1,,y\n";
    FLDSTREAM *s = fld_open_memory(data.data(), data.size(), "memory");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "memory");
    fld_set_separator(s, ',');
    EXPECT_EQ(fld_get_int(s, 10), 7);
    EXPECT_EQ(fld_get_double(s), 2.5);
    EXPECT_EQ(fld_get_char(s), 'x');
    EXPECT_STREQ(fld_get_string(s), "word");
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_get_ulong(s, 10), 4294967295U);
    EXPECT_EQ(fld_get_int(s, 10), 0);
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    ASSERT_EQ(recorder.calls.size(), 1U);
    EXPECT_EQ(recorder.calls[0].stream, s);
}

// The end of a memory stream stays the end after clearing it, as a file's does when nothing was
// added; an empty stream, NULL data with no bytes included, ends at once.
TEST_F(Inputs, MemoryStreamsEndAtTheirLastByte) {
    const std::string data = "last";
    FLDSTREAM *s = fld_open_memory(data.data(), data.size(), "m");
    EXPECT_STREQ(fld_read_record(s), "last");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fld_read_record(s), nullptr);
        EXPECT_NE(s->flags & FLD_F_EOF, 0);
        fld_clear_error(s);
    }
    FLDSTREAM *empty = fld_open_memory(nullptr, 0, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(fld_read_record(empty), nullptr);
    EXPECT_EQ(fld_error(empty), 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// Reading a memory stream allocates its two buffers and nothing more, however many records.
TEST_F(Inputs, MemoryStreamsReadInConstantMemory) {
    std::string data;
    for (int i = 0; i < 20000; ++i)
        data += "record " + std::to_string(i) + ",with,fields\n";
    FLDSTREAM *s = fld_open_memory(data.data(), data.size(), "m");
    count_allocations();
    uint32_t records = 0;
    while (fld_read_record(s) != nullptr)
        records += fld_get_string(s) != nullptr ? 1 : 0;
    EXPECT_EQ(records, 20000U);
    EXPECT_EQ(system_faults().allocations(), 2);
}

// Both kinds take slots of the table with the opened files: a fifth stream of any kind is
// EMFILE. Closing an attached stream, closing them all and the exit routine leave its FILE
// open, where fgets would have left it.
TEST_F(Inputs, AttachedAndMemoryStreamsShareTheTable) {
    TempFile file("first\nsecond\nthird\n");
    std::FILE *fp = std::fopen(file.path(), "r");
    ASSERT_NE(fp, nullptr);
    FLDSTREAM *attached = fld_attach(fp, "attached");
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->fp, fp);
    FLDSTREAM *memory = fld_open_memory("m\n", 2, "memory");
    FLDSTREAM *opened = open(file);
    FLDSTREAM *fourth = fld_open_memory("", 0, "fourth");
    ASSERT_NE(fourth, nullptr);
    for (FLDSTREAM *fifth :
         {fld_open(file.path(), "r"), fld_attach(fp, "fifth"), fld_open_memory("x", 1, "fifth")}) {
        EXPECT_EQ(fifth, nullptr);
        EXPECT_EQ(errno, EMFILE);
    }
    EXPECT_STREQ(fld_read_record(attached), "first");
    EXPECT_EQ(fld_close(attached), 0);
    EXPECT_FALSE(fld_is_valid(attached));
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr) << "the FILE is still open";
    EXPECT_STREQ(line, "second\n");

    attached = fld_attach(fp, "again");
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(fld_close_all(), 4);
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "third\n");

    attached = fld_attach(fp, "at exit");
    ASSERT_NE(attached, nullptr);
    std::rewind(fp);
    EXPECT_STREQ(fld_read_record(attached), "first");
    fld_exit_cleanup();
    EXPECT_EQ(fld_table, nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "second\n");
    EXPECT_EQ(std::fclose(fp), 0);
    (void)memory;
    (void)opened;
}

TEST_F(Inputs, InvalidArgumentsAreGlobalErrors) {
    TempFile file("x\n");
    std::FILE *fp = std::fopen(file.path(), "r");
    ASSERT_NE(fp, nullptr);
    const std::pair<FLDSTREAM *, const char *> refused[] = {
        {fld_attach(nullptr, "name"), "null FILE"},
        {fld_attach(fp, nullptr), "null name"},
        {fld_open_memory(nullptr, 1, "name"), "null data with bytes"},
        {fld_open_memory("x", 1, nullptr), "null name"},
    };
    ASSERT_EQ(recorder.calls.size(), 4U);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(refused[i].first, nullptr) << refused[i].second;
        EXPECT_EQ(recorder.calls[i].stream, nullptr) << refused[i].second;
        EXPECT_EQ(recorder.calls[i].code, EINVAL) << refused[i].second;
    }
    EXPECT_EQ(fld_table, nullptr) << "no slot was taken";
    std::fclose(fp);
}

#ifndef _WIN32
// A wide-oriented FILE cannot be read in lines of bytes: its first read is an input error.
TEST_F(Inputs, AWideOrientedFileIsAnInputError) {
    TempFile file("text\n");
    std::FILE *fp = std::fopen(file.path(), "r");
    ASSERT_NE(fp, nullptr);
    ASSERT_GT(std::fwide(fp, 1), 0);
    FLDSTREAM *s = fld_attach(fp, "wide");
    EXPECT_EQ(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_error(s), FLD_EIO);
    EXPECT_EQ(s->flags & FLD_F_EOF, 0);
    fld_close(s);
    std::fclose(fp);
}

// A pipe from another program reads as a file does.
TEST_F(Inputs, APipeReadsAsAFile) {
    std::FILE *pipe = popen("printf 'one 1\\ntwo 2\\nthree'", "r");
    ASSERT_NE(pipe, nullptr);
    FLDSTREAM *s = fld_attach(pipe, "printf");
    std::vector<std::string> words;
    long total = 0;
    while (fld_read_record(s) != nullptr) {
        words.emplace_back(fld_get_string(s));
        total += fld_get_long(s, 10);
    }
    EXPECT_EQ(fld_error(s), FLD_EMISSING) << "the last line has no number";
    EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(total, 3);
    fld_close(s);
    EXPECT_EQ(pclose(pipe), 0);
}
#endif

} // namespace
