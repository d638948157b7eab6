#include "stored_float.h"

#include "mul.h"

namespace series {

StoredFloat store_float(const mpf_t x, const std::string& dir) {
    StoredFloat s;
    s.size = x->_mp_size;
    s.exp = x->_mp_exp;
    s.prec = x->_mp_prec;
    auto number = std::make_shared<mul::Stored>(dir, s.words() > 0 ? s.words() : 1);
    if (s.words() > 0) number->write(0, s.words(), x->_mp_d);
    s.number = std::move(number);
    return s;
}

void load_float(mpf_t x, const StoredFloat& s) {
    // (prec - 1) 64 bits ask for prec words again.
    mpf_init2(x, static_cast<mp_bitcnt_t>(s.prec - 1) * GMP_NUMB_BITS);
    if (s.words() > 0) s.number->read(static_cast<std::ptrdiff_t>(s.from), s.words(), x->_mp_d);
    x->_mp_size = s.size;
    x->_mp_exp = s.size == 0 ? 0 : s.exp;
}

// The library's float product, as products::mul makes it in memory: each
// operand cut to its top prec words; the full product of those; a zero top
// word dropped (with the exponent one lower); then the top prec + 1 words
// kept. The kept words stay where the product was made.
StoredFloat stored_mul(const StoredFloat& a, const StoredFloat& b, mp_size_t prec, const std::string& dir,
                       const mul::Budget& budget) {
    StoredFloat r;
    r.prec = prec;
    std::size_t an = a.words(), bn = b.words();
    if (an == 0 || bn == 0) return r;
    const auto cut = static_cast<std::size_t>(prec);
    mul::Span as{a.number.get(), a.from, an}, bs{b.number.get(), b.from, bn};
    if (an > cut) {
        as = {a.number.get(), a.from + an - cut, cut};
        an = cut;
    }
    if (bn > cut) {
        bs = {b.number.get(), b.from + bn - cut, cut};
        bn = cut;
    }
    auto product = std::make_shared<mul::Stored>(dir, an + bn);
    mul::mul_stored(*product, as, bs, budget);
    // Its scratch, up to the budget, is not kept: the steps after it hold
    // their numbers in memory in its place.
    mul::release_kept_scratch();
    std::size_t size = an + bn;
    mp_limb_t top = 0;
    product->read(static_cast<std::ptrdiff_t>(size - 1), 1, &top);
    const mp_exp_t adjust = top == 0;
    size -= static_cast<std::size_t>(adjust);
    if (size > cut + 1) {
        r.from = size - (cut + 1);
        size = cut + 1;
    }
    const bool negative = (a.size < 0) != (b.size < 0);
    r.size = negative ? -static_cast<mp_size_t>(size) : static_cast<mp_size_t>(size);
    r.exp = a.exp + b.exp - adjust;
    r.number = std::move(product);
    return r;
}

}  // namespace series
