/* Preloaded into the tool, for what it does when memory runs out after it
 * has closed standard output. The close of standard output fails with EIO
 * (as on a full disk, or a file server gone) but leaves the stream usable,
 * its descriptor sent to the file FAILING_CLOSE_AFTERMATH names: whatever
 * the tool writes to standard output after the close, which a real close
 * would leave undefined and unseen, lands there. From that close on, every
 * allocation fails.
 *
 * With FAILING_AFTER_FIRST_WRITE set, every allocation fails from the
 * tool's first fwrite to standard output on instead: memory that runs out
 * while a report is being written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <unistd.h>

/* glibc's own allocator, under the names it exports for this. */
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

static int allocationsFail;

void* malloc(size_t size) {
    if (allocationsFail) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (allocationsFail) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) {
    if (allocationsFail) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(memory, size);
}

int fclose(FILE* stream) {
    if (stream != stdout) {
        int (*realClose)(FILE*);
        *(void**)(&realClose) = dlsym(RTLD_NEXT, "fclose");
        if (realClose == NULL) {
            abort();
        }
        return realClose(stream);
    }
    const char* aftermath = getenv("FAILING_CLOSE_AFTERMATH");
    if (aftermath == NULL || fflush(stdout) != 0) {
        abort();
    }
    __fpurge(stdout);
    clearerr(stdout);
    const int descriptor = open(aftermath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || dup2(descriptor, STDOUT_FILENO) < 0) {
        abort();
    }
    close(descriptor);
    allocationsFail = 1;
    errno = EIO;
    return EOF;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    size_t (*realWrite)(const void*, size_t, size_t, FILE*);
    *(void**)(&realWrite) = dlsym(RTLD_NEXT, "fwrite");
    if (realWrite == NULL) {
        abort();
    }
    const size_t written = realWrite(data, size, count, stream);
    if (stream == stdout && getenv("FAILING_AFTER_FIRST_WRITE") != NULL) {
        allocationsFail = 1;
    }
    return written;
}
