// Running the demonstration programs, and the handler tests' own cases, in a child process
// with their standard streams captured.
#ifndef FELDO_DEMO_RUN_H
#define FELDO_DEMO_RUN_H

#include "helpers/child_process.h"

#include <cstdio>
#include <string>

namespace demo_test {

using Outcome = feldo_test::ChildRun;
using feldo_test::read_file;

inline bool file_exists(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// Runs the program without arguments, standard input read from the file at input_path.
inline Outcome run_program_on_file(const std::string &path, const std::string &input_path) {
    feldo_test::ChildInput input;
    input.path = input_path;
    return feldo_test::run_child({path}, input);
}

// The notice of an abnormal end on standard error, as the program's bytes.
constexpr const char *ABNORMAL_END = "Abnormal program termination\r\n";

} // namespace demo_test

#endif // FELDO_DEMO_RUN_H
