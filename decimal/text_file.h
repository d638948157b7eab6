#pragma once
// A conversion's digits kept on disk instead of in memory: pieces written
// as they are finished, each with a 64-bit checksum kept in memory and
// checked when it is read back, in a file unlinked as soon as it is made.
// A piece that cannot be written, or reads back other than written, throws
// mul::StoreError naming the directory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace decimal {

class TextFile {
public:
    // Room for `size` digits; throws mul::StoreError.
    TextFile(const std::string& dir, std::size_t size);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The digits [at, at + n); threads may put pieces of their own at once.
    void put(std::size_t at, const char* digits, std::size_t n);
    // The digits' count without their trailing '0's, read and checked from
    // the end back; every digit must have been put.
    std::size_t end_without_zeros();
    // The digits [0, end) written to stream a piece at a time, each checked
    // first; false where the stream fails.
    bool write_to(std::FILE* stream, std::size_t end) const;

private:
    struct Piece {
        std::size_t at, n;
        std::uint64_t sum;
    };
    // The piece's digits, read back and checked.
    std::vector<char> read(const Piece& piece) const;
    [[noreturn]] void fail(const char* what) const;

    std::string dir_;
    int fd_ = -1;
    std::size_t size_;
    mutable std::mutex mutex_;
    std::vector<Piece> pieces_;  // sorted by at once the digits are all put
};

}  // namespace decimal
