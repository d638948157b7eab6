#pragma once
// Floats to decimal text through long products, the two halves of every
// split independent and run on threads. Knows nothing of pi.
//
// A float 1 <= x < 2^64 with E digits before its point is scaled once to a
// fraction y = x / 10^E in [0.1, 1); the digits of floor(y 10^len) are then
// found top-down: the leading h of them are those of y's leading words, the
// other len - h those of the fraction part of y 10^h. Each fraction is kept
// above the value it stands for by less than 2^-100 of a unit in its last
// digit, so every floor taken is exact, unless the digits that follow are a
// run of 0s or 9s some 30 long, or the value ends there; then the caller is
// told and takes an exact way.

#include <gmp.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "text_file.h"

namespace decimal {

// What mpf_out_str(stream, 10, count, x) writes ("0.314e1"), count >= 1,
// from long products on `threads` threads for 1 <= x < 2^64. Where the
// value's digits after the count lie so close to a half that GMP's own
// rounding (from an approximation with few bits beyond the last digit at
// some counts) might go either way, and for any other x, the text comes
// from GMP's conversion, so that it is always GMP's.
std::string float_text(const mpf_t x, std::size_t count, int threads);

// Made in memory piece_digits at a time (short enough to cost nothing held,
// long enough that a write costs about its transfer) and put in a file.
constexpr std::size_t TEXT_PIECE_DIGITS = std::size_t{1} << 22;

// float_text(x, count, threads), its digits kept in a checked scratch file
// in dir rather than in memory, to be checked before it is written: GMP's
// text whole in `text` where the conversion leaves it to GMP, else "0.",
// the first `shown` digits of `digits`, "e" and the exponent. Where
// stored_bytes is set, the conversion's first cut, its largest product, is
// made on disk in dir within that many bytes, its fraction and power kept
// there. Throws
// mul::StoreError where the file cannot be made, written or read back as
// written.
struct FloatTextFile {
    std::string text;
    std::unique_ptr<TextFile> digits;
    std::size_t shown = 0;
    int exponent = 0;
    // The text written to stream: its bytes, 0 where the stream failed.
    std::size_t write(std::FILE* stream) const;
};
FloatTextFile float_text_file(const mpf_t x, std::size_t count, int threads, const std::string& dir,
                              std::size_t piece_digits = TEXT_PIECE_DIGITS, std::size_t stored_bytes = 0);

// floor_digits(x, decimals, threads) kept in a scratch file in dir, made
// as float_text_file makes its digits; null where floor_digits is empty.
std::unique_ptr<TextFile> floor_digits_file(const mpf_t x, std::size_t decimals, int threads, const std::string& dir,
                                            std::size_t piece_digits = TEXT_PIECE_DIGITS,
                                            std::size_t stored_bytes = 0);

// float_text(x, count) and floor_digits(x, decimals) from one conversion
// where decimals is at most count + 1 less x's integer digits (a rounded
// text and a truncation of one value, as a program that prints one and
// writes the other needs), else each from its own.
struct Texts {
    std::string text, floor;
};
Texts texts(const mpf_t x, std::size_t count, std::size_t decimals, int threads);

// What mpf_out_str(stream, 10, count, x) writes, from GMP's own conversion.
std::string library_text(const mpf_t x, std::size_t count);

// The digits of floor(x 10^decimals), 1 <= x < 2^64, from long products on
// `threads` threads; empty where they could not be settled (the digits
// after the last lie within 2^-100 of a unit of it) or x is out of range.
std::string floor_digits(const mpf_t x, std::size_t decimals, int threads);

// The text of float_text came from GMP's conversion since start-up this many
// times (tests).
unsigned long library_conversions();

}  // namespace decimal
