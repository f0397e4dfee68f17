// Runs a helper program through the shell and collects what it prints.
#ifndef FELDO_RUN_HELPER_H
#define FELDO_RUN_HELPER_H

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace feldo_test {

struct HelperRun {
    std::string output; // standard output
    int status = -1;    // exit status, or -1 when it did not exit normally
};

// `command` is handed to the shell, so it may redirect standard input.
inline HelperRun run_helper(const std::string &command) {
    HelperRun run;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.output.append(chunk, got);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

} // namespace feldo_test

#endif // FELDO_RUN_HELPER_H
