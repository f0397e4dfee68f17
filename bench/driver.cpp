// The benchmark driver: runs every reader on the same files, refuses any whose checksum
// differs from FELDO's, and prints Markdown tables.
//
//   fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS [LONGTEXT NUMBERS COLUMNS24]
//       best wall-clock time of N runs (default 5) of every reader, as seconds, MB/s and a
//       ratio to FELDO's time on the same layout, with each reader's peak resident memory
//   fldbench instructions [--jobs N] [--tsv FILE] DELIMITED COLUMNS [LONGTEXT NUMBERS COLUMNS24]
//       instructions per record under callgrind for FELDO and the hand-written loops
//   fldbench guard [--update] [--jobs N] BUDGETS DELIMITED COLUMNS LONGTEXT NUMBERS COLUMNS24
//       instructions per record under callgrind for each of FELDO's readers, held against
//       the budgets in BUDGETS: exit status 1 when one is more than 3% over its budget;
//       with --update the budgets are written from the counts instead
//   fldbench memory [--tsv FILE] DELIMITED COLUMNS LARGER_DELIMITED LARGER_COLUMNS
//       FELDO's peak resident memory on the files and on the larger ones
//   fldbench allocations [--tsv FILE] DELIMITED COLUMNS LARGER_DELIMITED LARGER_COLUMNS
//       the number of allocations FELDO's readers make, under valgrind's memcheck
//   fldbench targets RESULTS_DIR
//       the performance targets, each with its ratio in the run whose TSV files
//       (times, instructions, memory, allocations) RESULTS_DIR holds, met or not
//
// The files are given one per layout, in the order above; the readers of a layout whose
// file is left out are not run. --tsv writes the figures as tab-separated values too, for
// the chart and the targets; --jobs runs that many readers under callgrind side by side.
// The readers are found beside this program. The exit status is 1 when any reader failed
// or was refused, so a quick run on a small file checks that all of them agree.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The record layouts, in the order of their files on the command line.
enum class Layout { Delimited, Columns, LongText, Numbers, Columns24 };
constexpr const char *LAYOUT_NAMES[] = {"delimited", "columns", "longtext", "numbers", "columns24"};
constexpr size_t LAYOUTS = sizeof LAYOUT_NAMES / sizeof LAYOUT_NAMES[0];

// The files to read, one for each layout in order: a layout past the end has none.
using Files = std::vector<std::string>;

size_t layout_index(Layout layout) {
    return static_cast<size_t>(layout);
}

const char *layout_name(Layout layout) {
    return LAYOUT_NAMES[layout_index(layout)];
}

// What a reader's output is compared on.
enum class Compare {
    Full,      // records and all four sums
    Undoubled, // the same, the lengths less one for each doubled delimiter in the file
    Field1,    // records and the integer sum (the awk one-liners)
    Records,   // records only (line splitting alone)
};

// Properties of a reader, combined in Reader::traits.
constexpr unsigned IS_FELDO = 1; // the reader the others of its layout are checked against
constexpr unsigned MEASURED = 2; // counted under callgrind too (FELDO and the hand-written loops)
constexpr unsigned INEXACT = 4;  // converts doubles without correct rounding
constexpr unsigned LIBRARY = 8;  // one of FELDO's readers, held against the instruction budgets

struct Reader {
    std::string name;
    Layout layout;
    Compare compare;
    unsigned traits;
    // "{}" stands for the file; the two-stream reader reads the halves that
    // write_alternate_halves makes of it, "{}.odd" and "{}.even".
    std::vector<std::string> command;
    bool is(unsigned trait) const { return (traits & trait) != 0; }
};

constexpr const char *AWK_SUM = "{ s += $1 } END { printf \"records=%d ints=%.0f\\n\", NR, s }";
constexpr double DOUBLE_TOLERANCE = 1e-9; // relative, for readers that round inexactly

std::string program_dir() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char *slash = std::strrchr(path, '/');
    if (slash != nullptr) *slash = '\0';
    return path;
}

// The names the targets refer to.
const std::string FELDO_DELIMITED = "FELDO delimited getters";
const std::string FELDO_CSV_RULES = "FELDO delimited getters, every CSV rule on";
const std::string FELDO_COLUMNS = "FELDO column getters";
const std::string FELDO_RECORDS = "FELDO records only";
const std::string FELDO_ALTERNATE = "FELDO two streams alternately";
const std::string FELDO_LONGTEXT = "FELDO long-text getters";
const std::string FELDO_NUMBERS = "FELDO 32-number getters";
const std::string FELDO_COLUMNS24 = "FELDO 24-column getters";
const std::string FELDO_MEMORY = "FELDO delimited getters, memory stream";
const std::string FELDO_CXX = "FELDO delimited getters, C++ layer";
const std::string FELDO_NUMBERS64 = "FELDO 32-number getters, 64-bit integers";
const std::string FROMCHARS_LOOP = "fgets + from_chars loop";
const std::string COLUMN_LOOP = "fixed-column loop";
const std::string LINES_LOOP = "fgets lines only";
const std::string LONGTEXT_LOOP = "long-text loop";
const std::string NUMBERS_LOOP = "32-number loop";
const std::string COLUMNS24_LOOP = "24-column loop";
const std::string LIMIT_READER = "SSE2 masks + from_chars (limit)";
const std::string FCCP = "Fast C++ CSV Parser";
const std::string RUST_CSV = "Rust csv crate";
const std::string MAWK = "mawk -F, (field 1)";

