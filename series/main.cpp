// bsplitpi: pi to a requested number of decimal digits from the Chudnovsky
// series, summed exactly by binary splitting, with a timing report of its
// phases and, on request, the digits and the splitting's trace. With more
// than one thread the splitting's top levels, the square root and the
// division's reciprocal run side by side; the values stay those of one thread.

#include <gmp.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "arguments.h"
#include "checkpoints.h"
#include "digits.h"
#include "disk_failure.h"
#include "disk_split.h"
#include "digits_file.h"
#include "hex_text.h"
#include "ladder.h"
#include "memory.h"
#include "mul.h"
#include "newton.h"
#include "newton_on_disk.h"
#include "options.h"
#include "output_check.h"
#include "parallel_split.h"
#include "products.h"
#include "progress.h"
#include "run_clock.h"
#include "stored_float.h"
#include "team.h"
#include "split.h"
#include "terms.h"
#include "threads.h"
#include "unfinished_file.h"
#include "verification.h"

static const char USAGE[] =
    "%s  #digits [output]\n"
    "    output=0, no output\n"
    "           1, output to screen\n"
    "    [threads]=1, one thread; 0, every core; N, N threads\n";

static const char OPTIONS[] =
    "    --fast, products through the project's engine; --threads=N, as [threads]\n"
    "    --out=FILE, 3. and the decimals of pi, truncated, to FILE\n"
    "    --hex, hexadecimal digits instead; --verify, the digits checked before they are written\n"
    "    --checkpoint=DIR, the run's state kept in DIR as it goes; --resume=DIR, a stopped run taken up\n"
    "    --memory=SIZE, a run whose estimated peak is above SIZE (such as 512M or 4G) refused\n"
    "    --disk=DIR, numbers too large for memory (or --memory's SIZE) kept in DIR, and checkpoints\n";

// Below this many digits a second thread costs more than it saves (starting
// it against splitting a few thousand terms): a run asking for threads runs
// on one, and its report is one thread's.
constexpr long long THREADED_FROM_DIGITS = 100000;

