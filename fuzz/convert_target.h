// Checks of the conversion fuzz target: a differential check of the integer, floating and
// character getters against a small, separate model of their rules written here.
//
// Input: byte 0 chooses the getter and how the text reaches it, bytes 1 and 2 the base;
// the rest is the field text. The text reaches the getter either as a column range over
// the whole record (untrimmed; blank text is missing) or as the replacement that the
// handler stores when the getter finds an empty field (converted as written).
//
// The model: integers are parsed digit by digit with a saturating 64-bit accumulator and
// the 32-bit rules applied to the exact value; a decimal floating number is classified
// against 2^1024, the largest double and 2^-1074 by exact big-integer comparison, and
// inside the range the platform's correctly rounded strtod gives the expected double.
//
// The checks live in this header, included by the fuzz target and by the regression
// tests that replay the corpus; include it from one source of a program only.
#ifndef FELDO_FUZZ_CONVERT_TARGET_H
#define FELDO_FUZZ_CONVERT_TARGET_H

#include "fld_internal.h"
#include "fldstream.h"
#include "fuzz_support.h"
#include "getter_table.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace feldo_fuzz::convert_target {
namespace {

enum Getter { INT, UINT, LONG, ULONG, FLOAT, DOUBLE, CHAR, GETTERS };
constexpr FldKind KIND_OF[GETTERS] = {FldKind::Int,   FldKind::Uint,  FldKind::Long,
                                      FldKind::Ulong, FldKind::Float, FldKind::Double,
                                      FldKind::Char};

bool is_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

size_t skip_spaces(const std::string &t, size_t i) {
    while (i < t.size() && is_space(t[i]))
        ++i;
    return i;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// What a getter should do with a text: fail with `code`, or return `value` (code 0).
// `either_ok` marks the cases the rules leave open; then success with `value` is
// accepted as well as the failure `code`.
struct Expected {
    int16_t code = 0;
    long double value = 0;
    bool either_ok = false;
    bool loose = false; // platform spellings (hexadecimal, infinity, NaN): value not checked
};

// ---- Integers ----------------------------------------------------------------------------

bool binary_prefix_supported() {
    static const bool supported = [] {
        char *end = nullptr;
        return std::strtol("0b1", &end, 0) == 1;
    }();
    return supported;
}

Expected model_integer(const std::string &t, int base, Getter getter) {
    Expected e;
    size_t i = skip_spaces(t, 0);
    const bool base_valid = base == 0 || (base >= 2 && base <= 36);
    bool negative = false;
    uint64_t magnitude = 0;
    size_t end = 0; // no conversion: the end stays at the start of the text
    bool too_big = false;
    if (base_valid) {
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        int b = base;
        // A base prefix counts only when a digit of that base follows it.
        auto prefixed = [&](char letter, int prefix_base) {
            return (b == 0 || b == prefix_base) && i + 2 < t.size() && t[i] == '0' &&
                   (t[i + 1] | 32) == letter && digit_value(t[i + 2]) < prefix_base;
        };
        if (prefixed('x', 16)) {
            i += 2;
            b = 16;
        } else if (binary_prefix_supported() && prefixed('b', 2)) {
            i += 2;
            b = 2;
        } else if (b == 0) {
            b = i < t.size() && t[i] == '0' ? 8 : 10;
        }
        size_t digits = 0;
        while (i < t.size() && digit_value(t[i]) < b) {
            magnitude =
                magnitude * static_cast<uint64_t>(b) + static_cast<uint64_t>(digit_value(t[i]));
            if (magnitude > (1ull << 34)) {
                magnitude = 1ull << 34;
                too_big = true;
            }
            ++i;
            ++digits;
        }
        if (digits > 0) end = i;
    }
    const bool is_signed = getter == INT || getter == LONG;
    bool range_error = too_big;
    int64_t value = 0;
    if (is_signed) {
        if (negative ? magnitude > (1ull << 31) : magnitude > INT32_MAX) range_error = true;
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > UINT32_MAX) range_error = true;
        value = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(magnitude)
                                               : static_cast<uint32_t>(magnitude));
    }
    end = skip_spaces(t, end);
    if (range_error) {
        e.code = FLD_ERANGE;
    } else if (end != t.size()) {
        e.code = FLD_EDATA;
    } else if (!base_valid) {
        // Blank text in an unknown base: the conversion may or may not report EINVAL.
        e.code = FLD_ERANGE;
        e.either_ok = true;
        e.value = 0;
    } else if ((getter == INT && (value < INT16_MIN || value > INT16_MAX)) ||
               (getter == UINT && value > UINT16_MAX)) {
        e.code = FLD_ERANGE;
    }
    if (e.code == 0 || e.either_ok) e.value = static_cast<long double>(value);
    return e;
}

// ---- Exact comparison of decimal numbers with the double's edges ---------------------------

