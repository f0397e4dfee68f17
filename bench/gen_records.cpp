// Writes a reproducible file of records for the benchmark, in one of two layouts:
//
//   delimited   an integer, a double, a character and a quoted string, comma separated,
//               with blanks around the values:  "  58512, -25.74101 ,  R, "Goodbye, Moon""
//   columns     integer in columns 1-5, double in 6-19, character at 20, string in 21-40
//
// The same layout, record count and seed always give the same bytes: every value comes
// from a fixed pseudo-random sequence and is printed with integer arithmetic only.
//
// Usage: fldbench-gen delimited|columns RECORDS OUTPUT [SEED]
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
constexpr uint32_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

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

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5 ||
        (std::strcmp(argv[1], "delimited") != 0 && std::strcmp(argv[1], "columns") != 0)) {
        std::fprintf(stderr, "usage: %s delimited|columns RECORDS OUTPUT [SEED]\n", argv[0]);
        return 2;
    }
    bool delimited = std::strcmp(argv[1], "delimited") == 0;
    unsigned long long records = std::strtoull(argv[2], nullptr, 10);
    Random rng{argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 20261222u};
    FILE *out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::string chunk;
    for (unsigned long long i = 0; i < records; ++i) {
        if (delimited)
            delimited_record(rng, chunk);
        else
            column_record(rng, chunk);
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
