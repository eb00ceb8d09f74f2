/*
 * Reads a declaration, a list of records or a password whole into memory, from a file or from
 * standard input. Each reader passes the raw text either through the removal of one final line end
 * or through the split into records. Failures come back as error text in the result, so a caller
 * has to test ok before using the content.
 */
#include "DeclarationInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "LocaleText.h"
#include "TextLines.h"

namespace cvclientcfg::tool {
namespace {

// Builds a fresh result, so text read before the failure is dropped.
DeclarationText failure(const std::string& displayName, const std::string& reason) {
    DeclarationText result;
    result.error = "cannot read " + displayName + ": " + reason;
    return result;
}

// unique_ptr calls this for a non-null file only, so a failed fopen closes nothing and every later
// return closes the file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

DeclarationText readWhole(std::FILE* stream, const std::string& displayName) {
    DeclarationText result;
    char chunk[4096];
    for (;;) {
        // A short count means the end or an error, and ferror tells them apart below. A file of
        // 5000 bytes arrives as 4096 and 904; one of exactly 4096 needs a second read that returns
        // 0.
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, stream);
        // Refused at once: /dev/zero given by mistake would never end.
        if (std::memchr(chunk, '\0', count) != nullptr) {
            return failure(displayName, "it contains a NUL byte");
        }
        result.text.append(chunk, count);
        if (count < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(stream) != 0) {
        // fread leaves the read error in errno (a directory gives EISDIR).
        const int error = errno != 0 ? errno : EIO;
        return failure(displayName, std::strerror(error));
    }
    result.ok = true;
    return result;
}

// Whether the open file is the one standard input reads. A closed standard
// input is no file (and the open file may then have taken its number).
bool isStandardInput(std::FILE* file) {
    struct stat opened {};
    struct stat input {};
    const int descriptor = fileno(file);
    // Device and inode together identify a file, so standard input is recognised under another
    // path, such as /dev/stdin.
    return descriptor != STDIN_FILENO && fstat(descriptor, &opened) == 0 && fstat(STDIN_FILENO, &input) == 0 &&
           opened.st_dev == input.st_dev && opened.st_ino == input.st_ino;
}

DeclarationText readWholeFile(const std::string& path, const std::string& displayName,
                              bool standardInputTaken = false) {
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return failure(displayName, std::strerror(errno));
    }
    // Tested before any read, since the declaration has already claimed that input.
    if (standardInputTaken && isStandardInput(file.get())) {
        DeclarationText result;
        result.error = displayName + " is standard input, which already carries the declaration";
        result.isStandardInput = true;
        return result;
    }
    // Cleared again so that a value left by the calls above is not reported as the read error.
    errno = 0;
    return readWhole(file.get(), displayName);
}

DeclarationText readWholeStandardInput(const std::string& displayName) {
    errno = 0;
    return readWhole(stdin, displayName);
}

DeclarationText stripped(DeclarationText text) {
    if (text.ok) {
        stripFinalLineEnd(text.text);
    }
    return text;
}

// Carries a read error over unchanged, so the caller sees one kind of result.
RecordList recordsOf(const DeclarationText& text) {
    if (!text.ok) {
        RecordList failed;
        failed.error = text.error;
        return failed;
    }
    return splitRecordLines(text.text);
}

}  // namespace

// Removes one line end at most: "a\r\n" becomes "a", "a\n\n" becomes "a\n", and a lone final "\r"
// stays.
void stripFinalLineEnd(std::string& text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
}

std::string displayPath(const std::string& path, const char* option) {
    // A declaration given to --file by mistake must not be echoed.
    if (path.find("CVUSER_PWD") != std::string::npos) {
        return std::string("the file given to ") + option;
    }
    return "'" + toShownName(path) + "'";
}

DeclarationText readDeclaration(std::FILE* stream, const std::string& displayName) {
    return stripped(readWhole(stream, displayName));
}

DeclarationText readDeclarationFile(const std::string& path) {
    return stripped(readWholeFile(path, displayPath(path, "--file")));
}

DeclarationText readDeclarationFromStandardInput() { return stripped(readWholeStandardInput("standard input")); }

// Blank lines are dropped and the order is kept. Text without any record is still ok, with an
// empty list.
RecordList splitRecordLines(const std::string& text) {
    RecordList result;
    for (std::string& line : linesOf(text)) {
        if (!line.empty()) {
            result.records.push_back(std::move(line));
        }
    }
    result.ok = true;
    return result;
}

RecordList readRecordsFile(const std::string& path) {
    return recordsOf(readWholeFile(path, displayPath(path, "--records")));
}

RecordList readRecordsFromStandardInput() { return recordsOf(readWholeStandardInput("standard input")); }

// Messages use a fixed name in place of the path, so a password typed where the path belongs is
// not echoed.
DeclarationText readPasswordFile(const std::string& path, bool standardInputTaken) {
    return stripped(readWholeFile(path, "the password file", standardInputTaken));
}

DeclarationText readPasswordFromStandardInput() {
    return stripped(readWholeStandardInput("the password on standard input"));
}

}  // namespace cvclientcfg::tool
