// Fields by place and by name: fld_seek_field, fld_read_header and fld_field_number.
#include "test_util.h"

#include <string>

using namespace feldo_test;

namespace {

class Header : public LibraryTest {
  protected:
    FLDSTREAM *memory(const std::string &data, int16_t separator, int16_t quote = 32) {
        data_ = data;
        FLDSTREAM *s = fld_open_memory(data_.data(), data_.size(), "memory");
        EXPECT_NE(s, nullptr);
        fld_set_separator(s, separator);
        fld_set_quote(s, quote);
        return s;
    }

  private:
    std::string data_;
};

// Every field of a record is reached by its number, in any order, under each separator
// setting; the getter after the seek counts the field by that number.
TEST_F(Header, SeekingReachesEveryField) {
    struct Case {
        const char *record;
        int16_t separator;
        int16_t quote;
        std::vector<const char *> fields;
    };
    const Case cases[] = {
        {"a,b,,d", ',', 32, {"a", "b", "", "d"}},
        {"a,b,", ',', 32, {"a", "b", ""}},
        {"", ',', 32, {""}},
        {"\"x,y\",z", ',', '"', {"x,y", "z"}},
        {"  one   two\tthree", 32, 32, {"one", "two", "three"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        FLDSTREAM *s = memory(std::string(c.record) + "\n", c.separator, c.quote);
        const auto count = static_cast<uint16_t>(c.fields.size());
        for (uint16_t number = count; number >= 1; --number) {
            EXPECT_EQ(fld_seek_field(s, number), 0) << number;
            EXPECT_EQ(s->fldno, number - 1);
            EXPECT_STREQ(fld_get_string(s), c.fields[number - 1]) << number;
            EXPECT_EQ(s->fldno, number);
        }
        EXPECT_EQ(fld_seek_field(s, static_cast<uint16_t>(count + 1)), FLD_EMISSING);
        EXPECT_EQ(fld_error(s), FLD_EMISSING);
        fld_clear_error(s);
        EXPECT_EQ(fld_seek_field(s, UINT16_MAX), FLD_EMISSING);
        fld_close(s);
    }
}

TEST_F(Header, SeekingRefusesWhatItCannotDo) {
    FLDSTREAM *s = memory("1,2\n3\n", ',');
    // The first record is read by the seek itself.
    EXPECT_EQ(fld_seek_field(s, 2), 0);
    EXPECT_EQ(s->recno, 1U);
    EXPECT_EQ(fld_get_int(s, 10), 2);
    EXPECT_EQ(fld_seek_field(s, 0), FLD_EARG);
    ASSERT_EQ(recorder.calls.size(), 1U);
    // Pending: nothing moves, the handler is not called again.
    const uint16_t pos = s->pos;
    EXPECT_EQ(fld_seek_field(s, 1), FLD_EARG);
    EXPECT_EQ(s->pos, pos);
    EXPECT_EQ(recorder.calls.size(), 1U);
    // A handler that clears the missing field's error: the seek reports success as raising did.
    fld_clear_error(s);
    ASSERT_NE(fld_read_record(s), nullptr);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    EXPECT_EQ(fld_seek_field(s, 2), 0);
    recorder.action = nullptr;
    EXPECT_EQ(fld_get_int(s, 10), 0) << "no field left";
    EXPECT_EQ(fld_error(s), FLD_EMISSING);
    FLDSTREAM closed = *s;
    fld_close(s);
    recorder.calls.clear();
    EXPECT_EQ(fld_seek_field(s, 1), EINVAL);
    EXPECT_EQ(fld_seek_field(&closed, 1), EINVAL);
    ASSERT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(recorder.calls[0].stream, nullptr);
    EXPECT_EQ(recorder.calls[0].code, EINVAL);
}

// Names are taken as fld_get_string takes fields, and looked up exactly; the first of
// repeated names counts; the names outlive the header record.
TEST_F(Header, NamesNumberTheFields) {
    FLDSTREAM *s = memory(" id ,\"name\",name,Price,\n7,bolt,x,2.5\n", ',', '"');
    EXPECT_EQ(fld_field_number(s, "id"), 0) << "no header read yet";
    EXPECT_EQ(fld_read_header(s), 5);
    const std::pair<const char *, uint16_t> numbers[] = {
        {"id", 1}, {"name", 2}, {"Price", 4}, {"", 5}, {"price", 0}, {" id ", 0}, {"nam", 0}};
    for (const auto &[name, number] : numbers)
        EXPECT_EQ(fld_field_number(s, name), number) << name;
    ASSERT_NE(fld_read_record(s), nullptr);
    EXPECT_EQ(fld_seek_field(s, fld_field_number(s, "Price")), 0);
    EXPECT_EQ(fld_get_double(s), 2.5);
    EXPECT_EQ(fld_seek_field(s, fld_field_number(s, "name")), 0);
    EXPECT_STREQ(fld_get_string(s), "bolt");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(fld_field_number(s, nullptr), 0);
    EXPECT_EQ(fld_error(s), FLD_EARG);
    EXPECT_EQ(fld_field_number(s, "id"), 1) << "with an error pending";
}

// No record to read: -1, and the names of the last header are gone.
TEST_F(Header, AHeaderThatCannotBeReadLeavesNoNames) {
    FLDSTREAM *s = memory("a b\n", 32);
    EXPECT_EQ(fld_read_header(s), 2);
    EXPECT_EQ(fld_read_header(s), -1);
    EXPECT_EQ(fld_field_number(s, "a"), 0);
    EXPECT_EQ(fld_error(s), 0) << "the end of input";
    EXPECT_EQ(fld_read_header(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fld_field_number(nullptr, "a"), 0);
    EXPECT_EQ(errno, EINVAL);
}

// A failed allocation of the names is raised and tried again while the handler clears it; left,
// the header fails and keeps nothing.
TEST_F(Header, AllocationFailuresGoThroughTheHandler) {
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += " column" + std::to_string(i);
    const std::string data = wide + "\n" + wide + "\n";
    // Both buffers are there before the header: the allocations that fail are the names'.
    FLDSTREAM *s = memory(data, 32);
    fld_set_record_size(s, 1000);
    fld_set_field_size(s, 100);
    recorder.action = [](FLDSTREAM *stream) { fld_clear_error(stream); };
    fail_allocations(1, 2);
    EXPECT_EQ(fld_read_header(s), 40);
    EXPECT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(fld_field_number(s, "column39"), 40);
    fld_close(s);

    s = memory(data, 32);
    fld_set_record_size(s, 1000);
    fld_set_field_size(s, 100);
    recorder.action = nullptr;
    recorder.calls.clear();
    fail_allocations(2);
    EXPECT_EQ(fld_read_header(s), -1);
    EXPECT_EQ(fld_error(s), FLD_ENOMEM);
    EXPECT_EQ(fld_field_number(s, "column0"), 0);
    ASSERT_EQ(recorder.calls.size(), 1U);
}

// A handler that closes the stream while a name is being kept ends the header.
TEST_F(Header, AHandlerThatClosesTheStreamEndsTheHeader) {
    FLDSTREAM *s = memory("a b c\n", 32);
    fld_set_record_size(s, 100);
    fld_set_field_size(s, 100);
    recorder.action = [](FLDSTREAM *stream) { fld_close(stream); };
    fail_allocations(1);
    EXPECT_EQ(fld_read_header(s), -1);
    EXPECT_FALSE(fld_is_valid(s));
}

} // namespace
