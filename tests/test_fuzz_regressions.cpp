// Faults the fuzz targets found, each as the smallest case that shows it, and a replay of
// the checked-in fuzz corpus through the targets' own checks, so that every build of the
// tests (plain and under the sanitizers) runs them even where no fuzzer can be built.
#include "test_util.h"

#include "../fuzz/convert_target.h"
#include "../fuzz/inputs_target.h"
#include "../fuzz/stream_target.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace feldo_test;

namespace {

const std::string CORPUS =
    std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../fuzz/corpus/";

std::vector<std::vector<uint8_t>> corpus(const std::string &target) {
    std::vector<std::vector<uint8_t>> inputs;
    DIR *dir = opendir((CORPUS + target).c_str());
    if (dir == nullptr) return inputs;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream file(CORPUS + target + "/" + entry->d_name, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    closedir(dir);
    return inputs;
}

class FuzzRegressions : public LibraryTest {};

TEST_F(FuzzRegressions, StreamCorpusKeepsItsInvariants) {
    const auto inputs = corpus("stream");
    ASSERT_FALSE(inputs.empty()) << CORPUS;
    for (const auto &input : inputs)
        feldo_fuzz::stream_target::check_input(input.data(), input.size());
}

TEST_F(FuzzRegressions, ConversionCorpusAgreesWithTheModel) {
    const auto inputs = corpus("convert");
    ASSERT_FALSE(inputs.empty()) << CORPUS;
    for (const auto &input : inputs)
        feldo_fuzz::convert_target::check_input(input.data(), input.size());
}

TEST_F(FuzzRegressions, InputKindsCorpusReadsTheSameThreeWays) {
    const auto inputs = corpus("inputs");
    ASSERT_FALSE(inputs.empty()) << CORPUS;
    for (const auto &input : inputs)
        feldo_fuzz::inputs_target::check_input(input.data(), input.size());
}

// A handler that clears every error and, when an allocation failed, first moves the
// stream's position on: it skips a field, or takes a column field far beyond the record.
enum class Move { Skip, FarColumn };
Move move = Move::Skip;
int depth = 0;
void moving_handler(FLDSTREAM *s) {
    if (!fld_is_valid(s)) return;
    const bool out_of_memory = fld_error(s) == FLD_ENOMEM;
    fld_clear_error(s);
    if (!out_of_memory || depth > 0) return;
    ++depth;
    if (move == Move::Skip)
        fld_skip_fields(s, 1);
    else
        fld_col_string(s, 1000, 1000);
    --depth;
}

// A take measures its field, then grows the field buffer, which may call the handler; the
// handler may read from the same stream. Found by the stream target with the handler
// taking fields: the take copied the extent it had measured before the growth from where
// the handler left pos, past the end of the record buffer. Now the take works from where
// the handler left pos, beyond the record: an empty field, in a buffer grown to the size
// first asked for.
TEST_F(FuzzRegressions, HandlerMovesThePositionWhileTheFieldBufferGrows) {
    struct Case {
        Move move;
        const char *name;
        uint16_t fldcap; // as the take asked for it before the handler ran
        uint16_t pos;
    };
    // Skip: the handler passes the whole record (pos 80), the take one past it. Far column:
    // the take asked for columns 0 to 78, the handler's column field left pos at 1000.
    const Case cases[] = {
        {Move::Skip, "skip", 81, 81},
        {Move::FarColumn, "far column", 79, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line(79, 'a'); // fills the first record buffer
        TempFile file(line + "\n");
        FLDSTREAM *s = open(file);
        ASSERT_NE(fld_read_record(s), nullptr);
        fld_set_error_handler(moving_handler);
        move = c.move;
        fail_allocations(1); // the first field buffer
        const char *field = c.move == Move::Skip ? fld_get_string(s) : fld_col_string(s, 0, 78);
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field, "");
        EXPECT_EQ(s->fldcap, c.fldcap);
        EXPECT_EQ(s->pos, c.pos);
        EXPECT_EQ(s->fldno, 2); // the handler's field and the take's
        EXPECT_EQ(fld_error(s), 0);
        fld_system_reset();
        fld_close(s);
    }
}

} // namespace
