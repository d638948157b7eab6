// The splitting with its top nodes on disk against the splitting in memory,
// integer for integer: every node made in memory and stored, or every
// combination on disk (with the signs of q each way, a budget that halves
// the products on disk, one and two threads), and nodes long enough that the
// sums stream across several windows; and the floats made from stored p and
// q against the library's mpf_set_z of the whole integers; and the final
// steps' products of floats on disk against mpf_mul, word for word.

#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "disk_split.h"
#include "split.h"
#include "split_node.h"
#include "stored_float.h"

using namespace series;

namespace {

class DiskSplit : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/disk-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { EXPECT_EQ(rmdir(dir_.c_str()), 0) << "scratch files left in " << dir_; }

    // The node on disk, loaded, against split_series's.
    void expect_node(unsigned long a, unsigned long b, int gflag, unsigned long memory_terms, std::size_t budget,
                     int threads) {
        SplitNode expected, got;
        split_series(expected.p, expected.q, expected.g, a, b, gflag);
        {
            const DiskPlan plan{dir_, {budget, threads}, threads, memory_terms};
            StoredNode node;
            split_on_disk(node, a, b, gflag, plan);
            load(got.p, node.p);
            load(got.q, node.q);
            if (gflag) load(got.g, node.g);
        }
        const std::string where = "(" + std::to_string(a) + ", " + std::to_string(b) + "] in memory up to " +
                                  std::to_string(memory_terms) + " terms, " + std::to_string(threads) + " threads";
        EXPECT_EQ(mpz_cmp(got.p, expected.p), 0) << where;
        EXPECT_EQ(mpz_cmp(got.q, expected.q), 0) << where;
        if (gflag) {
            EXPECT_EQ(mpz_cmp(got.g, expected.g), 0) << where;
        }
    }

    std::string dir_;
};

// Whether two floats are the same number of limbs, exponent and words.
bool same_float(const mpf_t x, const mpf_t y) {
    return x->_mp_size == y->_mp_size && x->_mp_exp == y->_mp_exp &&
           std::memcmp(x->_mp_d, y->_mp_d, static_cast<std::size_t>(std::abs(x->_mp_size)) * sizeof(mp_limb_t)) == 0;
}

}  // namespace

TEST_F(DiskSplit, NodesMatchTheSplittingInMemory) {
    constexpr std::size_t SMALL = std::size_t{1} << 16, AMPLE = std::size_t{1} << 28;
    for (int threads : {1, 2}) {
        for (unsigned long memory_terms : {1ul, 3ul, 40ul}) {
            expect_node(0, 1, 0, memory_terms, AMPLE, threads);
            expect_node(0, 2, 1, memory_terms, AMPLE, threads);
            expect_node(0, 37, 0, memory_terms, AMPLE, threads);
            expect_node(5, 300, 1, memory_terms, SMALL, threads);
            expect_node(1000, 1701, 0, memory_terms, SMALL, threads);
        }
    }
    // Integers of about 95,000 limbs: the sums and the final scaling read
    // them in several windows.
    expect_node(0, 60000, 0, 20000, AMPLE, 2);
}

TEST_F(DiskSplit, SumsOfStoredIntegersAreTheLibrarys) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 13);
    mpz_t x, y, expected, got;
    mpz_inits(x, y, expected, got, nullptr);
    // Lengths within one window and across several (65,536 limbs each);
    // every pair of signs; |x| < |y|, equal magnitudes, zero.
    for (const mp_bitcnt_t xbits : {0ul, 100ul, 64ul * 65536, 64ul * 150000 + 7}) {
        for (const mp_bitcnt_t ybits : {0ul, 90ul, 64ul * 65536 + 3, 64ul * 150000}) {
            for (int signs = 0; signs < 5; ++signs) {
                mpz_rrandomb(x, state, xbits);
                mpz_rrandomb(y, state, ybits);
                if (signs & 1) mpz_neg(x, x);
                if (signs & 2) mpz_neg(y, y);
                if (signs == 4) mpz_neg(y, x);  // x + y = 0
                mpz_add(expected, x, y);
                StoredInteger sx = store(dir_, x), sy = store(dir_, y);
                const StoredInteger sum = add(std::move(sx), std::move(sy), dir_);
                load(got, sum);
                EXPECT_EQ(mpz_cmp(got, expected), 0) << xbits << " and " << ybits << " bits, signs " << signs;
                EXPECT_EQ(sum.size, mpz_size(expected));
            }
        }
    }
    mpz_clears(x, y, expected, got, nullptr);
    gmp_randclear(state);
}

