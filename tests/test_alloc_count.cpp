// Reading many records must not allocate once the record and field buffers have grown to
// the longest record and field: every allocation of the library goes through the system
// seam, which this test counts, and C++ allocations are counted through operator new.
#include "test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using feldo_test::LibraryTest;
using feldo_test::TempFile;

// C++ allocations while `counting`; the library's own are in the fault injector's log.
bool counting = false;
long new_calls = 0;

} // namespace

// Not inlined into operator delete, so that the compiler does not take the pair for a
// mismatched new and free.
[[gnu::noinline]] static void release(void *block) {
    std::free(block);
}

void *operator new(size_t size) {
    if (counting) ++new_calls;
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept {
    release(block);
}
void operator delete(void *block, size_t) noexcept {
    release(block);
}

namespace {

constexpr int RECORDS = 10000;
// The longest record comes early; after this many records the buffers have their final size.
constexpr int WARM_UP = 100;

// Record i of a delimited file: varied numbers and strings, and one long record in the
// warm-up part, whose string field is wider than the buffers' first capacity.
std::string delimited_record(int i) {
    char line[400];
    std::string text = i == 37 ? std::string(250, 'w') : "word " + std::to_string(i % 97);
    std::snprintf(line, sizeof line, " %5d, %d.%03d ,  %c, \"%s, \"\"x\"\" y\"\n", i * 7 - 20000,
                  i % 1000, i % 997, 'A' + i % 26, text.c_str());
    return line;
}

// Record i of a column file (integer 1-5, double 6-19, character 20, string 21-40), with
// one long record in the warm-up part that runs far past column 40.
std::string column_record(int i) {
    char line[400];
    std::string text = i == 37 ? std::string(280, 'w') : "word " + std::to_string(i % 97);
    std::snprintf(line, sizeof line, "%5d%10d.%03d%c%s\n", i % 99999, i % 1000, i % 997,
                  'A' + i % 26, text.c_str());
    return line;
}

void read_delimited(FLDSTREAM *s) {
    fld_get_long(s, 10);
    fld_get_double(s);
    fld_get_char(s);
    fld_get_string(s);
}

void read_columns(FLDSTREAM *s) {
    fld_col_long(s, 1, 5, 10);
    fld_col_double(s, 6, 19);
    fld_col_char(s, 20);
    fld_col_string(s, 21, 40);
}

struct Layout {
    const char *name;
    std::string (*record)(int);
    void (*configure)(FLDSTREAM *);
    void (*read_fields)(FLDSTREAM *);
};

const Layout LAYOUTS[] = {
    {"delimited", delimited_record,
     [](FLDSTREAM *s) {
         fld_set_separator(s, ',');
         fld_set_quote(s, '"');
     },
     read_delimited},
    {"columns", column_record, [](FLDSTREAM *s) { fld_set_first_column(s, 1); }, read_columns},
};

class AllocCountTest : public LibraryTest {};

TEST_F(AllocCountTest, NoAllocationPerRecordOnceBuffersHaveGrown) {
    for (const Layout &layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        std::string content;
        for (int i = 0; i < RECORDS; ++i)
            content += layout.record(i);
        TempFile file(content);
        FLDSTREAM *s = open(file);
        ASSERT_NE(s, nullptr);
        layout.configure(s);

        feldo_test::count_allocations();
        new_calls = 0;
        counting = true;
        int read = 0;
        for (; read < WARM_UP && fld_read_record(s) != nullptr; ++read)
            layout.read_fields(s);
        const long warm_up_allocations = new_calls + feldo_test::system_faults().allocations();
        feldo_test::count_allocations();
        new_calls = 0;
        for (; fld_read_record(s) != nullptr; ++read)
            layout.read_fields(s);
        counting = false;
        const long allocations = new_calls + feldo_test::system_faults().allocations();

        EXPECT_EQ(read, RECORDS);
        EXPECT_EQ(fld_error(s), 0);
        EXPECT_EQ(recorder.calls.size(), 0u);
        EXPECT_GT(warm_up_allocations, 0) << "the long record should have grown the buffers";
        EXPECT_EQ(allocations, 0) << "allocations after the buffers had grown";
        fld_close(s);
    }
}

} // namespace
