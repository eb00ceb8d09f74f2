/* A small harness for test programs written in C: one check macro, a context
 * line that failures name, and the exit code. C99 and the C library only, so
 * that such a program shows exactly what a C host sees through cvclientcfg.h.
 *
 *     test_context("locale %s", locale);   names the case the next checks are about
 *     CHECK(configureClient(text, &message) == 0);
 *     return test_finish();                 EXIT_SUCCESS when every check held
 *
 * Include it in one translation unit per program. */
#ifndef CVCLIENTCFG_TESTS_SUPPORT_C_TEST_HARNESS_H
#define CVCLIENTCFG_TESTS_SUPPORT_C_TEST_HARNESS_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static int test_failures = 0;
static char test_context_text[256] = "";

/* Describes what the checks that follow are about; "" for nothing. */
static inline void test_context(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(test_context_text, sizeof test_context_text, format, arguments);
    va_end(arguments);
}

static inline void test_check(int held, const char* condition, const char* file, int line) {
    if (held) {
        return;
    }
    ++test_failures;
    if (test_context_text[0] != '\0') {
        fprintf(stderr, "%s:%d: check failed: %s [%s]\n", file, line, condition, test_context_text);
    } else {
        fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    }
}

#define CHECK(condition) test_check((condition) ? 1 : 0, #condition, __FILE__, __LINE__)

/* The program's exit code, with one line saying how it went. */
static inline int test_finish(void) {
    if (test_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", test_failures);
        return EXIT_FAILURE;
    }
    puts("all checks passed");
    return EXIT_SUCCESS;
}

#endif /* CVCLIENTCFG_TESTS_SUPPORT_C_TEST_HARNESS_H */