namespace {

// A run's numbers and the clock readings t[0..5] that bound its phases.
struct Run {
    long long digits;  // decimal digits, or hexadecimal ones where hex
    bool hex;
    long long decimals;  // the decimal count whose precision covers them
    long n;
    int threads;
    const series::DiskPlan* disk = nullptr;  // the splitting's plan where it goes to disk
    series::StoredNode stored;               // its result there
    double disk_room = 0;                    // the bytes --disk's DIR must have free
    mpz_t p, q, g;
    mpf_t num, den;
    RunTicks t[6];
};

// The root of a one-thread splitting: the halves, their freed memory handed
// back, then the leanest combination, since the root's sets the run's peak;
// its first step's result kept as a state where checkpoints are.
void split_root(Run& run) {
    using namespace series;
    const auto n = static_cast<unsigned long>(run.n), m = n / 2;
    mpz_t p2, q2, g2;
    mpz_init(p2);
    mpz_init(q2);
    mpz_init(g2);
    if (join_taken_up(run.p, run.q, p2, q2)) {
        mpz_clear(g2);
    } else {
        split_series(run.p, run.q, run.g, 0, m, 1);
        split_series(p2, q2, g2, m, n, 0);
        release_free_memory();
        scale_right_half(q2, run.g, g2, 0);
        join_done(run.p, run.q, p2, q2);
    }
    join_scaled_halves(run.p, run.q, p2, q2, true);
    progress_combined(n);
}

// A run on disk enters its final steps: the numbers they and the
// conversion hold in memory at once are set aside, their products in memory
// spill to disk beyond what is left of the budget, and the scratch kept from
// the splitting's products is handed back.
void to_final_steps(const Run& run) {
    mul::release_kept_scratch();
    release_free_memory();
    const double held = series::final_held_bytes(run.decimals, products::engine_in_use());
    const double left = static_cast<double>(run.disk->budget.bytes) - held;
    mul::spill_products(run.disk->dir.c_str(), static_cast<std::size_t>(std::max(left, 32.0 * 1024 * 1024)));
}

// p, q, g for terms 1 to n, and beside() done too.
void split(Run& run, series::BesideTask beside) {
    using namespace series;
    mpz_init(run.p);
    mpz_init(run.q);
    mpz_init(run.g);
    if (run.n == 0) {
        mpz_set_ui(run.p, 1);
        mpz_set_ui(run.q, 0);
        mpz_set_ui(run.g, 1);
        if (beside) beside();
        return;
    }
    if (run.disk) {
        const auto n = static_cast<unsigned long>(run.n);
        if (stored_split_taken_up(run.stored, run.disk->dir)) {
            progress_taken_up(n);
        } else {
            split_on_disk(run.stored, 0, n, 0, *run.disk);
            stored_split_done(run.stored);
        }
        to_final_steps(run);
        if (beside) beside();
        return;
    }
    if (split_taken_up(run.p, run.q)) {
        progress_taken_up(static_cast<unsigned long>(run.n));
        if (beside) beside();
        return;
    }
    if (output & 2) {
        // The trace keeps one thread's order: the splitting stays in one.
        const auto whole = [&run] {
            split_series(run.p, run.q, run.g, 0, static_cast<unsigned long>(run.n), 0);
        };
        if (beside)
            mul::run_both(beside, whole);
        else
            whole();
    } else if (run.threads == 1 && run.n > 1) {
        split_root(run);
    } else {
        split_series_parallel(run.p, run.q, run.g, 0, static_cast<unsigned long>(run.n), 0,
                              run.threads, beside);
    }
    split_done(run.p, run.q);
}

// Adds term 0 and scales; then pi = num sqrt(640320) / den.
void to_float(Run& run) {
    if (run.stored.p.sign != 0) {
        series::stored_to_float(run.num, run.den, run.stored.p, run.stored.q);
        run.stored = series::StoredNode();
        mpz_clear(run.p);
        mpz_clear(run.q);
        mpz_clear(run.g);
        return;
    }
    mpz_addmul_ui(run.q, run.p, 13591409);
    mpz_mul_ui(run.p, run.p, 53360);
    mpf_set_z(run.num, run.p);
    mpf_set_z(run.den, run.q);
    // Scale both by 2^-bits(q): den lands in [1/2, 1), where the divisor's
    // double seed is well within range however long q is.
    mpf_div_2exp(run.num, run.num, mpz_sizeinbase(run.q, 2));
    mpf_div_2exp(run.den, run.den, mpz_sizeinbase(run.q, 2));
    // The integers are spent; at the final steps' peak their limbs would
    // weigh as much again as the floats.
    mpz_clear(run.p);
    mpz_clear(run.q);
    mpz_clear(run.g);
}

// Both pieces of work, side by side with threads, else one after the other.
template <class First, class Second>
void side_by_side(bool threaded, First first, Second second) {
    if (threaded) {
        mul::run_both(first, second);
    } else {
        first();
        second();
    }
}

// The run's precision: its digits' and 16 bits more, or for hexadecimal
// digits 4 bits each and 32 more.
long run_precision(const Run& run) { return run.hex ? hex_precision_bits(run.digits) : precision_bits(run.digits); }

// Where the run's checkpoints hold pi itself: the numbers the steps would
// have left, pi among them, and every phase empty; true. False where they
// do not hold it.
bool pi_taken_up_whole(Run& run, mp_bitcnt_t prec) {
    mpf_set_default_prec(prec);
    mpf_init(run.num);
    if (!series::pi_taken_up(run.num)) {
        mpf_clear(run.num);
        return false;
    }
    mpf_init(run.den);
    series::newton_create_scratch();
    for (int i = 1; i < 6; ++i) run.t[i] = run_clock();
    return true;
}

// Where the run's checkpoints hold the final product (1) or the division's
// reciprocal too (2): num, den and r as the steps would have left them,
// the phases before empty; else 0.
int final_steps_taken_up(Run& run, mp_bitcnt_t prec) {
    using namespace series;
    mpf_set_default_prec(prec);
    mpf_init(run.num);
    mpf_init(run.den);
    newton_create_scratch();
    const long wp = static_cast<long>(mpf_get_prec(run.num));
    set_prec_within(r, newton_reciprocal_precision(wp), static_cast<long>(mpf_get_prec(u)));
    const int taken = reciprocal_taken_up(run.num, run.den, r) ? 2 : product_taken_up(run.num, run.den) ? 1 : 0;
    if (taken == 0) {
        newton_release_scratch();
        mpf_clear(run.num);
        mpf_clear(run.den);
        return 0;
    }
    for (int i = 1; i < 4; ++i) run.t[i] = run_clock();
    if (run.disk) to_final_steps(run);
    return taken;
}

// The final steps of a run whose splitting is on disk. Their numbers stay
// on disk between uses (stored_float.h) and memory holds only what a step
// reads, at most about three numbers of the precision: the square root's,
// the reciprocal's, the last step's sums; the products of full length are
// made on disk. The values are the steps' in memory, word for word; the
// square root, even with threads, runs in its own phase.
void final_steps_on_disk(Run& run, int taken, mp_bitcnt_t prec) {
    using namespace series;
    const std::string& dir = run.disk->dir;
    const mul::Budget& budget = run.disk->budget;
    if (taken == 0) {
        split(run, nullptr);
        run.t[1] = run_clock();
        progress_step("integer to float");
        mpf_set_default_prec(prec);
        mpf_init(run.num);
        mpf_init(run.den);
        to_float(run);
    }
    const auto held_as_stored = [&dir](mpf_t x) {
        StoredFloat s = store_float(x, dir);
        mpf_clear(x);
        return s;
    };
    StoredFloat num = held_as_stored(run.num), den = held_as_stored(run.den), recip;
    if (taken == 2) recip = store_float(r, dir);
    if (taken > 0) newton_release_scratch();
    if (taken == 0) {
        run.t[2] = run_clock();
        progress_step("final square root");
        newton_create_scratch();
        if (!root_taken_up(u)) {
            newton_sqrt_ui(u, 640320);
            root_done(u);
        }
        const StoredFloat root = store_float(u, dir);
        newton_release_scratch();
        run.t[3] = run_clock();
        progress_step("final multiplication");
        num = stored_mul(num, root, num.prec, dir, budget);
        if (checkpoints_on()) {
            load_float(run.num, num);
            load_float(run.den, den);
            product_done(run.num, run.den);
            mpf_clear(run.num);
            mpf_clear(run.den);
        }
    }
    run.t[4] = run_clock();
    progress_step("final division");
    const long wp = static_cast<long>(num.prec - 1) * GMP_NUMB_BITS;
    if (taken < 2) {
        load_float(run.den, den);
        newton_create_scratch();
        newton_reciprocal(run.den, wp);
        recip = store_float(r, dir);
        if (checkpoints_on()) {
            load_float(run.num, num);
            reciprocal_done(run.num, run.den, r);
            mpf_clear(run.num);
        }
        newton_release_scratch();
        mpf_clear(run.den);
    }
    newton_quot_finish_on_disk(run.num, std::move(num), std::move(den), std::move(recip), dir, budget);
    // What release_all_but_pi releases, as the steps in memory leave it, small.
    mpf_set_default_prec(GMP_NUMB_BITS);
    mpf_init(run.den);
    newton_create_scratch();
    mpf_set_default_prec(prec);
    run.t[5] = run_clock();
    pi_done(run.num);
}

// The run's steps, in order. With threads the work and the values are the
// same, and two steps move beside others: the square root needs nothing from
// the series, so it runs beside the splitting's last combination and its line
// is only the wait for it afterwards; the divisor's reciprocal runs beside the
// multiplication, whose line ends when the product is done. The scratch
// numbers are used by one thread at a time: by the root until the splitting
// returns, then r and t by the reciprocal while the product reads u.
void compute(Run& run) {
    using namespace series;
    const bool threaded = run.threads > 1;
    const auto prec = static_cast<mp_bitcnt_t>(run_precision(run));
    const auto root = [] {
        newton_create_scratch();
        if (root_taken_up(u)) return;
        newton_sqrt_ui(u, 640320);
        root_done(u);
    };
    run.t[0] = run_clock();
    if (checkpoints_on() && pi_taken_up_whole(run, prec)) return;
    const int taken = checkpoints_on() ? final_steps_taken_up(run, prec) : 0;
    if (run.disk) {
        final_steps_on_disk(run, taken, prec);
        return;
    }
    if (taken == 0) {
        if (threaded) mpf_set_default_prec(prec);  // for the root beside the splitting
        split(run, threaded ? +root : nullptr);
        run.t[1] = run_clock();
        progress_step("integer to float");
        mpf_set_default_prec(prec);
        mpf_init(run.num);
        mpf_init(run.den);
        if (!threaded) newton_create_scratch();
        to_float(run);
        run.t[2] = run_clock();
        if (!threaded && !root_taken_up(u)) {
            progress_step("final square root");
            newton_sqrt_ui(u, 640320);
            root_done(u);
        }
        run.t[3] = run_clock();
    }
    const long wp = static_cast<long>(mpf_get_prec(run.num));
    if (taken < 2) {
        progress_step(threaded ? "final multiplication and division" : "final multiplication");
        // The engine's products use every thread themselves: one at a time.
        side_by_side(
            threaded && !products::engine_in_use(),
            [&] {
                if (taken == 0) {
                    products::mul(run.num, run.num, u);
                    product_done(run.num, run.den);
                }
                run.t[4] = run_clock();
                progress_step("final division");
            },
            [&] { newton_reciprocal(run.den, wp); });
        reciprocal_done(run.num, run.den, r);
    } else {
        run.t[4] = run_clock();
        progress_step("final division");
    }
    newton_quot_finish(run.num, run.num, run.den, wp);
    run.t[5] = run_clock();
    pi_done(run.num);
}

// Releases every number but pi, which the printing alone needs: its own
// scratch is several times pi's size.
void release_all_but_pi(Run& run) {
    mpf_clear(run.den);
    series::newton_release_scratch();
    mul::release_kept_scratch();
    release_free_memory();
}

// The settled text of a run ("3." and its digits, truncated), made once and
// checked once where asked.
struct Settled {
    bool made = false, passed = false;
    std::string text;
    bool streams = false;  // the text is `streamed` instead, not in memory
    StreamedText streamed;
};

// From pi as the run left it in num. Its error is a few units in the last of
// the run's precision, far below a unit of the last digit; where even so the
// digits after the last one are a run of 0s or 9s (of 0s or fs) that the
// bound leaves open, pi is computed again, quietly (no trace, no progress),
// with more digits, and the text checked against that value.
// on_disk: the text is streamed, from the float's words (hexadecimal) or a
// file in the run's directory (decimal), where that settles it.
void settle(const char* program, const Run& run, Settled& s, Verification& verification, bool on_disk) {
    if (s.made) return;
    s.made = true;
    if (on_disk && (run.hex ? settled_hex_streamed(run.num, run.digits, trusted_bits(run_precision(run)), &s.streamed)
                            : settled_decimals_file(run.num, run.digits, run.digits + 1, &s.streamed))) {
        s.streams = true;
        s.passed = verification.truncated(s.streamed, run.hex ? 16 : 10, run.num);
        return;
    }
    const auto settled = [&](const mpf_t x, long long computed, long prec) {
        return run.hex ? settled_hex(x, run.digits, trusted_bits(prec)) : settled_decimals(x, run.digits, computed + 1);
    };
    s.text = settled(run.num, run.digits, run_precision(run));
    if (!s.text.empty()) {
        s.passed = verification.truncated(s.text, run.hex ? 16 : 10, run.num);
        return;
    }
    Run again;
    again.digits = run.digits + RETRY_EXTRA_DIGITS;
    again.hex = run.hex;
    again.decimals = run.hex ? decimal_equivalent(again.digits) : again.digits;
    again.threads = run.threads;
    again.disk = run.disk;
    again.n = series::series_terms(again.decimals);
    const int trace = series::output;
    series::output = 0;
    const series::CheckpointsPaused not_the_run;
    compute(again);
    series::output = trace;
    release_all_but_pi(again);
    s.text = settled(again.num, again.digits, run_precision(again));
    if (s.text.empty())
        std::fprintf(stderr, "%s: the digits of pi could not be settled\n", program);
    else
        s.passed = verification.truncated(s.text, run.hex ? 16 : 10, again.num);
    mpf_clear(again.num);
}

// The report; the digit line only where it passed its check. False where it
// did not. file_too: --out's decimals are settled from the digit line where
// it settles them. on_disk: the texts are not held in memory, the decimal
// digit line made in a file, the hexadecimal one streamed.
bool report(const char* program, const Run& run, int output, bool file_too, bool on_disk, Settled& settled,
            Verification& verification) {
    bool printed = true;
    if (output & 1) {
        std::string text;
        decimal::FloatTextFile line;
        if (on_disk && !run.hex) {
            const std::size_t count = static_cast<size_t>(run.digits) + 2;
            line = products::float_text_file(run.num, count);
            printed = verification.digit_line(line, count, run.num);
        } else if (run.hex) {
            settle(program, run, settled, verification, on_disk);
            printed = settled.passed;
            text = settled.text;
        } else if (verification.enabled() || file_too) {
            // The line's text in hand: checked, and with the file's
            // decimals from the same conversion where they settle them.
            const std::size_t count = static_cast<size_t>(run.digits) + 2;
            std::string floor;
            text = file_too ? products::float_text(run.num, count, count, &floor) : products::float_text(run.num, count);
            printed = verification.digit_line(text, count, run.num);
            if (file_too) {
                settled.text = settled_decimals_from(floor, run.digits, run.digits + 1);
                if (settled.text.empty()) settled.text = decimals_from_digit_line(text, run.digits);
                settled.made = !settled.text.empty();
                settled.passed = settled.made && verification.truncated(settled.text, 10, run.num);
            }
        }
        if (printed) {
            std::printf("pi(%d,%ld)=\n", 0, run.n);
            if (on_disk && !run.hex) {
                line.write(stdout);
                std::printf("\n");
            } else if (run.hex && settled.streams) {
                std::printf("%c.", settled.streamed.first);
                settled.streamed.pieces(0, settled.streamed.count, [](const char* p, std::size_t n) {
                    return std::fwrite(p, 1, n, stdout) == n;
                });
                std::printf("\n");
            } else if (run.hex || verification.enabled() || file_too) {
                std::printf("%s\n", text.c_str());
            } else {
                products::out_str(stdout, run.num, static_cast<size_t>(run.digits) + 2);
                std::printf("\n");
            }
        }
    }
    // Times are wall-clock where the run had more than one thread.
    const int had = mul::most_threads_at_work();
    run_clock_is_wall() = had > 1;
    if (had > 1) std::printf("Wall-clock times, %d threads\n", had);
    const RunTicks* t = run.t;
    const auto seconds = run_clock_seconds;
    std::printf("Binary splitting     time=%f\n", seconds(t[1] - t[0]));
    std::printf("Integer to float     time=%f\n", seconds(t[2] - t[1]));
    std::printf("Final square root    time=%f\n", seconds(t[3] - t[2]));
    std::printf("Final multiplication time=%f\n", seconds(t[4] - t[3]));
    std::printf("Final division       time=%f\n", seconds(t[5] - t[4]));
    std::printf("Total                time=%f\n", seconds(t[5] - t[0]));
    return printed;
}

// The command that takes a stopped run up: this one, its --checkpoint
// turned into --resume, each word quoted for a shell where it needs it.
std::string resume_command(int argc, char** argv, const char* dir) {
    std::string command;
    bool resumed = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (word.compare(0, 13, "--checkpoint=") == 0 || word.compare(0, 9, "--resume=") == 0) {
            word = std::string("--resume=") + dir;
            resumed = true;
        }
        if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./,:@%") !=
            std::string::npos) {
            std::string quoted = "'";
            for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            word = quoted + "'";
        }
        command += (i ? " " : "") + word;
    }
    return resumed ? command : command + " --resume=" + dir;
}

