// The few operating-system services the tests and their helper programs need, in one form
// for POSIX systems and Windows: the temporary directory, unique temporary names, whether
// a file descriptor is still open, the null device, and what a file's bytes read as.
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

// What a program reading a file of these bytes in text mode gets. On Windows the input ends
// at a Ctrl-Z, and a carriage return before a line feed is dropped; elsewhere the bytes.
inline std::string text_mode_reading(const char *bytes, size_t size) {
    if (!ON_WINDOWS) return std::string(bytes, size);
    constexpr char CTRL_Z = 0x1a;
    std::string read;
    for (size_t i = 0; i < size && bytes[i] != CTRL_Z; ++i)
        if (bytes[i] != '\r' || i + 1 == size || bytes[i + 1] != '\n') read += bytes[i];
    return read;
}
inline std::string text_mode_reading(const std::string &bytes) {
    return text_mode_reading(bytes.data(), bytes.size());
}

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
