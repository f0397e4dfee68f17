// Runs a program in a child process with its standard input taken from a file (or closed)
// and its standard output and error captured, on POSIX systems and on Windows alike. The
// outputs go to temporary files rather than pipes, so that nothing has to be drained while
// the child runs; they hold the child's bytes exactly as it wrote them.
//
// In a cross build whose programs run under an emulator (qemu-user), a child program is
// one of the target's too: it is started through the same emulator, which CMake hands
// over from CMAKE_CROSSCOMPILING_EMULATOR as FELDO_TEST_EMULATOR, a list of string
// literals. Under wine it is not: a Windows program starts another one by itself.
#ifndef FELDO_TEST_CHILD_PROCESS_H
#define FELDO_TEST_CHILD_PROCESS_H

#include "platform.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

namespace feldo_test {

// What a child process left behind.
struct ChildRun {
    std::string out;
    std::string err;
    int status = -1; // exit status; on POSIX 128 + the signal that ended it; -1: not started
};

// Where the child's standard input comes from.
struct ChildInput {
    std::string path = NULL_DEVICE; // read from this file (or directory, where it opens)
    bool closed = false;            // no standard input at all
};

// The command that runs `command` here: the program itself, or its emulator with the
// program as the emulator's first argument.
inline std::vector<std::string> emulated(const std::vector<std::string> &command) {
#ifdef FELDO_TEST_EMULATOR
    std::vector<std::string> through = {FELDO_TEST_EMULATOR};
    through.insert(through.end(), command.begin(), command.end());
    return through;
#else
    return command;
#endif
}

inline std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32
namespace child_detail {

// One argument quoted so that the child's runtime splits the command line back into it.
inline std::string quoted(const std::string &argument) {
    std::string result = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        result.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, '\\');
    return result + "\"";
}

inline HANDLE inheritable(const std::string &path, bool for_writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline int spawn_and_wait(const std::vector<std::string> &command, const ChildInput &input,
                          const std::string &out_path, const std::string &err_path) {
    std::string line;
    for (const std::string &argument : command)
        line += (line.empty() ? "" : " ") + quoted(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.closed ? INVALID_HANDLE_VALUE : inheritable(input.path, false);
    startup.hStdOutput = inheritable(out_path, true);
    startup.hStdError = inheritable(err_path, true);
    int status = -1;
    PROCESS_INFORMATION process{};
    if ((input.closed || startup.hStdInput != INVALID_HANDLE_VALUE) &&
        startup.hStdOutput != INVALID_HANDLE_VALUE && startup.hStdError != INVALID_HANDLE_VALUE &&
        CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return status;
}

} // namespace child_detail
#else
namespace child_detail {

inline int spawn_and_wait(const std::vector<std::string> &command, const ChildInput &input,
                          const std::string &out_path, const std::string &err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.closed)
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.path.c_str(), O_RDONLY, 0);
    const int created = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), created, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), created, 0600);
    std::vector<char *> argv;
    for (const std::string &argument : command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The search of PATH finds an emulator given by its name; a program is given by its path.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace child_detail
#endif

// Runs command[0] with the rest of `command` as its arguments (through the emulator, if
// any) and waits for it to end.
inline ChildRun run_child(const std::vector<std::string> &command, const ChildInput &input = {}) {
    const std::string out_path = unique_temp_path("out");
    const std::string err_path = unique_temp_path("err");
    // Nothing this process buffered may end up in the child's output.
    std::fflush(stdout);
    std::fflush(stderr);
    ChildRun run;
    run.status = child_detail::spawn_and_wait(emulated(command), input, out_path, err_path);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

} // namespace feldo_test

#endif // FELDO_TEST_CHILD_PROCESS_H