// Whether dir's file system has less than `needed` bytes free; then one
// line saying so. Where it cannot be read, the run goes on.
bool lacks_room(const char* program, const char* dir, double needed, const char* what) {
    struct statvfs room;
    if (statvfs(dir, &room) != 0) return false;
    const double free = static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize);
    if (free >= needed) return false;
    // Whole megabytes, or tenths where they would read alike.
    const int places = needed < 1e7 ? 1 : 0;
    std::fprintf(stderr, "%s: %s has %.*f MB free; %s about %.*f MB there\n", program, dir, places, free / 1e6, what,
                 places, needed / 1e6);
    return true;
}

// --checkpoint or --resume: the directory checked (and, resumed, its states)
// before any work, room asked for the states (at most those of about two
// levels of the splitting, about 5 times p(0, n)'s size),
// and the line that says how to resume set for an early end.
bool start_checkpoints(const char* program, int argc, char** argv, const Options& options, const Run& run) {
    const char* dir = options.disk ? options.disk : options.checkpoint ? options.checkpoint : options.resume;
    if (options.checkpoint && (options.resume || options.disk)) {
        std::fprintf(stderr, "%s: --checkpoint and --%s given together: --%s=DIR keeps checkpoints too\n",
                     program, options.disk ? "disk" : "resume", options.disk ? "disk" : "resume");
        return false;
    }
    if (options.disk && options.resume && std::strcmp(options.disk, options.resume) != 0) {
        std::fprintf(stderr, "%s: --disk and --resume name two directories: a run on disk keeps its checkpoints in its --disk=DIR\n",
                     program);
        return false;
    }
    if (series::output & 2) {
        std::fprintf(stderr, "%s: the trace (output 2) is not kept in checkpoints: no --%s with it\n", program,
                     options.checkpoint ? "checkpoint" : options.disk ? "disk" : "resume");
        return false;
    }
    char line[160];
    std::snprintf(line, sizeof line, "bsplitpi %s digits=%lld output=%d out=%d", run.hex ? "hex" : "decimal",
                  run.digits, series::output, options.out ? 1 : 0);
    series::CheckpointRun checkpoints{program, dir, options.resume != nullptr, line,
                                      static_cast<unsigned long>(run.n)};
    if (!series::checkpoints_start(checkpoints)) return false;
    // Checked once DIR is made: a run on disk asks for its scratch too.
    if (options.disk ? lacks_room(program, dir, run.disk_room, "the run needs")
                     : lacks_room(program, dir, series::checkpoint_room_bytes(run.decimals), "the checkpoints need")) {
        series::checkpoints_refused();
        return false;
    }
    const std::string resume = std::string(program) + ": stopped; `" + resume_command(argc, argv, dir) +
                               "` goes on from the last checkpoint\n";
    set_resume_line(resume.c_str());
    remove_unfinished_file_on_signals();
    return true;
}

