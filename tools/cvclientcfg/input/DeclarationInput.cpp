#include "input/DeclarationInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "input/TerminalPassword.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

DeclarationText failure(const std::string& displayName, const std::string& reason) {
    return DeclarationText::failure("cannot read " + displayName + ": " + reason);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives the length without one line end, "\n" or "\r\n": "pw\r\n" gives 2, but "pw\n\n" gives 3
// and "pw\r" stays at 3. Only one goes, so further line ends count as content.
std::size_t withoutFinalLineEnd(const std::string& text) {
    std::string_view rest = text;
    if (!rest.empty() && rest.back() == '\n') {
        rest.remove_suffix(rest.size() >= 2 && rest[rest.size() - 2] == '\r' ? 2 : 1);
    }
    return rest.size();
}

// The maximum is checked as the bytes arrive, so that an input that never
// ends (a pipe from yes, a device) stops the run instead of filling memory.
// It counts the content: a final line end may come on top.
DeclarationText readWhole(std::FILE* stream, const std::string& displayName, std::size_t maximum) {
    const std::size_t lineEnd = 2;
    DeclarationText result;
    // A file's size is known: its text is read into room made once, not
    // into storage that doubles and copies as it grows.
    struct stat status {};
    // The size is only a hint for the reservation, capped so that a huge file reserves no more
    // than could be accepted. Pipes and devices skip this and let the string grow.
    if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        result.value.text.reserve(std::min(static_cast<std::size_t>(status.st_size), maximum + lineEnd));
    }
    char chunk[65536];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, stream);
        // Refused at once: /dev/zero given by mistake would never end.
        if (std::memchr(chunk, '\0', count) != nullptr) {
            return failure(displayName, "it contains a NUL byte");
        }
        // The text never exceeds maximum + lineEnd, since this test comes before the append, so
        // the unsigned subtraction cannot wrap.
        if (count > maximum + lineEnd - result.value.text.size()) {
            return failure(displayName, "it is larger than the maximum of " + exactSize(maximum));
        }
        result.value.text.append(chunk, count);
        // fread returns a short count only at the end of input or on an error; ferror below tells
        // them apart. Input of exactly 65536 bytes takes a second round that reads 0.
        if (count < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(stream) != 0) {
        // fread leaves the read error in errno (a directory gives EISDIR).
        const int error = errno != 0 ? errno : EIO;
        return failure(displayName, std::strerror(error));
    }
    // The loop let in up to two bytes too many, which is right only if they are a line end. With a
    // maximum of 10, 12 bytes ending in "\r\n" pass and 12 bytes of plain text are refused here.
    if (withoutFinalLineEnd(result.value.text) > maximum) {
        return failure(displayName, "it is larger than the maximum of " + exactSize(maximum));
    }
    if (result.value.text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        result.value.inputWithByteOrderMark = displayName;
    }
    result.ok = true;
    return result;
}

// Expects text already stripped, so that an input holding just a line end counts as empty too. A
// password that already failed keeps its own error.
DeclarationText nonEmptyPassword(DeclarationText password, const std::string& whatWasEmpty) {
    if (password.ok && password.value.text.empty()) {
        return DeclarationText::failure(whatWasEmpty +
                                        ": an empty password is refused (CVUSER_PWD= in the declaration sets one); "
                                        "nothing was run");
    }
    return password;
}

using File = std::unique_ptr<std::FILE, FileCloser>;

