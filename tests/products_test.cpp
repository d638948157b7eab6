// The engine-backed products against the library's: every float product
// (operands cut to the destination's precision, the words kept, the
// exponent) and every integer product exactly mpf_mul's and mpz_mul's, with
// the engine taking even one-word products, on random operands, precisions
// and signs, squares of one number and destinations that alias an operand.

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mul.h"
#include "products.h"

namespace {

unsigned long seed() {
    const char* text = std::getenv("PRODUCTS_TEST_SEED");
    return text ? std::strtoul(text, nullptr, 10) : 20261208;
}

// The same number, word for word: size, exponent and every word.
bool identical(const mpf_t x, const mpf_t y) {
    if (x->_mp_size != y->_mp_size || (x->_mp_size != 0 && x->_mp_exp != y->_mp_exp)) return false;
    const int n = x->_mp_size < 0 ? -x->_mp_size : x->_mp_size;
    for (int i = 0; i < n; ++i)
        if (x->_mp_d[i] != y->_mp_d[i]) return false;
    return true;
}

// A random float of about `bits` bits of mantissa, either sign, exponent
// within a few words of 1.
void random_float(mpf_t x, gmp_randstate_t state, mp_bitcnt_t bits) {
    mpf_urandomb(x, state, bits);
    mpz_t e;
    mpz_init(e);
    mpz_urandomb(e, state, 8);
    const long shift = static_cast<long>(mpz_get_ui(e)) - 128;
    if (shift >= 0)
        mpf_mul_2exp(x, x, static_cast<mp_bitcnt_t>(shift));
    else
        mpf_div_2exp(x, x, static_cast<mp_bitcnt_t>(-shift));
    mpz_urandomb(e, state, 1);
    if (mpz_get_ui(e)) mpf_neg(x, x);
    mpz_clear(e);
}

// A product whose check failed is made again by GMP, so a fault in the
// engine's words shows only in the count of failed checks.
class Products : public ::testing::Test {
protected:
    void SetUp() override {
        mul::use_transform_from(1, 1);
        products::use_engine(2);
        failed_before_ = mul::failed_checks();
    }
    void TearDown() override {
        EXPECT_EQ(mul::failed_checks(), failed_before_) << "products the engine made wrong";
        products::use_library();
        mul::use_transform_from(0, 0);
    }

private:
    std::uint64_t failed_before_ = 0;
};

}  // namespace

TEST_F(Products, FloatProductIsTheLibrarysWordForWord) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, seed());
    const mp_bitcnt_t sizes[] = {1, 64, 65, 200, 1000, 4096, 30000, 200000};
    int cases = 0;
    for (mp_bitcnt_t r_bits : sizes)
        for (mp_bitcnt_t a_bits : sizes)
            for (mp_bitcnt_t b_bits : {a_bits / 3 + 1, a_bits, 2 * a_bits + 64}) {
                mpf_t a, b, expected, got;
                mpf_init2(a, a_bits);
                mpf_init2(b, b_bits);
                mpf_init2(expected, r_bits);
                mpf_init2(got, r_bits);
                random_float(a, state, a_bits);
                random_float(b, state, b_bits);
                const std::string where = "bits " + std::to_string(r_bits) + " <- " + std::to_string(a_bits) +
                                          " x " + std::to_string(b_bits) + " (seed " + std::to_string(seed()) + ")";
                mpf_mul(expected, a, b);
                products::mul(got, a, b);
                EXPECT_TRUE(identical(got, expected)) << "product " << where;
                mpf_mul(expected, a, a);
                products::mul(got, a, a);
                EXPECT_TRUE(identical(got, expected)) << "square " << where;
                // The destination an operand, at a precision lowered raw as
                // the kernels do.
                mpf_set_prec_raw(got, r_bits / 2 + 1);
                mpf_set_prec_raw(expected, r_bits / 2 + 1);
                mpf_set(got, a);
                mpf_set(expected, a);
                mpf_mul(expected, expected, b);
                products::mul(got, got, b);
                EXPECT_TRUE(identical(got, expected)) << "in place " << where;
                mpf_set_prec_raw(got, r_bits);
                mpf_set_prec_raw(expected, r_bits);
                for (mpf_ptr x : {a, b, expected, got}) mpf_clear(x);
                ++cases;
            }
    EXPECT_EQ(cases, 8 * 8 * 3);
    gmp_randclear(state);
}

