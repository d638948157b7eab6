/*
 * Keeps a pi run's states as files in a checkpoint directory and reads them back when the run is
 * resumed. checkpoints_start must come first: it lists the splitting nodes worth keeping, checks
 * the directory and every file in it, and only then turns checkpoints on. Until then, and while a
 * CheckpointsPaused lives, every *_done and *_taken_up call does nothing. Each *_done writes its
 * state through keep or keep_stored and commit, then removes the files it supersedes. Each
 * *_taken_up reads a state only when its file exists, and ends the process if the read fails. The
 * file-scope state is shared by all of these and reset in checkpoints_start; checkpoints_end
 * closes the run.
 */
#include "checkpoints.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checkpoint_file.h"
#include "disk_split.h"
#include "fatal_line.h"
#include "progress.h"

namespace series {

namespace {

// A kept interval (a, b] of the splitting. gflag decides whether its file holds three integers (p,
// q, g) or two.
struct Node {
    unsigned long a, b;
    int gflag;
};

// Level 0 is the root and is never kept as a node, so at most 2 + 4 + 8 = 14 nodes are kept.
constexpr int KEPT_LEVELS = 3;
// File names of the states that are not nodes; node files are named by node_name.
const char JOIN[] = "pi-join", SPLIT[] = "pi-split", ROOT[] = "pi-root", PRODUCT[] = "pi-product",
           RECIPROCAL[] = "pi-reciprocal", VALUE[] = "pi-value";

CheckpointRun current;
bool on = false, paused = false;
// exchange(false) returns true for only one caller, so the warning is printed once.
std::atomic<bool> writing{true};  // false once a file could not be written
// Filled by find_kept in checkpoints_start; expected_numbers and from_where also read it to
// recognise node files.
std::vector<Node> kept;           // the nodes kept, levels 1 to KEPT_LEVELS
// Lets kept_node turn away any narrower interval without scanning kept.
unsigned long narrowest = 0;      // the fewest terms a kept node has
// Counts only commits that succeeded, compared with stop_after.
std::atomic<long> commits{0};
// Read from PI_CHECKPOINT_KILL in checkpoints_start.
long stop_after = 0;  // tests: the process is killed after this many files (0: never)

// For example, (0, 12] gives "pi-node-0-12". Each interval has its own name.
std::string node_name(unsigned long a, unsigned long b) {
    return "pi-node-" + std::to_string(a) + "-" + std::to_string(b);
}

// The splitting's nodes from the root's halves down to KEPT_LEVELS, as
// split_series divides (a, b] and passes g's flag down.
void find_kept(unsigned long a, unsigned long b, int gflag, int level) {
    // An interval of one term is not split, so it has no halves to keep. Example: (0, 1] stops
    // here.
    if (level > KEPT_LEVELS || b - a < 2) return;
    // For terms = 100, level 1 gives (0,50] and (50,100], and level 2 gives (0,25] up to (75,100].
    // Level 3 gives eight nodes, the narrowest (0,12] or (50,62], so narrowest = 12.
    const unsigned long m = (a + b) / 2;
    // The root is skipped; its states are JOIN and SPLIT.
    if (level > 0) {
        kept.push_back({a, b, gflag});
        if (narrowest == 0 || b - a < narrowest) narrowest = b - a;
    }
    // The left half always gets flag 1, and the right half inherits the parent's flag.
    find_kept(a, m, 1, level + 1);
    find_kept(m, b, gflag, level + 1);
}

const Node* kept_node(unsigned long a, unsigned long b) {
    // An interval narrower than every kept node cannot be one, so it is rejected before the linear
    // scan.
    if (!checkpoints_on() || b - a < narrowest) return nullptr;
    for (const Node& node : kept)
        if (node.a == a && node.b == b) return &node;
    return nullptr;
}

// The states of (a, b]'s halves, held now in the one just kept: removed.
void drop_halves(unsigned long a, unsigned long b) {
    const unsigned long m = (a + b) / 2;
    // Only halves that are themselves kept nodes have files. The root's halves are the level-1
    // nodes.
    if (kept_node(a, m)) checkpoint::remove(current.dir, node_name(a, m));
    if (kept_node(m, b)) checkpoint::remove(current.dir, node_name(m, b));
}

// The splitting's result kept: every node's state and the root's halfway
// one removed.
void drop_splitting_parts() {
    for (const Node& node : kept) checkpoint::remove(current.dir, node_name(node.a, node.b));
    checkpoint::remove(current.dir, JOIN);
}

// The root's halfway state taken up: both halves' terms are done.
void join_progress() {
    // Credits the root's two halves, split at terms / 2 as find_kept splits (0, terms]. For 101
    // terms, that is 50 and then 51.
    progress_taken_up(current.terms / 2);
    progress_taken_up(current.terms - current.terms / 2);
}

// The numbers a state of this name holds (integers, floats); false where no
// state of this run has the name.
bool expected_numbers(const std::string& name, int* integers, int* floats) {
    *integers = 0;
    *floats = 0;
    // SPLIT holds p and q; JOIN holds p, q, p2 and the scaled q2.
    if (name == SPLIT || name == JOIN) {
        *integers = name == SPLIT ? 2 : 4;
        return true;
    }
    if (name == ROOT || name == VALUE || name == PRODUCT || name == RECIPROCAL) {
        *floats = name == PRODUCT ? 2 : name == RECIPROCAL ? 3 : 1;
        return true;
    }
    for (const Node& node : kept)
        if (name == node_name(node.a, node.b)) {
            *integers = node.gflag ? 3 : 2;
            return true;
        }
    // False makes checkpoints_start refuse the directory.
    return false;
}

// A state written whole: handed to be put in place. Where it cannot be,
// the run goes on without checkpoints (the digits do not depend on them).
void commit(checkpoint::Writer& writer) {
    // A failed commit sets writing to false, and from then on keep and the stored writers return
    // early.
    if (!writer.commit(current.program)) {
        // The digits do not depend on it: the run goes on without.
        if (writing.exchange(false))
            print_fatal_line("%s: warning: no more checkpoints are kept for this run\n", current.program);
        return;
    }
    // Only successful commits count. finish_writing runs before the kill so the files committed so
    // far are in place.
    if (stop_after > 0 && ++commits == stop_after) {
        checkpoint::finish_writing();
        raise(SIGKILL);
    }
}

void keep(const std::string& name, const std::vector<mpz_srcptr>& integers, const std::vector<mpf_srcptr>& floats) {
    // Returns early when checkpoints are off or paused, or after a write has failed.
    if (!checkpoints_on() || !writing) return;
    checkpoint::Writer writer(current.dir, name, current.run, static_cast<int>(integers.size() + floats.size()));
    for (mpz_srcptr x : integers) writer.add(x);
    for (mpf_srcptr x : floats) writer.add(x);
    commit(writer);
}

void take_up(const std::string& name, const std::vector<mpz_ptr>& integers, const std::vector<mpf_ptr>& floats) {
    // No partial state is handed back: a file that exists but cannot be read ends the process with
    // status 1.
    if (checkpoint::read(current.program, current.dir, name, current.run, integers, floats)) return;
    std::exit(1);
}

// Read by checkpoints_refused, so that only a directory this run made is removed.
bool made_directory = false;  // this run made the checkpoint directory

bool usable_directory(const char* program, const std::string& dir) {
    // EEXIST is accepted here. The stat below then checks that the existing path is a directory.
    made_directory = mkdir(dir.c_str(), 0777) == 0;
    if (!made_directory && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot make the checkpoint directory %s: %s\n", program, dir.c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a directory\n", program, dir.c_str());
        return false;
    }
    // Written to before any work: a directory that takes no file is found now.
    const std::string probe = dir + "/.pi-probe.tmp";
    // A file is created, closed and unlinked. A failed open or close reports errno and refuses the
    // run.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || close(fd) != 0) {
        std::fprintf(stderr, "%s: cannot write in %s: %s\n", program, dir.c_str(), std::strerror(errno));
        return false;
    }
    unlink(probe.c_str());
    return true;
}

