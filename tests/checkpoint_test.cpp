// bsplitpi's checkpoints as a user meets them: a run stopped after each
// state it keeps and resumed gives the uninterrupted run's digits and leaves
// no file; damaged, foreign and misplaced states and directories are refused
// with one line before any work; a stopped run says how to resume. And runs
// on disk (--disk), with every node of the splitting above a few terms made
// there: the same digits, stopped and resumed alike, and what they refuse.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string BSPLITPI = BSPLITPI_PATH, AGMPI = AGMPI_PATH;

std::string fresh_directory(const std::string& name) {
    const std::string dir = ::testing::TempDir() + name + "." + std::to_string(getpid());
    run_program("/bin/rm", {"-rf", dir});
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string files_in(const std::string& dir) { return run_program("/bin/ls", {"-A", dir}).out; }

// bsplitpi with args, killed (SIGKILL) after it has kept `stop` states
// where stop > 0; on disk, nodes of more than `memory_terms` terms (where
// given) made there.
ProgramRun bsplitpi(const std::vector<std::string>& args, int stop = 0, int memory_terms = 0) {
    std::string command = "PI_CHECKPOINT_KILL=" + std::to_string(stop) + " exec " + BSPLITPI;
    if (memory_terms > 0) command = "PI_DISK_NODE_TERMS=" + std::to_string(memory_terms) + " " + command;
    for (const std::string& arg : args) command += " '" + arg + "'";
    return run_program("/bin/sh", {"-c", command});
}

void expect_refused(const std::vector<std::string>& args, const std::string& line,
                    const std::string& program = BSPLITPI) {
    const ProgramRun run = program == BSPLITPI ? bsplitpi(args) : run_program(program, args);
    EXPECT_EQ(run.status, 1) << line;
    EXPECT_EQ(run.out, "") << line;
    EXPECT_EQ(run.err, program + ": " + line + "\n");
}

}  // namespace

TEST(Checkpoint, StoppedAfterAnyStateAndResumedGivesTheSameDigits) {
    const std::string dir = fresh_directory("pi_checkpoints");
    for (const std::vector<std::string>& how : {std::vector<std::string>{"100000", "1"},
                                                std::vector<std::string>{"100000", "1", "--fast", "--threads=2"},
                                                std::vector<std::string>{"30000", "1", "--hex"}}) {
        const std::string expected = bsplitpi(how).out;
        std::vector<std::string> first = how, again = how;
        first.push_back("--checkpoint=" + dir);
        again.push_back("--resume=" + dir);
        // Every state kept (14 nodes, the root's combination halfway, the
        // splitting, the square root, the product, the reciprocal, pi),
        // then a run that keeps them all and ends.
        for (int stop = 1;; ++stop) {
            const ProgramRun stopped = bsplitpi(first, stop);
            if (stopped.status == 0) {
                EXPECT_EQ(mask_times(stopped.out), mask_times(expected));
                EXPECT_EQ(files_in(dir), "");
                break;
            }
            ASSERT_EQ(stopped.status, 128 + SIGKILL) << stop;
            ASSERT_NE(files_in(dir), "") << stop;
            // Stopped once more on the way, where it has that far to go (from
            // pi itself it keeps nothing more and ends).
            if (stop % 3 == 0 && bsplitpi(again, 1).status == 0) {
                EXPECT_EQ(files_in(dir), "") << stop;
                continue;
            }
            const ProgramRun resumed = bsplitpi(again);
            EXPECT_EQ(resumed.status, 0) << stop << resumed.err;
            EXPECT_EQ(mask_times(resumed.out), mask_times(expected)) << stop;
            EXPECT_EQ(resumed.err.compare(0, BSPLITPI.size() + 16, BSPLITPI + ": resuming from "), 0) << resumed.err;
            EXPECT_EQ(files_in(dir), "") << stop;
            ASSERT_LT(stop, 40);
        }
    }
    const ProgramRun empty = bsplitpi({"1000", "1", "--resume=" + dir});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, BSPLITPI + ": no checkpoint in " + dir + " yet: starting from the beginning\n");
}

