#include "hex_text.h"

#include <cstdint>

#include "digits_file.h"

namespace {

// Whether x's bits after its `digits`-th hexadecimal digit settle it. x = z
// / 2^s; floor(x 16^digits) = z >> (s - 4 digits), and the 64 bits below
// those, the fraction after the last digit, in units of 2^-64: pi's lies
// within 2^(64 + 4 digits - trusted) of it.
bool hex_settled(const mpf_t x, long long digits, long trusted) {
    const long long words = x->_mp_size, s = 64 * (words - x->_mp_exp), shift = s - 4 * digits;
    const long long margin_log = 64 + 4 * digits - trusted;
    if (words <= 0 || shift < 64 || margin_log >= 62) return false;
    mpz_t z, fraction;
    mpz_init(fraction);
    mpz_roinit_n(z, x->_mp_d, static_cast<mp_size_t>(words));
    mpz_tdiv_r_2exp(fraction, z, static_cast<mp_bitcnt_t>(shift));
    mpz_tdiv_q_2exp(fraction, fraction, static_cast<mp_bitcnt_t>(shift - 64));
    const std::uint64_t after = mpz_get_ui(fraction), margin = margin_log < 0 ? 1 : std::uint64_t{1} << margin_log;
    mpz_clear(fraction);
    return after > margin && after < ~std::uint64_t{0} - margin;
}

}  // namespace

bool settled_hex_streamed(const mpf_t x, long long digits, long trusted, StreamedText* text) {
    if (!hex_settled(x, digits, trusted)) return false;
    text->first = '3';
    text->count = static_cast<std::size_t>(digits);
    const mp_limb_t* z = x->_mp_d;
    const long long s = 64 * (static_cast<long long>(x->_mp_size) - x->_mp_exp);
    text->pieces = [z, s](std::size_t from, std::size_t to, const StreamedText::Take& take) {
        // Digit i (from 0) is bits [s - 4 (i + 1), s - 4 i) of z, above its
        // 64 lowest since the digits settle.
        char piece[1 << 16];
        std::size_t n = 0;
        for (std::size_t i = from; i < to; ++i) {
            const long long bit = s - 4 * static_cast<long long>(i + 1);
            piece[n++] = "0123456789abcdef"[(z[bit / 64] >> (bit % 64)) & 15];
            if (n == sizeof piece) {
                if (!take(piece, n)) return false;
                n = 0;
            }
        }
        return n == 0 || take(piece, n);
    };
    return true;
}

std::string settled_hex(const mpf_t x, long long digits, long trusted) {
    std::string text;
    if (hex_settled(x, digits, trusted)) {
        const long long words = x->_mp_size, shift = 64 * (words - x->_mp_exp) - 4 * digits;
        mpz_t z, fraction;
        mpz_init(fraction);
        mpz_roinit_n(z, x->_mp_d, static_cast<mp_size_t>(words));
        mpz_tdiv_q_2exp(fraction, z, static_cast<mp_bitcnt_t>(shift));
        text.resize(mpz_sizeinbase(fraction, 16) + 2);
        mpz_get_str(&text[1], 16, fraction);
        text.resize(static_cast<std::size_t>(digits) + 2);  // "3" and the digits
        text[0] = '3';
        text[1] = '.';
        mpz_clear(fraction);
    }
    return text;
}
