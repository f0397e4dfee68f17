// Writes a reproducible file of records for the benchmark, in one of five layouts:
//
//   delimited   an integer, a double, a character and a quoted string, comma separated,
//               with blanks around the values:  "  58512, -25.74101 ,  R, "Goodbye, Moon""
//   columns     integer in columns 1-5, double in 6-19, character at 20, string in 21-40
//   longtext    an integer, a double, a quoted text of 100 to 300 characters with commas in
//               it, a character and an integer, comma separated, blanks around the values
//   numbers     32 comma-separated numbers without blanks: 16 integers of 1 to 10 digits,
//               then 16 reals with 1 to 6 decimals
//   columns24   24 right-aligned columns of width 8: 12 integers, then 12 reals
//
// The same layout, record count and seed always give the same bytes: every value comes
// from a fixed pseudo-random sequence and is printed with integer arithmetic only.
//
// Usage: fldbench-gen delimited|columns|longtext|numbers|columns24 RECORDS OUTPUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: small, fast and the same on every platform.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

constexpr const char *WORDS[] = {"Hello", "World", "Goodbye", "Moon",  "alpha", "beta",  "gamma",
                                 "delta", "red",   "green",   "blue",  "North", "South", "east",
                                 "west",  "tea",   "coffee",  "lorem", "ipsum", "dolor"};
constexpr uint32_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
constexpr uint32_t POWERS_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

void append_blanks(std::string &out, uint32_t count) {
    out.append(count, ' ');
}

// An integer of up to `max_digits` digits, mostly of three or more, negative about one
// time in four.
int64_t random_int(Random &rng, uint32_t max_digits) {
    uint32_t digits = max_digits - rng.below(max_digits) * rng.below(max_digits) / max_digits;
    int64_t value = rng.below(POWERS_OF_TEN[digits]);
    return rng.chance(25) ? -value : value;
}

// A decimal number written in fixed notation with 1 to 6 decimals, or now and then in
// exponent notation: "-25.74101", "0.5", "7.3125e-04". With `long_digits`, one number in
// fifty has 17 to 19 significant digits, more than a double holds, so that its conversion
// must round: "3141.592653589793238".
std::string random_double(Random &rng, bool long_digits) {
    std::string text = rng.chance(30) ? "-" : "";
    char digits[32];
    if (long_digits && rng.chance(2)) {
        uint32_t count = 17 + rng.below(3), point = 1 + rng.below(5);
        text += static_cast<char>('1' + rng.below(9));
        for (uint32_t i = 1; i < count; ++i) {
            if (i == point) text += '.';
            text += static_cast<char>('0' + rng.below(10));
        }
        return text;
    }
    if (rng.chance(10)) {
        std::snprintf(digits, sizeof digits, "%u.%04ue%+03d", 1 + rng.below(9), rng.below(10000),
                      static_cast<int>(rng.below(21)) - 10);
    } else {
        uint32_t decimals = 1 + rng.below(6);
        uint32_t whole = rng.below(POWERS_OF_TEN[1 + rng.below(5)]);
        std::snprintf(digits, sizeof digits, "%u.%0*u", whole, static_cast<int>(decimals),
                      rng.below(POWERS_OF_TEN[decimals]));
    }
    return text + digits;
}

char random_letter(Random &rng) {
    uint32_t n = rng.below(52);
    return static_cast<char>(n < 26 ? 'A' + n : 'a' + n - 26);
}

// One to four words, joined by a blank or by a comma and a blank. A middle word is now and
// then set in doubled quotes ("Say ""hi"" now"), never at either end of the text.
std::string random_words(Random &rng, bool allow_quotes) {
    uint32_t count = 1 + rng.below(4);
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) text += rng.chance(30) ? ", " : " ";
        bool quoted = allow_quotes && i == 1 && count >= 3 && rng.chance(40);
        if (quoted) text += "\"\"";
        text += WORDS[rng.below(WORD_COUNT)];
        if (quoted) text += "\"\"";
    }
    return text;
}

void delimited_record(Random &rng, std::string &out) {
    append_blanks(out, rng.below(4));
    out += std::to_string(random_int(rng, 5));
    append_blanks(out, rng.below(2));
    out += ',';
    append_blanks(out, rng.below(3));
    out += random_double(rng, true);
    append_blanks(out, rng.below(2));
    out += ',';
    append_blanks(out, 1 + rng.below(2));
    out += random_letter(rng);
    append_blanks(out, rng.below(2));
    out += ", \"";
    out += random_words(rng, true);
    out += "\"\n";
}

// A text of 100 to 300 characters: words joined by a blank or by a comma and a blank, no
// quotes, a word at either end.
std::string long_text(Random &rng) {
    const uint32_t least = 100 + rng.below(193); // the words that follow end by 300
    std::string text = WORDS[rng.below(WORD_COUNT)];
    while (text.size() < least) {
        text += rng.chance(20) ? ", " : " ";
        text += WORDS[rng.below(WORD_COUNT)];
    }
    return text;
}

void longtext_record(Random &rng, std::string &out) {
    append_blanks(out, rng.below(3));
    out += std::to_string(random_int(rng, 5));
    append_blanks(out, rng.below(2));
    out += ',';
    append_blanks(out, rng.below(3));
    out += random_double(rng, true);
    append_blanks(out, rng.below(2));
    out += ", \"";
    out += long_text(rng);
    out += '"';
    append_blanks(out, rng.below(2));
    out += ',';
    append_blanks(out, 1 + rng.below(2));
    out += random_letter(rng);
    append_blanks(out, rng.below(2));
    out += ',';
    append_blanks(out, rng.below(3));
    out += std::to_string(random_int(rng, 7));
    out += '\n';
}

