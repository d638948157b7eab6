/*
 * Keeps a run's state in checkpoint files and reads it back. A Writer streams a header and each
 * number's size, exponent and limbs into a hidden temporary, while a Checksum takes in every byte.
 * commit appends the hash line and hands a duplicated descriptor to the one Finisher thread, which
 * syncs, renames into place and syncs the directory in queue order. Removals share that queue, so
 * a removal queued after a commit runs only after that commit's rename. Readers go through Source,
 * which hashes each byte it reads: check skips the limbs, read fills mpz and mpf objects, and
 * read_streamed passes windows to an IntegerSink.
 */
#include "checkpoint_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// Limbs are written and read by copying raw memory, so a file only means the same numbers where
// limbs have this width and byte order; any other build fails to compile here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && sizeof(mp_limb_t) == 8,
              "checkpoints hold 64-bit little-endian limbs as they lie in memory");

namespace checkpoint {

namespace {

const char MAGIC[] = "pi-checkpoint 1\n";
// Characters of the stored hash line before its '\n'; hash_holds compares this many characters of
// the computed hash.
constexpr std::size_t HASH_DIGITS = 16;

std::string path_of(const std::string& dir, const std::string& name) { return dir + "/" + name; }
// A leading dot and a ".tmp" suffix: for names starting "pi-", remove_temporaries finds what a
// stopped writer left, and names() never lists it.
std::string temporary_of(const std::string& dir, const std::string& name) { return dir + "/." + name + ".tmp"; }

// Writer and readers build the header the same way, so header_holds compares it byte for byte: a
// different run, name or count of numbers refuses the file.
std::string header(const std::string& run, const std::string& name, std::size_t count) {
    return MAGIC + run + "\n" + name + "\n" + std::to_string(count) + "\n";
}

// Reads a file through its hash: exactly the bytes asked for, or false.
class Source {
public:
    explicit Source(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~Source() {
        if (file_) std::fclose(file_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    bool is_open() const { return file_ != nullptr; }
    // A short read returns false before hashing, so the hash takes in exactly the bytes delivered,
    // in file order.
    bool get(void* data, std::size_t bytes) {
        if (std::fread(data, 1, bytes, file_) != bytes) return false;
        hash_.update(data, bytes);
        return true;
    }
    // The number's size and exponent.
    bool get_number(long long* size, long long* exp) {
        // Two signed 64-bit words, size then exponent, read as they lie in memory.
        std::int64_t words[2];
        if (!get(words, sizeof words)) return false;
        *size = words[0];
        *exp = words[1];
        return true;
    }
    // The hash at the end against the bytes read, and nothing after it.
    bool hash_holds() {
        // The hash line is read as one block of HASH_DIGITS characters and '\n'. finish() is
        // called only after the last number, so it covers the header and the numbers but not the
        // line itself. The final EOF test refuses a file with bytes after the hash.
        char stored[HASH_DIGITS + 1];
        if (std::fread(stored, 1, sizeof stored, file_) != sizeof stored || stored[HASH_DIGITS] != '\n') return false;
        const std::string computed = hash_.finish();
        return std::memcmp(stored, computed.data(), HASH_DIGITS) == 0 && std::fgetc(file_) == EOF;
    }

private:
    std::FILE* file_;
    Checksum hash_;
};

bool header_holds(Source& source, const std::string& run, const std::string& name, std::size_t count) {
    const std::string expected = header(run, name, count);
    std::string got(expected.size(), '\0');
    return source.get(&got[0], got.size()) && got == expected;
}

// Reads |size| limbs into words, or skips them where words is null.
bool get_limbs(Source& source, mp_limb_t* words, long long size) {
    // The sign of size is the number's sign; the limb count is its magnitude.
    const std::uint64_t count = static_cast<std::uint64_t>(size < 0 ? -size : size);
    if (words) return source.get(words, count * sizeof(mp_limb_t));
    // Skipping reads through a 4 KiB chunk of 512 limbs, so a check never allocates a number's
    // size, yet every byte still enters the hash.
    mp_limb_t chunk[512];
    for (std::uint64_t left = count; left > 0;) {
        const std::size_t take = left < 512 ? static_cast<std::size_t>(left) : 512;
        if (!source.get(chunk, take * sizeof(mp_limb_t))) return false;
        left -= take;
    }
    return true;
}

// Limbs a streamed number is read or written in at a time: 512 KiB.
constexpr std::size_t WINDOW = std::size_t{1} << 16;

// Sizes no file of a run can hold: a damaged size must not make a huge read.
constexpr long long MOST_LIMBS = 1LL << 40;

// What follows a file's writing, in order, on a thread of its own: each
// file synced, renamed into place and its directory synced (a file under
// its name is whole even where the machine stops), and each removal asked
// for after it; the run computes meanwhile. A removal never overtakes the
// rename of the state that replaces what it removes.
struct Task {
    // A non-negative fd is a duplicate of the written temporary, owned by the task and closed in
    // finish().
    int fd;  // -1: a removal of path
    std::string temporary, path, dir;
};

// One worker serves tasks_ first in, first out. busy_ covers a task that has been popped but is
// not yet finished, and error_ keeps only the first failure.
class Finisher {
public:
    void add(Task task) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!started_) {
            // The thread is started under the mutex, so only one is ever started; it is detached
            // and loops for the rest of the process.
            std::thread(&Finisher::work, this).detach();
            started_ = true;
        }
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Both conditions are needed: an empty queue alone would return while the last sync or
        // rename is still running.
        idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
    }
    // True where every file so far was finished; else one line, once.
    bool failure(const char* program) {
        std::lock_guard<std::mutex> lock(mutex_);
        // commit calls this right after queuing its file, which may not be finished yet, so that
        // file's own failure can show only on a later call.
        if (error_.empty()) return true;
        // told_ keeps the line to one print, while every later call still returns false.
        if (!told_) std::fprintf(stderr, "%s: %s\n", program, error_.c_str());
        told_ = true;
        return false;
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
            // The lock is dropped for the I/O, so add() and failure() do not wait on an fsync.
            lock.unlock();
            const std::string error = finish(task);
            lock.lock();
            busy_ = false;
            if (!error.empty() && error_.empty()) error_ = error;
            idle_.notify_all();
        }
    }
    // A removal reports nothing, whatever unlink returns.
    static std::string finish(const Task& task) {
        if (task.fd < 0) {
            unlink(task.path.c_str());
            return "";
        }
        const bool synced = fsync(task.fd) == 0;
        // fsync's errno is saved before close can overwrite it.
        const int error = errno;
        close(task.fd);
        // The rename happens only after a successful sync. On either failure the temporary is
        // unlinked, and the message carries the errno of whichever step failed.
        if (!synced || std::rename(task.temporary.c_str(), task.path.c_str()) != 0) {
            const int why = synced ? errno : error;
            unlink(task.temporary.c_str());
            return "cannot write the checkpoint " + task.path + ": " + std::strerror(why);
        }
        // Syncing the directory makes the rename itself durable; not being able to open the
        // directory is not reported.
        const int d = open(task.dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (d >= 0) {
            fsync(d);
            close(d);
        }
        return "";
    }
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Task> tasks_;
    bool started_ = false, busy_ = false, told_ = false;
    std::string error_;
};

// Never destroyed: its thread may still wait on it as the process ends.
Finisher& finisher() {
    // A function-local static is initialized once, even when first used from several threads.
    static Finisher* one = new Finisher;
    return *one;
}

}  // namespace

Writer::Writer(const std::string& dir, const std::string& name, const std::string& run, int count)
    : dir_(dir), name_(name), temporary_(temporary_of(dir, name)) {
    // When the open fails, failed_ makes every put() do nothing, so the failure shows at commit().
    // The header goes through put(), so it is hashed.
    file_ = std::fopen(temporary_.c_str(), "wb");
    failed_ = file_ == nullptr;
    const std::string head = header(run, name, static_cast<std::size_t>(count));
    put(head.data(), head.size());
}

// commit() always sets file_ to null, so file_ is non-null here only for a writer that was never
// committed; its temporary is removed.
Writer::~Writer() {
    if (file_) {
        std::fclose(file_);
        unlink(temporary_.c_str());
    }
}

// After the first failed write, no further bytes are written or hashed.
void Writer::put(const void* data, std::size_t bytes) {
    if (failed_) return;
    hash_.update(data, bytes);
    failed_ = std::fwrite(data, 1, bytes, file_) != bytes;
}

void Writer::put_number(long long size, long long exp, const mp_limb_t* limbs) {
    const std::int64_t words[2] = {size, exp};
    put(words, sizeof words);
    // An integer of size 0 writes its two words and no limbs.
    put(limbs, static_cast<std::size_t>(size < 0 ? -size : size) * sizeof(mp_limb_t));
}

// Integers carry exponent 0; read_streamed refuses any other.
void Writer::add(const mpz_t x) { put_number(x->_mp_size, 0, x->_mp_d); }

// The number is written in windows of at most WINDOW limbs, stopping at the first failed write.
// For example, 150000 limbs go out as 65536, 65536 and 18928.
void Writer::add(long long size, const LimbReader& read) {
    const std::int64_t words[2] = {size, 0};
    put(words, sizeof words);
    const std::size_t limbs = static_cast<std::size_t>(size < 0 ? -size : size);
    std::vector<mp_limb_t> window(std::min(limbs, WINDOW));
    for (std::size_t from = 0; from < limbs && !failed_; from += WINDOW) {
        const std::size_t count = std::min(WINDOW, limbs - from);
        read(from, count, window.data());
        put(window.data(), count * sizeof(mp_limb_t));
    }
}
// A float's _mp_size limbs and its exponent; read_file refuses more limbs than the destination's
// precision plus one.
void Writer::add(const mpf_t x) { put_number(x->_mp_size, x->_mp_exp, x->_mp_d); }

bool Writer::commit(const char* program) {
    // The hash line comes after the numbers and is not part of the hash.
    const std::string hash = hash_.finish() + "\n";
    if (!failed_) failed_ = std::fwrite(hash.data(), 1, hash.size(), file_) != hash.size();
    // fflush moves the stdio buffer to the kernel before the descriptor is duplicated. fclose then
    // closes only the stdio copy, and the duplicate keeps the file open for the finisher's fsync.
    if (!failed_) failed_ = std::fflush(file_) != 0;
    int error = errno;
    if (!failed_) {
        // The file's bytes are the system's now: the sync and the rename
        // follow on the finisher's thread, and the run goes on.
        const int fd = dup(fileno(file_));
        error = errno;
        std::fclose(file_);
        file_ = nullptr;
        if (fd >= 0) {
            finisher().add({fd, temporary_, path_of(dir_, name_), dir_});
            return finisher().failure(program);
        }
    }
    // Any failure removes the temporary, so a failed commit leaves neither the temporary nor a new
    // file under the name.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    unlink(temporary_.c_str());
    std::fprintf(stderr, "%s: cannot write the checkpoint %s: %s\n", program, path_of(dir_, name_).c_str(),
                 std::strerror(error));
    return false;
}

namespace {

// Reads a file's numbers into the destinations given (skips them where there
// are none), and its hash.
bool read_file(const std::string& dir, const std::string& name, const std::string& run,
               const std::vector<mpz_ptr>& integers, const std::vector<mpf_ptr>& floats, bool skip) {
    Source source(path_of(dir, name));
    // With skip, the vectors hold only null pointers; they matter only for their sizes.
    const std::size_t count = integers.size() + floats.size();
    if (!source.is_open() || !header_holds(source, run, name, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        long long size, exp;
        // The size is bounded before anything is allocated or read.
        if (!source.get_number(&size, &exp) || size <= -MOST_LIMBS || size >= MOST_LIMBS) return false;
        const mp_size_t limbs = static_cast<mp_size_t>(size < 0 ? -size : size);
        mp_limb_t* words = nullptr;
        if (skip) {
        } else if (i < integers.size()) {
            // At least one limb is asked for, even for an integer of size 0.
            words = mpz_limbs_write(integers[i], limbs > 0 ? limbs : 1);
        } else {
            mpf_ptr x = floats[i - integers.size()];
            // Floats are not reallocated: the limbs go straight into _mp_d, so a number larger
            // than the precision allows is refused here.
            if (limbs > x->_mp_prec + 1) return false;
            words = x->_mp_d;
        }
        if (!get_limbs(source, words, size)) return false;
        if (skip) continue;
        if (i < integers.size()) {
            // A zero top limb would make an unnormalized integer; the file is refused.
            if (limbs > 0 && words[limbs - 1] == 0) return false;
            mpz_limbs_finish(integers[i], static_cast<mp_size_t>(size));
        } else {
            mpf_ptr x = floats[i - integers.size()];
            x->_mp_size = static_cast<int>(size);
            x->_mp_exp = static_cast<mp_exp_t>(exp);
        }
    }
    // The hash is checked only after every number has been stored, so on false the destinations
    // already hold what was read.
    return source.hash_holds();
}

// One line on a file refused: where it names another run, that run, so
// that the user can give its options.
void refuse(const char* program, const std::string& dir, const std::string& name, const std::string& run) {
    std::string magic, other;
    // The first two lines are read without the hash, just to name the run.
    if (std::FILE* file = std::fopen(path_of(dir, name).c_str(), "rb")) {
        char line[256];
        if (std::fgets(line, sizeof line, file)) magic = line;
        if (std::fgets(line, sizeof line, file)) other = line;
        std::fclose(file);
    }
    // Another run is named only when the magic matches and the run line differs; a file of this
    // run with a bad hash gets the "damaged" line.
    if (magic == MAGIC && !other.empty() && other.back() == '\n' && other != run + "\n") {
        other.pop_back();
        std::fprintf(stderr, "%s: %s is a checkpoint of another run (%s): refused\n", program,
                     path_of(dir, name).c_str(), other.c_str());
        return;
    }
    std::fprintf(stderr, "%s: %s is damaged or another run's checkpoint: refused\n", program,
                 path_of(dir, name).c_str());
}

}  // namespace

bool check(const char* program, const std::string& dir, const std::string& name, const std::string& run,
           int integers, int floats) {
    // Vectors of null pointers with skip set: the whole file is read and hashed, and nothing is
    // stored.
    const bool ok = read_file(dir, name, run, std::vector<mpz_ptr>(static_cast<std::size_t>(integers)),
                              std::vector<mpf_ptr>(static_cast<std::size_t>(floats)), true);
    if (!ok) refuse(program, dir, name, run);
    return ok;
}

bool read_streamed(const char* program, const std::string& dir, const std::string& name, const std::string& run,
                   std::size_t count, IntegerSink& sink) {
    const auto read_all = [&] {
        Source source(path_of(dir, name));
        if (!source.is_open() || !header_holds(source, run, name, count)) return false;
        std::vector<mp_limb_t> window;
        for (std::size_t i = 0; i < count; ++i) {
            long long size, exp;
            // A nonzero exponent is a float, which a streamed file of integers never holds.
            if (!source.get_number(&size, &exp) || exp != 0 || size <= -MOST_LIMBS || size >= MOST_LIMBS) return false;
            sink.begin(i, size);
            const std::size_t limbs = static_cast<std::size_t>(size < 0 ? -size : size);
            window.resize(std::min(limbs, WINDOW));
            for (std::size_t from = 0; from < limbs; from += WINDOW) {
                const std::size_t take = std::min(WINDOW, limbs - from);
                if (!source.get(window.data(), take * sizeof(mp_limb_t))) return false;
                // Only the last window holds the top limb. take is positive there, because the
                // loop runs only for limbs > 0.
                if (from + take == limbs && window[take - 1] == 0) return false;  // not normalized
                sink.put(i, from, window.data(), take);
            }
        }
        return source.hash_holds();
    };
    const bool ok = read_all();
    if (!ok) refuse(program, dir, name, run);
    return ok;
}

bool read(const char* program, const std::string& dir, const std::string& name, const std::string& run,
          const std::vector<mpz_ptr>& integers, const std::vector<mpf_ptr>& floats) {
    const bool ok = read_file(dir, name, run, integers, floats, false);
    if (!ok) refuse(program, dir, name, run);
    return ok;
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d))
            if (std::strncmp(entry->d_name, "pi-", 3) == 0) found.emplace_back(entry->d_name);
        closedir(d);
    }
    // Sorted, so callers see the names in lexicographic order.
    std::sort(found.begin(), found.end());
    return found;
}

bool exists(const std::string& dir, const std::string& name) { return access(path_of(dir, name).c_str(), F_OK) == 0; }

// The removal goes through the finisher's queue, so it follows every rename committed before it.
void remove(const std::string& dir, const std::string& name) { finisher().add({-1, "", path_of(dir, name), dir}); }

void finish_writing() { finisher().drain(); }

void remove_temporaries(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        std::vector<std::string> stale;
        while (const dirent* entry = readdir(d)) {
            const std::size_t length = std::strlen(entry->d_name);
            // Length over 8 requires a name between ".pi-" and ".tmp". Matches are collected first
            // and unlinked after closedir, so the directory is not changed while it is being read.
            // This runs at once, not on the finisher's thread.
            if (std::strncmp(entry->d_name, ".pi-", 4) == 0 && length > 8 &&
                std::strcmp(entry->d_name + length - 4, ".tmp") == 0)
                stale.emplace_back(entry->d_name);
        }
        closedir(d);
        for (const std::string& name : stale) unlink(path_of(dir, name).c_str());
    }
}

}  // namespace checkpoint
