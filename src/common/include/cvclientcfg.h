/* libcvclientcfg: client-side configuration of the backup product.
 *
 * Conventions (they hold for every function below):
 *
 * Buffers. getDiscoveredUIDs and configureClient hand out a text through the
 *   address of a char* variable that belongs to the caller. The text is
 *   allocated by the library, NUL-terminated and carries no length. It belongs
 *   to the caller from the moment the call returns, and the only way to free
 *   it is releaseBuffer(&variable), which also sets the variable to NULL; never
 *   pass it to free() or to another allocator. A variable's earlier content is
 *   overwritten, not freed.
 *
 * Arguments. Pointers are non-NULL unless a function says otherwise. A NULL
 *   where a valid pointer is required is answered with EINVAL; nothing runs
 *   and nothing is handed out. releaseBuffer accepts NULL and a variable that
 *   holds NULL.
 *
 * Results. 0 is success. getDiscoveredUIDs returns 0 or an errno value
 *   (EILSEQ: the text cannot be represented in the caller's encoding).
 *   configureClient returns the status of the configuration run (one of the
 *   cvclientcfg_status values below, or an agent's own code), or an errno
 *   value when the input could not be taken: EINVAL (nothing runs, nothing
 *   is handed out) or EILSEQ (the declaration is not valid in the caller's
 *   encoding: no phase runs and an empty message is handed out).
 *   releaseBuffer always returns 0. getStatusName names any status.
 *
 * Encoding. Texts in both directions are multibyte text in the encoding that
 *   the environment's locale settings name for character types: LC_ALL, else
 *   LC_CTYPE, else LANG, else the C locale (an empty variable counts as
 *   unset). The environment is read at every call. When it names a locale
 *   that is not installed, or a value that setlocale(LC_ALL, "") refuses as
 *   a locale name (a composite such as "LC_CTYPE=en_US.UTF-8;LC_NUMERIC=C",
 *   a malformed name), the calling thread's current locale is used instead.
 *
 * Locale. The library never changes the host's locale: neither the process
 *   locale set with setlocale() nor a thread locale set with uselocale().
 *
 * Threads. Calls may come from several threads at once, and at every point
 *   of a host's life: from exit handlers, static destructors and the
 *   destructors that run as a thread ends (thread_local, pthread_key), in
 *   the main thread during exit() and in worker threads, and in the child
 *   of a fork() whatever the parent's other threads were doing. No call
 *   changes what another gives: a call's result depends only on its
 *   arguments and on the locale settings of the environment at that call.
 *   Between calls the library keeps, for the life of the process, what it
 *   learnt from looking up each locale setting it met (locale name and
 *   LOCPATH), for a fixed number of settings: a locale installed while the
 *   process runs is not found under a setting already looked up. Past that
 *   number a call with a new setting looks it up for itself, and with
 *   LOCPATH set the C library keeps a copy of LOCPATH at each such call: a
 *   host that meets hundreds of distinct settings should not set LOCPATH.
 *
 * Secrets. A declaration may hold a password (CVUSER_PWD). The library
 *   copies it into its own wide strings for the length of the call and
 *   releases them before returning, but it does not clear freed memory, and
 *   neither does the caller's allocator: until reused, the bytes stay in the
 *   process, where a core dump would show them. A host that passes a
 *   password should therefore make itself undumpable for as long as it holds
 *   one (prctl(PR_SET_DUMPABLE, 0) on Linux, or setrlimit(RLIMIT_CORE) to 0,
 *   before reading the password), and overwrite its own copies once the call
 *   has returned, with a write the compiler cannot drop (explicit_bzero).
 *
 * Memory. When memory runs out, C++ callers receive std::bad_alloc; the
 *   caller's variable then keeps its earlier value and nothing is leaked.
 */
#ifndef CVCLIENTCFG_H
#define CVCLIENTCFG_H

#include "cvclientcfg_export.h"
#include "cvclientcfg_version.h"

#include <stddef.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* The statuses that the library's own code gives; the values are fixed.
 * Any other nonzero status of configureClient is an agent's own pre-check
 * code passed on unchanged, or an errno value as described above. */
enum cvclientcfg_status {
    /* Success. */
    CVCLIENTCFG_STATUS_OK = 0,
    /* configureClient: an agent's pre-check returned 1 (and none another
     * nonzero code), or the login configuration or an agent's configure
     * step failed. */
    CVCLIENTCFG_STATUS_AGENT_FAILED = 1,
    /* configureClient: the service login is required and the domain, user
     * name or password is empty; the message text holds a warning line for
     * each empty one. */
    CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE = 2,
    /* ClientConfiguration::validateCorvaneLogin: groups were not found
     * (configureClient never returns it). */
    CVCLIENTCFG_STATUS_MISSING_GROUP = 1321
};

