/* A stand-in for the library's C functions, preloaded into the tool by the
 * CLI tests (LD_PRELOAD). It records the declaration exactly as the tool passed
 * it, answers with a status and message text chosen by the test, and checks at
 * exit that the tool released every text it was handed. This reaches what the
 * real library cannot show: any status (256 among them), a message without a
 * final line end, and the declaration's exact bytes.
 *
 * Environment:
 *   STANDIN_RECORD   file that receives each declaration, and "unreleased N"
 *                    at exit when N texts were never released
 *   STANDIN_STATUS   status to return (decimal; default 0)
 *   STANDIN_MESSAGE  text handed out by configureClient (default empty)
 *   STANDIN_UIDS     text handed out by getDiscoveredUIDs (default empty)
 *   STANDIN_PROCESS  file that receives, at each call, "dumpable=D core=C\n":
 *                    whether the process may dump core, and its core-file
 *                    limit, as they stand while the tool holds the password
 */
#include <sys/prctl.h>
#include <sys/resource.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int outstandingTexts;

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

static char* handOut(const char* variable) {
    const char* value = getenv(variable);
    if (value == NULL) {
        value = "";
    }
    char* text = malloc(strlen(value) + 1);
    if (text == NULL) {
        abort();
    }
    strcpy(text, value);
    ++outstandingTexts;
    return text;
}

static unsigned long chosenStatus(void) {
    const char* value = getenv("STANDIN_STATUS");
    return value == NULL ? 0UL : strtoul(value, NULL, 10);
}

__attribute__((destructor)) static void reportUnreleased(void) {
    if (outstandingTexts != 0) {
        char line[64];
        const int length = snprintf(line, sizeof line, "unreleased %d", outstandingTexts);
        appendToRecord(line, (size_t)length);
    }
}

unsigned long configureClient(const char* declaration, char** message) {
    recordProcessState();
    appendToRecord(declaration, strlen(declaration));
    *message = handOut("STANDIN_MESSAGE");
    return chosenStatus();
}

unsigned long getDiscoveredUIDs(char** uids) {
    recordProcessState();
    *uids = handOut("STANDIN_UIDS");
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
