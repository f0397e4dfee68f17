// The few operating-system services the tests and their helper programs need, in one form
// for POSIX systems and Windows: the temporary directory, unique temporary names, whether
// a file descriptor is still open, and the null device.
#ifndef FELDO_TEST_PLATFORM_H
#define FELDO_TEST_PLATFORM_H

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max stay usable
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace feldo_test {

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
constexpr const char *NULL_DEVICE = "NUL";
#else
constexpr bool ON_WINDOWS = false;
constexpr const char *NULL_DEVICE = "/dev/null";
#endif

// The platform's directory for temporary files, with its separator at the end.
inline std::string temp_directory() {
#ifdef _WIN32
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length > MAX_PATH) std::abort();
    return std::string(path, length);
#else
    const char *from_environment = std::getenv("TMPDIR");
    std::string directory =
        from_environment != nullptr && *from_environment != '\0' ? from_environment : "/tmp";
    if (directory.back() != '/') directory += '/';
    return directory;
#endif
}

// A path in the temporary directory that no other test, running or earlier, uses: the
// process number and a count make it unique while the process lives.
inline std::string unique_temp_path(const std::string &tag) {
    static unsigned count = 0;
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = static_cast<int>(getpid());
#endif
    return temp_directory() + "feldo-" + tag + "-" + std::to_string(process) + "-" +
           std::to_string(++count);
}

// What a program writes to a text-mode stream when it writes `text`: on Windows a carriage
// return comes before every line feed that has none. The bytes of a program's output are
// compared with this, so a line end written as "\r\n" on Windows, which becomes "\r\r\n"
// there, still shows.
inline std::string as_text_output(const std::string &text) {
    if (!ON_WINDOWS) return text;
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) bytes += '\r';
        bytes += text[i];
    }
    return bytes;
}

// Whether the descriptor refers to an open file.
inline bool descriptor_is_open(int descriptor) {
#ifdef _WIN32
    return _get_osfhandle(descriptor) != -1;
#else
    return fcntl(descriptor, F_GETFD) != -1;
#endif
}

} // namespace feldo_test

#endif // FELDO_TEST_PLATFORM_H
