/* libcvclientcfg: client-side configuration of the backup product.
 *
 * The manual pages are the reference: libcvclientcfg(3) gives the
 * conventions that every function follows, and each function has a page of
 * its own (man 3 configureClient). The short contract:
 *
 * - A text that a function hands out through a char** belongs to the caller
 *   and is freed only with releaseBuffer(&variable), never with free().
 * - NULL where a pointer is required gives EINVAL; nothing runs and nothing
 *   is handed out.
 * - Texts are multibyte text in the encoding of the locale that the
 *   environment names for character types (LC_ALL, LC_CTYPE, LANG), read at
 *   every call; a text that cannot be converted gives EILSEQ. The host's
 *   locale is never changed.
 * - Calls may come from any thread, at any point of the host's life.
 */
#ifndef CVCLIENTCFG_H
#define CVCLIENTCFG_H

#include "cvclientcfg_export.h"
#include "cvclientcfg_status.h"
#include "cvclientcfg_version.h"

#include <stddef.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* The statuses of fixed value, enum cvclientcfg_status, are in
 * cvclientcfg_status.h, each with its meaning. */

/* Hands out the UIDs of the discovered application data, one a line, in
 * *uids. Returns 0, EINVAL or EILSEQ. getDiscoveredUIDs(3). */
CVCLIENTCFG_EXPORT unsigned long getDiscoveredUIDs(char** uids);

/* Applies a declaration string (its first character the record separator,
 * then KEY=value records) and hands out the message text in *message.
 * Returns the run's status, EINVAL or EILSEQ. configureClient(3). */
CVCLIENTCFG_EXPORT unsigned long configureClient(const char* declaration, char** message);

/* Frees a text that the library handed out and sets *buffer to NULL;
 * accepts NULL and a variable that holds NULL. Returns 0. releaseBuffer(3). */
CVCLIENTCFG_EXPORT unsigned long releaseBuffer(char** buffer);

/* Since 1.2. Joins count records into a declaration string, handed out in
 * *declaration, with a separator that occurs in none of them. Returns 0,
 * EINVAL, EILSEQ or ENOSPC. joinRecords(3). */
CVCLIENTCFG_EXPORT unsigned long joinRecords(const char* const* records, size_t count, char** declaration);

/* Since 1.2. Hands out in *codeset the name of the character set that a call
 * made now converts texts in; *fromEnvironment (when not NULL) tells whether
 * the environment named that locale. Returns 0 or EINVAL.
 * getConversionCodeset(3). */
CVCLIENTCFG_EXPORT unsigned long getConversionCodeset(char** codeset, int* fromEnvironment);

/* Since 1.3. The fixed name of any status ("ok", "agent_failed", ...,
 * "invalid_encoding", else "other"): static ASCII, never NULL, never
 * released. getStatusName(3). */
CVCLIENTCFG_EXPORT const char* getStatusName(unsigned long status);

#ifdef __cplusplus
} /* extern "C" */

/* Convert between multibyte text in the caller's encoding and wide text, as
 * the C functions do. Return 0, EINVAL or EILSEQ; a buffer from _xp_wcstombs
 * is freed with releaseBuffer. _xp_mbstowcs(3). */
CVCLIENTCFG_EXPORT int _xp_mbstowcs(std::wstring& target, char* source);
CVCLIENTCFG_EXPORT int _xp_wcstombs(char** target, std::wstring text);
#endif

#endif /* CVCLIENTCFG_H */
