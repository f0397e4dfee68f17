// Running code in a child process with its standard streams captured, for the tests of
// the demonstration programs: the programs themselves, and the handler, whose fatal
// branches end the process.
#ifndef FELDO_DEMO_RUN_H
#define FELDO_DEMO_RUN_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace demo_test {

// What a child process left behind.
struct Outcome {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + the signal that ended it
};

inline std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline bool file_exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Reads both pipes until the child has closed them.
inline void drain(int out_fd, int err_fd, Outcome &outcome) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&outcome.out, &outcome.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// Runs child in a forked process whose standard input is input_fd (unchanged when -1) and
// whose standard output and error go to pipes. The child's status is what child returns,
// unless it ends the process itself.
inline Outcome run_forked(const std::function<int()> &child, int input_fd = -1) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
    // Nothing the parent buffered may reach the child's pipes.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        if (input_fd >= 0) dup2(input_fd, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        const int status = child();
        fflush(stdout);
        _exit(status);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    Outcome outcome{{}, {}, -1};
    drain(out_pipe[0], err_pipe[0], outcome);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Runs the program at path without arguments, standard input read from input_fd.
inline Outcome run_program(const std::string &path, int input_fd) {
    return run_forked(
        [&path] {
            execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            return 127;
        },
        input_fd);
}

// Runs the program with standard input read from the file at input_path.
inline Outcome run_program_on_file(const std::string &path, const std::string &input_path) {
    const int fd = open(input_path.c_str(), O_RDONLY);
    if (fd < 0) return {{}, "cannot open " + input_path, -1};
    Outcome outcome = run_program(path, fd);
    close(fd);
    return outcome;
}

// The notice of an abnormal end on standard error.
constexpr const char *ABNORMAL_END = "Abnormal program termination\r\n";

} // namespace demo_test

#endif // FELDO_DEMO_RUN_H