// --disk: the run's memory is --memory's SIZE, else the machine's bound;
// the splitting's nodes too large to be made within it go to disk, and
// the engine's products that would pass it are made there. Refused, with
// one line, where SIZE is below what the run holds in memory whatever the
// disk (its final steps' numbers); the room DIR must have is checked once
// it is made. *peak becomes the run's estimate on disk.
bool plan_disk(const char* program, const Options& options, const MachineMemory& machine, Run& run,
               series::DiskPlan* plan, double* peak) {
    const double least = series::disk_least_bytes(run.decimals, run.threads, options.fast);
    const MemoryLimit limit = memory_limit(machine);
    const double budget = options.memory ? options.memory_bytes : limit.bytes > 0 ? limit.bytes : machine.ram;
    if (options.memory && budget < least) {
        std::fprintf(stderr, "%s: --memory=%s is below the %.0f MiB a run of %lld digits holds in memory on disk\n",
                     program, options.memory, std::ceil(least / (1024.0 * 1024.0)), run.digits);
        return false;
    }
    *peak = std::max(least, std::min(*peak, budget));
    const auto n = static_cast<unsigned long>(run.n);
    plan->dir = options.disk;
    plan->threads = run.threads;
    plan->budget = {static_cast<std::size_t>(std::max(budget - FIXED_PEAK_BYTES, 0.0)), run.threads};
    plan->memory_terms = series::terms_within(budget, run.threads, options.fast, n);
    if (const char* terms = std::getenv("PI_DISK_NODE_TERMS")) plan->memory_terms = std::strtoul(terms, nullptr, 10);
    if (plan->memory_terms < n) run.disk = plan;
    run.disk_room = series::disk_room_bytes(run.decimals, run.disk != nullptr);
    mul::spill_products(options.disk, plan->budget.bytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace series;
    Options options;
    if (!read_options(argv[0], argc, argv, &options)) return 1;
    if (print_help_or_version(argv[0], options, USAGE, OPTIONS)) return standard_output_complete(argv[0]) ? 0 : 1;
    const std::vector<const char*>& arg = options.positional;
    if (arg.empty()) {
        std::printf(USAGE, argv[0]);
        return 1;
    }
    Run run;
    run.hex = options.hex;
    const long long most = run.hex ? series_max_digits() * 10 / 12 : series_max_digits();  // 16^k > 10^(1.2 k)
    if (!read_digit_count(argv[0], arg[0], most, &run.digits)) return 1;
    run.decimals = run.hex ? decimal_equivalent(run.digits) : run.digits;
    output = arg.size() > 1 ? read_switch(argv[0], arg[1]) : 0;
    run.threads = 1;
    if (arg.size() > 2 && !read_thread_count(argv[0], "threads", arg[2], &run.threads)) return 1;
    if (options.threads > 0) {
        if (arg.size() > 2) {
            std::fprintf(stderr, "%s: threads given twice, \"%s\" and --threads\n", argv[0], arg[2]);
            return 1;
        }
        run.threads = options.threads;
    }
    if (run.digits < THREADED_FROM_DIGITS) run.threads = 1;
    if (run.threads > 1) run.threads = threads_within(argv[0], run.threads, available_cores());
    run.n = series_terms(run.decimals);
    double peak = series_peak_bytes(run.decimals, run.threads, options.fast);
    MachineMemory machine = machine_memory();
    const std::string budget_option = options.memory ? std::string("--memory=") + options.memory : "";
    machine.budget = options.memory_bytes;
    machine.budget_option = budget_option.c_str();
    series::DiskPlan disk;
    if (options.disk && !plan_disk(argv[0], options, machine, run, &disk, &peak)) return 1;
    if (!memory_suffices(argv[0], run.digits, peak, machine)) return 1;
    DigitsFile out;
    if (options.out && !out.open(argv[0], options.out, static_cast<unsigned long long>(run.digits) + 3)) return 1;
    if ((options.checkpoint || options.resume || options.disk) && !start_checkpoints(argv[0], argc, argv, options, run))
        return 1;
    exit_when_memory_runs_out(argv[0]);
    exit_when_disk_fails(argv[0]);
    if (run.disk)
        keep_freed_memory_small();
    else if (run.threads == 1)
        reuse_freed_memory();
    if (options.fast) products::use_engine(run.threads);
    // Where the run is on disk, the texts (1 byte a digit) are not held in
    // memory: the decimal ones, the engine's conversion's, are made in
    // files in DIR, and the hexadecimal ones streamed from pi's words.
    const bool texts_on_disk = run.disk && (options.fast || run.hex);
    // Their conversions' first cut goes to disk too, within what the budget
    // leaves beside pi.
    if (texts_on_disk && options.fast)
        products::text_on_disk(options.disk, static_cast<std::size_t>(std::max(
                                                  static_cast<double>(disk.budget.bytes) -
                                                      static_cast<double>(precision_bits(run.decimals)) / 8,
                                                  0.0)));
    Verification verification(options.verify, options.fast, run.threads);

    // The trace goes to standard output during the splitting, as often as
    // not to the same terminal: no progress line across it.
    if (!(output & 2)) progress_start(argv[0], static_cast<unsigned long>(run.n));
    compute(run);
    progress_stop();
    release_all_but_pi(run);
    bool verified = verification.value(run.num, trusted_bits(run_precision(run)));
    Settled settled;
    verified = report(argv[0], run, verified ? output : 0, options.out && !texts_on_disk, texts_on_disk, settled,
                      verification) &&
               verified;

    bool written = !options.out;
    std::string streamed_summary;  // read while pi, which a hexadecimal text is read from, lives
    if (options.out && verified) {
        settle(argv[0], run, settled, verification, texts_on_disk);
        written = settled.passed && (settled.streams ? out.write(settled.streamed) : out.write(settled.text));
        if (written && settled.streams) streamed_summary = settled.streamed.summary_text();
    }
    mpf_clear(run.num);
    const bool held = products::checks_held(argv[0]);
    const bool complete = standard_output_complete(argv[0]);
    if (options.out && written)
        print_file_summary(argv[0], options.out, out, settled.streams ? streamed_summary : settled.text);
    const bool succeeded = complete && held && written && verified;
    set_resume_line(nullptr);
    checkpoints_end(succeeded);
    return succeeded ? 0 : 1;
}
