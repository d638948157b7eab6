#include "verification.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "checks.h"

namespace {

// Tests damage, on purpose, what a check is about to see: PI_VERIFY_DAMAGE
// "value" flips a bit of the hexadecimal digit the value's check compares,
// "text" a digit in the middle of each text.
bool damaged(const char* what) {
    const char* asked = std::getenv("PI_VERIFY_DAMAGE");
    return asked && !std::strcmp(asked, what);
}

std::string damaged_text(const std::string& text) {
    std::string copy = text;
    char& c = copy[copy.size() / 2];
    c = c == '1' ? '2' : '1';
    return copy;
}

// A text's digits [at, at + n) from a file, as pieces; with "text"
// damage, the middle one of them changed.
verify::DigitPieces pieces_of(const decimal::TextFile& file, std::size_t at, std::size_t n) {
    const bool damage = damaged("text");
    return [&file, at, n, damage](std::size_t from, std::size_t to,
                                  const std::function<bool(const char*, std::size_t)>& take) {
        std::size_t next = at + from;  // the file's offset of the piece given next
        return file.each(at + from, at + to, [&](const char* p, std::size_t k) {
            const std::size_t middle = at + n / 2;
            const bool hit = damage && next <= middle && middle < next + k;
            next += k;
            if (!hit) return take(p, k);
            std::string copy(p, k);
            char& c = copy[middle - (next - k)];
            c = c == '1' ? '2' : '1';
            return take(copy.data(), k);
        });
    };
}

}  // namespace

Verification::Verification(bool enabled, bool engine, int threads)
    : enabled_(enabled), engine_(engine), threads_(threads < 1 ? 1 : threads) {}

bool Verification::report(bool passed, const std::string& line, RunTicks start) {
    std::fprintf(stderr, "%s\n", line.c_str());
    spent_ += run_clock() - start;
    return passed;
}

bool Verification::value(const mpf_t x, long trusted) {
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    if (!damaged("value")) {
        const verify::Outcome o = verify::check_hex_digits(x, trusted, threads_);
        return report(o.passed, o.line, start);
    }
    mpf_t copy;
    mpf_init2(copy, mpf_get_prec(x));
    mpf_set(copy, x);
    verify::damage_compared_digit(copy, trusted);
    const verify::Outcome o = verify::check_hex_digits(copy, trusted, threads_);
    mpf_clear(copy);
    return report(o.passed, o.line, start);
}

bool Verification::digit_line(const std::string& text, std::size_t count, const mpf_t x) {
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    const verify::Outcome o = verify::check_digit_line(damaged("text") ? damaged_text(text) : text, count, x,
                                                       {engine_, threads_});
    return report(o.passed, o.line, start);
}

bool Verification::truncated(const std::string& text, int base, const mpf_t x) {
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    const verify::Outcome o = verify::check_truncated_text(damaged("text") ? damaged_text(text) : text, base, x,
                                                           {engine_, threads_});
    return report(o.passed, o.line, start);
}

bool Verification::digit_line(const decimal::FloatTextFile& line, std::size_t count, const mpf_t x) {
    if (!line.digits) return digit_line(line.text, count, x);
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    const verify::Outcome o = verify::check_digit_line_digits(pieces_of(*line.digits, 0, line.shown), line.shown,
                                                              line.exponent, count, x, {engine_, threads_});
    return report(o.passed, o.line, start);
}

bool Verification::truncated(const decimal::TextFile& digits, long long decimals, const mpf_t x) {
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    const auto n = static_cast<std::size_t>(decimals);
    verify::Outcome o{false, "verify: the decimal text does not read as 3. and digits"};
    char first = 0;
    digits.each(0, 1, [&first](const char* p, std::size_t) {
        first = *p;
        return true;
    });
    if (digits.size() > n && first == '3')
        o = verify::check_truncated_digits(pieces_of(digits, 1, n), n, 10, x, {engine_, threads_});
    return report(o.passed, o.line, start);
}
