// The benchmark driver: runs every reader on the same files, refuses any whose checksum
// differs from FELDO's, and prints Markdown tables.
//
//   fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS
//       best wall-clock time of N runs (default 5) of every reader, as seconds, MB/s and a
//       ratio to FELDO's time on the same layout, with each reader's peak resident memory
//   fldbench instructions [--tsv FILE] DELIMITED COLUMNS
//       instructions per record under callgrind for FELDO and the hand-written loops
//   fldbench memory [--tsv FILE] DELIMITED COLUMNS LARGER_DELIMITED LARGER_COLUMNS
//       FELDO's peak resident memory on the files and on the larger ones
//   fldbench allocations [--tsv FILE] DELIMITED COLUMNS LARGER_DELIMITED LARGER_COLUMNS
//       the number of allocations FELDO's readers make, under valgrind's memcheck
//   fldbench targets RESULTS_DIR
//       the performance targets, each with its ratio in the run whose TSV files
//       (times, instructions, memory, allocations) RESULTS_DIR holds, met or not
//
// --tsv writes the figures as tab-separated values too, for the chart and the targets.
// The readers are found beside this program. The exit status is 1 when any reader failed
// or was refused, so a quick run on a small file checks that all of them agree.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Layout { Delimited, Columns };

// What a reader's output is compared on.
enum class Compare {
    Full,    // records and all four sums
    Field1,  // records and the integer sum (the awk one-liners)
    Records, // records only (line splitting alone)
};

// Properties of a reader, combined in Reader::traits.
constexpr unsigned IS_FELDO = 1; // the reader the others of its layout are checked against
constexpr unsigned MEASURED = 2; // counted under callgrind too (FELDO and the hand-written loops)
constexpr unsigned INEXACT = 4;  // converts doubles without correct rounding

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
const std::string FELDO_COLUMNS = "FELDO column getters";
const std::string FELDO_RECORDS = "FELDO records only";
const std::string FELDO_ALTERNATE = "FELDO two streams alternately";
const std::string FROMCHARS_LOOP = "fgets + from_chars loop";
const std::string COLUMN_LOOP = "fixed-column loop";
const std::string LINES_LOOP = "fgets lines only";
const std::string FCCP = "Fast C++ CSV Parser";
const std::string RUST_CSV = "Rust csv crate";
const std::string MAWK = "mawk -F, (field 1)";

