// A replacement of the global operator new and delete (every form) that
// counts the allocations alive and, when armed, fails the k-th allocation
// with std::bad_alloc (nullptr for the nothrow forms). Only for the
// allocation-failure test binary, which links FailingAllocator.cpp.
#ifndef CVCLIENTCFG_TESTS_FAILINGALLOCATOR_H
#define CVCLIENTCFG_TESTS_FAILINGALLOCATOR_H

#include <cstddef>

namespace cvclientcfg::test::failing_allocator {

// Allocations made through operator new and not yet released, process-wide.
long liveAllocations();

// Fails the k-th allocation from now on (k >= 1), once; later ones succeed.
void failAt(long k);
// Stops counting down; allocations succeed.
void disarm();
// Whether the armed failure has happened since the last failAt.
bool failed();

}  // namespace cvclientcfg::test::failing_allocator

#endif  // CVCLIENTCFG_TESTS_FAILINGALLOCATOR_H
