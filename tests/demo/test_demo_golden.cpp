// Golden runs of the real demonstration programs: each case is an input file and the
// expected standard output, standard error and exit status, compared byte for byte.
//
// A case NAME is the file cases/NAME.out; its input is cases/NAME.in, or the shipped
// examples/NAME.txt. cases/NAME.err and cases/NAME.status hold the expected standard error
// and exit status when they are not empty and 0. The program is the part of NAME before
// the first '-'.
#include "demo_run.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

using demo_test::ABNORMAL_END;
using demo_test::file_exists;
using demo_test::Outcome;
using demo_test::read_file;
using feldo_test::as_text_output;

const std::string CASES = DEMO_CASES_DIR;
const std::string EXAMPLES = DEMO_EXAMPLES_DIR;
const std::string RULER = "         1         2         3         4\n"
                          "1234567890123456789012345678901234567890\n";

std::string program_path(const std::string &program) {
    if (program == "splitdem") return SPLITDEM_PATH;
    if (program == "spandem") return SPANDEM_PATH;
    return {};
}

std::vector<std::string> files_in_cases(const std::string &suffix) {
    std::vector<std::string> names;
    DIR *dir = opendir(CASES.c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string input_of(const std::string &name) {
    if (file_exists(CASES + "/" + name + ".in")) return CASES + "/" + name + ".in";
    return EXAMPLES + "/" + name + ".txt";
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, OutputErrorAndStatusMatch) {
    const std::string name = GetParam();
    const std::string base = CASES + "/" + name;
    const std::string program = program_path(name.substr(0, name.find('-')));
    ASSERT_FALSE(program.empty()) << "no program for case " << name;
    ASSERT_TRUE(file_exists(input_of(name))) << "no input for case " << name;

    const Outcome got = demo_test::run_program_on_file(program, input_of(name));
    EXPECT_EQ(got.out, as_text_output(read_file(base + ".out")));
    EXPECT_EQ(got.err, file_exists(base + ".err") ? as_text_output(read_file(base + ".err")) : "");
    const int status = file_exists(base + ".status") ? std::stoi(read_file(base + ".status")) : 0;
    EXPECT_EQ(got.status, status);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, ::testing::ValuesIn(files_in_cases(".out")),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A case input without its expected output would never run.
TEST(GoldenCases, EveryInputHasExpectedOutput) {
    for (const std::string &name : files_in_cases(".in"))
        EXPECT_TRUE(file_exists(CASES + "/" + name + ".out")) << name;
    EXPECT_FALSE(files_in_cases(".out").empty());
}

// Input that the library cannot deliver ends the program abnormally; the handler's message
// must still reach redirected output before the process ends without its exit routines.
struct FatalInput {
    const char *program;
    std::string prelude; // what the program writes before its first read
};

void PrintTo(const FatalInput &input, std::ostream *os) {
    *os << input.program;
}

class FatalInputRun : public ::testing::TestWithParam<FatalInput> {};

TEST_P(FatalInputRun, InputErrorIsFatal) {
    if (feldo_test::ON_WINDOWS) GTEST_SKIP() << "Windows cannot give a directory as standard input";
    // Reading a directory fails with an input error rather than an end of input.
    const Outcome got = demo_test::run_program_on_file(program_path(GetParam().program), CASES);
    EXPECT_EQ(got.out,
              as_text_output(GetParam().prelude + "FATAL ERROR reading FILE stdin: input error\n"));
    EXPECT_EQ(got.err, ABNORMAL_END);
    EXPECT_EQ(got.status, 3);
}

TEST_P(FatalInputRun, LineLongerThanTheLargestBufferIsOutOfMemory) {
    feldo_test::TempFile input(std::string(70000, 'x') + "\n");
    const Outcome got =
        demo_test::run_program_on_file(program_path(GetParam().program), input.path());
    EXPECT_EQ(got.out, as_text_output(GetParam().prelude +
                                      "FATAL ERROR reading FILE stdin: out of memory\n"));
    EXPECT_EQ(got.err, ABNORMAL_END);
    EXPECT_EQ(got.status, 3);
}

INSTANTIATE_TEST_SUITE_P(Programs, FatalInputRun,
                         ::testing::Values(FatalInput{"splitdem", ""},
                                           FatalInput{"spandem", RULER}),
                         [](const ::testing::TestParamInfo<FatalInput> &info) {
                             return std::string(info.param.program);
                         });

} // namespace
