/*
 * Routes the replaced global operator new and delete forms into one pair of functions, allocate
 * and release, so that a test can count live blocks and make one chosen allocation fail. A request
 * first passes shouldFail, which takes a step off the shared countdown; only when that lets it
 * through is memory obtained and live raised. The throwing forms turn a null result into
 * std::bad_alloc, while the nothrow forms hand the null on.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace cvclientcfg::test::failing_allocator {
namespace {

// The replaced operators are process-wide by nature, so their bookkeeping is
// too; atomics keep a stray allocation from another thread (none is expected
// in this binary) from corrupting the counts.
std::atomic<long> live{0};
std::atomic<long> countdown{0};  // 0: disarmed
std::atomic<bool> hasFailed{false};

// After failAt(3), three calls see 3, 2 and 1. The one that moves 1 to 0 sets hasFailed and
// returns true; later calls find 0 and return false.
bool shouldFail() {
    long current = countdown.load();
    while (current > 0) {
        // A failed exchange reloads current, so a lost race or a spurious failure retries with the
        // fresh value, and no two threads take the same step.
        if (countdown.compare_exchange_weak(current, current - 1)) {
            if (current == 1) {
                hasFailed = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (shouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null, which allocateOrThrow would report as std::bad_alloc, although
    // operator new owes a non-null pointer even for size zero.
    if (size == 0) {
        size = 1;
    }
    void* memory = nullptr;
    // Memory from malloc and from posix_memalign can both go to std::free, so release needs
    // neither the size nor the alignment.
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (::posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    if (memory != nullptr) {
        ++live;
    }
    return memory;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    void* memory = allocate(size, alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory != nullptr) {
        --live;
        std::free(memory);
    }
}

}  // namespace

long liveAllocations() { return live.load(); }

// Clears the flag before arming; the other order could wipe out a failure that another thread hits
// in between.
void failAt(long k) {
    hasFailed = false;
    countdown = k;
}

// Leaves hasFailed alone, so failed() still answers for the last run after disarming.
void disarm() { countdown = 0; }

bool failed() { return hasFailed.load(); }

}  // namespace cvclientcfg::test::failing_allocator

using cvclientcfg::test::failing_allocator::allocate;
using cvclientcfg::test::failing_allocator::allocateOrThrow;
using cvclientcfg::test::failing_allocator::release;

constexpr std::size_t plain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
