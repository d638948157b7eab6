#include "newton_on_disk.h"

#include "products.h"

namespace series {

void newton_quot_finish_on_disk(mpf_t quotient, StoredFloat a, StoredFloat b, StoredFloat r, const std::string& dir,
                                const mul::Budget& budget) {
    // t = r a and u = b t at a's precision (t's and u's there), u = a - u,
    // r = r u at r's, quotient = r + t; each number loaded where a step
    // reads it and released after its last use.
    StoredFloat t = stored_mul(r, a, a.prec, dir, budget);
    StoredFloat bt = stored_mul(b, t, a.prec, dir, budget);
    b = StoredFloat();
    mpf_t x, u, rr, tt;
    load_float(x, a);
    a = StoredFloat();
    load_float(u, bt);
    bt = StoredFloat();
    mpf_sub(u, x, u);
    mpf_clear(x);
    load_float(rr, r);
    r = StoredFloat();
    products::mul(rr, rr, u);
    mpf_clear(u);
    load_float(tt, t);
    const mp_size_t prec = t.prec;
    t = StoredFloat();
    mpf_init2(quotient, static_cast<mp_bitcnt_t>(prec - 1) * GMP_NUMB_BITS);
    mpf_add(quotient, rr, tt);
    mpf_clear(rr);
    mpf_clear(tt);
}

}  // namespace series