// An integer of 1 to 10 digits, each length as often, that a 32-bit long holds; negative
// one time in four.
int64_t ten_digit_int(Random &rng) {
    const uint32_t digits = 1 + rng.below(10);
    int64_t value = 0;
    if (digits == 1)
        value = rng.below(10);
    else if (digits == 10)
        value = 1000000000 + rng.below(1147483648); // up to 2147483647
    else
        value = POWERS_OF_TEN[digits - 1] + rng.below(9 * POWERS_OF_TEN[digits - 1]);
    return rng.chance(25) ? -value : value;
}

// A real of up to 5 integer digits and 1 to 6 decimals: "-4821.075".
std::string fixed_real(Random &rng) {
    // One draw after the other: the order of a call's arguments is the compiler's.
    const bool negative = rng.chance(30);
    const uint32_t decimals = 1 + rng.below(6);
    const uint32_t whole = rng.below(POWERS_OF_TEN[1 + rng.below(5)]);
    const uint32_t fraction = rng.below(POWERS_OF_TEN[decimals]);
    char text[32];
    std::snprintf(text, sizeof text, "%s%u.%0*u", negative ? "-" : "", whole,
                  static_cast<int>(decimals), fraction);
    return text;
}

constexpr int NUMBER_FIELDS = 16; // of each kind, in the numbers layout

void numbers_record(Random &rng, std::string &out) {
    for (int i = 0; i < NUMBER_FIELDS; ++i) {
        out += std::to_string(ten_digit_int(rng));
        out += ',';
    }
    for (int i = 0; i < NUMBER_FIELDS; ++i) {
        out += fixed_real(rng);
        out += i + 1 < NUMBER_FIELDS ? ',' : '\n';
    }
}

// Writes `text` into `width` columns, right-aligned or (when `left`) left-aligned.
void append_field(std::string &out, const std::string &text, size_t width, bool left) {
    if (!left) append_blanks(out, static_cast<uint32_t>(width - text.size()));
    out += text;
    if (left) append_blanks(out, static_cast<uint32_t>(width - text.size()));
}

void column_record(Random &rng, std::string &out) {
    int64_t value = random_int(rng, 5);
    if (value < -9999) value /= 10; // a minus sign and five digits would not fit
    append_field(out, std::to_string(value), 5, false);
    std::string number = random_double(rng, false);
    if (number.size() > 14) number.resize(14);
    append_field(out, number, 14, rng.chance(30));
    out += rng.chance(5) ? ' ' : random_letter(rng);
    // Up to about 30 characters: a longer text runs past column 40, where the reader stops.
    std::string words = random_words(rng, false);
    if (words.size() > 30) words.resize(30);
    out += words;
    out += '\n';
}

constexpr int WIDE_FIELDS = 12; // of each kind, in the columns24 layout
constexpr size_t WIDE_WIDTH = 8;

// Up to 7 characters, so that a blank comes before every value: up to 7 digits, or a minus
// and up to 6.
int64_t seven_char_int(Random &rng) {
    const bool negative = rng.chance(25);
    const int64_t value = rng.below(POWERS_OF_TEN[1 + rng.below(negative ? 6 : 7)]);
    return negative ? -value : value;
}

// Up to 7 characters too: 1 to 4 decimals, the whole part as long as the rest leaves room.
std::string seven_char_real(Random &rng) {
    const bool negative = rng.chance(30);
    const uint32_t decimals = 1 + rng.below(4);
    const uint32_t whole_digits = 1 + rng.below(6 - decimals - (negative ? 1 : 0));
    const uint32_t whole = rng.below(POWERS_OF_TEN[whole_digits]);
    const uint32_t fraction = rng.below(POWERS_OF_TEN[decimals]);
    char text[32];
    std::snprintf(text, sizeof text, "%s%u.%0*u", negative ? "-" : "", whole,
                  static_cast<int>(decimals), fraction);
    return text;
}

void columns24_record(Random &rng, std::string &out) {
    for (int i = 0; i < WIDE_FIELDS; ++i)
        append_field(out, std::to_string(seven_char_int(rng)), WIDE_WIDTH, false);
    for (int i = 0; i < WIDE_FIELDS; ++i)
        append_field(out, seven_char_real(rng), WIDE_WIDTH, false);
    out += '\n';
}

struct LayoutWriter {
    const char *name;
    void (*record)(Random &rng, std::string &out);
};

constexpr LayoutWriter LAYOUTS[] = {{"delimited", delimited_record},
                                    {"columns", column_record},
                                    {"longtext", longtext_record},
                                    {"numbers", numbers_record},
                                    {"columns24", columns24_record}};

} // namespace

int main(int argc, char **argv) {
    const LayoutWriter *layout = nullptr;
    for (const LayoutWriter &candidate : LAYOUTS)
        if (argc >= 2 && std::strcmp(argv[1], candidate.name) == 0) layout = &candidate;
    if (argc < 4 || argc > 5 || layout == nullptr) {
        std::fprintf(
            stderr,
            "usage: %s delimited|columns|longtext|numbers|columns24 RECORDS OUTPUT [SEED]\n",
            argv[0]);
        return 2;
    }
    unsigned long long records = std::strtoull(argv[2], nullptr, 10);
    Random rng{argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 20261222u};
    FILE *out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::string chunk;
    for (unsigned long long i = 0; i < records; ++i) {
        layout->record(rng, chunk);
        if (chunk.size() > (1u << 20) || i + 1 == records) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            chunk.clear();
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
