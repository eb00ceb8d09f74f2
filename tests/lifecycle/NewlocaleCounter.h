// Counts the calls of newlocale and freelocale: this program's own
// definitions take the place of the C library's for every shared object it
// loads, and pass each call on.
#ifndef CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H
#define CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H

namespace cvclientcfg::test {

// The calls of newlocale made so far in the process, by anyone.
long newlocaleCalls();

// The calls of freelocale made so far in the process, by anyone.
long freelocaleCalls();

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H