TEST(Checkpoint, DamagedForeignOrMisplacedStatesAreRefusedBeforeAnyWork) {
    const std::string dir = fresh_directory("pi_refused_checkpoints");
    ASSERT_EQ(bsplitpi({"100000", "--checkpoint=" + dir}, 1).status, 128 + SIGKILL);
    const std::string kept = files_in(dir), state = dir + "/" + kept.substr(0, kept.find('\n'));
    const auto refused = [](const std::string& file) { return file + " is damaged or another run's checkpoint: refused"; };
    expect_refused({"100000", "--checkpoint=" + dir},
                   dir + " holds checkpoints already: --resume=" + dir + " goes on with their run");
    expect_refused({"200000", "--resume=" + dir}, refused(state));
    expect_refused({"100000", "1", "--resume=" + dir},
                   state + " is a checkpoint of another run (bsplitpi decimal digits=100000 output=0 out=0): refused");
    const std::string stray = dir + "/pi-node-1-2";
    std::fclose(std::fopen(stray.c_str(), "w"));
    expect_refused({"100000", "--resume=" + dir}, refused(stray));
    unlink(stray.c_str());
    std::FILE* file = std::fopen(state.c_str(), "r+b");
    std::fseek(file, 3000, SEEK_SET);
    const int byte = std::fgetc(file);
    std::fseek(file, 3000, SEEK_SET);
    std::fputc(byte ^ 4, file);
    std::fclose(file);
    expect_refused({"100000", "--resume=" + dir}, refused(state));
    expect_refused({"100", "2", "--checkpoint=" + dir}, "the trace (output 2) is not kept in checkpoints: no --checkpoint with it");
    expect_refused({"100", "--checkpoint=" + dir, "--resume=" + dir},
                   "--checkpoint and --resume given together: --resume=DIR keeps checkpoints too");
    expect_refused({"100", "--resume=" + state}, state + " is not a directory");
    expect_refused({"100", "--resume="}, "--resume needs a directory: --resume=DIR");
    expect_refused({"100", "--resume=" + dir}, "--resume is bsplitpi's: the AGM's state is all its numbers at full precision",
                   AGMPI);
}

TEST(Checkpoint, AStoppedRunSaysHowToResume) {
    const std::string dir = fresh_directory("pi_stopped_checkpoints");
    const ProgramRun run = run_program(
        "/bin/sh", {"-c", BSPLITPI + " 100000000 0 --checkpoint=" + dir + " & sleep 0.5; kill -TERM $!; wait $!"});
    EXPECT_EQ(run.status, 128 + SIGTERM);
    const std::string line =
        BSPLITPI + ": stopped; `" + BSPLITPI + " 100000000 0 --resume=" + dir + "` goes on from the last checkpoint\n";
    EXPECT_EQ(run.err.substr(0, line.size()), line);  // the shell's own notice may follow
}

TEST(Disk, EveryNodeOnDiskGivesTheSameDigitsAndFile) {
    const std::string dir = fresh_directory("pi_disk");
    const std::string file = dir + ".out", file_in_memory = dir + ".memory.out";
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"0", "1"}, {"1", "1"}, {"15", "1"}, {"29", "1", "--fast"}, {"1000", "1"},
          {"2999", "1", "--fast"}, {"3000", "1", "--hex"}, {"100000", "1", "--fast", "--threads=2"},
          {"100001", "1", "--threads=2"}}) {
        std::vector<std::string> in_memory = how, on_disk = how;
        in_memory.push_back("--out=" + file_in_memory);
        on_disk.push_back("--out=" + file);
        on_disk.push_back("--disk=" + dir);
        // Every node above two terms on disk; at 10^5 digits (7,051 terms),
        // the top five levels.
        const ProgramRun expected = bsplitpi(in_memory), run = bsplitpi(on_disk, 0, how[0].size() > 5 ? 250 : 2);
        EXPECT_EQ(run.status, 0) << how[0] << run.err;
        EXPECT_EQ(mask_times(run.out), mask_times(expected.out)) << how[0];
        std::string summary = expected.err;  // the file's line, naming the file
        if (summary.find(file_in_memory) != std::string::npos)
            summary.replace(summary.find(file_in_memory), file_in_memory.size(), file);
        EXPECT_EQ(run.err, summary) << how[0];
        EXPECT_EQ(run_program("/usr/bin/cmp", {file, file_in_memory}).status, 0) << how[0];
        EXPECT_EQ(files_in(dir), "") << how[0];
    }
    unlink(file.c_str());
    unlink(file_in_memory.c_str());
}

TEST(Disk, StoppedAndResumedGivesTheSameDigits) {
    const std::string dir = fresh_directory("pi_disk_resumed");
    const std::vector<std::string> how = {"100000", "1", "--fast", "--threads=2"};
    const std::string expected = bsplitpi(how).out;
    std::vector<std::string> first = how, again = how;
    first.push_back("--disk=" + dir);
    again.push_back("--disk=" + dir);
    again.push_back("--resume=" + dir);
    // 14 nodes, the root's combination halfway (15), the splitting (16),
    // the square root, the product, the reciprocal (19), pi.
    for (int stop = 1; stop < 40; stop += 2) {
        const ProgramRun stopped = bsplitpi(first, stop, 1000);
        if (stopped.status == 0) break;
        ASSERT_EQ(stopped.status, 128 + SIGKILL) << stop;
        const ProgramRun resumed = bsplitpi(again, 0, 1000);
        EXPECT_EQ(resumed.status, 0) << stop << resumed.err;
        EXPECT_EQ(mask_times(resumed.out), mask_times(expected)) << stop;
        EXPECT_EQ(files_in(dir), "") << stop;
    }
    // The root's combination halfway, kept by a run in memory, goes on on
    // disk from there: the next state is the splitting's result, not a node.
    ASSERT_EQ(bsplitpi({"100000", "1", "--fast", "--checkpoint=" + dir}, 15).status, 128 + SIGKILL);
    run_program("/bin/sh", {"-c", "rm " + dir + "/pi-node-*"});
    ASSERT_EQ(files_in(dir), "pi-join\n");
    ASSERT_EQ(bsplitpi(again, 1, 1000).status, 128 + SIGKILL);
    EXPECT_EQ(files_in(dir), "pi-join\npi-split\n");
    EXPECT_EQ(mask_times(bsplitpi(again, 0, 1000).out), mask_times(expected));
}

