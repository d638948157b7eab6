/*
 * Turns a computed value of pi into the decimal text its error bound settles, and writes text to a
 * file that replaces the target in one step. With N = floor(x·10^k) and at least two guard digits
 * past the decimals wanted, the decimals are kept only when the guard tail t satisfies 10 ≤ t ≤
 * 10^g − 12, so that N−10 and N+11 share the same leading digits. DigitsFile::open chooses the
 * target, creates an unnamed O_TMPFILE or a hidden uniquely named temporary beside it, checks free
 * space and copies the old file's mode. write() sends the text through SHA-256 into that file, and
 * link_in() syncs it and renames it over the target; a target that is not a regular file is
 * written in place instead.
 */
#include "digits_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "fatal_line.h"
#include "products.h"
#include "sha256.h"
#include "unfinished_file.h"

namespace {

// "3." and the decimals from the digits of N = floor(x 10^k), where the
// last k - decimals >= 2 of them, t, leave [N - 10, N + 11] in one decimal:
// 10 <= t <= 10^(k - decimals) - 12, compared as strings of one length.
// Empty where they do not.
bool tail_settles(const std::string& tail) {
    const std::size_t past = tail.size();
    // Strings of one length compare in numeric order. With three guard digits, "010" to "988"
    // pass, while a tail of "005" would let N−10 borrow into the decimals.
    return tail >= std::string(past - 2, '0') + "10" && tail <= std::string(past - 2, '9') + "88";
}

// n's first character is the integer digit, followed by the decimals and then the past guard
// digits.
std::string settled_from_digits(const std::string& n, long long decimals, long long k) {
    const std::size_t past = static_cast<std::size_t>(k - decimals);
    if (!tail_settles(n.substr(n.size() - past))) return {};
    return n.substr(0, 1) + "." + n.substr(1, static_cast<std::size_t>(decimals));
}

}  // namespace

// The line has the form "0.<digits>e1" with trailing zeros dropped; resize restores count =
// decimals + 2 digits, the last being a guard. With decimals = 5, "0.3141592e1" gives guard '2',
// outside 3 to 7, so the result is empty. A longer line than count is refused.
std::string decimals_from_digit_line(const std::string& line, long long decimals) {
    const std::size_t count = static_cast<std::size_t>(decimals) + 2, e = line.find('e');
    if (line.compare(0, 3, "0.3") != 0 || e == std::string::npos || line.compare(e, std::string::npos, "e1") != 0 ||
        e - 2 > count)
        return {};
    std::string digits = line.substr(2, e - 2);
    digits.resize(count, '0');  // the trailing zeros the line drops
    if (digits.back() < '3' || digits.back() > '7') return {};
    return "3." + digits.substr(1, static_cast<std::size_t>(decimals));
}

std::string settled_decimals_from(const std::string& floor, long long decimals, long long bound) {
    // floor must hold exactly the integer digit and bound + 1 decimals, the digits of
    // floor(x·10^(bound+1)).
    if (floor.size() != static_cast<std::size_t>(bound) + 2) return {};
    return settled_from_digits(floor, decimals, bound + 1);
}

std::string StreamedText::summary_text() const {
    // "3." followed by at most the last 20 decimals, not the first ones.
    const std::size_t last = count < 20 ? count : 20;
    std::string text = "3.";
    pieces(count - last, count, [&text](const char* p, std::size_t n) {
        text.append(p, n);
        return true;
    });
    return text;
}

// The same settling test as settled_decimals, done on a digits file so the text never has to be in
// memory.
bool settled_decimals_file(const mpf_t x, long long decimals, long long bound, StreamedText* text) {
    const long long k = bound + 1;
    std::shared_ptr<decimal::TextFile> n = products::floor_digits_file(x, static_cast<std::size_t>(k));
    // The file must hold at least the guard tail and the leading digit.
    if (!n || n->size() < static_cast<std::size_t>(k - decimals) + 1 ||
        !tail_settles(n->tail(n->size() - static_cast<std::size_t>(k - decimals))))
        return false;
    n->each(0, 1, [text](const char* p, std::size_t) {
        text->first = *p;
        return true;
    });
    text->count = static_cast<std::size_t>(decimals);
    const decimal::TextFile* file = n.get();
    text->pieces = [file](std::size_t from, std::size_t to, const StreamedText::Take& take) {
        return file->each(1 + from, 1 + to, take);
    };
    // The pieces lambda holds a raw pointer; keeping the shared file in source keeps that pointer
    // valid for as long as text lives.
    text->source = n;
    return true;
}

