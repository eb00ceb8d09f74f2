// Counts the library's calls of newlocale: this program's own definition
// takes the place of the C library's for every shared object it loads, and
// passes each call on.
#ifndef CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H
#define CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H

namespace cvclientcfg::test {

// The calls of newlocale made so far in the process, by anyone.
long newlocaleCalls();

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_LIFECYCLE_NEWLOCALECOUNTER_H
