/* What a host checks of the library at one point of its life: every call
 * gives the result that the environment's locale decides, and the calling
 * thread's locale and the process locale are as they were. Shared by the
 * host programs of this folder, C and C++. */
#ifndef CVCLIENTCFG_TESTS_LIFECYCLE_HOST_PROBE_H
#define CVCLIENTCFG_TESTS_LIFECYCLE_HOST_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The header is C, and so are its names, also where a C++ host includes it. */
/* NOLINTBEGIN(readability-identifier-naming) */

/* The exit code a host returns when the environment it needs cannot be made
 * (ctest's SKIP_RETURN_CODE). */
enum { HOST_SKIPPED = 77 };

/* Sets the host's environment as `name` describes and returns 0, or returns
 * HOST_SKIPPED when that environment's locale is not available:
 *   "utf8"            LANG=C.UTF-8, LOCPATH unset
 *   "latin1-locpath"  LANG=en_US.ISO-8859-1 and a long LOCPATH that finds
 *                     the locales generated for the tests */
int host_set_environment(const char* name);

/* Makes the library's calls and checks their results; `where` names the
 * point of the host's life in failure messages. Safe to call from any
 * thread, one thread at a time. */
void host_probe(const char* where);

/* The number of failed checks so far. */
int host_probe_failures(void);

/* For the last probe of a host's life, after main has returned: prints how
 * it went, and ends the process at once with a failing status if a check
 * failed (a clean run goes on to exit normally, leak checkers included). */
void host_probe_conclude(void);

/* NOLINTEND(readability-identifier-naming) */

#ifdef __cplusplus
}
#endif

#endif /* CVCLIENTCFG_TESTS_LIFECYCLE_HOST_PROBE_H */
