// Helpers shared by the fuzz targets: a reader over the fuzzer's bytes and an in-memory
// file that fld_open can open by name.
#ifndef FELDO_FUZZ_SUPPORT_H
#define FELDO_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#ifdef _WIN32
#include "helpers/platform.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace feldo_fuzz {

// Takes values from the front of the input; once it is used up every value is 0.
class ByteReader {
  public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
    uint16_t word() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    bool empty() const { return used_ >= size_; }
    const uint8_t *rest() const { return data_ + (used_ < size_ ? used_ : size_); }
    size_t rest_size() const { return used_ < size_ ? size_ - used_ : 0; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t used_ = 0;
};

#ifdef _WIN32
// A temporary file, reachable by a path, rewritten for every input (Windows has no
// anonymous memory file that a path opens). It is removed when the object goes. The
// library opens files in text mode, which on Windows ends the input at a Ctrl-Z and reads a
// carriage return and line feed as a line feed: seen() is the content so read.
class MemoryFile {
  public:
    MemoryFile() : path_(feldo_test::unique_temp_path("fuzz")) { fill(nullptr, 0); }
    ~MemoryFile() { std::remove(path_.c_str()); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    void fill(const uint8_t *data, size_t size) {
        std::FILE *file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) std::abort();
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) != 0 || !written) std::abort();
        seen_ = feldo_test::text_mode_reading(reinterpret_cast<const char *>(data), size);
    }
    const char *path() const { return path_.c_str(); }
    const std::string &seen() const { return seen_; }

  private:
    std::string path_;
    std::string seen_;
};
#else
// An anonymous memory file, reachable by a path, refilled for every input. It spares the
// disk and leaves nothing behind.
class MemoryFile {
  public:
    MemoryFile() {
        fd_ = memfd_create("feldo-fuzz", 0);
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    void fill(const uint8_t *data, size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        seen_.assign(reinterpret_cast<const char *>(data), size);
    }
    const char *path() const { return path_.c_str(); }
    // The content as a reader of path() gets it: exactly the bytes.
    const std::string &seen() const { return seen_; }

  private:
    int fd_ = -1;
    std::string path_;
    std::string seen_;
};
#endif

// Stops the run with a message; libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char *what, int detail = 0) {
    std::fprintf(stderr, "invariant broken: %s (%d)\n", what, detail);
    std::abort();
}

// One call of a sequence that a target runs: `code` chooses the call (and, as a target reads
// it, the stream and other details), `a` and `b` are its arguments.
struct Op {
    uint8_t code;
    uint16_t a;
    uint16_t b;
};

// A sequence of at most `most` calls from the front of the input: a count, then five bytes
// a call.
inline std::vector<Op> read_ops(ByteReader &in, size_t most) {
    std::vector<Op> ops(in.byte() % (most + 1));
    for (Op &op : ops) {
        op.code = in.byte();
        op.a = in.word();
        op.b = in.word();
    }
    return ops;
}

// A character setting: mostly 0..127, sometimes a refused value (128 and more, negative).
inline int16_t setting_char(uint8_t raw) {
    return raw < 0xF0 ? static_cast<int16_t>(raw) : static_cast<int16_t>(0xEF - raw);
}

// Fills the file with the content, every byte but newlines repeated `times` times (halved
// while the result would grow beyond `most` bytes): short lines become lines long enough to
// make the record buffer grow, or to reach the longest record and beyond.
inline void fill_stretched(MemoryFile &file, const uint8_t *content, size_t size, unsigned times,
                           size_t most) {
    while (times > 1 && size * times > most)
        times /= 2;
    if (times <= 1) {
        file.fill(content, size);
        return;
    }
    static std::vector<uint8_t> text;
    text.clear();
    for (size_t i = 0; i < size; ++i)
        text.insert(text.end(), content[i] == '\n' ? 1u : times, content[i]);
    file.fill(text.data(), text.size());
}

} // namespace feldo_fuzz

#endif // FELDO_FUZZ_SUPPORT_H
