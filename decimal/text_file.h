#pragma once
// A conversion's digits kept on disk instead of in memory: pieces written
// as they are finished, each with a 64-bit checksum kept in memory and
// checked when it is read back, in a file unlinked as soon as it is made.
// A piece that cannot be written, or reads back other than written, throws
// mul::StoreError naming the directory.

#include <cstddef>
#include <cstdint>
#include <functional>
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

    std::size_t size() const { return size_; }
    const std::string& dir() const { return dir_; }

    // The digits [at, at + n); threads may put pieces of their own at once.
    void put(std::size_t at, const char* digits, std::size_t n);
    // Every digit is put: the pieces in order, for reading.
    void seal();

    // The digits [from, to) of a sealed file handed to `take` a piece at a
    // time in order, each piece checked first; false where take was.
    using Take = std::function<bool(const char*, std::size_t)>;
    bool each(std::size_t from, std::size_t to, const Take& take) const;
    // The digits [from, size).
    std::string tail(std::size_t from) const;
    // The count of the digits without their trailing '0's.
    std::size_t end_without_zeros() const;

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
    std::mutex mutex_;
    std::vector<Piece> pieces_;  // in order once sealed
};

}  // namespace decimal
