// fldstream.hpp - FELDO for C++17: a stream that owns its handle, typed getters, string_view
// fields without a copy, and an error handler that may be any callable.
//
// A thin layer over the C interface of fldstream.h, header-only: every getter calls the C
// getter of its type, so values, error codes and the handler's calls are those of the C
// interface. The layer keeps no state of its own but the registered handler.
//
//     feldo::on_error([](feldo::error_event &e) {
//         if (e.code == FLD_EDATA) e.replace("0");
//     });
//     feldo::stream in = feldo::stream::open("stock.txt");
//     in.separator(',').quote('"');
//     for (feldo::stream &record : in.records()) {
//         std::string_view item = record.get<std::string_view>();
//         int32_t quantity = record.get<int32_t>();
//     }
//
// Exceptions never pass through the library: a handler that throws is stopped where the
// library calls it, and the operation gives up as if the handler had left the error. A
// program that wants exceptions asks for them per call with feldo::throwing; the getter then
// throws feldo::error once the library has returned.
#ifndef FLDSTREAM_HPP
#define FLDSTREAM_HPP

#include "fldstream.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

extern "C" {
// fld_get_string and fld_col_string for this header's string_view getters, not part of the C
// interface: they return the length of the text they leave in the field buffer, or SIZE_MAX
// where the C getters return null.
FLD_API size_t fld_get_string_length(FLDSTREAM *s);
FLD_API size_t fld_col_string_length(FLDSTREAM *s, uint16_t first, uint16_t last);
}

namespace feldo {

// ---- Error codes ---------------------------------------------------------------------------

// The stream error codes of fldstream.h, for comparing an std::error_code with them.
enum class errc : int {
    invalid_argument = FLD_EARG,
    invalid_data = FLD_EDATA,
    missing = FLD_EMISSING,
    out_of_memory = FLD_ENOMEM,
    atexit_failed = FLD_EATEXIT,
    out_of_range = FLD_ERANGE,
    input_error = FLD_EIO,
};

namespace detail {

// The text of a stream error code.
inline const char *code_text(int code) noexcept {
#ifdef FELDO_HAS_STRERROR
    return fld_strerror(static_cast<int16_t>(code));
#else
    switch (code) {
    case FLD_EARG:
        return "invalid argument";
    case FLD_EDATA:
        return "invalid data";
    case FLD_EMISSING:
        return "data missing";
    case FLD_ENOMEM:
        return "out of memory";
    case FLD_EATEXIT:
        return "registering the exit routine failed";
    case FLD_ERANGE:
        return "data value out of range";
    case FLD_EIO:
        return "input error";
    default:
        return "error of the program's own";
    }
#endif
}

class category_type final : public std::error_category {
  public:
    const char *name() const noexcept override { return "feldo"; }
    std::string message(int code) const override { return code_text(code); }
};

} // namespace detail

// The category of the stream error codes; global errors are errno values, of
// std::generic_category().
inline const std::error_category &category() noexcept {
    static const detail::category_type instance;
    return instance;
}

inline std::error_code make_error_code(errc code) noexcept {
    return {static_cast<int>(code), category()};
}

// What a getter called with feldo::throwing throws when it gives up: the code (of category()
// for a stream error, generic for a global one) and where it happened.
class error : public std::system_error {
  public:
    error(std::error_code code, const char *name, std::uint32_t record, std::int16_t field)
        : std::system_error(code, where(name, record, field)),
          name_(std::make_shared<const std::string>(name != nullptr ? name : "")), record_(record),
          field_(field) {}
    // The stream's name, empty for a global error.
    const char *name() const noexcept { return name_->c_str(); }
    std::uint32_t record() const noexcept { return record_; }
    std::int16_t field() const noexcept { return field_; }

  private:
    static std::string where(const char *name, std::uint32_t record, std::int16_t field) {
        if (name == nullptr) return "feldo";
        return std::string(name) + ":" + std::to_string(record) + ": field " +
               std::to_string(field);
    }
    std::shared_ptr<const std::string> name_; // shared, so that copying the error cannot throw
    std::uint32_t record_;
    std::int16_t field_;
};

// The tag that asks a getter, next() or records() to throw feldo::error when it gives up.
struct throwing_t {
    explicit throwing_t() = default;
};
inline constexpr throwing_t throwing{};

// ---- The error handler ----------------------------------------------------------------------

// What the handler is given: the stream and the error as the library has recorded it. For a
// global error (no valid stream) `global` is set, `code` is the errno value and only
// `handle` (null or invalid, never to be used) is filled in.
struct error_event {
    FLDSTREAM *handle = nullptr;
    std::int16_t code = 0;      // the pending code; 0 once cleared or replaced
    std::string_view text;      // the field buffer: the text that failed to convert
    const char *name = nullptr; // the stream's name
    std::uint32_t record = 0;   // records read
    std::int16_t field = 0;     // fields taken from the record, the failed one included
    std::int16_t context = 0;   // the stream's context number
    bool global = false;