std::string settled_decimals(const mpf_t x, long long decimals, long long bound) {
    const std::string fast = products::floor_digits(x, static_cast<std::size_t>(bound + 1));
    // An empty fast result falls back to the exact GMP computation below.
    if (!fast.empty()) return settled_from_digits(fast, decimals, bound + 1);
    // N = floor(x 10^k), k = bound + 1, exactly: x is an integer z over
    // 2^s (s = the bits of its words below the point), and N = floor(z 10^k
    // / 2^s). Then pi 10^k lies in (N - 10, N + 11), and the decimals wanted,
    // floor(pi 10^decimals), in [floor((N - 10) / 10^(k - decimals)),
    // floor((N + 11) / 10^(k - decimals))]: settled where the two agree.
    const long long k = bound + 1;
    // An mpf is its limbs times 2^(64·(exp − size)), so below counts the limbs under the point.
    // For size 5 and exp 1, below is 4 and z is divided by 2^256; when exp exceeds size, below is
    // negative and N is multiplied instead.
    const long words = x->_mp_size, below = words - x->_mp_exp;
    mpz_t z, n, scale;
    mpz_inits(z, n, scale, nullptr);
    mpz_import(z, static_cast<size_t>(words), -1, sizeof(mp_limb_t), 0, 0, x->_mp_d);
    mpz_ui_pow_ui(scale, 10, static_cast<unsigned long>(k));
    mpz_mul(n, z, scale);
    if (below > 0)
        mpz_fdiv_q_2exp(n, n, static_cast<mp_bitcnt_t>(below) * GMP_NUMB_BITS);
    else
        mpz_mul_2exp(n, n, static_cast<mp_bitcnt_t>(-below) * GMP_NUMB_BITS);
    mpz_ui_pow_ui(scale, 10, static_cast<unsigned long>(k - decimals));
    // z is reused for the lower bound, and n becomes the upper bound.
    mpz_sub_ui(z, n, 10);
    mpz_fdiv_q(z, z, scale);
    mpz_add_ui(n, n, 11);
    mpz_fdiv_q(n, n, scale);
    std::string text;
    if (mpz_cmp(z, n) == 0) {
        // mpz_sizeinbase may count one digit too many, so the string is cut to its real length.
        // Shifting the first digit gives, for z = 314159, "3.14159".
        text.resize(mpz_sizeinbase(z, 10) + 2);
        mpz_get_str(&text[1], 10, z);
        text.resize(std::strlen(text.c_str() + 1) + 1);
        text[0] = text[1];  // "3" then the point: "3." and the decimals
        text[1] = '.';
    }
    mpz_clears(z, n, scale, nullptr);
    return text;
}

namespace {

// "f" gives ".", "/f" gives "/" and "a/b" gives "a".
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Partial writes and EINTR are retried; a zero-byte write is reported as EIO, so the caller's
// errno means something.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A name in dir that no file has now, hidden, for the file called `name`.
std::string unique_name(const std::string& dir, const std::string& name) {
    static std::random_device device;
    char suffix[32];
    // Eight hex digits of a random 32-bit value. Callers open with O_EXCL or linkat and retry up
    // to 100 times when the name exists.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", device());
    return dir + "/." + name + suffix;
}

}  // namespace

DigitsFile::~DigitsFile() {
    if (fd_ >= 0) close(fd_);
    // A temporary still named means the file never replaced its target. An unnamed O_TMPFILE needs
    // nothing here: it disappears when closed.
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        set_unfinished_file(nullptr);
    }
}

bool DigitsFile::fail(const char* what, const std::string& path, int error) {
    print_fatal_line("%s: %s %s: %s\n", program_, what, path.c_str(), std::strerror(error));
    return false;
}

