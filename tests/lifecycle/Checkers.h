// Whether a checker (valgrind, a sanitizer) runs this program: it slows
// every call and holds freed memory back, so long runs are shortened and the
// resident set says nothing about the library.
#ifndef CVCLIENTCFG_TESTS_LIFECYCLE_CHECKERS_H
#define CVCLIENTCFG_TESTS_LIFECYCLE_CHECKERS_H

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CVCLIENTCFG_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CVCLIENTCFG_TEST_SANITIZED 1
#endif
#endif

namespace cvclientcfg::test {

inline bool underAChecker() {
#if defined(CVCLIENTCFG_TEST_SANITIZED)
    return true;
#elif defined(RUNNING_ON_VALGRIND)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_LIFECYCLE_CHECKERS_H
