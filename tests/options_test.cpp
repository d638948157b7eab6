// Both programs' options as a user gives them: --help and --version, the
// options anywhere among the positional arguments, malformed, unknown and
// refused ones (one line on stderr, status 1, nothing computed), --fast
// with and without threads printing exactly the default run's digits where
// the engine takes the long products, and --out's file against the known
// decimals of pi.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pi_reference.h"
#include "run_program.h"

namespace {

// The two programs under test, as full paths. Every expected stderr line below begins with this
// same path, because each program prefixes its messages with the path it was run as.
const std::string AGMPI = AGMPI_PATH, BSPLITPI = BSPLITPI_PATH;

// agmpi's usage text after its name. It is compared byte for byte with the program's output, so it
// is kept exactly as the program prints it.
const std::string AGMPI_USAGE =
    "  #digits [algorithm] [output]\n"
    "\talgorithm=0, one squring and one squre root, subtraction version\n"
    "\t          1, one squring and one squre root, addition version\n"
    "\t          2, one multiplication and one squre root\n"
    "\t   output=0, no output\n"
    "\t          1, output to stdout\n";
// bsplitpi's usage, whose positional arguments are the digit count, the output flag and a thread
// count.
const std::string BSPLITPI_USAGE =
    "  #digits [output]\n"
    "    output=0, no output\n"
    "           1, output to screen\n"
    "    [threads]=1, one thread; 0, every core; N, N threads\n";

// The digit line of a report: the line that starts with "0.".
std::string digit_line(const std::string& out) {
    const auto start = out.find("\n0.");
    // Where the digit line starts. It is offset 0 when the report opens with "0.", and the
    // character after the newline when one is found. Otherwise it is the end of the text, so that
    // a report with no digit line yields "".
    const auto from = out.compare(0, 2, "0.") == 0 ? 0 : start == std::string::npos ? out.size() : start + 1;
    // From the end of the text, find gives npos, and substr clamps the length, so the result is ""
    // rather than an exception.
    return out.substr(from, out.find('\n', from) - from);
}

// A refusal is status 1, no report on stdout, and exactly one stderr line "PATH: line". The extra
// `<< line` names the case when the status or stdout check fails.
void expect_refused(const std::string& program, const std::vector<std::string>& args, const std::string& line) {
    const ProgramRun run = run_program(program, args);
    EXPECT_EQ(run.status, 1) << line;
    EXPECT_EQ(run.out, "") << line;
    EXPECT_EQ(run.err, program + ": " + line + "\n");
}

}  // namespace

