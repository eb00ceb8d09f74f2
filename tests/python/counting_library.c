/* A stand-in for the library's C functions, loaded by the Python package in
 * place of the real library. It answers with a status and texts chosen by the
 * test, keeps the declaration it was given, and counts the texts it handed
 * out and not yet got back, which the real library cannot show.
 *
 * Controlled in-process through standInAnswer(); read with standInOutstanding()
 * and standInDeclaration(). The other functions are the real library's
 * (forwarded_texts.h), which it links.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "forwarded_texts.h"

static unsigned long answerStatus;
static char* answerText;       /* handed out by both functions; NULL: nothing */
static int handOutNothing;
static char* lastDeclaration;  /* NULL until a declaration arrived */
static int outstandingTexts;

static char* copyOf(const char* text) {
    char* copy = malloc(strlen(text) + 1);
    if (copy == NULL) {
        abort();
    }
    return strcpy(copy, text);
}

/* text NULL: the functions leave the caller's variable untouched. */
void standInAnswer(unsigned long status, const char* text) {
    answerStatus = status;
    free(answerText);
    answerText = text == NULL ? NULL : copyOf(text);
    handOutNothing = text == NULL;
    free(lastDeclaration);
    lastDeclaration = NULL;
}

int standInOutstanding(void) { return outstandingTexts; }

const char* standInDeclaration(void) { return lastDeclaration; }

static char* handOutCopy(const char* text) {
    ++outstandingTexts;
    return copyOf(text);
}

static void handOut(char** variable) {
    if (!handOutNothing) {
        *variable = copyOf(answerText == NULL ? "" : answerText);
        ++outstandingTexts;
    }
}

unsigned long configureClient(const char* declaration, char** message) {
    if (declaration == NULL || message == NULL) {
        return EINVAL;
    }
    free(lastDeclaration);
    lastDeclaration = copyOf(declaration);
    handOut(message);
    return answerStatus;
}

unsigned long getDiscoveredUIDs(char** uids) {
    if (uids == NULL) {
        return EINVAL;
    }
    handOut(uids);
    return answerStatus;
}

unsigned long releaseBuffer(char** buffer) {
    if (buffer != NULL && *buffer != NULL) {
        free(*buffer);
        *buffer = NULL;
        --outstandingTexts;
    }
    return 0;
}