// What the directory's states leave to do, for the line that says so.
std::string from_where(const std::vector<std::string>& names) {
    const auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    // Checks go from the latest stage back, because a later state's file replaces the earlier
    // ones.
    if (has(VALUE)) return "pi done";
    if (has(RECIPROCAL)) return "the final multiplication and the division's reciprocal done";
    if (has(PRODUCT)) return "the final multiplication done";
    std::string done;
    if (has(SPLIT)) {
        done = "the splitting";
    } else if (has(JOIN)) {
        done = "the splitting but its last two products";
    } else {
        // The nodes no other node held covers (a node is kept before its
        // halves are removed).
        unsigned long terms = 0;
        for (const Node& node : kept) {
            const auto held = [&](const Node& x) { return has(node_name(x.a, x.b)); };
            if (!held(node)) continue;
            bool covered = false;
            for (const Node& other : kept)
                covered |= held(other) && other.b - other.a > node.b - node.a && other.a <= node.a && node.b <= other.b;
            if (!covered) terms += node.b - node.a;
        }
        if (terms > 0)
            done = std::to_string(terms) + " of the splitting's " + std::to_string(current.terms) + " terms";
    }
    // The square root is its own state, so it is reported beside any splitting progress.
    if (has(ROOT)) done += done.empty() ? "the square root" : " and the square root";
    return done + " done";
}

}  // namespace