// --help works wherever it stands, even after a digit count. It prints the path, then the usage,
// then the option lines. bsplitpi's help adds checkpoint, memory and disk lines that agmpi's
// lacks.
TEST(Options, HelpAndVersion) {
    ProgramRun run = run_program(AGMPI, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, AGMPI + AGMPI_USAGE +
                           "\t   --fast, products through the project's engine; --threads=N, with --fast: N threads\n"
                           "\t   --out=FILE, 3. and the decimals of pi, truncated, to FILE\n"
                           "\t   --hex, hexadecimal digits instead; --verify, the digits checked before they are written\n");
    run = run_program(BSPLITPI, {"5", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, BSPLITPI + BSPLITPI_USAGE +
                           "    --fast, products through the project's engine; --threads=N, as [threads]\n"
                           "    --out=FILE, 3. and the decimals of pi, truncated, to FILE\n"
                           "    --hex, hexadecimal digits instead; --verify, the digits checked before they are written\n"
                           "    --checkpoint=DIR, the run's state kept in DIR as it goes; --resume=DIR, a stopped run "
                           "taken up\n"
                           "    --memory=SIZE, a run whose estimated peak is above SIZE (such as 512M or 4G) refused\n"
                           "    --disk=DIR, numbers too large for memory (or --memory's SIZE) kept in DIR, and checkpoints\n");
    for (const std::string& program : {AGMPI, BSPLITPI}) {
        run = run_program(program, {"--version"});
        // The base name. With no '/' in the path, rfind gives npos, and npos + 1 wraps to 0, so
        // the whole path is used.
        const std::string name = program.substr(program.rfind('/') + 1);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.compare(0, name.size() + 1, name + " "), 0) << run.out;
        // The first newline must be the last character, so the version is one line. Empty output
        // would also pass here, since size() - 1 wraps to npos, but the prefix check above rejects
        // it.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// Each program refuses unknown options, valueless forms of --threads and a valued --fast. It also
// refuses out-of-range thread counts, always before computing anything. The per-program refusals
// follow.
TEST(Options, MalformedUnknownAndRefusedOptionsComputeNothing) {
    for (const std::string& program : {AGMPI, BSPLITPI}) {
        expect_refused(program, {"1000", "--bogus"}, "unknown option \"--bogus\"");
        expect_refused(program, {"--fast=1", "1000"}, "unknown option \"--fast=1\"");
        expect_refused(program, {"--threads", "1000"}, "unknown option \"--threads\"");
        // Not a number, negative, one above the 1024 limit, empty, and a number with trailing
        // text. --fast is given, so only the value can be the reason for the refusal.
        for (const std::string n : {"x", "-1", "1025", "", "2x"})
            expect_refused(program, {"--fast", "--threads=" + n, "1000"},
                           "--threads must be from 0 (every core) to 1024, got \"" + n + "\"");
    }
    // agmpi's threads exist only inside the engine's products, so --threads without --fast is
    // refused.
    expect_refused(AGMPI, {"1000", "--threads=2"},
                   "--threads needs --fast: the threads work inside the engine's products");
    // bsplitpi's third positional argument is already its thread count, so --threads on top of it
    // is a conflict.
    expect_refused(BSPLITPI, {"1000", "1", "2", "--threads=2"}, "threads given twice, \"2\" and --threads");
    // Sizes refused: zero, 1023K (just under 1M), an unknown suffix, a suffix with no number, a
    // negative, a two-letter suffix, and a count whose bytes exceed 2^64.
    for (const std::string size : {"0", "1023K", "4X", "G", "-1", "2GB", "99999999999999T"})
        expect_refused(BSPLITPI, {"1000", "--memory=" + size},
                       "--memory takes a size from 1M up, such as 512M or 4G, not \"" + size + "\"");
    expect_refused(BSPLITPI, {"1000", "--memory=1G", "--memory=2G"}, "--memory given twice");
    // The memory estimate is checked before the run starts. 100,000,000 digits need about 784.5
    // MiB, and 64M is printed back as 64.0 MiB.
    expect_refused(BSPLITPI, {"100000000", "--memory=64M"},
                   "100000000 digits need about 784.5 MiB of memory; the run may use 64.0 MiB (--memory=64M)");
    // agmpi takes no --memory at all, whatever the size.
    expect_refused(AGMPI, {"1000", "--memory=1G"},
                   "--memory is bsplitpi's: the AGM keeps all its numbers in memory at once");
}

// Options may come before, between or after the positional arguments, and "--" may precede them.
// Each placement must give the plain run's report once mask_times has been applied.
TEST(Options, AnywhereAmongThePositionalArguments) {
    const std::string plain = mask_times(run_program(AGMPI, {"1000", "1", "1"}).out);
    // With 1000 digits, agmpi variant 1 printing its digits. The failure message shows the first
    // two arguments to tell the placements apart.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--fast", "1000", "1", "1"}, {"1000", "--fast", "1", "1"}, {"1000", "1", "1", "--fast"},
             {"--", "1000", "1", "1"}})
        EXPECT_EQ(mask_times(run_program(AGMPI, args).out), plain) << args[0] << " " << args[1];
    const std::string series = mask_times(run_program(BSPLITPI, {"1000", "1"}).out);
    // In bsplitpi, --fast sits between the digit count and the output flag and must still be read
    // as an option.
    EXPECT_EQ(mask_times(run_program(BSPLITPI, {"1000", "--fast", "1"}).out), series);
}

