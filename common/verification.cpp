/*
 * Runs the --verify checks and reports each one. Each public method returns true at once when
 * checks are disabled; otherwise it times a check from verify and passes the outcome to report.
 * report prints the outcome's line, adds the elapsed ticks to spent_ and returns the verdict.
 * Texts arrive either as strings or as digit pieces read through a DigitPieces callback from a
 * file. PI_VERIFY_DAMAGE makes a check see a changed value or a changed middle digit, so its
 * failing path can be tested; the damage goes only into copies.
 */
#include "verification.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "checks.h"
#include "digits_file.h"

namespace {

// Tests damage, on purpose, what a check is about to see: PI_VERIFY_DAMAGE
// "value" flips a bit of the hexadecimal digit the value's check compares,
// "text" a digit in the middle of each text.
bool damaged(const char* what) {
    // The variable is read on every call. Leaving it unset, or setting it to any other word, means
    // no damage.
    const char* asked = std::getenv("PI_VERIFY_DAMAGE");
    return asked && !std::strcmp(asked, what);
}

std::string damaged_text(const std::string& text) {
    std::string copy = text;
    char& c = copy[copy.size() / 2];
    // '1' becomes '2' and every other character becomes '1', so the character always changes.
    c = c == '1' ? '2' : '1';
    return copy;
}

// pieces, with "text" damage the middle one of their n digits changed.
verify::DigitPieces damaged_pieces(verify::DigitPieces pieces, std::size_t n) {
    if (!damaged("text")) return pieces;
    return [pieces, n](std::size_t from, std::size_t to, const std::function<bool(const char*, std::size_t)>& take) {
        std::size_t next = from;  // the digit the piece given next starts at
        return pieces(from, to, [&](const char* p, std::size_t k) {
            const std::size_t middle = n / 2;
            // next is the absolute index of the piece's first digit. For n = 10 (middle 5) and
            // 4-digit pieces from 0, the piece [4, 8) is hit, and next then becomes 8. The digit
            // changed is therefore index 5 - (8 - 4) = 1 of that piece's copy.
            const bool hit = next <= middle && middle < next + k;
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

// A thread count below 1 is raised to 1.
Verification::Verification(bool enabled, bool engine, int threads)
    : enabled_(enabled), engine_(engine), threads_(threads < 1 ? 1 : threads) {}

bool Verification::report(bool passed, const std::string& line, RunTicks start) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // spent_ also counts the time spent making the damaged copy, since start is taken before it.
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
    // The copy keeps x's precision, so it differs from x only where damage_compared_digit changes
    // it.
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
    // A line held in memory, with no digits file, goes through the string check.
    if (!line.digits) return digit_line(line.text, count, x);
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    const decimal::TextFile* file = line.digits.get();
    const verify::DigitPieces pieces = [file](std::size_t from, std::size_t to,
                                              const std::function<bool(const char*, std::size_t)>& take) {
        return file->each(from, to, take);
    };
    const verify::Outcome o = verify::check_digit_line_digits(damaged_pieces(pieces, line.shown), line.shown,
                                                              line.exponent, count, x, {engine_, threads_});
    return report(o.passed, o.line, start);
}

bool Verification::truncated(const StreamedText& text, int base, const mpf_t x) {
    if (!enabled_) return true;
    const RunTicks start = run_clock();
    // A streamed text whose first character is not '3' fails without any of its digits being read,
    // and the line names the base.
    const verify::Outcome o =
        text.first == '3'
            ? verify::check_truncated_digits(damaged_pieces(text.pieces, text.count), text.count, base, x,
                                             {engine_, threads_})
            : verify::Outcome{false, std::string("verify: the ") + (base == 16 ? "hexadecimal" : "decimal") +
                                         " text does not read as 3. and digits"};
    return report(o.passed, o.line, start);
}