bool checkpoints_start(const CheckpointRun& run) {
    current = run;
    kept.clear();
    narrowest = 0;
    // Must come before the names are checked, because expected_numbers recognises node files
    // through kept.
    find_kept(0, run.terms, 0, 0);
    if (const char* stop = std::getenv("PI_CHECKPOINT_KILL")) stop_after = std::atol(stop);
    if (!usable_directory(run.program, run.dir)) return false;
    // Run before the listing, so half-written files are never checked or counted.
    checkpoint::remove_temporaries(run.dir);
    const std::vector<std::string> names = checkpoint::names(run.dir);
    // Without --resume, any existing state refuses the run rather than mixing it with a new one.
    if (!run.resume && !names.empty()) {
        std::fprintf(stderr, "%s: %s holds checkpoints already: --resume=%s goes on with their run\n", run.program,
                     run.dir.c_str(), run.dir.c_str());
        return false;
    }
    for (const std::string& name : names) {
        int integers, floats;
        if (!expected_numbers(name, &integers, &floats)) {
            std::fprintf(stderr, "%s: %s/%s is damaged or another run's checkpoint: refused\n", run.program,
                         run.dir.c_str(), name.c_str());
            return false;
        }
        // Every file must pass checkpoint::check with this run's line before anything is resumed.
        if (!checkpoint::check(run.program, run.dir, name, run.run, integers, floats)) return false;
    }
    if (run.resume) {
        if (names.empty())
            std::fprintf(stderr, "%s: no checkpoint in %s yet: starting from the beginning\n", run.program,
                         run.dir.c_str());
        else
            std::fprintf(stderr, "%s: resuming from %s: %s\n", run.program, run.dir.c_str(), from_where(names).c_str());
    }
    // Set only after every check has passed, so on a refusal nothing is ever kept or taken up.
    on = true;
    return true;
}

void checkpoints_refused() {
    on = false;
    // rmdir is called only for a directory this run made.
    if (made_directory) rmdir(current.dir.c_str());
}

bool checkpoints_on() { return on && !paused; }

// Saves the previous flag, so nested pauses restore it in order.
CheckpointsPaused::CheckpointsPaused() : was_(paused) { paused = true; }
CheckpointsPaused::~CheckpointsPaused() { paused = was_; }

bool node_taken_up(mpz_t p, mpz_t q, mpz_t g, unsigned long a, unsigned long b, int gflag) {
    const Node* node = kept_node(a, b);
    const std::string name = node ? node_name(a, b) : std::string();
    if (!node || !checkpoint::exists(current.dir, name)) return false;
    if (gflag)
        take_up(name, {p, q, g}, {});
    else
        take_up(name, {p, q}, {});
    // Credits the node's b - a terms, which will not be computed again.
    progress_taken_up(b - a);
    return true;
}