    // The code's text: the stream error's, or strerror's for a global error.
    std::string_view message() const noexcept {
        return global ? std::strerror(code) : detail::code_text(code);
    }
    // Puts text (up to a NUL in it) into the field buffer and clears the error, so that the
    // getter converts it (fld_replace_field). False when the buffer cannot hold it; the error
    // is then left.
    bool replace(std::string_view replacement);
    // Clears the error (fld_clear_error; errno = 0 for a global error): a failed allocation is
    // tried again, a data error is met again.
    void clear() noexcept;
};

namespace detail {

using handler_type = std::function<void(error_event &)>;

// The registered handler, shared so that a handler that registers another one while it runs
// keeps itself alive. Never destroyed: the library may raise from a destructor of a static
// object after this header's statics are gone.
inline std::shared_ptr<const handler_type> &handler_slot() noexcept {
    static auto *slot = new std::shared_ptr<const handler_type>();
    return *slot;
}

// Set while the layer raises an error again itself, which the handler must not see.
inline bool &raising_quietly() noexcept {
    static bool quiet = false;
    return quiet;
}

inline error_event event_of(FLDSTREAM *s) noexcept {
    error_event event;
    event.handle = s;
    if (fld_is_valid(s) == 0) {
        event.global = true;
        event.code = static_cast<std::int16_t>(errno);
        return event;
    }
    event.code = fld_error(s);
    if (s->fldbuf != nullptr) event.text = s->fldbuf;
    event.name = s->name;
    event.record = s->recno;
    event.field = s->fldno;
    event.context = s->context;
    return event;
}

// After a handler threw: the error is left, whatever the handler did before it threw.
inline void leave_error(FLDSTREAM *s, const error_event &before) noexcept {
    if (before.global) {
        errno = before.code;
    } else if (fld_is_valid(s) != 0 && fld_error(s) == 0) {
        raising_quietly() = true;
        fld_raise(s, before.code);
        raising_quietly() = false;
    }
}

// The C handler that the layer registers.
inline void dispatch(FLDSTREAM *s) noexcept {
    if (raising_quietly()) return;
    const std::shared_ptr<const handler_type> handler = handler_slot();
    if (handler == nullptr) return;
    error_event event = event_of(s);
    const error_event before = event;
    try {
        (*handler)(event);
    } catch (...) {
        leave_error(s, before);
    }
}

template <class T> struct unsupported : std::false_type {};

// The integer types that have getters: 16, 32 and (with the 64-bit getters) 64 bits wide.
template <class T>
inline constexpr bool is_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
    (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

template <class T>
inline constexpr bool is_string_v =
    std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>;

template <class T> T delimited_integer(FLDSTREAM *s, int16_t base) {
    if constexpr (sizeof(T) == 2 && std::is_signed_v<T>) {
        return static_cast<T>(fld_get_int(s, base));
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(fld_get_uint(s, base));
    } else if constexpr (sizeof(T) == 4 && std::is_signed_v<T>) {
        return static_cast<T>(fld_get_long(s, base));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(fld_get_ulong(s, base));
#ifdef FELDO_HAS_INT64
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(fld_get_int64(s, base));
    } else {
        return static_cast<T>(fld_get_uint64(s, base));
#else
    } else {
        static_assert(unsupported<T>::value, "64-bit getters need fld_get_int64 in fldstream.h");
        return T{};
#endif
    }
}

template <class T> T column_integer(FLDSTREAM *s, uint16_t first, uint16_t last, int16_t base) {
    if constexpr (sizeof(T) == 2 && std::is_signed_v<T>) {
        return static_cast<T>(fld_col_int(s, first, last, base));
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(fld_col_uint(s, first, last, base));
    } else if constexpr (sizeof(T) == 4 && std::is_signed_v<T>) {
        return static_cast<T>(fld_col_long(s, first, last, base));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(fld_col_ulong(s, first, last, base));
#ifdef FELDO_HAS_INT64
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(fld_col_int64(s, first, last, base));
    } else {
        return static_cast<T>(fld_col_uint64(s, first, last, base));
#else
    } else {
        static_assert(unsupported<T>::value, "64-bit getters need fld_col_int64 in fldstream.h");
        return T{};
#endif
    }
}

// The field buffer's text after a string getter that returned its length.
inline std::string_view field_text(const FLDSTREAM *s, size_t length) noexcept {
    return length != SIZE_MAX ? std::string_view(s->fldbuf, length) : std::string_view();
}

// A character setting as the C interface takes it: the byte's code, 0 to 255.
inline int16_t code_of(char c) noexcept {
    return static_cast<int16_t>(static_cast<unsigned char>(c));
}

} // namespace detail

// Registers the error handler of the process (replacing any C handler); an empty function
// removes it. The handler runs inside the failing call, as the C handler does; it may read
// the event, clear() or replace() the error, or leave it. An exception it throws is caught
// before it reaches the library, and the error is then left.
inline void on_error(std::function<void(error_event &)> handler) {
    if (!handler) {
        fld_set_error_handler(nullptr);
        detail::handler_slot().reset();
        return;
    }
    detail::handler_slot() = std::make_shared<const detail::handler_type>(std::move(handler));
    fld_set_error_handler(&detail::dispatch);
}

inline bool error_event::replace(std::string_view replacement) {
    if (global || fld_is_valid(handle) == 0) return false;
    // fld_replace_field takes a NUL-terminated text; the view may be a part of the library's
    // own buffers, so it is copied first.
    replacement = replacement.substr(0, replacement.find('\0'));
    char small[128];
    std::string large;
    const char *terminated = small;
    if (replacement.size() < sizeof small) {
        if (!replacement.empty()) std::memcpy(small, replacement.data(), replacement.size());
        small[replacement.size()] = '\0';
    } else {
        large.assign(replacement);
        terminated = large.c_str();
    }
    if (fld_replace_field(handle, terminated) != 0) return false;
    code = 0;
    text = std::string_view(handle->fldbuf, replacement.size());
    return true;
}

inline void error_event::clear() noexcept {
    if (global) {
        errno = 0;
    } else if (fld_is_valid(handle) != 0) {
        fld_clear_error(handle);
    }
    code = 0;
}

// ---- Streams --------------------------------------------------------------------------------

class stream;

// The records of a stream, read one by one as the loop goes: for (stream &r : s.records()).
// Each step reads the next record; the loop ends at the end of the input or at an error left
// pending (with feldo::throwing, records_view<true>: the error is thrown).
template <bool throws> class records_view {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = stream;
        using difference_type = std::ptrdiff_t;
        using pointer = stream *;
        using reference = stream &;

        iterator() noexcept = default;
        stream &operator*() const noexcept { return *stream_; }
        stream *operator->() const noexcept { return stream_; }
        iterator &operator++() {
            step();
            return *this;
        }
        void operator++(int) { step(); }
        friend bool operator==(const iterator &a, const iterator &b) noexcept {
            return a.stream_ == b.stream_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept {
            return a.stream_ != b.stream_;
        }

      private:
        friend class records_view;
        explicit iterator(stream *s) : stream_(s) { step(); }
        void step();
        stream *stream_ = nullptr; // null at the end
    };

    iterator begin() { return iterator(stream_); }
    iterator end() noexcept { return iterator(); }

  private:
    friend class stream;
    explicit records_view(stream *s) noexcept : stream_(s) {}
    stream *stream_;
};

// A record stream that owns its handle: move-only, closed when destroyed (the standard-input
// stream never is). A stream without a handle (moved from, or an open that failed) is false;
// its operations report EINVAL as the C functions do for an invalid handle.
//
// get<T>() takes the next delimited field, col<T>(first, last) a range of columns, as T:
// int16_t, uint16_t, int32_t, uint32_t (any integer type of those widths; 64-bit ones with
// the 64-bit getters), float, double, char, std::string_view (the field buffer, valid until
// the next field is taken) or std::string. Integers are read in base 10 unless a base is
// given (0 lets the prefix choose, as in the C getters). A getter that gives up returns the C
// getter's default: 0, char(-1), an empty string; try_get and try_col return std::nullopt
// instead, and a getter given feldo::throwing throws feldo::error.
class stream {
  public:
    stream() noexcept = default;
    // Takes over a handle of the C interface (or null).
    explicit stream(FLDSTREAM *owned) noexcept : handle_(owned) {}
    stream(stream &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    stream &operator=(stream &&other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;
    ~stream() { close(); }

    // fld_open(path, "r"); path is not copied and must stay valid while the stream is open.
    // A stream that is false on failure, errno telling why.
    [[nodiscard]] static stream open(const char *path) { return stream(fld_open(path, "r")); }
#ifdef FELDO_HAS_ATTACH
    // fld_attach: a stream reading fp, named name (not copied).
    [[nodiscard]] static stream attach(std::FILE *fp, const char *name) {
        return stream(fld_attach(fp, name));
    }
#endif
#ifdef FELDO_HAS_OPEN_MEMORY
    // fld_open_memory: a stream reading the bytes of data, named name (not copied).
    [[nodiscard]] static stream memory(std::string_view data, const char *name) {
        return stream(fld_open_memory(data.data(), data.size(), name));
    }
#endif
    // fld_stdin, in a stream that never closes it.
    static stream &standard_input() noexcept {
        static stream in(fld_stdin);
        return in;
    }

    // Whether the handle is valid (fld_is_valid).
    explicit operator bool() const noexcept {
        return fld_is_valid(handle_) != 0;
    }
    FLDSTREAM *handle() const noexcept {
        return handle_;
    }
    // Closes the stream now (not the standard-input one); the stream is then false.
    void close() noexcept {
        if (handle_ == nullptr || handle_ == fld_stdin) return;
        fld_close(handle_);
        handle_ = nullptr;
    }
    // Gives the handle up without closing it.
    [[nodiscard]] FLDSTREAM *release() noexcept {
        return std::exchange(handle_, nullptr);
    }

    // Reads the next record (fld_read_record): false at the end of the input or when an error
    // is pending; with feldo::throwing an error throws instead.
    bool next() {
        return fld_read_record(handle_) != nullptr;
    }
    bool next(throwing_t) {
        if (next()) return true;
        throw_if_failed();
        return false;
    }
    records_view<false> records() noexcept {
        return records_view<false>(this);
    }
    records_view<true> records(throwing_t) noexcept {
        return records_view<true>(this);
    }
    // Passes over count delimited fields (fld_skip_fields); how many it passed, or -1.
    int16_t skip(uint16_t count = 1) {
        return fld_skip_fields(handle_, count);
    }

    template <class T> T get();
    template <class T> T get(int16_t base);
    template <class T> T get(throwing_t) {
        return checked(get<T>());
    }
    template <class T> T get(int16_t base, throwing_t) {
        return checked(get<T>(base));
    }
    template <class T> [[nodiscard]] std::optional<T> try_get() {
        return optional(get<T>());
    }
    template <class T> [[nodiscard]] std::optional<T> try_get(int16_t base) {
        return optional(get<T>(base));
    }

    template <class T> T col(uint16_t first, uint16_t last);
    template <class T> T col(uint16_t first, uint16_t last, int16_t base);
    // The character at one column (fld_col_char): col<char>(column).
    template <class T> T col(uint16_t column);
    template <class T> T col(uint16_t first, uint16_t last, throwing_t) {
        return checked(col<T>(first, last));
    }
    template <class T> T col(uint16_t first, uint16_t last, int16_t base, throwing_t) {
        return checked(col<T>(first, last, base));
    }
    template <class T> T col(uint16_t column, throwing_t) {
        return checked(col<T>(column));
    }
    template <class T> [[nodiscard]] std::optional<T> try_col(uint16_t first, uint16_t last) {
        return optional(col<T>(first, last));
    }
    template <class T>
    [[nodiscard]] std::optional<T> try_col(uint16_t first, uint16_t last, int16_t base) {
        return optional(col<T>(first, last, base));
    }
    template <class T> [[nodiscard]] std::optional<T> try_col(uint16_t column) {
        return optional(col<T>(column));
    }

    // The pending error code (fld_error), 0 for none.
    int16_t error() const {
        return fld_error(handle_);
    }
    void clear_error() {
        fld_clear_error(handle_);
    }

    // Settings, from the next field on; a refused one raises FLD_EARG as the C setter does.
    // separator(' ') separates by any whitespace, quote(' ') takes no text delimiter.
    stream &separator(char c) {
        fld_set_separator(handle_, detail::code_of(c));
        return *this;
    }
    stream &quote(char c) {
        fld_set_quote(handle_, detail::code_of(c));
        return *this;
    }
    stream &first_column(int16_t column) {
        fld_set_first_column(handle_, column);
        return *this;
    }
    stream &context(int16_t number) {
        fld_set_context(handle_, number);
        return *this;
    }
#ifdef FLD_CSV_ALL
    stream &csv(uint16_t rules) {
        fld_set_csv_rules(handle_, rules);
        return *this;
    }
#endif

    // Records read, fields taken from the record and the name; 0 and null without a handle.
    std::uint32_t record_number() const noexcept {
        return valid() ? handle_->recno : 0;
    }
    std::int16_t field_number() const noexcept {
        return valid() ? handle_->fldno : 0;
    }
    const char *name() const noexcept {
        return valid() ? handle_->name : nullptr;
    }

  private:
    bool valid() const noexcept {
        return fld_is_valid(handle_) != 0;
    }
    // Whether the getter just called gave up: an error is pending, or there is no stream.
    bool failed() const noexcept {
        return !valid() || fld_error(handle_) != 0;
    }
    void throw_if_failed() const {
        if (!valid())
            throw feldo::error(std::error_code(EINVAL, std::generic_category()), nullptr, 0, 0);
        const int16_t code = fld_error(handle_);
        if (code != 0)
            throw feldo::error(std::error_code(code, category()), handle_->name, handle_->recno,
                               handle_->fldno);
    }
    template <class T> T checked(T value) {
        throw_if_failed();
        return value;
    }
    template <class T> std::optional<T> optional(T value) {
        if (failed()) return std::nullopt;
        return value;
    }

    FLDSTREAM *handle_ = nullptr;
};

template <class T> T stream::get() {
    if constexpr (std::is_same_v<T, std::string_view>) {
        return detail::field_text(handle_, fld_get_string_length(handle_));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(get<std::string_view>());
    } else if constexpr (std::is_same_v<T, char>) {
        return static_cast<char>(fld_get_char(handle_));
    } else if constexpr (std::is_same_v<T, float>) {
        return fld_get_float(handle_);
    } else if constexpr (std::is_same_v<T, double>) {
        return fld_get_double(handle_);
    } else if constexpr (detail::is_integer_v<T>) {
        return detail::delimited_integer<T>(handle_, 10);
    } else {
        static_assert(detail::unsupported<T>::value, "no getter for this type");
        return T{};
    }
}

template <class T> T stream::get(int16_t base) {
    static_assert(detail::is_integer_v<T>, "a base is for the integer getters");
    return detail::delimited_integer<T>(handle_, base);
}

template <class T> T stream::col(uint16_t first, uint16_t last) {
    if constexpr (std::is_same_v<T, std::string_view>) {
        return detail::field_text(handle_, fld_col_string_length(handle_, first, last));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(col<std::string_view>(first, last));
    } else if constexpr (std::is_same_v<T, char>) {
        static_assert(detail::unsupported<T>::value, "a character is at one column: col<char>(c)");
        return T{};
    } else if constexpr (std::is_same_v<T, float>) {
        return fld_col_float(handle_, first, last);
    } else if constexpr (std::is_same_v<T, double>) {
        return fld_col_double(handle_, first, last);
    } else if constexpr (detail::is_integer_v<T>) {
        return detail::column_integer<T>(handle_, first, last, 10);
    } else {
        static_assert(detail::unsupported<T>::value, "no getter for this type");
        return T{};
    }
}

template <class T> T stream::col(uint16_t first, uint16_t last, int16_t base) {
    static_assert(detail::is_integer_v<T>, "a base is for the integer getters");
    return detail::column_integer<T>(handle_, first, last, base);
}

template <class T> T stream::col(uint16_t column) {
    static_assert(std::is_same_v<T, char>, "one column is read as a char; others take a range");
    return static_cast<char>(fld_col_char(handle_, column));
}

template <bool throws> void records_view<throws>::iterator::step() {
    bool more = false;
    if constexpr (throws)
        more = stream_->next(throwing);
    else
        more = stream_->next();
    if (!more) stream_ = nullptr;
}

} // namespace feldo

namespace std {
template <> struct is_error_code_enum<feldo::errc> : true_type {};
} // namespace std

#endif // FLDSTREAM_HPP
