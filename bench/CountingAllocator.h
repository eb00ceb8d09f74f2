// Counts the heap that a piece of code holds at its peak. Every allocation of
// the process goes through it: malloc and its kin (the C library's own, such
// as the locale data newlocale loads) and operator new.
#ifndef CVCLIENTCFG_BENCH_COUNTINGALLOCATOR_H
#define CVCLIENTCFG_BENCH_COUNTINGALLOCATOR_H

#include <cstddef>

namespace cvclientcfg_bench {

// Whether this build counts the heap at all.
bool heapCounted();

// While alive, tracks the bytes allocated and not yet freed since it began.
// Only one may be alive at a time.
class HeapPeakWindow {
public:
    HeapPeakWindow();
    ~HeapPeakWindow();
    HeapPeakWindow(const HeapPeakWindow&) = delete;
    HeapPeakWindow& operator=(const HeapPeakWindow&) = delete;

    // The highest net growth of the heap since the window opened, in bytes.
    std::size_t peakBytes() const;
};

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_COUNTINGALLOCATOR_H
