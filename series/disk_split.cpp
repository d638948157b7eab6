#include "disk_split.h"

#include <algorithm>
#include <vector>

#include "checkpoints.h"
#include "memory.h"
#include "parallel_split.h"
#include "progress.h"
#include "split.h"
#include "terms.h"

namespace series {

namespace {

using Limbs = std::vector<mp_limb_t>;

// Limbs a streamed pass reads or writes at once: the stored numbers' block.
constexpr std::size_t WINDOW = mul::STORED_BLOCK;

// Drops the zero limbs at the top of |s|, read a window at a time.
void trim(StoredInteger& s) {
    Limbs top;
    while (s.size > 0) {
        const std::size_t c = std::min(s.size, top.empty() ? std::size_t{1} : WINDOW);
        top.resize(c);
        s.limbs->read(static_cast<std::ptrdiff_t>(s.size - c), c, top.data());
        std::size_t nonzero = c;
        while (nonzero > 0 && top[nonzero - 1] == 0) --nonzero;
        s.size -= c - nonzero;
        if (nonzero > 0) break;
    }
    if (s.size == 0) s.sign = 0;
}

StoredInteger product(const StoredInteger& x, const StoredInteger& y, const DiskPlan& plan) {
    StoredInteger r;
    if (x.sign == 0 || y.sign == 0) return r;
    r.size = x.size + y.size;
    r.sign = x.sign * y.sign;
    r.limbs = std::make_unique<mul::Stored>(plan.dir, r.size);
    mul::mul_stored(*r.limbs, x.span(), y.span(), plan.budget);
    trim(r);
    return r;
}

// Compares |x| and |y|, from the top.
int compare_magnitudes(const StoredInteger& x, const StoredInteger& y) {
    if (x.size != y.size) return x.size < y.size ? -1 : 1;
    Limbs u(WINDOW), v(WINDOW);
    for (std::size_t top = x.size; top > 0;) {
        const std::size_t c = std::min(WINDOW, top);
        top -= c;
        read_span(x.span(), static_cast<std::ptrdiff_t>(top), c, u.data());
        read_span(y.span(), static_cast<std::ptrdiff_t>(top), c, v.data());
        if (const int sign = mpn_cmp(u.data(), v.data(), static_cast<mp_size_t>(c))) return sign;
    }
    return 0;
}

// Drops a stored integer's file.
void drop(StoredInteger& s) { s = StoredInteger(); }

}  // namespace

unsigned long terms_within(double bytes, int threads, bool fast, unsigned long n) {
    const auto peak = [&](unsigned long t) { return split_peak_bytes(node_integer_bits(n - t, n) / 8, threads, fast); };
    unsigned long low = 1, high = n;  // low fits (one term always does)
    if (peak(high) <= bytes) return high;
    while (high - low > 1) {
        const unsigned long mid = low + (high - low) / 2;
        (peak(mid) <= bytes ? low : high) = mid;
    }
    return low;
}

StoredInteger add(StoredInteger x, StoredInteger y, const std::string& dir) {
    if (y.sign == 0) return x;
    if (x.sign == 0) return y;
    const bool same_sign = x.sign == y.sign;
    if (!same_sign && compare_magnitudes(x, y) < 0) std::swap(x, y);  // |x| >= |y|
    StoredInteger r;
    r.sign = x.sign;
    r.size = std::max(x.size, y.size) + (same_sign ? 1 : 0);
    r.limbs = std::make_unique<mul::Stored>(dir, r.size);
    Limbs u(WINDOW), v(WINDOW);
    mp_limb_t carry = 0;
    for (std::size_t at = 0; at < r.size; at += WINDOW) {
        const std::size_t c = std::min(WINDOW, r.size - at);
        const auto n = static_cast<mp_size_t>(c);
        read_span(x.span(), static_cast<std::ptrdiff_t>(at), c, u.data());
        read_span(y.span(), static_cast<std::ptrdiff_t>(at), c, v.data());
        if (same_sign)
            carry = mpn_add_n(u.data(), u.data(), v.data(), n) + mpn_add_1(u.data(), u.data(), n, carry);
        else
            carry = mpn_sub_n(u.data(), u.data(), v.data(), n) + mpn_sub_1(u.data(), u.data(), n, carry);
        r.limbs->write(at, c, u.data());
    }
    // |x| >= |y| and one limb more for the carry: nothing is left over.
    trim(r);
    return r;
}

StoredInteger store(const std::string& dir, mpz_t x) {
    StoredInteger s;
    s.size = mpz_size(x);
    s.sign = mpz_sgn(x);
    s.limbs = std::make_unique<mul::Stored>(dir, s.size);
    if (s.size > 0) s.limbs->write(0, s.size, mpz_limbs_read(x));
    mpz_clear(x);
    mpz_init(x);
    return s;
}

void load(mpz_t x, const StoredInteger& s) {
    mp_limb_t* limbs = mpz_limbs_write(x, static_cast<mp_size_t>(std::max<std::size_t>(s.size, 1)));
    if (s.size > 0) s.limbs->read(0, s.size, limbs);
    mpz_limbs_finish(x, static_cast<mp_size_t>(s.size) * s.sign);
}

void split_on_disk(StoredNode& node, unsigned long a, unsigned long b, int gflag, const DiskPlan& plan) {
    if (b - a <= plan.memory_terms) {
        mpz_t p, q, g;
        mpz_init(p);
        mpz_init(q);
        mpz_init(g);
        split_series_parallel(p, q, g, a, b, gflag, plan.threads);
        node.p = store(plan.dir, p);
        node.q = store(plan.dir, q);
        if (gflag) node.g = store(plan.dir, g);
        mpz_clear(p);
        mpz_clear(q);
        mpz_clear(g);
        release_free_memory();
        return;
    }
    if (stored_node_taken_up(node, a, b, gflag, plan.dir)) return;
    const unsigned long m = (a + b) / 2;
    StoredNode right;
    // combine_halves' values: q <- q p2 + q2 g, p <- p p2, g <- g g2; each
    // operand's file dropped once its last product is made. At the root,
    // the state halfway (p, q, p2 and q2 g) is kept.
    StoredInteger scaled;
    if (!stored_join_taken_up(node.p, node.q, right.p, scaled, a, b, plan.dir)) {
        split_on_disk(node, a, m, 1, plan);
        split_on_disk(right, m, b, gflag, plan);
        scaled = product(right.q, node.g, plan);
        drop(right.q);
        if (gflag) {
            StoredInteger g = product(node.g, right.g, plan);
            node.g = std::move(g);
        } else {
            drop(node.g);
        }
        drop(right.g);
        stored_join_done(node.p, node.q, right.p, scaled, a, b);
    }
    StoredInteger q = product(node.q, right.p, plan);
    drop(node.q);
    node.q = add(std::move(q), std::move(scaled), plan.dir);
    StoredInteger p = product(node.p, right.p, plan);
    node.p = std::move(p);
    drop(right.p);
    progress_combined(b - a);
    stored_node_done(node, a, b, gflag);
}

namespace {

// z = c |x| + y's sign against x's times |y|, streamed from the low limbs
// up: its top `keep` limbs (fewer where z is shorter) in top, its size in
// limbs in *size. False where the top limbs cannot be known from the window
// kept: z negative, or cancelled by more than the two spare limbs (the
// caller then works in memory).
bool top_limbs(const StoredInteger& x, mp_limb_t c, const StoredInteger& y, std::size_t keep, Limbs& top,
               std::size_t* size) {
    const bool add = y.sign == 0 || y.sign == x.sign;
    const std::size_t total = std::max(x.size, y.size) + 1, held = std::min(total, keep + 2);
    top.assign(held, 0);
    Limbs u(WINDOW), v(WINDOW);
    mp_limb_t product_carry = 0, sum_carry = 0;  // the second a carry where adding, a borrow where not
    for (std::size_t at = 0; at < total; at += WINDOW) {
        const std::size_t count = std::min(WINDOW, total - at);
        const auto n = static_cast<mp_size_t>(count);
        read_span(x.span(), static_cast<std::ptrdiff_t>(at), count, u.data());
        const mp_limb_t high = mpn_mul_1(u.data(), u.data(), n, c);
        product_carry = high + mpn_add_1(u.data(), u.data(), n, product_carry);
        if (y.sign != 0) {
            read_span(y.span(), static_cast<std::ptrdiff_t>(at), count, v.data());
            const mp_limb_t in = sum_carry;
            if (add)
                sum_carry = mpn_add_n(u.data(), u.data(), v.data(), n) + mpn_add_1(u.data(), u.data(), n, in);
            else
                sum_carry = mpn_sub_n(u.data(), u.data(), v.data(), n) + mpn_sub_1(u.data(), u.data(), n, in);
        }
        // Limbs [total - held, total) are kept.
        const std::size_t from = std::max(at, total - held);
        if (from < at + count) std::copy(u.data() + (from - at), u.data() + count, top.data() + (from - (total - held)));
    }
    // c x + y fits the limb to spare: a carry or borrow left means z < 0.
    if (product_carry != 0 || sum_carry != 0) return false;
    std::size_t used = held;
    while (used > 0 && top[used - 1] == 0) --used;
    *size = total - (held - used);
    if (used < std::min(keep, *size)) return false;
    const std::size_t kept = std::min(keep, *size);
    top.erase(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(used - kept));
    top.resize(kept);
    return true;
}

// f <- z as mpf_set_z would make it from the whole of z, from z's top limbs
// and size; f's limbs beyond those kept are what mpf_set_z drops.
void set_from_top(mpf_t f, const Limbs& top, std::size_t size, int sign) {
    mpz_t z;
    mpz_init(z);
    if (!top.empty()) {
        mp_limb_t* limbs = mpz_limbs_write(z, static_cast<mp_size_t>(top.size()));
        std::copy(top.begin(), top.end(), limbs);
        mpz_limbs_finish(z, static_cast<mp_size_t>(top.size()));
    }
    if (sign < 0) mpz_neg(z, z);
    mpf_set_z(f, z);
    mpz_clear(z);
    if (!top.empty()) f->_mp_exp += static_cast<mp_exp_t>(size - top.size());
}

}  // namespace

void stored_to_float(mpf_t num, mpf_t den, const StoredInteger& p, const StoredInteger& q) {
    // mpf_set_z keeps the top limbs its precision holds (one more than its
    // _mp_prec) and drops the rest.
    const std::size_t keep = static_cast<std::size_t>(num->_mp_prec) + 1;
    Limbs top;
    std::size_t num_size = 0, den_size = 0;
    const StoredInteger none;
    bool streamed = p.sign > 0 && top_limbs(p, 53360, none, keep, top, &num_size);
    if (streamed) {
        set_from_top(num, top, num_size, 1);
        streamed = top_limbs(p, 13591409, q, keep, top, &den_size);
        if (streamed) set_from_top(den, top, den_size, 1);
    }
    mp_bitcnt_t bits;
    if (streamed) {
        bits = den_size == 0 ? 1 : (den_size - 1) * GMP_NUMB_BITS + (GMP_NUMB_BITS - __builtin_clzl(top.back()));
        top = Limbs();
    } else {
        // Never for this series (q + 13591409 p is about 13591409 p), kept
        // for any integers: the whole numbers in memory.
        mpz_t x, y;
        mpz_init(x);
        mpz_init(y);
        load(x, p);
        load(y, q);
        mpz_addmul_ui(y, x, 13591409);
        mpz_mul_ui(x, x, 53360);
        mpf_set_z(num, x);
        mpf_set_z(den, y);
        bits = mpz_sizeinbase(y, 2);
        mpz_clear(x);
        mpz_clear(y);
    }
    mpf_div_2exp(num, num, bits);
    mpf_div_2exp(den, den, bits);
}

}  // namespace series
