// Sessions of the demonstration programs on a pseudo-terminal, as a user at a console has
// them: the banner first, typed records not repeated by the program, the values, and a
// normal end when the user ends the input at the start of a line.
#include "fldstream.h"
#include "helpers/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const std::string RULER = "         1         2         3         4\n"
                          "1234567890123456789012345678901234567890\n";
constexpr char END_OF_INPUT = '\x04'; // the terminal's end-of-file key, Ctrl-D

struct Session {
    std::string transcript;
    int status = -1;
};

// One step of a session: wait until the program has written `until`, then type `typed`.
struct Step {
    std::string until;
    std::string typed;
};

#ifndef _WIN32
// Reads the terminal's output into transcript until it ends with `until`, the terminal
// closes, or a few seconds pass. Returns whether `until` was seen.
bool read_until(int master, std::string &transcript, const std::string &until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (!until.empty() && transcript.size() >= until.size() &&
            transcript.compare(transcript.size() - until.size(), until.size(), until) == 0)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[1024];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) return until.empty(); // the program has closed the terminal
        transcript.append(chunk, static_cast<size_t>(got));
    }
}

// Runs the program with a pseudo-terminal as its standard input, output and error. The
// terminal does not echo what is typed, so every record in the transcript would have been
// written by the program itself; newlines are not translated, so the transcript holds the
// program's bytes.
Session run_on_terminal(const char *path, const std::vector<Step> &steps) {
    Session session;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return session;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &mode);

    // The command is made before the fork, so that the child only has to run it.
    const std::vector<std::string> command = feldo_test::emulated({path});
    std::vector<char *> argv;
    for (const std::string &argument : command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        close(master);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    bool in_step = true;
    for (const Step &step : steps) {
        in_step = read_until(master, session.transcript, step.until);
        if (!in_step) break;
        if (write(master, step.typed.data(), step.typed.size()) < 0) break;
    }
    if (in_step)
        read_until(master, session.transcript, "");
    else
        kill(pid, SIGKILL);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    session.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return session;
}

// Why these sessions cannot run here, or null. Containers may lack a pseudo-terminal device.
const char *why_no_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return "no pseudo-terminal device";
    close(master);
    return nullptr;
}
#else
// The sessions drive the programs through a POSIX pseudo-terminal.
Session run_on_terminal(const char *, const std::vector<Step> &) {
    return {};
}
const char *why_no_terminal() {
    return "Windows has no pseudo-terminal to drive a console session from a test";
}
#endif

#define REQUIRE_TERMINAL()                                                                         \
    if (const char *reason = why_no_terminal()) GTEST_SKIP() << reason

std::string values(const char *integer, const char *real, const char *character, const char *text) {
    return std::string("\n  Integer field: ") + integer + "\n   Double field: " + real +
           "\nCharacter field: " + character + "\n   String field: " + text + "\n\n";
}

const std::string END = std::string(1, END_OF_INPUT);

// The banners name the library's major and minor version.
const std::string VERSION =
    std::to_string(FELDO_VERSION_MAJOR) + "." + std::to_string(FELDO_VERSION_MINOR);

const std::string SPLITDEM_BANNER =
    "FELDO v " + VERSION + " SPLITDEM by the FELDO developers\n" +
    "Tests integer, double, character, and string character delimited functions.\n"
    "It reads four fields, separated by commas, from the console.\n"
    "Example:\n"
    "   1, 3.14 ,  Y, \"Hello, World!\"\n\n"
    "Press Ctrl-D at the start of a line to exit program.\n"
    "You may begin now.\n\n";

const std::string SPANDEM_BANNER =
    "FELDO v " + VERSION + " SPANDEM by the FELDO developers\n" +
    "Tests integer, double, character and string column delimited functions.\n"
    "It reads four fields from the console.\n"
    "Integer in columns 1-5, double 6-19, character at 20, and string 21-40.\n"
    "Example:\n" +
    RULER + "   1     3.14      NHello, World!\n\n" +
    "Press Ctrl-D at the start of a line to exit program.\n"
    "You may begin now.\n\n";

TEST(TerminalSession, SplitdemShowsBannerAndValuesWithoutEcho) {
    REQUIRE_TERMINAL();
    const std::string first = values("1", "3.14", "Y", "Hello, World!");
    const std::string second = "DATA ERROR reading stdin at record 2 and field 1: invalid data\n"
                               "...substituting best guess\n" +
                               values("12", "2.5", "q", "done");
    const Session session =
        run_on_terminal(SPLITDEM_PATH, {{SPLITDEM_BANNER, "   1, 3.14 ,  Y, \"Hello, World!\"\n"},
                                        {first, "12abc,2.5,q,done\n"},
                                        {second, END}});
    EXPECT_EQ(session.transcript, SPLITDEM_BANNER + first + second);
    EXPECT_EQ(session.status, 0);
}

TEST(TerminalSession, SpandemShowsBannerRulersAndValuesWithoutEcho) {
    REQUIRE_TERMINAL();
    const std::string first = values("1", "3.14", "N", "Hello, World!") + RULER;
    const Session session = run_on_terminal(
        SPANDEM_PATH,
        {{SPANDEM_BANNER + RULER, "   1     3.14      NHello, World!\n"}, {first, END}});
    EXPECT_EQ(session.transcript, SPANDEM_BANNER + RULER + first);
    EXPECT_EQ(session.status, 0);
}

// Ending the input at once leaves the banner alone, and for SPANDEM the ruler of the read
// that met the end.
TEST(TerminalSession, EmptyInputShowsOnlyTheBanner) {
    REQUIRE_TERMINAL();
    const Session split = run_on_terminal(SPLITDEM_PATH, {{SPLITDEM_BANNER, END}});
    EXPECT_EQ(split.transcript, SPLITDEM_BANNER);
    EXPECT_EQ(split.status, 0);

    const Session span = run_on_terminal(SPANDEM_PATH, {{SPANDEM_BANNER + RULER, END}});
    EXPECT_EQ(span.transcript, SPANDEM_BANNER + RULER);
    EXPECT_EQ(span.status, 0);
}

} // namespace