void node_done(const mpz_t p, const mpz_t q, const mpz_t g, unsigned long a, unsigned long b, int gflag) {
    if (!kept_node(a, b)) return;
    if (gflag)
        keep(node_name(a, b), {p, q, g}, {});
    else
        keep(node_name(a, b), {p, q}, {});
    // Runs after keep, so a half's file is removed only once its parent has been kept.
    drop_halves(a, b);
}

namespace {

// A stored node's integers from a file: each into a new stored number.
class StoredSink : public checkpoint::IntegerSink {
public:
    StoredSink(const std::string& dir, const std::vector<StoredInteger*>& to) : dir_(dir), to_(to) {}
    // size is signed: -5 gives five limbs with sign -1, and 0 gives sign 0. A new stored number of
    // that many limbs is made in dir.
    void begin(std::size_t index, long long size) override {
        StoredInteger& x = *to_[index];
        x.size = static_cast<std::size_t>(size < 0 ? -size : size);
        x.sign = size < 0 ? -1 : size > 0;
        x.limbs = std::make_unique<mul::Stored>(dir_, x.size);
    }
    void put(std::size_t index, std::size_t from, const mp_limb_t* limbs, std::size_t count) override {
        // Writes the limbs at offset from, one window at a time, as the reader streams them.
        to_[index]->limbs->write(from, count, limbs);
    }

private:
    std::string dir_;
    std::vector<StoredInteger*> to_;
};

// A state of stored integers, read into new stored numbers in dir a window
// at a time, or written from them.
void take_up_stored(const std::string& name, const std::vector<StoredInteger*>& to, const std::string& dir) {
    StoredSink sink(dir, to);
    if (!checkpoint::read_streamed(current.program, current.dir, name, current.run, to.size(), sink)) std::exit(1);
}

// Checks neither checkpoints_on nor writing; its callers do. Each number is given as a signed size
// and a reader callback, so its limbs are read from its file in pieces while written.
void keep_stored(const std::string& name, const std::vector<const StoredInteger*>& from) {
    checkpoint::Writer writer(current.dir, name, current.run, static_cast<int>(from.size()));
    for (const StoredInteger* x : from)
        writer.add(static_cast<long long>(x->size) * x->sign,
                   [x](std::size_t at, std::size_t count, mp_limb_t* to) { x->limbs->read(static_cast<std::ptrdiff_t>(at), count, to); });
    commit(writer);
}

}  // namespace

bool stored_node_taken_up(StoredNode& node, unsigned long a, unsigned long b, int gflag, const std::string& dir) {
    const Node* kept_here = kept_node(a, b);
    const std::string name = kept_here ? node_name(a, b) : std::string();
    if (!kept_here || !checkpoint::exists(current.dir, name)) return false;
    // p and q, plus g only with gflag, matching the count expected_numbers gives for the node.
    std::vector<StoredInteger*> to{&node.p, &node.q};
    if (gflag) to.push_back(&node.g);
    take_up_stored(name, to, dir);
    progress_taken_up(b - a);
    return true;
}

void stored_node_done(const StoredNode& node, unsigned long a, unsigned long b, int gflag) {
    // kept_node also tests checkpoints_on; writing is tested here because keep_stored does not.
    if (!kept_node(a, b) || !writing) return;
    std::vector<const StoredInteger*> from{&node.p, &node.q};
    if (gflag) from.push_back(&node.g);
    keep_stored(node_name(a, b), from);
    drop_halves(a, b);
}

bool checkpoints_root(unsigned long a, unsigned long b) { return checkpoints_on() && a == 0 && b == current.terms; }

bool join_taken_up(mpz_t p, mpz_t q, mpz_t p2, mpz_t q2) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, JOIN)) return false;
    take_up(JOIN, {p, q, p2, q2}, {});
    // The halves' node files were removed when JOIN was kept, so both halves are credited here.
    join_progress();
    return true;
}