TEST(Options, FastPrintsTheDefaultRunsDigits) {
    // Counts whose numbers are long enough for the engine: every variant's
    // AGM products at 60,000 digits, and at 300,000 on threads too (below
    // about 240,000 digits no product is long enough to share, and a run
    // asking for threads is a one-thread run with a one-thread report); the
    // splitting's top and the final steps at 300,000.
    for (const std::string variant : {"0", "1", "2"})
        for (const std::string count : {"60000", "300000"}) {
            // The reference is the default run's digit line, with no engine involved.
            const std::string plain = digit_line(run_program(AGMPI, {count, variant, "1"}).out);
            // The line holds "0." and at least the requested digits. This stops an empty or short
            // digit line from making the comparisons below pass trivially.
            ASSERT_GT(plain.size(), std::stoul(count));
            EXPECT_EQ(digit_line(run_program(AGMPI, {"--fast", count, variant, "1"}).out), plain) << variant;
            const ProgramRun threaded = run_program(AGMPI, {"--fast", "--threads=2", count, variant, "1"});
            EXPECT_EQ(digit_line(threaded.out), plain) << variant;
            // The two-thread timing line, right after "Done", must appear exactly when the count
            // is 300000. At 60000, the threaded run reports as a one-thread run.
            EXPECT_EQ(threaded.out.find("Done\nWall-clock times, 2 threads\nComputation time=") != std::string::npos,
                      count == "300000")
                << count;
        }
    // bsplitpi is checked at 300000 only, plain, with --fast, and with two threads. The threaded
    // run must print the same digits, report two threads and write nothing to stderr.
    const std::string plain = digit_line(run_program(BSPLITPI, {"300000", "1"}).out);
    ASSERT_GT(plain.size(), 300000u);
    EXPECT_EQ(digit_line(run_program(BSPLITPI, {"300000", "1", "--fast"}).out), plain);
    const ProgramRun threaded = run_program(BSPLITPI, {"300000", "1", "--fast", "--threads=2"});
    EXPECT_EQ(digit_line(threaded.out), plain);
    EXPECT_NE(threaded.out.find("\nWall-clock times, 2 threads\n"), std::string::npos);
    EXPECT_EQ(threaded.err, "");
}

namespace {

// Reads a whole file in 64 KiB chunks until fread returns 0. An unopenable file gives "(missing)",
// so a file that was never written fails every comparison instead of matching "".
std::string read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return "(missing)";
    std::string text;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// "3." and the first `decimals` decimals of pi, from tests/data.
std::string true_decimals(long decimals) {
    // The reference file is read once per process and shared by every call. substr keeps "3." plus
    // `decimals` characters, so 0 gives "3." and 5 gives the first 7 characters.
    static const std::string pi = read_file(PI_TEST_DATA_DIR "/pi-1000000.txt");
    return pi.substr(0, static_cast<size_t>(decimals) + 2);
}

}  // namespace