TEST(Disk, TextsOnDiskAreVerifiedAndADamagedOneIsNotWritten) {
    const std::string dir = fresh_directory("pi_disk_verified"), file = dir + ".out";
    const std::string expected = bsplitpi({"100000", "1", "--fast"}).out;
    // Checked and written; the digit line damaged; the file's text damaged
    // (no digit line); the hexadecimal text, streamed from pi, damaged.
    for (const std::string how : {"1", "1 text", "0 text", "1 text --hex"}) {
        const std::string output = how.substr(0, 1), damage = how.size() > 1 ? "text" : "";
        const ProgramRun run = run_program(
            "/bin/sh", {"-c", "PI_VERIFY_DAMAGE=" + damage + " PI_DISK_NODE_TERMS=250 exec " + BSPLITPI + " 100000 " +
                                  output + (how.size() > 6 ? " --hex" : "") + " --fast --verify --out=" + file +
                                  " --disk=" + dir});
        if (damage.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(mask_times(run.out), mask_times(expected));
            // The value, the digit line, the file's text, the file's line.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 4) << run.err;
            EXPECT_NE(run.err.find("verify: decimal text checked against the value modulo a 61-bit prime (the digit "
                                   "line"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run_program("/usr/bin/head", {"-c", "12", file}).out, "3.1415926535");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out.find("pi("), std::string::npos);
            EXPECT_NE(run.err.find(how.size() > 6    ? "verify: the hexadecimal text disagrees with the value from digit"
                                   : output == "1" ? "verify: the digit line disagrees with the value"
                                                   : "verify: the decimal text disagrees with the value from digit"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(access(file.c_str(), F_OK), 0);
            // Pi's state is kept, to be resumed from.
            EXPECT_EQ(files_in(dir), "pi-value\n");
            run_program("/bin/sh", {"-c", "rm " + dir + "/pi-value"});
            continue;
        }
        unlink(file.c_str());
        EXPECT_EQ(files_in(dir), "");
    }
}

TEST(Disk, RefusedWithOneLineBeforeAnyWork) {
    const std::string dir = fresh_directory("pi_disk_refused");
    expect_refused({"100", "--disk=" + dir, "--memory=20M"},
                   "--memory=20M is below the 49 MiB a run of 100 digits holds in memory on disk");
    expect_refused({"100", "--disk=" + dir, "--checkpoint=" + dir},
                   "--checkpoint and --disk given together: --disk=DIR keeps checkpoints too");
    expect_refused({"100", "--disk=" + dir, "--resume=" + dir + "/other"},
                   "--disk and --resume name two directories: a run on disk keeps its checkpoints in its --disk=DIR");
    expect_refused({"100", "2", "--disk=" + dir}, "the trace (output 2) is not kept in checkpoints: no --disk with it");
    expect_refused({"100", "--disk=" + dir, "--disk=" + dir}, "--disk given twice");
    expect_refused({"100", "--disk=/proc/pi"}, "cannot make the checkpoint directory /proc/pi: No such file or directory");
    expect_refused({"100", "--disk=" + dir}, "--disk is bsplitpi's: the AGM keeps all its numbers in memory at once",
                   AGMPI);
    // A file system too small, where one can be mounted (as root), and DIR
    // not made yet.
    const std::string small = fresh_directory("pi_disk_small");
    if (run_program("/bin/sh", {"-c", "mount -t tmpfs -o size=1m tmpfs " + small + " 2>/dev/null"}).status == 0) {
        expect_refused({"100000", "--disk=" + small + "/dk"},
                       small + "/dk has 1.0 MB free; the run needs about 1.4 MB there");
        expect_refused({"100000", "--checkpoint=" + small + "/ck"},
                       small + "/ck has 1.0 MB free; the checkpoints need about 1.4 MB there");
        EXPECT_EQ(files_in(small), "");  // the directories the runs made, removed
        run_program("/bin/sh", {"-c", "umount " + small});
    }
}

TEST(Disk, AFailingDiskEndsTheRunWithOneLineAndHowToResume) {
    // Files beyond 512 bytes fail to grow (the signal that would stop the
    // process ignored): the first node stored fails.
    const std::string dir = fresh_directory("pi_disk_full");
    const ProgramRun run = run_program(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; PI_DISK_NODE_TERMS=100 exec " + BSPLITPI +
                              " 100000 1 --disk=" + dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, BSPLITPI + ": " + dir + ": cannot size a scratch file: File too large\n" + BSPLITPI +
                           ": stopped; `" + BSPLITPI + " 100000 1 --disk=" + dir + " --resume=" + dir +
                           "` goes on from the last checkpoint\n");
}
