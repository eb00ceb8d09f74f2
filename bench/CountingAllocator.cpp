// Replaces the allocator of the whole process with glibc's own, counted.
// Counting costs a little per call, so it is done only while a HeapPeakWindow
// is open; the timed benchmarks run with it closed.
#include "CountingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef CVCLIENTCFG_BENCH_COUNT_HEAP

extern "C" {
// glibc's own allocator under its internal names. The replacements below must call these, since
// calling malloc or free by its public name from inside its replacement would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Shared by every thread of the process, hence atomic. While it is false, the allocation paths
// leave both totals alone.
std::atomic<bool> counting{false};
// Net bytes since the window opened. It can fall below zero: a block allocated earlier and freed
// inside the window is subtracted without having been added.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakLiveBytes{0};

// Adds the usable size, which may exceed the size requested, so that countFreed can later subtract
// the same amount without a size being stored anywhere.
void countAllocated(void* block) {
    if (block == nullptr || !counting.load(std::memory_order_relaxed)) {
        return;
    }
    const long long now = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                          static_cast<long long>(malloc_usable_size(block));
    long long peak = peakLiveBytes.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > peak && !peakLiveBytes.compare_exchange_weak(peak, now)) {
    }
}

// Has to run before the block is released, because the size is read from the block itself.
void countFreed(void* block) {
    if (block != nullptr && counting.load(std::memory_order_relaxed)) {
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
    }
}

// Does no counting of its own, since std::malloc is the counted replacement below. A request for
// zero bytes becomes one byte, as operator new has to return a non-null pointer.
void* allocateOrThrow(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// Goes straight to glibc, past the counted functions, and therefore counts the block itself.
void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    countAllocated(block);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    countAllocated(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    countAllocated(block);
    return block;
}

void* realloc(void* block, std::size_t size) {
    // The old size must be taken off first, as a successful realloc may already have released the
    // block.
    countFreed(block);
    void* moved = __libc_realloc(block, size);
    // Only a real failure keeps the old block. With size 0, glibc frees the block and returns
    // null, so nothing is added back.
    if (moved == nullptr && block != nullptr && size != 0) {
        countAllocated(block);  // the old block stays
        return nullptr;
    }
    countAllocated(moved);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* block = __libc_memalign(alignment, size);
    countAllocated(block);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    // memalign has already counted the block; a failure is reported through the return value and
    // leaves *result untouched.
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

void free(void* block) {
    countFreed(block);
    __libc_free(block);
}

}  // extern "C"

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
// Every form ends in the counted free, which in glibc also takes aligned blocks. The size argument
// is not needed, since countFreed asks the allocator.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

#endif  // CVCLIENTCFG_BENCH_COUNT_HEAP

namespace cvclientcfg_bench {

#ifdef CVCLIENTCFG_BENCH_COUNT_HEAP

bool heapCounted() { return true; }

HeapPeakWindow::HeapPeakWindow() {
    // Both totals are cleared before counting starts, so that no other thread's allocation is
    // added and then wiped out.
    liveBytes.store(0);
    peakLiveBytes.store(0);
    counting.store(true);
}

HeapPeakWindow::~HeapPeakWindow() { counting.store(false); }

std::size_t HeapPeakWindow::peakBytes() const { return static_cast<std::size_t>(peakLiveBytes.load()); }

#else

// Here the allocator is not replaced and the peak reads 0; heapCounted() lets a caller tell that
// from a measurement.
bool heapCounted() { return false; }
HeapPeakWindow::HeapPeakWindow() = default;
HeapPeakWindow::~HeapPeakWindow() = default;
std::size_t HeapPeakWindow::peakBytes() const { return 0; }

#endif  // CVCLIENTCFG_BENCH_COUNT_HEAP

}  // namespace cvclientcfg_bench