TEST(Out, WritesTruncatedDecimalsAndLeavesTheReportAlone) {
    // 765: the digit line rounds up through a run of 9s; 761: decimals 762
    // to 767 are 9s, 17533: decimals 17534 to 17538 are 0s, where the run's
    // error could carry across the last decimal and pi is computed again.
    const std::string path = ::testing::TempDir() + "pi_out." + std::to_string(getpid());
    for (long digits : {0L, 1L, 761L, 765L, 2000L, 17533L}) {
        const std::string count = std::to_string(digits);
        // agmpi variant 0 printing and variant 2 silent; bsplitpi printing and silent with --fast.
        // This checks that --out does not depend on the printing flag or on the engine.
        const std::vector<std::vector<std::string>> runs = {
            {AGMPI, count, "0", "1"}, {AGMPI, count, "2", "0"}, {BSPLITPI, count, "1"}, {BSPLITPI, count, "0", "--fast"}};
        for (const std::vector<std::string>& run : runs) {
            const std::string where = run[0].substr(run[0].rfind('/') + 1) + " " + run[1] + " " + run[2];
            std::vector<std::string> args(run.begin() + 1, run.end());
            // The report without --out, which must be the same once --out is added.
            const std::string plain = mask_times(run_program(run[0], args).out);
            args.push_back("--out=" + path);
            const ProgramRun out = run_program(run[0], args);
            EXPECT_EQ(out.status, 0) << where;
            EXPECT_EQ(mask_times(out.out), plain) << where;
            const std::string expected = true_decimals(digits);
            // The file holds exactly "3.", the truncated decimals and a newline, even where the
            // printed digit line rounds up.
            EXPECT_EQ(read_file(path), expected + "\n") << where;
            // The summary: what sha256sum prints, and the last 20 digits.
            const std::string hash = run_program("/usr/bin/sha256sum", {path}).out.substr(0, 64);
            // At most 20 trailing characters of the expected text. For 0 digits, substr(2) of "3."
            // is empty, so the line ends "last digits " with nothing after it. For 1 digit it is
            // the single decimal.
            EXPECT_EQ(out.err, run[0] + ": " + path + ": SHA-256 " + hash + ", last digits " +
                                   expected.substr(expected.size() - std::min<std::size_t>(digits, 20)) + "\n")
                << where;
            // Removed after each run, so a later run that fails to write cannot pass on the
            // previous run's file.
            std::remove(path.c_str());
        }
    }
}

