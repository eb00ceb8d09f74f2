#include "DeclarationInput.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace cvclientcfg::tool {
namespace {

DeclarationText failure(const std::string& displayName, const std::string& reason) {
    DeclarationText result;
    result.error = "cannot read " + displayName + ": " + reason;
    return result;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void stripFinalLineEnd(std::string& text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
}

DeclarationText readDeclaration(std::FILE* stream, const std::string& displayName) {
    DeclarationText result;
    char chunk[4096];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, stream);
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
    if (result.text.find('\0') != std::string::npos) {
        return failure(displayName, "it contains a NUL byte");
    }
    stripFinalLineEnd(result.text);
    result.ok = true;
    return result;
}

DeclarationText readDeclarationFile(const std::string& path) {
    const std::string displayName = "'" + path + "'";
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return failure(displayName, std::strerror(errno));
    }
    errno = 0;
    return readDeclaration(file.get(), displayName);
}

DeclarationText readDeclarationFromStandardInput() {
    errno = 0;
    return readDeclaration(stdin, "standard input");
}

}  // namespace cvclientcfg::tool
