#pragma once
// The division's final step with its numbers kept on disk between uses:
// newton_quot_finish's values, word for word, holding in memory at most
// about two and a half numbers of the quotient's precision.

#include <gmp.h>

#include <string>

#include "out_of_core.h"
#include "stored_float.h"

namespace series {

// quotient <- a / b as newton_quot_finish(quotient, a, b, wp) makes it, r
// being what newton_reciprocal(b, wp) left (at its precision), wp a's
// precision: its products of full length made on disk in dir within
// `budget`, the shorter one and the sums in memory. quotient is
// initialised here at a's precision; a, b and r are released.
void newton_quot_finish_on_disk(mpf_t quotient, StoredFloat a, StoredFloat b, StoredFloat r, const std::string& dir,
                                const mul::Budget& budget);

}  // namespace series
