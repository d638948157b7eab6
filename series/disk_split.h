#pragma once
// The splitting with its top levels on disk. A node whose integers, with the
// scratch of their making, would not fit the memory budget is made from its
// halves as stored numbers: each half made (on disk, or in memory and then
// written out, its memory released), then combined by the engine's products
// of stored numbers within the budget and sums streamed through memory. The
// integers are exactly those of split_series; only where they live differs.

#include <gmp.h>

#include <cstddef>
#include <memory>
#include <string>

#include "out_of_core.h"
#include "stored.h"

namespace series {

// A signed integer on disk: |x| in `size` limbs of a stored number, the top
// one nonzero (none for 0), and x's sign.
struct StoredInteger {
    std::unique_ptr<mul::Stored> limbs;
    std::size_t size = 0;
    int sign = 0;
    mul::Span span() const { return {limbs.get(), 0, size}; }
};

struct StoredNode {
    StoredInteger p, q, g;
};

struct DiskPlan {
    std::string dir;
    mul::Budget budget;  // for the combinations' products
    int threads;         // for the nodes made in memory
    // A node of at most this many terms is made in memory.
    unsigned long memory_terms;
};

// The most terms a node of the splitting of n terms made in memory may have
// for its making to stay within `bytes` (with `threads`, the engine's
// products or the library's), wherever it lies: the last terms' are the
// longest.
unsigned long terms_within(double bytes, int threads, bool fast, unsigned long n);

// The node (a, b] as split_series makes it, on disk (g only where gflag).
// Throws mul::StoreError where the disk fails.
void split_on_disk(StoredNode& node, unsigned long a, unsigned long b, int gflag, const DiskPlan& plan);

// x + y, streamed from the low limbs up into a new stored number in dir;
// x and y are released.
StoredInteger add(StoredInteger x, StoredInteger y, const std::string& dir);

// x into a new stored number in dir; x is cleared.
StoredInteger store(const std::string& dir, mpz_t x);
// x <- the stored integer.
void load(mpz_t x, const StoredInteger& s);

// What to_float makes from p and q, made from their stored forms, read a
// block at a time: num and den (of their precision) exactly as
// mpf_set_z(num, 53360 p) and mpf_set_z(den, q + 13591409 p), each then
// divided by 2^bits(den's integer).
void stored_to_float(mpf_t num, mpf_t den, const StoredInteger& p, const StoredInteger& q);

}  // namespace series