std::vector<Reader> every_reader() {
    const std::string bin = program_dir() + "/";
    const std::string feldo = bin + "fldbench-feldo", hand = bin + "fldbench-hand";
    const std::string feldo_cxx = bin + "fldbench-feldo-cxx";
    const std::string limit = bin + "fldbench-limit";
    const std::string cut_mawk = std::string("cut -c1-5 \"$1\" | mawk '") + AWK_SUM + "'";
    const std::string fieldwidths = std::string("BEGIN { FIELDWIDTHS = \"5 14 1 20\" } ") + AWK_SUM;
    using L = Layout;
    using C = Compare;
    const unsigned FELDO = IS_FELDO | MEASURED | LIBRARY;
    const unsigned ALSO_FELDO = MEASURED | LIBRARY;
    // clang-format off
    return {
        {FELDO_DELIMITED,              L::Delimited, C::Full,    FELDO,    {feldo, "delimited", "{}"}},
        {FELDO_ALTERNATE,              L::Delimited, C::Full,    ALSO_FELDO, {feldo, "alternate", "{}.odd", "{}.even"}},
        {FELDO_MEMORY,                 L::Delimited, C::Full,    ALSO_FELDO, {feldo, "memory", "{}"}},
        {FELDO_CXX,                    L::Delimited, C::Full,    ALSO_FELDO, {feldo_cxx, "delimited", "{}"}},
        {FELDO_CSV_RULES,              L::Delimited, C::Undoubled, ALSO_FELDO, {feldo, "csvrules", "{}"}},
        {FROMCHARS_LOOP,               L::Delimited, C::Full,    MEASURED, {hand, "fromchars", "{}"}},
        {"fgets + strtol/strtod loop", L::Delimited, C::Full,    MEASURED, {hand, "strtod", "{}"}},
        {LIMIT_READER,                 L::Delimited, C::Full,    MEASURED, {limit, "delimited", "{}"}},
        {FCCP,                         L::Delimited, C::Full,    INEXACT,  {bin + "fldbench-fccp", "{}"}},
        {RUST_CSV,                     L::Delimited, C::Full,    0,        {bin + "fldbench-rust-csv", "{}"}},
        {"libcsv",                     L::Delimited, C::Full,    0,        {bin + "fldbench-libcsv", "{}"}},
        {MAWK,                         L::Delimited, C::Field1,  0,        {"mawk", "-F,", AWK_SUM, "{}"}},
        {"gawk -F, (field 1)",         L::Delimited, C::Field1,  0,        {"gawk", "-F,", AWK_SUM, "{}"}},
        {"Python csv",                 L::Delimited, C::Full,    0,        {"python3", bin + "peer_csv.py", "{}"}},
        {FELDO_RECORDS,                L::Delimited, C::Records, ALSO_FELDO, {feldo, "records", "{}"}},
        {LINES_LOOP,                   L::Delimited, C::Records, MEASURED, {hand, "lines", "{}"}},
        {"fread + memchr lines (floor)", L::Delimited, C::Records, MEASURED, {limit, "lines", "{}"}},
        {FELDO_COLUMNS,                L::Columns,   C::Full,    FELDO,    {feldo, "columns", "{}"}},
        {COLUMN_LOOP,                  L::Columns,   C::Full,    MEASURED, {hand, "columns", "{}"}},
        {"gawk FIELDWIDTHS (field 1)", L::Columns,   C::Field1,  0,        {"gawk", fieldwidths, "{}"}},
        {"cut -c | mawk (field 1)",    L::Columns,   C::Field1,  0,        {"sh", "-c", cut_mawk, "sh", "{}"}},
        {FELDO_LONGTEXT,               L::LongText,  C::Full,    FELDO,    {feldo, "longtext", "{}"}},
        {LONGTEXT_LOOP,                L::LongText,  C::Full,    MEASURED, {hand, "longtext", "{}"}},
        {FELDO_NUMBERS,                L::Numbers,   C::Full,    FELDO,    {feldo, "numbers", "{}"}},
        {FELDO_NUMBERS64,              L::Numbers,   C::Full,    ALSO_FELDO, {feldo, "numbers64", "{}"}},
        {NUMBERS_LOOP,                 L::Numbers,   C::Full,    MEASURED, {hand, "numbers", "{}"}},
        {FELDO_COLUMNS24,              L::Columns24, C::Full,    FELDO,    {feldo, "columns24", "{}"}},
        {COLUMNS24_LOOP,               L::Columns24, C::Full,    MEASURED, {hand, "columns24", "{}"}},
    };
    // clang-format on
}

// The readers of the layouts that have a file.
std::vector<Reader> all_readers(const Files &files) {
    std::vector<Reader> readers;
    for (const Reader &reader : every_reader())
        if (layout_index(reader.layout) < files.size()) readers.push_back(reader);
    return readers;
}

const std::string &file_of(const Files &files, const Reader &reader) {
    return files[layout_index(reader.layout)];
}

struct Run {
    bool ok = false;
    std::string output; // standard output, or why the run failed
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `command` on `file` (or under `prefix`, such as valgrind) and captures its output.
Run run_reader(const Reader &reader, const std::string &file,
               const std::vector<std::string> &prefix = {}) {
    std::vector<std::string> words = prefix;
    for (std::string word : reader.command) {
        size_t at = word.find("{}");
        if (at != std::string::npos) word.replace(at, 2, file);
        words.push_back(word);
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Run run;
    int out[2];
    // Closed on exec, so that no reader started meanwhile by another thread holds it open.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "fldbench: cannot run %s\n", argv[0]);
        _exit(127);
    }
    close(out[1]);
    char chunk[4096];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, got);
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.output = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                         : "exit status " + std::to_string(WEXITSTATUS(status));
    return run;
}