namespace {

// A directory of the test's own, empty.
std::string fresh_directory(const std::string& name) {
    // Named by the test and the process id. Any leftover is removed first so the directory starts
    // empty. Errors from rm and mkdir are not checked.
    const std::string dir = ::testing::TempDir() + name + "." + std::to_string(getpid());
    run_program("/bin/rm", {"-rf", dir});
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The names in dir, sorted, each with the first letter of its kind as stat
// names it: "name:r" a regular file, ":s" a symbolic link, ":f" a FIFO, ":c"
// a character device.
std::string listing(const std::string& dir) {
    // ls -A includes dot files but not . and .., so an empty directory gives "". Each entry is
    // followed by a space, as in "pi:r ".
    return run_program("/bin/sh", {"-c", "cd " + dir + " && for f in $(ls -A); do printf '%s:%s ' \"$f\" "
                                       "\"$(stat -c %F \"$f\" | cut -c1)\"; done"})
        .out;
}

}  // namespace

// An --out that cannot be written is refused with status 1 and no report. The error names the
// directory where the file would be created, not the file itself.
TEST(Out, RefusedBeforeAnyComputationWhereItCannotBeWritten) {
    for (const std::string& program : {AGMPI, BSPLITPI}) {
        const ProgramRun run = run_program(program, {"100", "1", "--out=/nonexistent/pi.txt"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");  // no report: nothing was computed
        EXPECT_EQ(run.err, program + ": cannot create a file in /nonexistent: No such file or directory\n");
    }
    const std::string dir = fresh_directory("pi_refused");
    // A directory given as the file is refused.
    expect_refused(AGMPI, {"100", "--out=" + dir}, "cannot write " + dir + ": Is a directory");
    // --out may be given only once, even with different names.
    expect_refused(BSPLITPI, {"100", "--out=a", "--out=b"}, "--out given twice");
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's reservations cannot start under the limit
    // A run refused before it starts touches no file.
    const ProgramRun refused =
        run_program("/bin/sh", {"-c", "ulimit -v 20000 && exec " + AGMPI + " 3000000 --out=" + dir + "/pi"});
    // ulimit -v caps the address space, so the 3,000,000-digit run is refused. exec makes the
    // status the program's own rather than the shell's.
    EXPECT_EQ(refused.status, 1);
    // The refused run left nothing in the directory, not even an empty or partial file.
    EXPECT_EQ(listing(dir), "");
#endif
    // --out= with no name is refused rather than taken as an empty path.
    expect_refused(BSPLITPI, {"100", "--out="}, "--out needs a file name: --out=FILE");
}

TEST(Out, ReplacesAFileThroughItsLinkKeepingItsModeAndWritesAnythingElseDirectly) {
    // Each program writes the same text: "3.", 100 truncated decimals and a newline.
    const std::string dir = fresh_directory("pi_paths"), digits = true_decimals(100) + "\n";
    const std::string own = dir + "/own", link = dir + "/link", fifo = dir + "/fifo", device = dir + "/null";
    std::FILE* file = std::fopen(own.c_str(), "w");
    std::fputs("old\n", file);
    std::fclose(file);
    // 0600 differs from the usual umask result, so the check after the run can tell a kept mode
    // from a new file's.
    chmod(own.c_str(), 0600);
    symlink("own", link.c_str());
    mkfifo(fifo.c_str(), 0644);
    const bool root = geteuid() == 0;
    // Creating a device node needs root. When not root, no node is made and the listing below
    // leaves it out.
    if (root) mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3));  // as /dev/null
    // Writing through the link must replace the contents of the file it points to.
    ProgramRun run = run_program(BSPLITPI, {"100", "--out=" + link});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(own), digits);
    struct stat status;
    ASSERT_EQ(stat(own.c_str(), &status), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // A link to no file yet: the file is made at its target.
    symlink("new", (dir + "/dangling").c_str());
    // The dangling link's target "new" is relative to dir, so the file must appear as dir/new.
    EXPECT_EQ(run_program(AGMPI, {"100", "--out=" + dir + "/dangling"}).status, 0);
    EXPECT_EQ(read_file(dir + "/new"), digits);
    // A background cat opens the FIFO for reading, which lets the program's open for writing
    // proceed. "&& wait" waits for cat, so dir/read is complete before it is read.
    run = run_program("/bin/sh", {"-c", "cat " + fifo + " > " + dir + "/read & " + AGMPI + " 100 --out=" + fifo +
                                            " && wait"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/read"), digits);
    if (root) {
        EXPECT_EQ(run_program(BSPLITPI, {"100", "--out=" + device}).status, 0);
    }
    // The links are still links and the FIFO still a FIFO, so the program wrote through them
    // rather than replacing them. No other entry is left behind.
    EXPECT_EQ(listing(dir), std::string("dangling:s fifo:f link:s new:r ") + (root ? "null:c " : "") + "own:r read:r ");
    run = run_program(BSPLITPI, {"100", "--out=/dev/full"});
    EXPECT_EQ(run.status, 1);
    // Every write to /dev/full fails with ENOSPC. That is reported with status 1 and the device's
    // path.
    EXPECT_EQ(run.err, BSPLITPI + ": cannot write /dev/full: No space left on device\n");
}

TEST(Out, AnInterruptedRunLeavesTheFileAsItWas) {
    const std::string dir = fresh_directory("pi_interrupted");
    std::FILE* file = std::fopen((dir + "/pi").c_str(), "w");
    std::fputs("old\n", file);
    std::fclose(file);
    // 100,000,000 digits keep the run busy past the half-second sleep, so SIGTERM arrives
    // mid-computation.
    const ProgramRun run = run_program(
        "/bin/sh", {"-c", BSPLITPI + " 100000000 --out=" + dir + "/pi & sleep 0.5; kill -TERM $!; wait $!"});
    // wait reports a child killed by a signal as 128 plus the signal number, and that is the
    // shell's exit status.
    EXPECT_EQ(run.status, 128 + SIGTERM);
    // Only the old file remains: the interrupted run left no partial or temporary file and did not
    // touch pi.
    EXPECT_EQ(listing(dir), "pi:r ");
    EXPECT_EQ(read_file(dir + "/pi"), "old\n");
}

namespace {

// Lines of a report that hold digits: "0.31…e1", "3.24…".
bool has_digit_line(const std::string& out) { return out.find("\n0.") != std::string::npos || out.find("\n3.") != std::string::npos || out.compare(0, 2, "0.") == 0; }

}  // namespace

// For each program, the counts 0, 100, 2000 and 120000 are run both plain and with --fast and two
// threads. --verify must succeed and leave the report unchanged, adding exactly two stderr lines.
TEST(Verify, PassesInBothProgramsAndModesLeavingTheReportAlone) {
    for (const std::string& program : {AGMPI, BSPLITPI})
        for (const std::string count : {"0", "100", "2000", "120000"})
            for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--fast", "--threads=2"}}) {
                // The second argument is agmpi's variant 2 or bsplitpi's output flag. Only agmpi
                // then takes its output flag.
                std::vector<std::string> args = {count, program == AGMPI ? "2" : "1"};
                if (program == AGMPI) args.push_back("1");
                args.insert(args.end(), mode.begin(), mode.end());
                const std::string plain = mask_times(run_program(program, args).out);
                args.push_back("--verify");
                const ProgramRun run = run_program(program, args);
                const std::string where = program + " " + count + (mode.empty() ? "" : " --fast");
                EXPECT_EQ(run.status, 0) << where;
                EXPECT_EQ(mask_times(run.out), plain) << where;
                // One line a check: the value's digits, the digit line.
                const auto second = run.err.find("\nverify: decimal text checked against the value modulo a 61-bit prime");
                EXPECT_EQ(run.err.compare(0, 8, "verify: "), 0) << run.err;
                EXPECT_NE(second, std::string::npos) << run.err;
                // Exactly two newlines, so there are no lines beyond the two checks.
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
            }
}

TEST(Verify, ADamagedValueOrTextFailsAndNothingIsWritten) {
    const std::string dir = fresh_directory("pi_verify");
    for (const std::string& program : {AGMPI, BSPLITPI})
        for (const std::string what : {"value", "text"}) {
            // PI_VERIFY_DAMAGE, set for the program alone, selects "value" or "text". For
            // bsplitpi, "1 1" are the output flag and one thread; for agmpi, variant 1 and the
            // output flag.
            const ProgramRun run = run_program(
                "/bin/sh", {"-c", "PI_VERIFY_DAMAGE=" + what + " exec " + program + " 100000 1 1 --verify --out=" +
                                      dir + "/pi"});
            // A failed check is status 1, with no digit line on stdout and the matching
            // disagreement message on stderr.
            EXPECT_EQ(run.status, 1) << program << " " << what;
            EXPECT_FALSE(has_digit_line(run.out)) << program << " " << what;
            EXPECT_NE(run.err.find(what == "value" ? " disagree with the digit-extraction formula: the value has "
                                                   : "verify: the digit line disagrees with the value"),
                      std::string::npos)
                << run.err;
            // The directory stays empty after each failure, so no file was written.
            EXPECT_EQ(listing(dir), "");
        }
    // --verify and --hex are each accepted once, like --out and --memory.
    expect_refused(AGMPI, {"10", "--verify", "--verify"}, "--verify given twice");
    expect_refused(BSPLITPI, {"10", "--hex", "--hex"}, "--hex given twice");
}

TEST(Hex, DigitLinesAndFilesAreThoseOfTheReference) {
    const std::string path = ::testing::TempDir() + "pi_hex." + std::to_string(getpid());
    for (const std::string& program : {AGMPI, BSPLITPI})
        for (const std::string count : {"0", "1", "1000", "150000"})
            for (const bool fast : {false, true}) {
                // The digit count and "1", then for agmpi a second "1". That makes agmpi variant 1
                // with output on, and bsplitpi output on.
                std::vector<std::string> args = {count, "1"};
                if (program == AGMPI) args.push_back("1");
                args.insert(args.end(), {"--hex", "--verify", "--out=" + path});
                if (fast) args.insert(args.end(), {"--fast", "--threads=2"});
                const ProgramRun run = run_program(program, args);
                const std::string expected = pi_reference_hex(std::stoul(count)),
                                  where = program + " " + count + (fast ? " --fast" : "");
                EXPECT_EQ(run.status, 0) << where << run.err;
                // Surrounding newlines require the expected hexadecimal digits to form a whole
                // line of the report.
                EXPECT_NE(run.out.find("\n" + expected + "\n"), std::string::npos) << where;
                // The --out file holds the same hexadecimal line that the report prints.
                EXPECT_EQ(read_file(path), expected + "\n") << where;
                std::remove(path.c_str());
            }
}