// A terminal is opened as no controlling one: the tool never takes one over.
File openInput(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    File file(fdopen(descriptor, "rb"));
    if (!file) {
        // close may overwrite errno, and the caller reports the reason fdopen failed. On success
        // the stream owns the descriptor and fclose closes both.
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

DeclarationText readWholeFile(const std::string& path, const std::string& displayName, std::size_t maximum) {
    errno = 0;
    const File file = openInput(path);
    if (!file) {
        return failure(displayName, std::strerror(errno));
    }
    errno = 0;
    return readWhole(file.get(), displayName, maximum);
}

DeclarationText typedPassword(int descriptor) {
    Result<std::string> typed = readPasswordFromTerminal(descriptor, maximumPasswordBytes);
    if (!typed.ok) {
        return DeclarationText::failure(typed.error);
    }
    return nonEmptyPassword(DeclarationText::success({std::move(typed.value), {}}), "no password was typed");
}

// Reads stdin to its end, so a second input taken from it in the same run would find nothing left.
DeclarationText readWholeStandardInput(const std::string& displayName, std::size_t maximum) {
    errno = 0;
    return readWhole(stdin, displayName, maximum);
}

DeclarationText stripped(DeclarationText text) {
    if (text.ok) {
        stripFinalLineEnd(text.value.text);
    }
    return text;
}

// The records of a --records input, one a line (splitRecordLines).
RecordList recordLinesOf(DeclarationText text) {
    if (!text.ok) {
        return RecordList::failure(text.error);
    }
    // Only the text member is moved from, so the byte order mark's name is still there to copy on
    // the next line.
    RecordList records = splitRecordLines(std::move(text.value.text));
    records.value.inputWithByteOrderMark = text.value.inputWithByteOrderMark;
    return records;
}

}  // namespace

void stripFinalLineEnd(std::string& text) { text.resize(withoutFinalLineEnd(text)); }

std::string displayPath(const std::string& path, const char* option) {
    // A declaration given to --file by mistake must not be echoed.
    if (path.find("CVUSER_PWD") != std::string::npos) {
        return std::string("the file given to ") + option;
    }
    return "'" + toShownName(path) + "'";
}

DeclarationText readDeclaration(std::FILE* stream, const std::string& displayName) {
    return stripped(readWhole(stream, displayName, maximumDeclarationBytes));
}

DeclarationText readDeclarationFile(const std::string& path) {
    return stripped(readWholeFile(path, displayPath(path, "--file"), maximumDeclarationBytes));
}

DeclarationText readDeclarationFromStandardInput() {
    return stripped(readWholeStandardInput("standard input", maximumDeclarationBytes));
}

static_assert(maximumDeclarationBytes + 2 < std::numeric_limits<std::uint32_t>::max(),
              "a record's start takes 32 bits");

// Turns the line ends into NULs, so that each record is a C string inside the one buffer, and
// notes where it starts. "A=1\r\n\nB=2" gives starts 0 and 6: the empty line gets none, and the
// last record ends at the string's own terminator. The text must hold no NUL beforehand, or a
// record would end early; readWhole sees to that.
RecordList splitRecordLines(std::string text) {
    RecordList result;
    InputRecords& records = result.value;
    records.text = std::move(text);
    std::string& lines = records.text;
    for (std::size_t start = 0; start < lines.size();) {
        // Without a further "\n", find gives npos, which min turns into the text's size; start
        // then passes the size and the loop ends.
        const std::size_t lineEnd = std::min(lines.find('\n', start), lines.size());
        // A "\r" ends a line only before its "\n".
        const std::size_t end =
            lineEnd < lines.size() && lineEnd > start && lines[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        if (end > start) {
            records.starts.push_back(static_cast<std::uint32_t>(start));
        }
        std::fill(lines.begin() + static_cast<std::ptrdiff_t>(end),
                  lines.begin() + static_cast<std::ptrdiff_t>(lineEnd), '\0');
        if (lineEnd < lines.size()) {
            lines[lineEnd] = '\0';
        }
        start = lineEnd + 1;
    }
    result.ok = true;
    return result;
}

// The pointers lead into text, so they hold only while this object lives and its text is neither
// changed nor moved.
std::vector<const char*> InputRecords::records() const {
    std::vector<const char*> texts;
    texts.reserve(starts.size());
    for (const std::uint32_t start : starts) {
        texts.push_back(text.c_str() + start);
    }
    return texts;
}

RecordList readRecordsFile(const std::string& path) {
    return recordLinesOf(readWholeFile(path, displayPath(path, "--records"), maximumDeclarationBytes));
}

RecordList readRecordsFromStandardInput() {
    return recordLinesOf(readWholeStandardInput("standard input", maximumDeclarationBytes));
}

DeclarationText readPasswordFile(const std::string& path) {
    const std::string displayName = "the password file";
    errno = 0;
    const File file = openInput(path);
    if (!file) {
        return failure(displayName, std::strerror(errno));
    }
    // /dev/tty, or /dev/stdin at a terminal: read as a typed password is,
    // never shown as it is typed.
    if (isTerminal(fileno(file.get()))) {
        return typedPassword(fileno(file.get()));
    }
    errno = 0;
    return nonEmptyPassword(stripped(readWhole(file.get(), displayName, maximumPasswordBytes)),
                            "the password file is empty");
}

DeclarationText readPasswordFromStandardInput() {
    if (isTerminal(STDIN_FILENO)) {
        return typedPassword(STDIN_FILENO);
    }
    return nonEmptyPassword(stripped(readWholeStandardInput("the password on standard input", maximumPasswordBytes)),
                            "the password on standard input is empty");
}

}  // namespace cvclientcfg::tool