// The "key=value" pairs of a checksum line.
std::map<std::string, std::string> parse_checksum(const std::string &line) {
    std::map<std::string, std::string> values;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find_first_of(" \n", at);
        if (end == std::string::npos) end = line.size();
        std::string word = line.substr(at, end - at);
        size_t equals = word.find('=');
        if (equals != std::string::npos) values[word.substr(0, equals)] = word.substr(equals + 1);
        at = end + 1;
    }
    return values;
}

// The doubled delimiters in a file of the delimited layout: its pairs of quotes, which are
// always a doubled quote inside a string there (no string is empty, nor starts or ends with
// a doubled quote). A reader under the CSV rules takes each pair as one character.
int64_t doubled_delimiters(const std::string &file) {
    FILE *in = std::fopen(file.c_str(), "rb");
    int64_t pairs = 0;
    bool after_quote = false;
    for (int c; in != nullptr && (c = std::getc(in)) != EOF;) {
        const bool quote = c == '"';
        if (quote && after_quote) ++pairs;
        after_quote = quote && !after_quote;
    }
    if (in != nullptr) std::fclose(in);
    return pairs;
}

// Empty when `got` agrees with FELDO's `want` on what the reader is compared on; otherwise
// what differs. `note` tells how the double sums compared. `pairs`: the file's doubled
// delimiters, for a reader compared with its quotes undoubled.
std::string compare_checksums(const Reader &reader, const std::string &got_line,
                              const std::string &want_line, int64_t pairs, std::string &note) {
    auto got = parse_checksum(got_line), want = parse_checksum(want_line);
    const bool undoubled = reader.compare == Compare::Undoubled;
    if (undoubled && !want["lengths"].empty())
        want["lengths"] =
            std::to_string(std::strtoll(want["lengths"].c_str(), nullptr, 10) - pairs);
    const bool full = reader.compare == Compare::Full || undoubled;
    std::vector<std::string> keys = {"records"};
    if (reader.compare != Compare::Records) keys.push_back("ints");
    if (full) {
        keys.push_back("chars");
        keys.push_back("lengths");
    }
    for (const std::string &key : keys)
        if (got[key].empty() || got[key] != want[key])
            return key + " " + got[key] + " instead of " + want[key];
    note = reader.compare == Compare::Field1    ? "field 1"
           : reader.compare == Compare::Records ? "records"
           : undoubled                          ? "all, quotes undoubled"
                                                : "all";
    if (!full) return "";
    // The bit-pattern sum, where the reader gives one, tells apart any bit of any value.
    bool bits_given = !got["dbits"].empty();
    if (bits_given && got["dbits"] == want["dbits"]) return "";
    double got_sum = std::strtod(got["doubles"].c_str(), nullptr);
    double want_sum = std::strtod(want["doubles"].c_str(), nullptr);
    if (!bits_given && got_sum == want_sum) {
        note = "all, double sum";
        return "";
    }
    if (reader.is(INEXACT) &&
        std::fabs(got_sum - want_sum) <= DOUBLE_TOLERANCE * std::fabs(want_sum)) {
        note = "all, doubles inexact";
        return "";
    }
    if (bits_given && got_sum == want_sum)
        return "doubles differ in their bits (dbits " + got["dbits"] + " instead of " +
               want["dbits"] + ")";
    return "doubles " + got["doubles"] + " instead of " + want["doubles"];
}

