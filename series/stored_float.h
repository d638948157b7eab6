#pragma once
// Floats kept on disk between uses, so that final steps whose numbers would
// not fit memory side by side hold only those a step reads: a float's words
// in a stored number, and the product of two such floats exactly as
// products::mul (mpf_mul) makes it, by the engine's products of stored
// numbers within a budget.

#include <gmp.h>

#include <cstddef>
#include <memory>
#include <string>

#include "out_of_core.h"
#include "stored.h"

namespace series {

struct StoredFloat {
    std::shared_ptr<const mul::Stored> number;  // the words, at [from, from + |size|)
    std::size_t from = 0;
    mp_size_t size = 0;  // signed, as _mp_size
    mp_exp_t exp = 0;
    mp_size_t prec = 0;  // the _mp_prec of the float it stands for

    std::size_t words() const { return static_cast<std::size_t>(size < 0 ? -size : size); }
};

// x's words, exponent and precision, in a new stored number in dir.
StoredFloat store_float(const mpf_t x, const std::string& dir);
// x, not yet initialised, made from s at s's precision.
void load_float(mpf_t x, const StoredFloat& s);

// a b as mpf_mul makes it in a float of `prec` words (its _mp_prec), the
// product made in a new stored number in dir within `budget`. Throws
// mul::StoreError.
StoredFloat stored_mul(const StoredFloat& a, const StoredFloat& b, mp_size_t prec, const std::string& dir,
                       const mul::Budget& budget);

}  // namespace series
