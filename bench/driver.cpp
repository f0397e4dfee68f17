// The benchmark driver: runs every reader on the same files, refuses any whose checksum
// differs from FELDO's, and prints Markdown tables.
//
//   fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS
//       best wall-clock time of N runs (default 5) of every reader, as seconds, MB/s and a
//       ratio to FELDO's time on the same layout, with each reader's peak resident memory;
//       --tsv also writes the figures for the chart
//   fldbench instructions DELIMITED COLUMNS
//       instructions per record under callgrind for FELDO and the hand-written loops
//   fldbench memory DELIMITED COLUMNS LARGER_DELIMITED LARGER_COLUMNS
//       FELDO's peak resident memory on the files and on the larger ones
//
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
    std::vector<std::string> command; // "{}" stands for the file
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

std::vector<Reader> all_readers() {
    const std::string bin = program_dir() + "/";
    const std::string feldo = bin + "fldbench-feldo", hand = bin + "fldbench-hand";
    const std::string cut_mawk = std::string("cut -c1-5 \"$1\" | mawk '") + AWK_SUM + "'";
    const std::string fieldwidths = std::string("BEGIN { FIELDWIDTHS = \"5 14 1 20\" } ") + AWK_SUM;
    using L = Layout;
    using C = Compare;
    const unsigned FELDO = IS_FELDO | MEASURED;
    // clang-format off
    return {
        {"FELDO delimited getters",    L::Delimited, C::Full,    FELDO,    {feldo, "delimited", "{}"}},
        {"fgets + from_chars loop",    L::Delimited, C::Full,    MEASURED, {hand, "fromchars", "{}"}},
        {"fgets + strtol/strtod loop", L::Delimited, C::Full,    MEASURED, {hand, "strtod", "{}"}},
        {"Fast C++ CSV Parser",        L::Delimited, C::Full,    INEXACT,  {bin + "fldbench-fccp", "{}"}},
        {"libcsv",                     L::Delimited, C::Full,    0,        {bin + "fldbench-libcsv", "{}"}},
        {"mawk -F, (field 1)",         L::Delimited, C::Field1,  0,        {"mawk", "-F,", AWK_SUM, "{}"}},
        {"gawk -F, (field 1)",         L::Delimited, C::Field1,  0,        {"gawk", "-F,", AWK_SUM, "{}"}},
        {"Python csv",                 L::Delimited, C::Full,    0,        {"python3", bin + "peer_csv.py", "{}"}},
        {"FELDO records only",         L::Delimited, C::Records, MEASURED, {feldo, "records", "{}"}},
        {"fgets lines only",           L::Delimited, C::Records, MEASURED, {hand, "lines", "{}"}},
        {"FELDO column getters",       L::Columns,   C::Full,    FELDO,    {feldo, "columns", "{}"}},
        {"fixed-column loop",          L::Columns,   C::Full,    MEASURED, {hand, "columns", "{}"}},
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
    for (const std::string &word : reader.command)
        words.push_back(word == "{}" ? file : word);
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
            std::fprintf(tsv, "\"%s\"\t%s\t%.1f\t%.3f\n", reader.name.c_str(),
                         layout_name(reader.layout), megabytes / seconds, seconds / feldo);
    }
}

int command_time(int runs, const char *tsv_path, const std::string files[2]) {
    std::vector<Reader> readers = all_readers();
    std::vector<Outcome> outcomes = time_readers(readers, files, runs);
    bool all_agree = check_outcomes(readers, outcomes);
    FILE *tsv = tsv_path != nullptr ? std::fopen(tsv_path, "w") : nullptr;
    if (tsv_path != nullptr && tsv == nullptr) std::perror(tsv_path);
    print_time_table(readers, outcomes, files, tsv);
    if (tsv != nullptr) std::fclose(tsv);
    return all_agree ? 0 : 1;
}

// Instructions that callgrind counted for one run, or -1.
double callgrind_instructions(const Reader &reader, const std::string &file, long &records) {
    char out_name[] = "/tmp/fldbench-callgrind-XXXXXX";
    int fd = mkstemp(out_name);
    if (fd < 0) return -1;
    close(fd);
    Run run = run_reader(
        reader, file,
        {"valgrind", "--tool=callgrind", "-q", std::string("--callgrind-out-file=") + out_name});
    double total = -1;
    FILE *in = std::fopen(out_name, "r");
    char line[512];
    while (run.ok && in != nullptr && std::fgets(line, sizeof line, in) != nullptr)
        if (std::strncmp(line, "summary:", 8) == 0) total = std::strtod(line + 8, nullptr);
    if (in != nullptr) std::fclose(in);
    std::remove(out_name);
    records = std::strtol(parse_checksum(run.output)["records"].c_str(), nullptr, 10);
    return total;
}

int command_instructions(const std::string files[2]) {
    char empty_name[] = "/tmp/fldbench-empty-XXXXXX";
    int fd = mkstemp(empty_name);
    if (fd < 0) return 1;
    close(fd);
    std::vector<Reader> readers = all_readers();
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
            std::printf("| %s | %s | failed | |\n", reader.name.c_str(),
                        layout_name(reader.layout));
            all_ran = false;
            continue;
        }
        // Without the start-up and end of the program, which an empty file measures.
        double per_record = (full - startup) / static_cast<double>(records);
        if (reader.is(IS_FELDO)) feldo[static_cast<int>(reader.layout)] = per_record;
        double base = feldo[static_cast<int>(reader.layout)];
        std::printf("| %s | %s | %.0f | %.2f |\n", reader.name.c_str(), layout_name(reader.layout),
                    per_record, base > 0 ? per_record / base : 0.0);
    }
    std::remove(empty_name);
    return all_ran ? 0 : 1;
}

int command_memory(const std::string files[4]) {
    std::vector<Reader> readers = all_readers();
    std::printf("| Reader | File | Records | MB | Peak RSS (MiB) |\n|---|---|--:|--:|--:|\n");
    bool all_ran = true;
    for (int size = 0; size < 2; ++size) {
        for (const Reader &reader : readers) {
            if (!reader.is(IS_FELDO)) continue;
            const std::string &file = files[2 * size + static_cast<int>(reader.layout)];
            Run run = run_reader(reader, file);
            all_ran = all_ran && run.ok;
            std::printf("| %s | %s | %s | %.0f | %.1f |\n", reader.name.c_str(), file.c_str(),
                        parse_checksum(run.output)["records"].c_str(), file_size(file) / 1e6,
                        run.ok ? run.peak_kib / 1024.0 : 0.0);
        }
    }
    return all_ran ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: fldbench time [--runs N] [--tsv FILE] DELIMITED COLUMNS\n"
                         "       fldbench instructions DELIMITED COLUMNS\n"
                         "       fldbench memory DELIMITED COLUMNS LARGER_DELIMITED "
                         "LARGER_COLUMNS\n");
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
    for (const std::string &file : files) {
        if (file_size(file) < 0) {
            std::fprintf(stderr, "fldbench: cannot read %s\n", file.c_str());
            return 2;
        }
    }
    if (command == "time" && files.size() == 2 && runs > 0)
        return command_time(runs, tsv, files.data());
    if (command == "instructions" && files.size() == 2) return command_instructions(files.data());
    if (command == "memory" && files.size() == 4) return command_memory(files.data());
    return usage();
}