void join_done(const mpz_t p, const mpz_t q, const mpz_t p2, const mpz_t q2) {
    if (!checkpoints_on()) return;
    keep(JOIN, {p, q, p2, q2}, {});
    // The level-1 node files are removed, since their values now live in JOIN.
    drop_halves(0, current.terms);
}

bool stored_join_taken_up(StoredInteger& p, StoredInteger& q, StoredInteger& p2, StoredInteger& q2, unsigned long a,
                          unsigned long b, const std::string& dir) {
    if (!checkpoints_root(a, b) || !checkpoint::exists(current.dir, JOIN)) return false;
    take_up_stored(JOIN, {&p, &q, &p2, &q2}, dir);
    join_progress();
    return true;
}

void stored_join_done(const StoredInteger& p, const StoredInteger& q, const StoredInteger& p2, const StoredInteger& q2,
                      unsigned long a, unsigned long b) {
    if (!checkpoints_root(a, b)) return;
    // The halves are dropped even when writing has stopped.
    if (writing) keep_stored(JOIN, {&p, &q, &p2, &q2});
    drop_halves(0, current.terms);
}

bool split_taken_up(mpz_t p, mpz_t q) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, SPLIT)) return false;
    take_up(SPLIT, {p, q}, {});
    return true;
}

void split_done(const mpz_t p, const mpz_t q) {
    if (!checkpoints_on()) return;
    keep(SPLIT, {p, q}, {});
    // Removes every node file and JOIN, because SPLIT now holds the whole splitting's result.
    drop_splitting_parts();
}

bool stored_split_taken_up(StoredNode& node, const std::string& dir) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, SPLIT)) return false;
    take_up_stored(SPLIT, {&node.p, &node.q}, dir);
    return true;
}

void stored_split_done(const StoredNode& node) {
    if (!checkpoints_on()) return;
    if (writing) keep_stored(SPLIT, {&node.p, &node.q});
    drop_splitting_parts();
}

bool root_taken_up(mpf_t root) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, ROOT)) return false;
    take_up(ROOT, {}, {root});
    return true;
}

// keep itself checks checkpoints_on and writing.
void root_done(const mpf_t root) { keep(ROOT, {}, {root}); }

bool product_taken_up(mpf_t num, mpf_t den) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, PRODUCT)) return false;
    take_up(PRODUCT, {}, {num, den});
    return true;
}

void product_done(const mpf_t num, const mpf_t den) {
    if (!checkpoints_on()) return;
    keep(PRODUCT, {}, {num, den});
    // PRODUCT is made from the splitting's result and the square root, so both files are removed.
    checkpoint::remove(current.dir, SPLIT);
    checkpoint::remove(current.dir, ROOT);
}

bool reciprocal_taken_up(mpf_t num, mpf_t den, mpf_t r) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, RECIPROCAL)) return false;
    take_up(RECIPROCAL, {}, {num, den, r});
    return true;
}

void reciprocal_done(const mpf_t num, const mpf_t den, const mpf_t r) {
    if (!checkpoints_on()) return;
    keep(RECIPROCAL, {}, {num, den, r});
    checkpoint::remove(current.dir, PRODUCT);
    checkpoint::remove(current.dir, SPLIT);
    checkpoint::remove(current.dir, ROOT);
}

bool pi_taken_up(mpf_t pi) {
    if (!checkpoints_on() || !checkpoint::exists(current.dir, VALUE)) return false;
    take_up(VALUE, {}, {pi});
    return true;
}

void pi_done(const mpf_t pi) {
    if (!checkpoints_on()) return;
    keep(VALUE, {}, {pi});
    // VALUE supersedes every earlier whole-run state.
    for (const char* name : {SPLIT, ROOT, PRODUCT, RECIPROCAL}) checkpoint::remove(current.dir, name);
}

void checkpoints_end(bool succeeded) {
    // A run that never turned checkpoints on leaves the directory untouched.
    if (!on) return;
    checkpoint::finish_writing();
    // After a failure, every state stays in the directory for --resume.
    if (!succeeded) return;
    for (const std::string& name : checkpoint::names(current.dir)) checkpoint::remove(current.dir, name);
    checkpoint::finish_writing();
}

}  // namespace series