TEST_F(DiskSplit, FloatsFromDiskAreTheLibrarysFromMemory) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 20261213);
    mpz_t p, q, x, y;
    mpz_inits(p, q, x, y, nullptr);
    // Integers shorter and longer than the floats, across window edges, q
    // of either sign; den's integer y = q + 13591409 p of a whole number of
    // limbs (the final scaling then moves whole limbs: the words are
    // mpf_set_z's) or not; then y a few limbs long, where the top limbs
    // cancel and the whole numbers are read instead.
    for (const mp_bitcnt_t bits : {200ul, 64ul * 3000, 64ul * 70000, 64ul * 131072 + 5}) {
        for (const long prec : {64l, 64l * 2000, 64l * 100000}) {
            for (int kind = 0; kind < 4; ++kind) {
                mpz_rrandomb(p, state, bits);
                mpz_setbit(p, bits - 1);
                const mp_bitcnt_t y_bits = kind == 3 ? 150 : kind == 2 ? (bits + 24) / 64 * 64 + 64 : bits + 20;
                mpz_urandomb(y, state, y_bits);
                mpz_setbit(y, y_bits - 1);
                mpz_set(q, y);
                mpz_submul_ui(q, p, 13591409);
                if (kind == 1) mpz_add(q, q, p);
                mpf_t num, den, num2, den2;
                mpf_init2(num, prec);
                mpf_init2(den, prec);
                mpf_init2(num2, prec);
                mpf_init2(den2, prec);
                mpz_mul_ui(x, p, 53360);
                if (kind == 1) mpz_add(y, y, p);
                mpf_set_z(num, x);
                mpf_set_z(den, y);
                mpf_div_2exp(num, num, mpz_sizeinbase(y, 2));
                mpf_div_2exp(den, den, mpz_sizeinbase(y, 2));
                {
                    StoredInteger sp = store(dir_, p), sq = store(dir_, q);
                    stored_to_float(num2, den2, sp, sq);
                }
                const std::string where = std::to_string(bits) + " bits, precision " + std::to_string(prec) +
                                          ", kind " + std::to_string(kind) + ", q's sign " + std::to_string(mpz_sgn(q));
                EXPECT_TRUE(same_float(num, num2)) << where;
                EXPECT_TRUE(same_float(den, den2)) << where;
                mpf_clears(num, den, num2, den2, nullptr);
            }
        }
    }
    mpz_clears(p, q, x, y, nullptr);
    gmp_randclear(state);
}

// Operands longer and shorter than the product's precision (by one word too), of either sign,
// some whose product's top word is zero, made in memory and (budgets of a
// few kilobytes) prime by prime and by halves on disk.
TEST_F(DiskSplit, FloatProductsOnDiskAreTheLibrarys) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 7);
    int case_number = 0;
    for (const mp_bitcnt_t a_bits : {64ul, 64ul * 900, 64ul * 5000}) {
        for (const mp_bitcnt_t b_bits : {64ul * 3, 64ul * 4000}) {
            for (const mp_bitcnt_t prec : {64ul * 10, 64ul * 900, 64ul * 6000}) {
                for (const std::size_t budget : {std::size_t{1} << 30, std::size_t{48} << 10}) {
                    ++case_number;
                    mpf_t a, b, expected, got;
                    mpf_init2(a, a_bits);
                    mpf_init2(b, b_bits);
                    mpf_init2(expected, prec);
                    mpf_urandomb(a, state, a_bits);
                    mpf_urandomb(b, state, b_bits);
                    mpf_mul(a, a, a);  // a number's prec + 1 words, one more than a product at its precision reads
                    if (case_number % 3 == 0) mpf_neg(a, a);
                    mpf_mul_2exp(a, a, 64 * (case_number % 5));
                    if (case_number % 2 == 0) {  // top words below 2^20 and 2^40: the product's top word 0
                        mpf_div_2exp(a, a, 44);
                        mpf_div_2exp(b, b, 24);
                    }
                    mpf_mul(expected, a, b);
                    {
                        const StoredFloat sa = store_float(a, dir_), sb = store_float(b, dir_);
                        load_float(got, stored_mul(sa, sb, expected->_mp_prec, dir_, {budget, 1, 64}));
                    }
                    EXPECT_TRUE(same_float(expected, got) && mpf_get_prec(got) == prec)
                        << a_bits << " by " << b_bits << " bits at " << prec << ", budget " << budget;
                    mpf_clears(a, b, expected, got, nullptr);
                }
            }
        }
    }
    gmp_randclear(state);
}