/* Hands out the UIDs of the discovered application data, one per line
 * ("FSSTANDARD" with this library's agents), in *uids. */
CVCLIENTCFG_EXPORT unsigned long getDiscoveredUIDs(char** uids);

/* Applies a declaration string: its first character is the record separator,
 * the records that follow are KEY=value (for example
 * ";FILESYSTEM=STANDARD;CVUSER_NAME=operator"). Hands out the message text
 * (warning lines, each ended by "\n"; possibly empty) in *message and returns
 * the run's status. */
CVCLIENTCFG_EXPORT unsigned long configureClient(const char* declaration, char** message);

/* Frees a text that the library handed out and sets *buffer to NULL.
 * buffer may be NULL, and *buffer may be NULL. Always returns 0. */
CVCLIENTCFG_EXPORT unsigned long releaseBuffer(char** buffer);

/* Since 1.2. Joins records into a declaration string for configureClient,
 * with a separator that occurs in none of them, so that each record arrives
 * whole: a password that holds ';' stays one password. records points to
 * count NUL-terminated texts in the caller's encoding, each one record
 * (KEY=value), taken as it is; records may be NULL when count is 0, which
 * gives a declaration of the separator alone. On success hands out the
 * declaration in *declaration, to be freed with releaseBuffer, and returns 0.
 *
 * The separator is the first of these that occurs in no record and that the
 * caller's encoding represents: ; | , : # ! / ~ ^ & % @ + * $ ? ' ` " < >,
 * then the other ASCII characters in ascending order (the printable ones
 * first, then the control characters), then every other character in
 * ascending order of its code point (surrogates left out), and last the
 * line ends "\n" and "\r", which would cut a declaration that is read as a
 * line. "=" and NUL never separate. The same records in the same encoding
 * always give the same declaration.
 *
 * Returns EINVAL when declaration is NULL, or records is NULL while count is
 * not 0, or one of the records is NULL; EILSEQ when a record is not valid in
 * the caller's encoding; ENOSPC when every character that could separate
 * occurs in some record. On any of these *declaration is left as it was and
 * nothing is handed out. */
CVCLIENTCFG_EXPORT unsigned long joinRecords(const char* const* records, size_t count, char** declaration);

/* Since 1.2. Hands out in *codeset the name of the character set in which a
 * call made now converts texts (nl_langinfo's CODESET of that locale, e.g.
 * "UTF-8", or "ANSI_X3.4-1968" for the C locale's ASCII), to be freed with
 * releaseBuffer. When fromEnvironment is not NULL, *fromEnvironment becomes
 * 1 when that locale is the one the environment names, 0 when the
 * environment names none that can be used and the calling thread's current
 * locale stands in. Returns 0, or EINVAL when codeset is NULL (nothing is
 * handed out). Lets a host explain why a text could not be converted in the
 * terms the library used. */
CVCLIENTCFG_EXPORT unsigned long getConversionCodeset(char** codeset, int* fromEnvironment);

/* Since 1.3. The stable name of a status, for logs and for hosts that report
 * it in words: a status of the enum above is named by its constant in lower
 * case without the prefix CVCLIENTCFG_STATUS_ ("ok", "agent_failed",
 * "account_incomplete", "missing_group"), EINVAL is "invalid_argument",
 * EILSEQ "invalid_encoding", and every other value "other". The text is
 * static ASCII: never NULL, never to be released, the same for every call
 * and in every locale. */
CVCLIENTCFG_EXPORT const char* getStatusName(unsigned long status);

#ifdef __cplusplus
} /* extern "C" */

/* Converts NUL-terminated multibyte text (encoding as above) to wide text.
 * Returns 0, or an errno value (EILSEQ, or EINVAL for a NULL source); on
 * failure target is left unchanged. */
CVCLIENTCFG_EXPORT int _xp_mbstowcs(std::wstring& target, char* source);

/* Converts wide text (up to its first NUL) to a new buffer in *target, to be
 * freed with releaseBuffer. Returns 0, or an errno value: EILSEQ when a
 * character cannot be represented (then *target is set to NULL), EINVAL when
 * target is NULL (then nothing is written). */
CVCLIENTCFG_EXPORT int _xp_wcstombs(char** target, std::wstring text);
#endif

#endif /* CVCLIENTCFG_H */