long file_size(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

struct Outcome {
    Run best;
    std::string checksum; // the first run's output
    std::string note;     // what the checksum was compared on
    std::string refusal;  // why the result is not shown, empty when it is
};

// Runs every reader `runs` times, round by round so that a disturbance of the machine hits
// all of them alike, and keeps the best time of each. Each round starts one reader further
// on, so that no reader always runs first, just after the previous round's last one.
std::vector<Outcome> time_readers(const std::vector<Reader> &readers, const Files &files,
                                  int runs) {
    std::vector<Outcome> outcomes(readers.size());
    const bool show_progress = isatty(STDERR_FILENO) != 0;
    for (int round = 0; round < runs; ++round) {
        for (size_t step = 0; step < readers.size(); ++step) {
            const size_t i = (step + static_cast<size_t>(round)) % readers.size();
            Outcome &outcome = outcomes[i];
            if (!outcome.refusal.empty()) continue;
            if (show_progress)
                std::fprintf(stderr, "\r[round %d/%d] %-32s", round + 1, runs,
                             readers[i].name.c_str());
            Run run = run_reader(readers[i], file_of(files, readers[i]));
            if (!run.ok) {
                outcome.refusal = "failed: " + run.output;
                continue;
            }
            if (round == 0) outcome.checksum = run.output;
            if (round == 0 || run.seconds < outcome.best.seconds) outcome.best = run;
        }
    }
    if (show_progress) std::fprintf(stderr, "\r%60s\r", "");
    return outcomes;
}

// The FELDO reader of a layout; -1 when none is in the list.
int feldo_index(const std::vector<Reader> &readers, Layout layout) {
    for (size_t i = 0; i < readers.size(); ++i)
        if (readers[i].is(IS_FELDO) && readers[i].layout == layout) return static_cast<int>(i);
    return -1;
}

// Checks each reader against FELDO's reader of its layout; true when all agree.
bool check_outcomes(const std::vector<Reader> &readers, const Files &files,
                    std::vector<Outcome> &outcomes) {
    bool all_agree = true;
    std::map<std::string, int64_t> pairs; // by file, where a reader undoubles quotes
    for (const Reader &reader : readers)
        if (reader.compare == Compare::Undoubled)
            pairs[file_of(files, reader)] = doubled_delimiters(file_of(files, reader));
    for (size_t i = 0; i < readers.size(); ++i) {
        Outcome &outcome = outcomes[i];
        int feldo = feldo_index(readers, readers[i].layout);
        if (outcome.refusal.empty() && feldo >= 0 && !outcomes[feldo].refusal.empty())
            outcome.refusal = "FELDO's reader failed";
        if (outcome.refusal.empty())
            outcome.refusal =
                compare_checksums(readers[i], outcome.checksum, outcomes[feldo].checksum,
                                  pairs[file_of(files, readers[i])], outcome.note);
        if (!outcome.refusal.empty()) {
            all_agree = false;
            std::fprintf(stderr, "fldbench: %s refused: %s\n", readers[i].name.c_str(),
                         outcome.refusal.c_str());
        }
    }
    return all_agree;
}

// A reader's name as a Markdown table cell.
std::string cell(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        if (c == '|') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string format(const char *pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

void print_time_table(const std::vector<Reader> &readers, const std::vector<Outcome> &outcomes,
                      const Files &files, FILE *tsv) {
    std::printf("| Reader | Layout | Seconds | MB/s | Time / FELDO | Peak RSS (MiB) | Checked |\n");
    std::printf("|---|---|--:|--:|--:|--:|---|\n");
    for (size_t i = 0; i < readers.size(); ++i) {
        const Reader &reader = readers[i];
        const Outcome &outcome = outcomes[i];
        if (!outcome.refusal.empty()) {
            std::printf("| %s | %s | refused: %s | | | | |\n", cell(reader.name).c_str(),
                        layout_name(reader.layout), outcome.refusal.c_str());
            continue;
        }
        double megabytes = file_size(file_of(files, reader)) / 1e6;
        double seconds = outcome.best.seconds;
        double feldo = outcomes[feldo_index(readers, reader.layout)].best.seconds;
        std::printf("| %s | %s | %.3f | %.0f | %.2f | %.1f | %s |\n", cell(reader.name).c_str(),
                    layout_name(reader.layout), seconds, megabytes / seconds, seconds / feldo,
                    outcome.best.peak_kib / 1024.0, outcome.note.c_str());
        if (tsv != nullptr)
            std::fprintf(tsv, "\"%s\"\t%s\t%.1f\t%.3f\t%.4f\n", reader.name.c_str(),
                         layout_name(reader.layout), megabytes / seconds, seconds / feldo, seconds);
    }
}

// The halves of a delimited file that the two-stream reader reads in turns, "FILE.odd"
// with the odd records as they are and "FILE.even" with the even records, every comma made
// a semicolon (which leaves every value and length as it was); removed again at the end.
class AlternateHalves {
  public:
    explicit AlternateHalves(const std::string &file) : odd_(file + ".odd"), even_(file + ".even") {
        FILE *in = std::fopen(file.c_str(), "rb");
        FILE *odd = std::fopen(odd_.c_str(), "wb");
        FILE *even = std::fopen(even_.c_str(), "wb");
        bool odd_line = true;
        int c;
        while (in != nullptr && odd != nullptr && even != nullptr && (c = std::getc(in)) != EOF) {
            std::putc(odd_line ? c : c == ',' ? ';' : c, odd_line ? odd : even);
            if (c == '\n') odd_line = !odd_line;
        }
        bool written = in != nullptr && odd != nullptr && even != nullptr && !std::ferror(in);
        for (FILE *f : {odd, even})
            written = f != nullptr && std::fclose(f) == 0 && written;
        if (in != nullptr) std::fclose(in);
        if (!written) std::fprintf(stderr, "fldbench: cannot write %s\n", even_.c_str());
    }
    ~AlternateHalves() {
        std::remove(odd_.c_str());
        std::remove(even_.c_str());
    }
    AlternateHalves(const AlternateHalves &) = delete;
    AlternateHalves &operator=(const AlternateHalves &) = delete;

  private:
    std::string odd_, even_;
};

FILE *open_tsv(const char *path) {
    if (path == nullptr) return nullptr;
    FILE *tsv = std::fopen(path, "w");
    if (tsv == nullptr) std::perror(path);
    return tsv;
}

void close_tsv(FILE *tsv) {
    if (tsv != nullptr) std::fclose(tsv);
}

int command_time(int runs, const char *tsv_path, const Files &files) {
    std::vector<Reader> readers = all_readers(files);
    AlternateHalves halves(files[0]);
    std::vector<Outcome> outcomes = time_readers(readers, files, runs);
    bool all_agree = check_outcomes(readers, files, outcomes);
    FILE *tsv = open_tsv(tsv_path);
    print_time_table(readers, outcomes, files, tsv);
    close_tsv(tsv);
    return all_agree ? 0 : 1;
}

// Runs `reader` on `file` under valgrind with `options`, its log in a temporary file,
// and hands each line of the log to `scan`. False when the reader failed.
template <typename Scan>
bool run_under_valgrind(const Reader &reader, const std::string &file,
                        std::vector<std::string> options, long &records, Scan scan) {
    char log_name[] = "/tmp/fldbench-valgrind-XXXXXX";
    int fd = mkstemp(log_name);
    if (fd < 0) return false;
    close(fd);
    options.insert(options.begin(), "valgrind");
    options.push_back(std::string("--log-file=") + log_name);
    Run run = run_reader(reader, file, options);
    FILE *in = std::fopen(log_name, "r");
    char line[512];
    while (run.ok && in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
        scan(line);
    if (in != nullptr) std::fclose(in);
    std::remove(log_name);
    records = std::strtol(parse_checksum(run.output)["records"].c_str(), nullptr, 10);
    return run.ok;
}

// Instructions that callgrind counted for one run, or -1.
double callgrind_instructions(const Reader &reader, const std::string &file, long &records) {
    char out_name[] = "/tmp/fldbench-callgrind-XXXXXX";
    int fd = mkstemp(out_name);
    if (fd < 0) return -1;
    close(fd);
    bool ran = run_under_valgrind(
        reader, file, {"--tool=callgrind", std::string("--callgrind-out-file=") + out_name},
        records, [](const char *) {});
    double total = -1;
    FILE *in = std::fopen(out_name, "r");
    char line[512];
    while (ran && in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
        if (std::strncmp(line, "summary:", 8) == 0) total = std::strtod(line + 8, nullptr);
    if (in != nullptr) std::fclose(in);
    std::remove(out_name);
    return total;
}

// A file without records, and the halves of it that the two-stream reader reads; removed at
// the end.
class EmptyFile {
  public:
    EmptyFile() {
        int fd = mkstemp(name_);
        if (fd >= 0) close(fd);
        halves_ = std::make_unique<AlternateHalves>(name_);
    }
    ~EmptyFile() {
        halves_.reset();
        std::remove(name_);
    }
    EmptyFile(const EmptyFile &) = delete;
    EmptyFile &operator=(const EmptyFile &) = delete;
    std::string name() const { return name_; }

  private:
    char name_[32] = "/tmp/fldbench-empty-XXXXXX";
    std::unique_ptr<AlternateHalves> halves_;
};

// Instructions per record of `reader` on `file` under callgrind, without the start-up and
// end of the program, which a run on an empty file measures; -1 when a run failed.
double instructions_per_record(const Reader &reader, const std::string &file,
                               const EmptyFile &empty) {
    long records = 0, none = 0;
    const double full = callgrind_instructions(reader, file, records);
    const double startup = callgrind_instructions(reader, empty.name(), none);
    if (full < 0 || startup < 0 || records <= 0) return -1;
    return (full - startup) / static_cast<double>(records);
}

// The same for each of `readers`, `jobs` of them at a time: callgrind's counts do not
// depend on what else runs.
std::vector<double> measure_instructions(const std::vector<Reader> &readers, const Files &files,
                                         int jobs) {
    EmptyFile empty;
    AlternateHalves halves(files[0]);
    std::vector<double> counts(readers.size(), -1);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < readers.size(); i = next++)
            counts[i] = instructions_per_record(readers[i], file_of(files, readers[i]), empty);
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < jobs; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();
    return counts;
}

int command_instructions(const char *tsv_path, int jobs, const Files &files) {
    std::vector<Reader> readers;
    for (const Reader &reader : all_readers(files))
        if (reader.is(MEASURED)) readers.push_back(reader);
    const std::vector<double> counts = measure_instructions(readers, files, jobs);
    FILE *tsv = open_tsv(tsv_path);
    std::printf("| Reader | Layout | Instructions per record | / FELDO |\n|---|---|--:|--:|\n");
    double feldo[LAYOUTS] = {};
    bool all_ran = true;
    for (size_t i = 0; i < readers.size(); ++i) {
        const Reader &reader = readers[i];
        const double per_record = counts[i];
        if (per_record < 0) {
            std::printf("| %s | %s | failed | |\n", cell(reader.name).c_str(),
                        layout_name(reader.layout));
            all_ran = false;
            continue;
        }
        if (reader.is(IS_FELDO)) feldo[layout_index(reader.layout)] = per_record;
        const double base = feldo[layout_index(reader.layout)];
        std::printf("| %s | %s | %.0f | %.2f |\n", cell(reader.name).c_str(),
                    layout_name(reader.layout), per_record, base > 0 ? per_record / base : 0.0);
        if (tsv != nullptr)
            std::fprintf(tsv, "\"%s\"\t%s\t%.3f\n", reader.name.c_str(), layout_name(reader.layout),
                         per_record);
    }
    close_tsv(tsv);
    return all_ran ? 0 : 1;
}

// How much a FELDO reader's instructions per record may grow over its budget.
constexpr double BUDGET_TOLERANCE = 0.03;

// The compiler that built this program, and with it the library it measures.
constexpr const char *COMPILER =
#if defined(__clang__)
    "clang " __clang_version__;
#elif defined(__GNUC__)
    "g++ " __VERSION__;
#else
    "unknown";
#endif

struct Budgets {
    std::map<std::string, double> counts; // by reader and layout, "name\tlayout"
    std::string compiler;                 // that the counts were measured with
};

std::string budget_key(const Reader &reader) {
    return reader.name + "\t" + layout_name(reader.layout);
}

// The budgets file: comment lines starting with '#', one of them "# compiler: ...", and a line
// "reader<TAB>layout<TAB>instructions per record" for each reader.
Budgets read_budgets(const std::string &path) {
    Budgets budgets;
    FILE *in = std::fopen(path.c_str(), "r");
    char line[512];
    const std::string compiler_line = "# compiler: ";
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.compare(0, compiler_line.size(), compiler_line) == 0)
            budgets.compiler = text.substr(compiler_line.size());
        const size_t last_tab = text.rfind('\t');
        if (text.empty() || text[0] == '#' || last_tab == std::string::npos) continue;
        budgets.counts[text.substr(0, last_tab)] =
            std::strtod(text.c_str() + last_tab + 1, nullptr);
    }
    if (in != nullptr) std::fclose(in);
    return budgets;
}

bool write_budgets(const std::string &path, const std::vector<Reader> &readers,
                   const std::vector<double> &counts, long records) {
    FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::fprintf(out,
                 "# Instructions per record under callgrind of each of FELDO's benchmark readers,\n"
                 "# on %ld records of each layout. bench/guard fails when a count grows more than\n"
                 "# %.0f%% over its budget here; bench/guard --update writes the counts of the\n"
                 "# library as it is now. The counts hold for the compiler below.\n"
                 "# compiler: %s\n"
                 "# reader<TAB>layout<TAB>instructions per record\n",
                 records, BUDGET_TOLERANCE * 100, COMPILER);
    for (size_t i = 0; i < readers.size(); ++i)
        std::fprintf(out, "%s\t%.1f\n", budget_key(readers[i]).c_str(), counts[i]);
    return std::fclose(out) == 0;
}

long records_in(const std::string &file) {
    FILE *in = std::fopen(file.c_str(), "rb");
    long records = 0;
    for (int c; in != nullptr && (c = std::getc(in)) != EOF;)
        records += c == '\n' ? 1 : 0;
    if (in != nullptr) std::fclose(in);
    return records;
}

int command_guard(const std::string &budgets_path, bool update, int jobs, const Files &files) {
    std::vector<Reader> readers;
    for (const Reader &reader : all_readers(files))
        if (reader.is(LIBRARY)) readers.push_back(reader);
    const std::vector<double> counts = measure_instructions(readers, files, jobs);
    const Budgets budgets = read_budgets(budgets_path);
    std::printf("| Reader | Layout | Budget | Instructions per record | Change | |\n"
                "|---|---|--:|--:|--:|---|\n");
    bool within = true, all_ran = true;
    for (size_t i = 0; i < readers.size(); ++i) {
        const Reader &reader = readers[i];
        auto found = budgets.counts.find(budget_key(reader));
        const double budget = found != budgets.counts.end() ? found->second : std::nan("");
        const double change = counts[i] / budget - 1;
        const char *verdict = counts[i] < 0               ? "failed"
                              : std::isnan(budget)        ? "no budget"
                              : change > BUDGET_TOLERANCE ? "over"
                                                          : "within";
        all_ran = all_ran && counts[i] >= 0;
        within = within && std::strcmp(verdict, "within") == 0;
        const bool compared = !std::isnan(budget) && counts[i] >= 0;
        std::printf("| %s | %s | %s | %s | %s | %s |\n", cell(reader.name).c_str(),
                    layout_name(reader.layout),
                    std::isnan(budget) ? "" : format("%.1f", budget).c_str(),
                    counts[i] < 0 ? "" : format("%.1f", counts[i]).c_str(),
                    compared ? format("%+.1f%%", change * 100).c_str() : "", verdict);
    }
    if (!budgets.compiler.empty() && budgets.compiler != COMPILER)
        std::printf("\nThe budgets were measured with %s, this build is of %s.\n",
                    budgets.compiler.c_str(), COMPILER);
    if (update) {
        if (!all_ran || !write_budgets(budgets_path, readers, counts, records_in(files[0])))
            return 1;
        std::printf("\nBudgets written to %s.\n", budgets_path.c_str());
        return 0;
    }
    if (!within)
        std::printf(
            "\nA count is more than %.0f%% over its budget, or has none: look for the cause,"
            " or write the new counts with bench/guard --update.\n",
            BUDGET_TOLERANCE * 100);
    return within ? 0 : 1;
}

// Each FELDO reader on the smaller and on the larger file of its layout: `measure` gives
// its figure (or a negative number when the run failed), printed with `format`.
template <typename Measure>
bool each_feldo_run(const Files &files, const char *tsv_path, const char *header,
                    const char *format, Measure measure) {
    // The first two layouts: a file of each, then a larger file of each.
    const std::vector<Reader> readers = all_readers(Files(files.begin(), files.begin() + 2));
    FILE *tsv = open_tsv(tsv_path);
    std::printf("%s", header);
    bool all_ran = true;
    for (int size = 0; size < 2; ++size) {
        for (const Reader &reader : readers) {
            if (!reader.is(IS_FELDO)) continue;
            const std::string &file = files[2 * size + layout_index(reader.layout)];
            long records = 0;
            double figure = measure(reader, file, records);
            all_ran = all_ran && figure >= 0;
            const char *slash = std::strrchr(file.c_str(), '/');
            std::printf("| %s | %s | %ld | %.0f | ", reader.name.c_str(),
                        slash != nullptr ? slash + 1 : file.c_str(), records,
                        file_size(file) / 1e6);
            std::printf(format, figure);
            std::printf(" |\n");
            if (tsv != nullptr)
                std::fprintf(tsv, "\"%s\"\t%s\t%ld\t%.1f\n", reader.name.c_str(),
                             layout_name(reader.layout), records, figure);
        }
    }
    close_tsv(tsv);
    return all_ran;
}

int command_memory(const char *tsv_path, const Files &files) {
    auto peak_mib = [](const Reader &reader, const std::string &file, long &records) {
        Run run = run_reader(reader, file);
        records = std::strtol(parse_checksum(run.output)["records"].c_str(), nullptr, 10);
        return run.ok ? run.peak_kib / 1024.0 : -1.0;
    };
    return each_feldo_run(
               files, tsv_path,
               "| Reader | File | Records | MB | Peak RSS (MiB) |\n|---|---|--:|--:|--:|\n", "%.1f",
               peak_mib)
               ? 0
               : 1;
}

// The allocations counted by memcheck's heap summary ("total heap usage: N allocs, ...").
int command_allocations(const char *tsv_path, const Files &files) {
    auto allocations = [](const Reader &reader, const std::string &file, long &records) {
        double count = -1;
        auto scan = [&count](const char *line) {
            const char *usage = std::strstr(line, "total heap usage: ");
            if (usage == nullptr) return;
            std::string digits;
            for (const char *p = usage + 18; (*p >= '0' && *p <= '9') || *p == ','; ++p)
                if (*p != ',') digits += *p;
            count = std::strtod(digits.c_str(), nullptr);
        };
        bool ran =
            run_under_valgrind(reader, file, {"--tool=memcheck", "--leak-check=no"}, records, scan);
        return ran ? count : -1.0;
    };
    return each_feldo_run(files, tsv_path,
                          "| Reader | File | Records | MB | Allocations |\n|---|---|--:|--:|--:|\n",
                          "%.0f", allocations)
               ? 0
               : 1;
}

// One row of a TSV file: its cells, the quotes around the first taken off.
std::vector<std::string> tsv_cells(const std::string &line) {
    std::vector<std::string> cells;
    size_t at = 0;
    for (;;) {
        size_t tab = line.find('\t', at);
        cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    std::string &name = cells.front();
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return cells;
}

// The rows of a TSV file, by their first cell and the cell after it.
using Table = std::map<std::string, std::vector<std::vector<std::string>>>;

Table read_tsv(const std::string &path) {
    Table rows;
    FILE *in = std::fopen(path.c_str(), "r");
    char line[1024];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::vector<std::string> cells = tsv_cells(text);
        rows[cells.front()].push_back(cells);
    }
    if (in != nullptr) std::fclose(in);
    return rows;
}

// The number in column `column` of the `row`th row named `name`, or NaN.
double figure(const Table &table, const std::string &name, size_t column, size_t row = 0) {
    auto found = table.find(name);
    if (found == table.end() || found->second.size() <= row || found->second[row].size() <= column)
        return std::nan("");
    return std::strtod(found->second[row][column].c_str(), nullptr);
}

struct TargetRow {
    std::string target, limit, measured;
    double value;          // the figure held against the limit; NaN when the run has none
    double bound;          // met when value <= bound
    bool strictly = false; // met only when value < bound
};

void print_target(const TargetRow &row, int &met) {
    bool within = row.strictly ? row.value < row.bound : row.value <= row.bound;
    const char *verdict = std::isnan(row.value) ? "not measured" : within ? "met" : "not met";
    if (std::strcmp(verdict, "met") == 0) ++met;
    std::printf("| %s | %s | %s | %s |\n", row.target.c_str(), row.limit.c_str(),
                std::isnan(row.value) ? "" : row.measured.c_str(), verdict);
}

// A time ratio: `reader`'s best time over `base`'s.
TargetRow time_target(const Table &times, const std::string &what, const std::string &reader,
                      const std::string &base, double bound, const char *limit = "at most %.1f x",
                      bool strictly = false) {
    double mine = figure(times, reader, 4), theirs = figure(times, base, 4);
    return {what,
            format(limit, bound),
            format("%.2f x (%.3f s against %.3f s)", mine / theirs, mine, theirs),
            mine / theirs,
            bound,
            strictly};
}

// Instructions per record against a fixed budget.
TargetRow instruction_target(const Table &instructions, const std::string &what,
                             const std::string &reader, double budget) {
    double mine = figure(instructions, reader, 2);
    return {what, format("at most %.0f", budget), format("%.0f", mine), mine, budget};
}

// A figure on the larger file against that on the smaller one, for both FELDO readers:
// met when neither grows by more than `slack`, or by more than `slack` per added record
// when `per_record`.
TargetRow growth_target(const Table &table, const std::string &what, const char *limit,
                        const char *unit, double slack, bool per_record) {
    double growth = -HUGE_VAL, smaller[2] = {0, 0}, larger[2] = {0, 0};
    const std::string readers[2] = {FELDO_DELIMITED, FELDO_COLUMNS};
    for (int i = 0; i < 2; ++i) {
        smaller[i] = figure(table, readers[i], 3, 0);
        larger[i] = figure(table, readers[i], 3, 1);
        double added = figure(table, readers[i], 2, 1) - figure(table, readers[i], 2, 0);
        double grown = (larger[i] - smaller[i]) / (per_record ? added : 1.0);
        growth = std::isnan(growth) || std::isnan(grown) ? std::nan("") : std::fmax(growth, grown);
    }
    std::string measured = format("delimited %g to %g", smaller[0], larger[0]) + unit +
                           format(", columns %g to %g", smaller[1], larger[1]) + unit;
    if (per_record) measured += format(": at most %.6f per added record", growth);
    return {what, limit, measured, growth, slack};
}

int command_targets(const std::string &results) {
    Table times = read_tsv(results + "/times.tsv");
    Table instructions = read_tsv(results + "/instructions.tsv");
    Table memory = read_tsv(results + "/memory.tsv");
    Table allocations = read_tsv(results + "/allocations.tsv");
    const std::vector<TargetRow> rows = {
        time_target(times, "Delimited getters against the fgets + from_chars loop", FELDO_DELIMITED,
                    FROMCHARS_LOOP, 1.0),
        time_target(times, "Delimited getters against the SSE2 limit reader", FELDO_DELIMITED,
                    LIMIT_READER, 1.25, "at most %.2f x"),
        time_target(times, "Delimited getters against Fast C++ CSV Parser", FELDO_DELIMITED, FCCP,
                    0.8),
        time_target(times, "Delimited getters against the Rust csv crate", FELDO_DELIMITED,
                    RUST_CSV, 0.8),
        time_target(times, "Delimited getters ahead of mawk summing field 1", FELDO_DELIMITED, MAWK,
                    1.0, "below %.0f x", true),
        time_target(times, "Column getters (all four ranges) against the fixed-column loop",
                    FELDO_COLUMNS, COLUMN_LOOP, 1.0),
        time_target(times, "Long-text getters against the long-text loop", FELDO_LONGTEXT,
                    LONGTEXT_LOOP, 1.0),
        time_target(times, "32-number getters against the 32-number loop", FELDO_NUMBERS,
                    NUMBERS_LOOP, 0.9),
        time_target(times, "24-column getters against the 24-column loop", FELDO_COLUMNS24,
                    COLUMNS24_LOOP, 0.9),
        time_target(times, "Records alone against the fgets-only loop", FELDO_RECORDS, LINES_LOOP,
                    1.1),
        time_target(times, "Delimited getters on a memory stream against the same on a file",
                    FELDO_MEMORY, FELDO_DELIMITED, 1.0),
        time_target(times, "Delimited getters through the C++ layer against the C getters",
                    FELDO_CXX, FELDO_DELIMITED, 1.05, "at most %.2f x"),
        time_target(times, "32-number getters with 64-bit integers against the 32-bit ones",
                    FELDO_NUMBERS64, FELDO_NUMBERS, 1.05, "at most %.2f x"),
        time_target(times,
                    "Two streams with different settings read alternately against one stream",
                    FELDO_ALTERNATE, FELDO_DELIMITED, 1.1),
        time_target(times,
                    "Delimited getters with every CSV rule on against the same with the rules off",
                    FELDO_CSV_RULES, FELDO_DELIMITED, 1.1),
        instruction_target(instructions, "Instructions per delimited record (callgrind)",
                           FELDO_DELIMITED, 1000),
        instruction_target(instructions, "Instructions per column record (callgrind)",
                           FELDO_COLUMNS, 700),
        growth_target(allocations, "No allocation per record (memcheck, 10 x the records)",
                      "below 0.001 more per added record (buffer growth only)", "", 0.001, true),
        growth_target(memory, "Peak memory independent of the input's size (10 x the records)",
                      "at most 1 MiB more on the larger file", " MiB", 1.0, false),
    };
    std::printf("| Target | Limit | This run | |\n|---|---|---|---|\n");
    int met = 0;
    for (const TargetRow &row : rows)
        print_target(row, met);
    std::printf("\n%d of %zu targets met.\n", met, rows.size());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS "
                 "[LONGTEXT NUMBERS COLUMNS24]\n"
                 "       fldbench instructions [--jobs N] [--tsv FILE] DELIMITED COLUMNS "
                 "[LONGTEXT NUMBERS COLUMNS24]\n"
                 "       fldbench guard [--update] [--jobs N] BUDGETS DELIMITED COLUMNS LONGTEXT "
                 "NUMBERS COLUMNS24\n"
                 "       fldbench memory|allocations [--tsv FILE] DELIMITED COLUMNS "
                 "LARGER_DELIMITED LARGER_COLUMNS\n"
                 "       fldbench targets RESULTS_DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    int runs = 5;
    int jobs = 1;
    bool update = false;
    const char *tsv = nullptr;
    Files files;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--tsv") == 0 && i + 1 < argc)
            tsv = argv[++i];
        else if (std::strcmp(argv[i], "--update") == 0)
            update = true;
        else
            files.push_back(argv[i]);
    }
    if (command == "targets" && files.size() == 1) return command_targets(files[0]);
    // The budgets file of the guard need not exist yet when it is to be written.
    std::string budgets;
    if (command == "guard" && !files.empty()) {
        budgets = files.front();
        files.erase(files.begin());
    }
    for (const std::string &file : files) {
        if (file_size(file) < 0) {
            std::fprintf(stderr, "fldbench: cannot read %s\n", file.c_str());
            return 2;
        }
    }
    const bool each_layout = files.size() >= 2 && files.size() <= LAYOUTS;
    if (command == "time" && each_layout && runs > 0) return command_time(runs, tsv, files);
    if (command == "instructions" && each_layout && jobs > 0)
        return command_instructions(tsv, jobs, files);
    if (command == "guard" && files.size() == LAYOUTS && jobs > 0)
        return command_guard(budgets, update, jobs, files);
    if (command == "memory" && files.size() == 4) return command_memory(tsv, files);
    if (command == "allocations" && files.size() == 4) return command_allocations(tsv, files);
    return usage();
}