bool DigitsFile::open(const char* program, const char* path, unsigned long long bytes) {
    program_ = program;
    path_ = path;
    struct stat status;
    // A directory is refused. Another non-regular file, such as a device or pipe, is written in
    // place at write time, with only write access checked. A regular file is replaced at its real
    // path, links resolved, keeping its mode.
    if (stat(path, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return fail("cannot write", path_, EISDIR);
        if (!S_ISREG(status.st_mode)) {
            direct_ = true;
            return access(path, W_OK) == 0 || fail("cannot write", path_, errno);
        }
        char* real = realpath(path, nullptr);
        if (!real) return fail("cannot write", path_, errno);
        target_ = real;
        std::free(real);
        replaces_ = true;
        mode_ = status.st_mode & 07777;
        uid_ = status.st_uid;
        gid_ = status.st_gid;
    } else if (errno == ENOENT) {
        // No file yet: at the name itself, or at the end of its links.
        target_ = path_;
        // For a name that does not exist yet, a chain of dangling links is followed, up to 40
        // hops, so the file is created where the last link points; a relative link resolves
        // against its own directory. When readlink fails, the name is not a link and the loop
        // ends.
        for (int hops = 0;; ++hops) {
            char link[4096];
            const ssize_t n = readlink(target_.c_str(), link, sizeof link);
            if (n < 0 || n == static_cast<ssize_t>(sizeof link)) break;
            if (hops == 40) return fail("cannot write", path_, ELOOP);
            const std::string to(link, static_cast<std::size_t>(n));
            target_ = to[0] == '/' ? to : directory_of(target_) + "/" + to;
        }
    } else {
        return fail("cannot write", path_, errno);
    }
    const std::string dir = directory_of(target_);
#ifdef O_TMPFILE
    // Unnamed until linked in, where /proc/self/fd lets it be.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // link_in() can name an unnamed file only through /proc/self/fd. Errors meaning the kernel or
    // file system lacks O_TMPFILE fall back to a named temporary; any other error stops the run.
    if (fd_ >= 0 && access("/proc/self/fd", X_OK) != 0) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOENT)
        return fail("cannot create a file in", dir, errno);
    unnamed_ = fd_ >= 0;
#endif
    if (fd_ < 0) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporary_ = unique_name(dir, name_of(target_));
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            temporary_.clear();
            return fail("cannot create a file in", dir, errno);
        }
        // The registered name lets a signal handler remove the temporary.
        set_unfinished_file(temporary_.c_str());
    }
    remove_unfinished_file_on_signals();
    struct statvfs room;
    if (fstatvfs(fd_, &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < bytes) {
        print_fatal_line("%s: cannot write %s: it takes %llu bytes, and its file system has %llu free\n", program_,
                         path_.c_str(), bytes,
                         static_cast<unsigned long long>(room.f_bavail) * room.f_frsize);
        return false;
    }
    if (replaces_) {
        // The old file's permission bits carry over to its replacement.
        if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return fail("cannot write", path_, errno);
        if (geteuid() == 0 && fchown(fd_, uid_, gid_) != 0) {
            // Root's file of another owner: it stays root's.
        }
    }
    return true;
}

// The complete temporary, on disk, under the file's name.
bool DigitsFile::link_in() {
    // The file is synced before any rename, so its name never points at data that is not yet on
    // disk.
    if (fsync(fd_) != 0) return fail("cannot write", path_, errno);
    const std::string dir = directory_of(target_);
    if (unnamed_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = unique_name(dir, name_of(target_));
            // The name is registered before linkat, so a signal between the link and the rename
            // still removes it.
            set_unfinished_file(temporary_.c_str());
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            const int error = errno;
            set_unfinished_file(nullptr);
            temporary_.clear();
            if (error != EEXIST) return fail("cannot write", path_, error);
        }
        // All 100 attempts found the name already taken.
        if (temporary_.empty()) return fail("cannot write", path_, EEXIST);
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return fail("cannot write", path_, errno);
    set_unfinished_file(nullptr);
    temporary_.clear();
    const int closed = close(fd_);
    fd_ = -1;
    // A close error after the rename is still reported.
    if (closed != 0) return fail("cannot write", path_, errno);
    // The new name on disk too.
    const int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

bool DigitsFile::write(const std::string& text) {
    return write_parts([&text](const Put& put) { return put(text.data(), text.size()); });
}

// The integer digit, the point, then the decimals streamed piece by piece.
bool DigitsFile::write(const StreamedText& text) {
    return write_parts([&](const Put& put) {
        return put(&text.first, 1) && put(".", 1) && text.pieces(0, text.count, put);
    });
}

bool DigitsFile::write_parts(const std::function<bool(const Put&)>& parts) {
    Sha256 hash;
    // Written in place, the path is opened at each write, with no temporary and no rename;
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    const int fd = direct_ ? ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC) : fd_;
    if (fd < 0) return fail("cannot write", path_, errno);
    int error = 0;
    const Put put = [&](const char* p, std::size_t n) {
        hash.update(p, n);
        if (write_all(fd, p, n)) return true;
        error = errno;
        return false;
    };
    // The hash covers exactly the bytes handed to put, including the final "\n". sha256_ is set
    // even when the write fails.
    bool written = parts(put) && put("\n", 1);
    sha256_ = hash.finish();
    if (direct_) {
        if (close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        return written || fail("cannot write", path_, error);
    }
    if (!written) return fail("cannot write", path_, error);
    return link_in();
}

void print_file_summary(const char* program, const char* path, const DigitsFile& file, const std::string& text) {
    // For "3.14", digits is 2 and the line shows "14"; otherwise it shows the last 20 characters
    // of the text.
    const std::size_t digits = text.size() > 2 ? text.size() - 2 : 0, last = digits < 20 ? digits : 20;
    std::fprintf(stderr, "%s: %s: SHA-256 %s, last digits %s\n", program, path, file.sha256().c_str(),
                 text.substr(text.size() - last).c_str());
}
