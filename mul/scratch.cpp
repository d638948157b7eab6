/*
 * Hands out the transforms' scratch blocks, taken through GMP's memory functions and aligned to a
 * 64-byte line. One returned block at most is held back, under a mutex, so that the next Block can
 * reuse it instead of allocating again. A Block takes the held block when that is large enough;
 * otherwise it frees the held block and allocates a new one, asking for huge pages.
 */
#include "scratch.h"

#include <gmp.h>
#include <sys/mman.h>

#include <cstdint>
#include <mutex>

#include "mul.h"

namespace mul {

namespace {

std::mutex kept_mutex;
void* kept = nullptr;
std::size_t kept_bytes = 0;
constexpr std::size_t LINE = 64;

// The four-step passes stride across the whole block, one 64-byte row per
// 4 KiB page and more: with small pages nearly every row misses the
// translation buffers. Huge pages, where the system gives them on request.
void ask_for_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE = std::uintptr_t{1} << 21;
    // Only whole 2 MiB pages inside the block are advised: data 0x1F0000, bytes 0x400000 give from
    // 0x200000 and to 0x400000, one huge page.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + HUGE - 1) & ~(HUGE - 1),
                         to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

void* allocate_block(std::size_t bytes) {
    void* (*allocate)(size_t);
    mp_get_memory_functions(&allocate, nullptr, nullptr);
    return allocate(bytes);
}

void release_block(void* data, std::size_t bytes) {
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(data, bytes);
}

void keep_or_release(void* data, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(kept_mutex);
    // The larger block is the one kept: a returned block no larger than the held one is freed, and
    // a larger one replaces it.
    if (kept && kept_bytes >= bytes) {
        release_block(data, bytes);
    } else {
        if (kept) release_block(kept, kept_bytes);
        kept = data;
        kept_bytes = bytes;
    }
}

// The extra LINE bytes leave room for doubles after align() moves data up by as many as 63 bytes.
Block::Block(std::size_t doubles) : bytes(doubles * sizeof(double) + LINE) {
    const auto align = [this] {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
        data = reinterpret_cast<double*>((at + LINE - 1) & ~std::uintptr_t{LINE - 1});
    };
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        if (kept && kept_bytes >= bytes) {
            raw = kept;
            // bytes takes the held block's size, so the later release passes GMP the size that was
            // actually allocated.
            bytes = kept_bytes;
            kept = nullptr;
            align();
            return;
        }
        // A held block too small to use is freed before the new allocation, so the two are not
        // both held at the peak.
        if (kept) release_block(kept, kept_bytes);
        kept = nullptr;
    }
    raw = allocate_block(bytes);
    ask_for_huge_pages(raw, bytes);
    align();
}

Block::~Block() {
    if (raw) keep_or_release(raw, bytes);
}

void release_kept_scratch() {
    std::lock_guard<std::mutex> lock(kept_mutex);
    if (kept) release_block(kept, kept_bytes);
    kept = nullptr;
    kept_bytes = 0;
}

}  // namespace mul
