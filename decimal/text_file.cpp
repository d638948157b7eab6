/*
 * Keeps digits in an unlinked scratch file that is reserved to its full size up front and written
 * in pieces at any offsets, recording a checksum per piece in a mutex-guarded list. After seal
 * sorts that list by offset, each, tail and end_without_zeros read pieces back and check each
 * against its sum. Any failure throws mul::StoreError.
 */
#include "text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "checksum.h"
#include "stored.h"

namespace decimal {

namespace {

std::uint64_t sum_of(const char* digits, std::size_t n) {
    Checksum sum;
    sum.update(digits, n);
    return sum.finish_value();
}

}  // namespace

TextFile::TextFile(const std::string& dir, std::size_t size) : dir_(dir), size_(size) {
    std::string name = dir_ + "/.digits-XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ < 0) fail("cannot make a scratch file");
    // Unlinked at once, so the file lives only through fd_ and goes when it closes.
    unlink(name.c_str());
    // Reserved whole now: a full disk is met here, not halfway through.
    if (const int error = posix_fallocate(fd_, 0, static_cast<off_t>(std::max<std::size_t>(size_, 1)))) {
        errno = error;
        fail("cannot size a scratch file");
    }
}

TextFile::~TextFile() {
    if (fd_ >= 0) close(fd_);
}

void TextFile::fail(const char* what) const {
    // Callers clear errno first, so a checksum mismatch carries no system error text.
    const int error = errno;
    throw mul::StoreError(dir_ + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string()));
}

void TextFile::put(std::size_t at, const char* digits, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        errno = 0;
        // A short write resumes where it stopped; a zero return counts as failure rather than
        // looping forever.
        const ssize_t put = pwrite(fd_, digits + done, n - done, static_cast<off_t>(at + done));
        if (put <= 0) fail("cannot write a scratch file");
        done += static_cast<std::size_t>(put);
    }
    // The sum is of the caller's buffer, so read checks the file against what was meant, not what
    // landed.
    const std::uint64_t sum = sum_of(digits, n);
    const std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back({at, n, sum});
}

std::vector<char> TextFile::read(const Piece& piece) const {
    std::vector<char> digits(piece.n);
    for (std::size_t done = 0; done < piece.n;) {
        errno = 0;
        const ssize_t got = pread(fd_, digits.data() + done, piece.n - done, static_cast<off_t>(piece.at + done));
        if (got <= 0) fail("cannot read a scratch file back");
        done += static_cast<std::size_t>(got);
    }
    errno = 0;
    if (sum_of(digits.data(), piece.n) != piece.sum) fail("a scratch file read back other than written");
    return digits;
}

void TextFile::seal() {
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece& x, const Piece& y) { return x.at < y.at; });
}

bool TextFile::each(std::size_t from, std::size_t to, const Take& take) const {
    for (const Piece& piece : pieces_) {
        if (piece.at + piece.n <= from) continue;
        // This break holds only once seal has ordered the pieces.
        if (piece.at >= to) break;
        const std::vector<char> digits = read(piece);
        // With from 5 and a piece at 0 of 10 digits, take gets digits 5 to 9.
        const std::size_t begin = std::max(from, piece.at), end = std::min(to, piece.at + piece.n);
        if (!take(digits.data() + (begin - piece.at), end - begin)) return false;
    }
    return true;
}

std::string TextFile::tail(std::size_t from) const {
    std::string digits;
    each(from, size_, [&digits](const char* p, std::size_t n) {
        digits.append(p, n);
        return true;
    });
    return digits;
}

std::size_t TextFile::end_without_zeros() const {
    for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
        const std::vector<char> digits = read(*piece);
        for (std::size_t i = piece->n; i > 0; --i)
            if (digits[i - 1] != '0') return piece->at + i;
    }
    return 0;
}

}  // namespace decimal