std::vector<Reader> all_readers() {
    const std::string bin = program_dir() + "/";
    const std::string feldo = bin + "fldbench-feldo", hand = bin + "fldbench-hand";
    const std::string limit = bin + "fldbench-limit";
    const std::string cut_mawk = std::string("cut -c1-5 \"$1\" | mawk '") + AWK_SUM + "'";
    const std::string fieldwidths = std::string("BEGIN { FIELDWIDTHS = \"5 14 1 20\" } ") + AWK_SUM;
    using L = Layout;
    using C = Compare;
    const unsigned FELDO = IS_FELDO | MEASURED;
    // clang-format off
    return {
        {FELDO_DELIMITED,              L::Delimited, C::Full,    FELDO,    {feldo, "delimited", "{}"}},
        {FELDO_ALTERNATE,              L::Delimited, C::Full,    MEASURED, {feldo, "alternate", "{}.odd", "{}.even"}},
        {FROMCHARS_LOOP,               L::Delimited, C::Full,    MEASURED, {hand, "fromchars", "{}"}},
        {"fgets + strtol/strtod loop", L::Delimited, C::Full,    MEASURED, {hand, "strtod", "{}"}},
        {"SSE2 masks + from_chars (limit)",
                                       L::Delimited, C::Full,    MEASURED, {limit, "delimited", "{}"}},
        {FCCP,                         L::Delimited, C::Full,    INEXACT,  {bin + "fldbench-fccp", "{}"}},
        {RUST_CSV,                     L::Delimited, C::Full,    0,        {bin + "fldbench-rust-csv", "{}"}},
        {"libcsv",                     L::Delimited, C::Full,    0,        {bin + "fldbench-libcsv", "{}"}},
        {MAWK,                         L::Delimited, C::Field1,  0,        {"mawk", "-F,", AWK_SUM, "{}"}},
        {"gawk -F, (field 1)",         L::Delimited, C::Field1,  0,        {"gawk", "-F,", AWK_SUM, "{}"}},
        {"Python csv",                 L::Delimited, C::Full,    0,        {"python3", bin + "peer_csv.py", "{}"}},
        {FELDO_RECORDS,                L::Delimited, C::Records, MEASURED, {feldo, "records", "{}"}},
        {LINES_LOOP,                   L::Delimited, C::Records, MEASURED, {hand, "lines", "{}"}},
        {"fread + memchr lines (floor)", L::Delimited, C::Records, MEASURED, {limit, "lines", "{}"}},
        {FELDO_COLUMNS,                L::Columns,   C::Full,    FELDO,    {feldo, "columns", "{}"}},
        {COLUMN_LOOP,                  L::Columns,   C::Full,    MEASURED, {hand, "columns", "{}"}},
        {"gawk FIELDWIDTHS (field 1)", L::Columns,   C::Field1,  0,        {"gawk", fieldwidths, "{}"}},
        {"cut -c | mawk (field 1)",    L::Columns,   C::Field1,  0,        {"sh", "-c", cut_mawk, "sh", "{}"}},
    };
    // clang-format on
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
    if (pipe(out) != 0) return run;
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

// Empty when `got` agrees with FELDO's `want` on what the reader is compared on; otherwise
// what differs. `note` tells how the double sums compared.
std::string compare_checksums(const Reader &reader, const std::string &got_line,
                              const std::string &want_line, std::string &note) {
    auto got = parse_checksum(got_line), want = parse_checksum(want_line);
    std::vector<std::string> keys = {"records"};
    if (reader.compare != Compare::Records) keys.push_back("ints");
    if (reader.compare == Compare::Full) {
        keys.push_back("chars");
        keys.push_back("lengths");
    }
    for (const std::string &key : keys)
        if (got[key].empty() || got[key] != want[key])
            return key + " " + got[key] + " instead of " + want[key];
    note = reader.compare == Compare::Field1    ? "field 1"
           : reader.compare == Compare::Records ? "records"
                                                : "all";
    if (reader.compare != Compare::Full) return "";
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

const char *layout_name(Layout layout) {
    return layout == Layout::Delimited ? "delimited" : "columns";
}

struct Outcome {
    Run best;
    std::string checksum; // the first run's output
    std::string note;     // what the checksum was compared on
    std::string refusal;  // why the result is not shown, empty when it is
};

// Runs every reader `runs` times, round by round so that a disturbance of the machine hits
// all of them alike, and keeps the best time of each.
std::vector<Outcome> time_readers(const std::vector<Reader> &readers, const std::string files[2],
                                  int runs) {
    std::vector<Outcome> outcomes(readers.size());
    const bool show_progress = isatty(STDERR_FILENO) != 0;
    for (int round = 0; round < runs; ++round) {
        for (size_t i = 0; i < readers.size(); ++i) {
            Outcome &outcome = outcomes[i];
            if (!outcome.refusal.empty()) continue;
            if (show_progress)
                std::fprintf(stderr, "\r[round %d/%d] %-32s", round + 1, runs,
                             readers[i].name.c_str());
            Run run = run_reader(readers[i], files[static_cast<int>(readers[i].layout)]);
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
bool check_outcomes(const std::vector<Reader> &readers, std::vector<Outcome> &outcomes) {
    bool all_agree = true;
    for (size_t i = 0; i < readers.size(); ++i) {
        Outcome &outcome = outcomes[i];
        int feldo = feldo_index(readers, readers[i].layout);
        if (outcome.refusal.empty() && feldo >= 0 && !outcomes[feldo].refusal.empty())
            outcome.refusal = "FELDO's reader failed";
        if (outcome.refusal.empty())
            outcome.refusal = compare_checksums(readers[i], outcome.checksum,
                                                outcomes[feldo].checksum, outcome.note);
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

void print_time_table(const std::vector<Reader> &readers, const std::vector<Outcome> &outcomes,
                      const std::string files[2], FILE *tsv) {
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
        double megabytes = file_size(files[static_cast<int>(reader.layout)]) / 1e6;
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

int command_time(int runs, const char *tsv_path, const std::string files[2]) {
    std::vector<Reader> readers = all_readers();
    AlternateHalves halves(files[0]);
    std::vector<Outcome> outcomes = time_readers(readers, files, runs);
    bool all_agree = check_outcomes(readers, outcomes);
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

int command_instructions(const char *tsv_path, const std::string files[2]) {
    char empty_name[] = "/tmp/fldbench-empty-XXXXXX";
    int fd = mkstemp(empty_name);
    if (fd < 0) return 1;
    close(fd);
    AlternateHalves halves(files[0]), empty_halves(empty_name);
    std::vector<Reader> readers = all_readers();
    FILE *tsv = open_tsv(tsv_path);
    std::printf("| Reader | Layout | Instructions per record | / FELDO |\n|---|---|--:|--:|\n");
    double feldo[2] = {0, 0};
    bool all_ran = true;
    for (const Reader &reader : readers) {
        if (!reader.is(MEASURED)) continue;
        long records = 0, none = 0;
        double full =
            callgrind_instructions(reader, files[static_cast<int>(reader.layout)], records);
        double startup = callgrind_instructions(reader, empty_name, none);
        if (full < 0 || startup < 0 || records <= 0) {
            std::printf("| %s | %s | failed | |\n", cell(reader.name).c_str(),
                        layout_name(reader.layout));
            all_ran = false;
            continue;
        }
        // Without the start-up and end of the program, which an empty file measures.
        double per_record = (full - startup) / static_cast<double>(records);
        if (reader.is(IS_FELDO)) feldo[static_cast<int>(reader.layout)] = per_record;
        double base = feldo[static_cast<int>(reader.layout)];
        std::printf("| %s | %s | %.0f | %.2f |\n", cell(reader.name).c_str(),
                    layout_name(reader.layout), per_record, base > 0 ? per_record / base : 0.0);
        if (tsv != nullptr)
            std::fprintf(tsv, "\"%s\"\t%s\t%.3f\n", reader.name.c_str(), layout_name(reader.layout),
                         per_record);
    }
    close_tsv(tsv);
    std::remove(empty_name);
    return all_ran ? 0 : 1;
}

// Each FELDO reader on the smaller and on the larger file of its layout: `measure` gives
// its figure (or a negative number when the run failed), printed with `format`.
template <typename Measure>
bool each_feldo_run(const std::string files[4], const char *tsv_path, const char *header,
                    const char *format, Measure measure) {
    std::vector<Reader> readers = all_readers();
    FILE *tsv = open_tsv(tsv_path);
    std::printf("%s", header);
    bool all_ran = true;
    for (int size = 0; size < 2; ++size) {
        for (const Reader &reader : readers) {
            if (!reader.is(IS_FELDO)) continue;
            const std::string &file = files[2 * size + static_cast<int>(reader.layout)];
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

int command_memory(const char *tsv_path, const std::string files[4]) {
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
int command_allocations(const char *tsv_path, const std::string files[4]) {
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

std::string format(const char *pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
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
                    FROMCHARS_LOOP, 1.3),
        time_target(times, "Delimited getters against Fast C++ CSV Parser", FELDO_DELIMITED, FCCP,
                    0.8),
        time_target(times, "Delimited getters against the Rust csv crate", FELDO_DELIMITED,
                    RUST_CSV, 0.8),
        time_target(times, "Delimited getters ahead of mawk summing field 1", FELDO_DELIMITED, MAWK,
                    1.0, "below %.0f x", true),
        time_target(times, "Column getters (all four ranges) against the fixed-column loop",
                    FELDO_COLUMNS, COLUMN_LOOP, 1.2),
        time_target(times, "Records alone against the fgets-only loop", FELDO_RECORDS, LINES_LOOP,
                    1.1),
        time_target(times,
                    "Two streams with different settings read alternately against one stream",
                    FELDO_ALTERNATE, FELDO_DELIMITED, 1.1),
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
    std::fprintf(stderr, "usage: fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS\n"
                         "       fldbench instructions [--tsv FILE] DELIMITED COLUMNS\n"
                         "       fldbench memory|allocations [--tsv FILE] DELIMITED COLUMNS "
                         "LARGER_DELIMITED LARGER_COLUMNS\n"
                         "       fldbench targets RESULTS_DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    int runs = 5;
    const char *tsv = nullptr;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--tsv") == 0 && i + 1 < argc)
            tsv = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (command == "targets" && files.size() == 1) return command_targets(files[0]);
    for (const std::string &file : files) {
        if (file_size(file) < 0) {
            std::fprintf(stderr, "fldbench: cannot read %s\n", file.c_str());
            return 2;
        }
    }
    if (command == "time" && files.size() == 2 && runs > 0)
        return command_time(runs, tsv, files.data());
    if (command == "instructions" && files.size() == 2)
        return command_instructions(tsv, files.data());
    if (command == "memory" && files.size() == 4) return command_memory(tsv, files.data());
    if (command == "allocations" && files.size() == 4)
        return command_allocations(tsv, files.data());
    return usage();
}
