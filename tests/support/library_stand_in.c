/* A stand-in for the library's C functions, for the tests of the tool, the
 * Python package and the Ansible collection. It records each declaration
 * exactly as it arrived, answers with a status and texts chosen by the test,
 * and counts the texts it handed out and not yet got back. This reaches what
 * the real library cannot show: any status (256 among them), a message
 * without a final line end, the declaration's exact bytes and every text
 * left unreleased.
 *
 * Preloaded into the tool (LD_PRELOAD), it is steered by the environment:
 *   STANDIN_RECORD   file that receives each declaration, and "unreleased N"
 *                    at exit when N texts were never released
 *   STANDIN_STATUS   status to return (decimal; default 0)
 *   STANDIN_MESSAGE  text handed out by configureClient (default empty)
 *   STANDIN_UIDS     text handed out by getDiscoveredUIDs (default empty)
 *   STANDIN_PROCESS  file that receives, at each call, "dumpable=D core=C\n":
 *                    whether the process may dump core, and its core-file
 *                    limit, as they stand while the tool holds the password
 *   STANDIN_DESCRIPTORS  file that receives, at each call, "descriptor N\n":
 *                    the number the file took when the stand-in opened it,
 *                    as any file the library opens would
 * Loaded in place of the library (the Python package), the test steers it
 * in-process with standInAnswer(), which overrides the environment, and
 * reads it with standInOutstanding() and standInDeclaration().
 *
 * The other functions are the real library's (forwarded_texts.h): found
 * after the stand-in in the search order when it is preloaded, else loaded
 * from the file STANDIN_REAL_LIBRARY names.
 */
#define _GNU_SOURCE
#include <sys/prctl.h>
#include <sys/resource.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "forwarded_texts.h"

static int outstandingTexts;
static int answerChosen; /* standInAnswer() was called */
static unsigned long answerStatus;
static char* answerText;      /* NULL: the caller's variable is left untouched */
static char* lastDeclaration; /* NULL until a declaration arrived */

static char* copyOf(const char* text) {
    char* copy = malloc(strlen(text) + 1);
    if (copy == NULL) {
        abort();
    }
    return strcpy(copy, text);
}

static char* handOutCopy(const char* text) {
    ++outstandingTexts;
    return copyOf(text);
}

static void appendToRecord(const char* text, size_t length) {
    const char* path = getenv("STANDIN_RECORD");
    if (path == NULL) {
        return;
    }
    FILE* record = fopen(path, "ab");
    if (record != NULL) {
        fwrite(text, 1, length, record);
        fclose(record);
    }
}

static void recordProcessState(void) {
    const char* path = getenv("STANDIN_PROCESS");
    if (path == NULL) {
        return;
    }
    struct rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) != 0) {
        abort();
    }
    FILE* record = fopen(path, "ab");
    if (record != NULL) {
        fprintf(record, "dumpable=%d core=%llu\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                (unsigned long long)core.rlim_cur);
        fclose(record);
    }
}

static void recordDescriptor(void) {
    const char* path = getenv("STANDIN_DESCRIPTORS");
    if (path == NULL) {
        return;
    }
    FILE* record = fopen(path, "ab");
    if (record != NULL) {
        fprintf(record, "descriptor %d\n", fileno(record));
        fclose(record);
    }
}

__attribute__((destructor)) static void reportUnreleased(void) {
    if (outstandingTexts != 0) {
        char line[64];
        const int length = snprintf(line, sizeof line, "unreleased %d", outstandingTexts);
        appendToRecord(line, (size_t)length);
    }
}

void standInAnswer(unsigned long status, const char* text) {
    answerChosen = 1;
    answerStatus = status;
    free(answerText);
    answerText = text == NULL ? NULL : copyOf(text);
    free(lastDeclaration);
    lastDeclaration = NULL;
}

int standInOutstanding(void) {
    return outstandingTexts;
}

const char* standInDeclaration(void) {
    return lastDeclaration;
}

static unsigned long chosenStatus(void) {
    if (answerChosen) {
        return answerStatus;
    }
    const char* value = getenv("STANDIN_STATUS");
    return value == NULL ? 0UL : strtoul(value, NULL, 10);
}

static void handOut(char** variable, const char* environmentVariable) {
    const char* text = answerText;
    if (!answerChosen) {
        text = getenv(environmentVariable);
        text = text == NULL ? "" : text;
    }
    if (text != NULL) {
        *variable = copyOf(text);
        ++outstandingTexts;
    }
}

unsigned long configureClient(const char* declaration, char** message) {
    if (declaration == NULL || message == NULL) {
        return EINVAL;
    }
    recordProcessState();
    recordDescriptor();
    appendToRecord(declaration, strlen(declaration));
    free(lastDeclaration);
    lastDeclaration = copyOf(declaration);
    handOut(message, "STANDIN_MESSAGE");
    return chosenStatus();
}

unsigned long getDiscoveredUIDs(char** uids) {
    if (uids == NULL) {
        return EINVAL;
    }
    recordProcessState();
    recordDescriptor();
    handOut(uids, "STANDIN_UIDS");
    return chosenStatus();
}

unsigned long releaseBuffer(char** buffer) {
    if (buffer != NULL && *buffer != NULL) {
        free(*buffer);
        *buffer = NULL;
        --outstandingTexts;
    }
    return 0;
}
