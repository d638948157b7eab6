#include "sum.h"

#include <algorithm>
#include <atomic>

#include "dispatch.h"
#include "kernels.h"
#include "remainder.h"
#include "schedule.h"
#include "scratch.h"
#include "team.h"
#include "twiddles.h"

namespace mul {

void transform_sum(const Plan& plan, mp_limb_t* r, std::size_t n, const Term* t, int threads) {
    Team team(useful_threads(threads, plan));
    threads = team.size();
    const Kernels& kern = kernels();
    const Prime* p = primes();
    const Grid g(plan);
    const std::size_t R = g.R, C = g.C, array = g.array;
    const std::size_t per_thread = kernel_scratch_doubles(R, C);
    // Short transforms keep the other three operands' residues for every
    // prime, so that each operand is cut once for all primes (the cutting
    // costs about as much as a short transform); longer ones, a thread that
    // takes primes whole works on three transforms of its own beside the
    // sum's residues, and where every prime is shared the team has three in
    // all. The first operand is cut once for all primes into the residues.
    const bool whole = plan.k < WHOLE_K;
    const int paired = paired_primes(plan, threads);
    const std::size_t working = whole ? 3 * plan.np : 3 * static_cast<std::size_t>(paired > 0 ? threads : 1);
    Block block((plan.np + working) * array + threads * per_thread);
    double* residues[MAX_PRIMES];
    const Prime* prime_list[MAX_PRIMES];
    for (int q = 0; q < plan.np; ++q) {
        residues[q] = block.data + q * array;
        prime_list[q] = &p[q];
    }
    double* const work = block.data + plan.np * array;
    double* const buffers = work + working * array;
    // Operand i's array for prime q: the residues (i = 0) or a working one,
    // the prime's own where all are kept, else those of the thread that
    // takes q whole, or the team's first for a shared prime.
    const auto array_of = [&](int i, int q, int thread) {
        if (i == 0) return residues[q];
        const std::size_t set = whole ? static_cast<std::size_t>(q) : q < paired ? static_cast<std::size_t>(thread) : 0;
        return work + (3 * set + static_cast<std::size_t>(i - 1)) * array;
    };

    std::size_t coefficients = 0;
    for (int j = 0; j < 2; ++j)
        coefficients = std::max(coefficients, chunks(t[j].an, plan.b) + chunks(t[j].bn, plan.b) - 1);
    const int parts = threads > 1 ? std::min(REMAINDERING_PARTS * threads, MAX_PARTS) : 1;
    Part tasks[MAX_PARTS];
    const int task_count = cut_parts(tasks, 0, 0, 0, coefficients, parts, plan.b, n, false);
    close_parts(tasks, task_count, &n);
    mp_limb_t spill[16 * MAX_PARTS];
    std::fill(spill, spill + 16 * task_count, mp_limb_t{0});
    std::atomic<int> next_part{0};

    team.run([&](int thread, int size) {
        double* scratch = buffers + thread * per_thread;
        const auto range = [&](std::size_t total, std::size_t unit, auto pass) {
            pass(share_start(total, thread, size, unit),
                 thread + 1 == size ? total : share_start(total, thread + 1, size, unit));
        };
        const mp_limb_t* operand[4] = {t[0].a, t[0].b, t[1].a, t[1].b};
        const std::size_t length[4] = {t[0].an, t[0].bn, t[1].an, t[1].bn};
        // The rows each operand's chunks reach: only they are loaded and read.
        std::size_t filled[4], end[4];
        for (int i = 0; i < 4; ++i) {
            filled[i] = filled_rows(g, length[i]);
            end[i] = filled[i] * C;
        }
        // Cuts operand i into its arrays for `count` primes from list[0] on
        // at once, chunks [from, to).
        const auto cut = [&](int i, const Prime* const* list, int count, std::size_t from, std::size_t to) {
            double* out[MAX_PRIMES];
            for (int j = 0; j < count; ++j) out[j] = array_of(i, static_cast<int>(list[j] - p), thread);
            kern.load(out, list, count, from, to, g.column_bits, operand[i], length[i], plan.b);
        };
        // This thread's primes taken whole, and its part of the shared ones:
        // the operands cut once for them all where they are kept for all.
        const Prime* mine[MAX_PRIMES];
        int mine_count = 0;
        for (int q = thread; q < paired; q += size) mine[mine_count++] = &p[q];
        for (int i = 0; i < (whole ? 4 : 1); ++i) {
            cut(i, mine, mine_count, 0, end[i]);
            if (paired < plan.np)
                range(end[i], 8, [&](std::size_t from, std::size_t to) {
                    cut(i, prime_list + paired, plan.np - paired, from, to);
                });
        }
        team.barrier();
        // Primes taken whole: the operands' column passes, the rows of all
        // four block by block, the inverse columns.
        for (int q = thread; q < paired; q += size) {
            const Twiddles forward = twiddles(q, plan.k, false), inverse = twiddles(q, plan.k, true);
            double* x[4];
            for (int i = 0; i < 4; ++i) {
                x[i] = array_of(i, q, thread);
                if (!whole && i > 0) cut(i, &prime_list[q], 1, 0, end[i]);
                kern.columns(x[i], forward, p[q], scratch, false, filled[i], 0, C / 8);
            }
            kern.row_products_sum(x[0], x[1], x[2], x[3], forward, p[q], scratch, 0, R / 8);
            kern.columns(x[0], inverse, p[q], scratch, true, R, 0, C / 8);
        }
        team.barrier();
        // The shared primes the same way, each pass split among the team.
        for (int q = paired; q < plan.np; ++q) {
            const Twiddles forward = twiddles(q, plan.k, false), inverse = twiddles(q, plan.k, true);
            const auto pass = [&](std::size_t total, std::size_t unit, auto step) {
                range(total, unit, step);
                team.barrier();
            };
            double* x[4];
            for (int i = 0; i < 4; ++i) {
                x[i] = array_of(i, q, thread);
                if (!whole && i > 0)
                    pass(end[i], 8, [&](std::size_t from, std::size_t to) { cut(i, &prime_list[q], 1, from, to); });
                pass(C / 8, 1, [&](std::size_t from, std::size_t to) {
                    kern.columns(x[i], forward, p[q], scratch, false, filled[i], from, to);
                });
            }
            pass(R / 8, 1, [&](std::size_t from, std::size_t to) {
                kern.row_products_sum(x[0], x[1], x[2], x[3], forward, p[q], scratch, from, to);
            });
            pass(C / 8, 1, [&](std::size_t from, std::size_t to) {
                kern.columns(x[0], inverse, p[q], scratch, true, R, from, to);
            });
        }
        for (int task; (task = next_part++) < task_count;) {
            const Part& part = tasks[task];
            const Digits digits{residues, plan.np, p, g.column_bits};
            accumulate(r, 0, part.lo, part.hi, &spill[16 * task], digits, plan.b, part.first, part.last);
        }
    });
    mp_limb_t* const rs[1] = {r};
    const std::size_t base[1] = {0};
    join_kept(tasks, task_count, spill, rs, base, &n);
}

}  // namespace mul