// Non-negative big integer, 32-bit limbs, least significant first.
struct Big {
    std::vector<uint32_t> limbs;
    void mul_add(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (uint32_t &limb : limbs) {
            const uint64_t v = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
    }
    void times_pow10(long count) {
        for (; count >= 9; count -= 9)
            mul_add(1000000000u, 0);
        for (; count > 0; --count)
            mul_add(10, 0);
    }
    void times_pow2(long count) {
        const size_t words = static_cast<size_t>(count / 32);
        const int bits = static_cast<int>(count % 32);
        limbs.insert(limbs.begin(), words, 0u);
        if (bits != 0) {
            uint32_t carry = 0;
            for (uint32_t &limb : limbs) {
                const uint32_t next = limb >> (32 - bits);
                limb = (limb << bits) | carry;
                carry = next;
            }
            if (carry != 0) limbs.push_back(carry);
        }
    }
    void trim() {
        while (!limbs.empty() && limbs.back() == 0)
            limbs.pop_back();
    }
};

int compare(Big a, Big b) {
    a.trim();
    b.trim();
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;)
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    return 0;
}

// Compares digits * 10^exp10 with mantissa * 2^exp2.
int compare_decimal(const std::string &digits, long exp10, uint64_t mantissa, long exp2) {
    Big left;
    for (char c : digits)
        left.mul_add(10, static_cast<uint32_t>(c - '0'));
    Big right;
    right.limbs = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
    if (exp10 >= 0)
        left.times_pow10(exp10);
    else
        right.times_pow10(-exp10);
    if (exp2 >= 0)
        right.times_pow2(exp2);
    else
        left.times_pow2(-exp2);
    return compare(left, right);
}

// ---- Floating numbers ------------------------------------------------------------------------

bool starts_with_word(const std::string &t, size_t i, const char *word) {
    for (size_t k = 0; word[k] != '\0'; ++k, ++i)
        if (i >= t.size() || (t[i] | 32) != word[k]) return false;
    return true;
}

Expected model_double(const std::string &t) {
    Expected e;
    size_t i = skip_spaces(t, 0);
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const bool hex = i + 1 < t.size() && t[i] == '0' && (t[i + 1] | 32) == 'x';
    if (hex || starts_with_word(t, i, "inf") || starts_with_word(t, i, "nan")) {
        // Spellings the platform's conversion decides on: only where it stops is modelled.
        char *stop = nullptr;
        errno = 0;
        std::strtod(t.c_str(), &stop);
        const size_t end = skip_spaces(t, static_cast<size_t>(stop - t.c_str()));
        e.loose = true;
        e.code = end != t.size() ? FLD_EDATA : 0;
        return e;
    }
    std::string digits;
    long exp10 = 0;
    size_t count = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        digits += t[i++];
        ++count;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            digits += t[i++];
            ++count;
            --exp10;
        }
    }
    size_t end = 0;
    if (count > 0) {
        end = i;
        if (i < t.size() && (t[i] | 32) == 'e') {
            size_t j = i + 1;
            bool exp_negative = false;
            if (j < t.size() && (t[j] == '+' || t[j] == '-')) exp_negative = t[j++] == '-';
            if (j < t.size() && t[j] >= '0' && t[j] <= '9') {
                long exponent = 0;
                while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
                    if (exponent < 100000000) exponent = exponent * 10 + (t[j] - '0');
                    ++j;
                }
                exp10 += exp_negative ? -exponent : exponent;
                end = j;
            }
        }
    }
    // Normalise: no leading or trailing zeros in the digits.
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exp10;
    }

    double value = 0;
    bool range_error = false;
    if (!digits.empty()) {
        const double magnitude_log10 =
            static_cast<double>(digits.size()) - 1 + static_cast<double>(exp10);
        constexpr uint64_t MAX_MANTISSA = (1ull << 53) - 1; // the largest double is this * 2^971
        if (magnitude_log10 > 309.5 ||
            (magnitude_log10 > 307 && compare_decimal(digits, exp10, 1, 1024) >= 0)) {
            range_error = true;
        } else if (magnitude_log10 > 307 && compare_decimal(digits, exp10, MAX_MANTISSA, 971) > 0) {
            value = DBL_MAX;
        } else if (magnitude_log10 < -325.5 ||
                   (magnitude_log10 < -322 && compare_decimal(digits, exp10, 1, -1074) < 0)) {
            range_error = true;
        } else {
            value = std::strtod(t.c_str(), nullptr); // correctly rounded; its errno is not used
            value = std::fabs(value);
        }
    }
    if (negative) value = -value;
    end = skip_spaces(t, end);
    if (range_error)
        e.code = FLD_ERANGE;
    else if (end != t.size())
        e.code = FLD_EDATA;
    e.value = value;
    return e;
}