TEST_F(Products, IntegerProductIsTheLibrarys) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, seed() + 1);
    mpz_t a, b, expected, got;
    mpz_inits(a, b, expected, got, nullptr);
    for (mp_bitcnt_t a_bits : {1, 64, 300, 5000, 100000})
        for (mp_bitcnt_t b_bits : {1, 64, 300, 5000, 100000}) {
            mpz_rrandomb(a, state, a_bits);
            mpz_urandomb(b, state, b_bits);
            mpz_neg(b, b);
            mpz_mul(expected, a, b);
            products::mul(got, a, b);
            EXPECT_EQ(mpz_cmp(got, expected), 0) << a_bits << " x " << b_bits;
            mpz_mul(expected, a, a);
            products::mul(got, a, a);
            EXPECT_EQ(mpz_cmp(got, expected), 0) << "square " << a_bits;
            mpz_set(got, a);
            mpz_mul(expected, a, b);
            products::mul(got, got, b);
            EXPECT_EQ(mpz_cmp(got, expected), 0) << "in place " << a_bits << " x " << b_bits;
        }
    mpz_clears(a, b, expected, got, nullptr);
    gmp_randclear(state);
}

// a1 b1 + a2 b2 as two mpz_mul and an mpz_add: every sign, so that the
// engine's sum of magnitudes and its difference by a complement are both
// made, differences of either sign and one that cancels all but its lowest
// words, the destination an operand.
TEST_F(Products, SumOfProductsIsTheLibrarys) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, seed() + 2);
    mpz_t a1, b1, a2, b2, expected, t, got;
    mpz_inits(a1, b1, a2, b2, expected, t, got, nullptr);
    const auto expect_sum = [&](const std::string& where) {
        mpz_mul(expected, a1, b1);
        mpz_mul(t, a2, b2);
        mpz_add(expected, expected, t);
        products::mul_sum(got, a1, b1, a2, b2);
        EXPECT_EQ(mpz_cmp(got, expected), 0) << where;
        mpz_set(got, a2);
        products::mul_sum(got, a1, b1, got, b2);
        EXPECT_EQ(mpz_cmp(got, expected), 0) << "in place " << where;
    };
    int made_as_sums = 0;
    for (mp_bitcnt_t bits : {64, 5000, 100000, 400000})
        for (int signs = 0; signs < 16; ++signs) {
            mpz_rrandomb(a1, state, bits);
            mpz_urandomb(b1, state, bits + 700);
            mpz_urandomb(a2, state, bits / 2 + 64);
            mpz_rrandomb(b2, state, bits + bits / 3);
            mpz_t* operands[4] = {&a1, &b1, &a2, &b2};
            for (int i = 0; i < 4; ++i)
                if (signs >> i & 1) mpz_neg(*operands[i], *operands[i]);
            made_as_sums += products::sums(a1, b1, a2, b2);
            expect_sum(std::to_string(bits) + " bits, signs " + std::to_string(signs));
        }
    // a2 = -a1 and b2 = b1 - 1, b1 + 1, b1: the products cancel all but
    // a1's words, of either sign, or wholly.
    mpz_urandomb(a1, state, 200000);
    mpz_urandomb(b1, state, 190000);
    for (long d : {-1, 1, 0}) {
        mpz_neg(a2, a1);
        if (d < 0)
            mpz_sub_ui(b2, b1, 1);
        else
            mpz_add_ui(b2, b1, static_cast<unsigned long>(d));
        made_as_sums += products::sums(a1, b1, a2, b2);
        expect_sum("cancelling, b2 = b1 + " + std::to_string(d));
    }
    EXPECT_GT(made_as_sums, 16 + 2);
    mpz_clears(a1, b1, a2, b2, expected, t, got, nullptr);
    gmp_randclear(state);
}
