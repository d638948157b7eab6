#pragma once
// A sum of two products made with one inverse transform: each prime's four
// forward transforms, the two pointwise products added, one inverse, and one
// remaindering for the sum, where two products would take two of each and
// an addition of their words.

#include <gmp.h>

#include <cstddef>

#include "plan.h"

namespace mul {

// One product of a sum: {a, an} {b, bn}.
struct Term {
    const mp_limb_t* a;
    std::size_t an;
    const mp_limb_t* b;
    std::size_t bn;
};

// {r, n} <- t[0] + t[1] by `plan` (sum_plan's for the two), n at least the
// words of the sum (max(a1n + b1n, a2n + b2n) + 1 always are), on up to
// `threads` threads; unchecked. r overlaps no operand.
void transform_sum(const Plan& plan, mp_limb_t* r, std::size_t n, const Term* t, int threads);

}  // namespace mul