Expected model_float(const std::string &t) {
    Expected e = model_double(t);
    if (e.code != 0 || e.loose) return e;
    const long double magnitude = std::fabs(e.value);
    if (magnitude > FLT_MAX) {
        e.code = FLD_ERANGE;
    } else if (magnitude != 0 && magnitude < FLT_MIN) {
        e.code = FLD_ERANGE; // below the normal range: either answer is allowed
        e.either_ok = true;
        e.value = static_cast<float>(e.value);
    } else {
        e.value = static_cast<float>(e.value);
    }
    return e;
}

Expected model_char(const std::string &t) {
    Expected e;
    const size_t i = skip_spaces(t, 0);
    if (skip_spaces(t, i + 1) != t.size()) e.code = FLD_EDATA;
    e.value = static_cast<int8_t>(t[i]);
    return e;
}

// Text of whitespace only holds no value: the getters report it as missing, whether it
// came from a column range, a delimited field or a replacement.
Expected model(Getter getter, const std::string &t, int base) {
    Expected e;
    if (skip_spaces(t, 0) == t.size()) {
        e.code = FLD_EMISSING;
        return e;
    }
    switch (getter) {
    case FLOAT:
        return model_float(t);
    case DOUBLE:
        return model_double(t);
    case CHAR:
        return model_char(t);
    default:
        return model_integer(t, base, getter);
    }
}

// ---- Running a getter ------------------------------------------------------------------------

struct HandlerState {
    const char *replacement = nullptr; // stored at the first call, when set
    int calls = 0;
    int16_t last_code = 0;
};
HandlerState handler_state;

void handler(FLDSTREAM *s) {
    if (!fld_is_valid(s)) fail("global error during a conversion", errno);
    ++handler_state.calls;
    handler_state.last_code = fld_error(s);
    if (handler_state.calls == 1 && handler_state.replacement != nullptr)
        fld_replace_field(s, handler_state.replacement);
}

long double call_getter(Getter getter, FLDSTREAM *s, bool columns, uint16_t last, int16_t base) {
    const feldo_test::ValueGetter &g = feldo_test::value_getter(KIND_OF[getter]);
    return columns ? g.columns(s, 0, last, base) : g.delimited(s, base);
}

bool same_value(long double got, long double expected) {
    if (got != expected) return false;
    return got != 0 || std::signbit(got) == std::signbit(expected);
}

// Checks one getter on one text.
void check_input(const uint8_t *data, size_t size) {
    static MemoryFile file;
    ByteReader in(data, size);
    const uint8_t choice = in.byte();
    const uint16_t raw_base = in.word();
    const int16_t base = (raw_base & 0x8000) != 0 ? static_cast<int16_t>(raw_base)
                                                  : static_cast<int16_t>(raw_base % 40 - 2);
    const auto getter = static_cast<Getter>(choice % GETTERS);
    const bool columns = (choice & 0x80) != 0 && getter != CHAR;

    std::string text(reinterpret_cast<const char *>(in.rest()), in.rest_size());
    text = text.substr(0, text.find('\0'));
    if (columns) text = text.substr(0, text.find('\n'));
    const std::string record = columns ? text + "\n" : std::string("\n");
    file.fill(reinterpret_cast<const uint8_t *>(record.data()), record.size());

    handler_state = HandlerState{columns ? nullptr : text.c_str(), 0, 0};
    fld_set_error_handler(handler);
    FLDSTREAM *s = fld_open(file.path(), "r");
    if (s == nullptr) fail("cannot open the record");
    const uint16_t last = static_cast<uint16_t>(text.empty() ? 0 : text.size() - 1);
    const long double got = call_getter(getter, s, columns, last, base);
    const int16_t code = fld_error(s);
    // In replacement mode the first handler call is the empty field the text replaces.
    const int expected_calls_on_failure = columns ? 1 : 2;
    const int expected_calls_on_success = columns ? 0 : 1;

    const Expected e = model(getter, text, base);
    const bool succeeded = code == 0;
    if (e.loose) {
        if ((e.code == FLD_EDATA) != (code == FLD_EDATA) && code != FLD_ERANGE)
            fail("trailing text after a platform spelling judged wrongly", code);
    } else if (succeeded) {
        if (e.code != 0 && !e.either_ok) fail("conversion accepted; expected code", e.code);
        if (!same_value(got, e.value)) fail("converted value differs", static_cast<int>(getter));
        if (handler_state.calls != expected_calls_on_success) fail("handler calls on success");
    } else {
        if (code != e.code) fail("wrong error code", code);
        if (handler_state.calls != expected_calls_on_failure) fail("handler calls on failure");
        const long double failure_value = getter == CHAR ? -1 : 0;
        if (got != failure_value) fail("failed getter did not return its default");
    }
    fld_close(s);
    fld_set_error_handler(nullptr);
}

} // namespace
} // namespace feldo_fuzz::convert_target

#endif // FELDO_FUZZ_CONVERT_TARGET_H
