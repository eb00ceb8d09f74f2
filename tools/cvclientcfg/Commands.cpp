#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "cvclientcfg.h"

namespace cvclientcfg::tool {
namespace {

// Owns one text that the library handed out and gives it back to the library.
class LibraryText {
public:
    LibraryText() = default;
    ~LibraryText() { releaseBuffer(&text_); }
    LibraryText(const LibraryText&) = delete;
    LibraryText& operator=(const LibraryText&) = delete;

    char** receiver() { return &text_; }
    // A text that could not be converted is handed out as null.
    void print(std::FILE* stream) const {
        if (text_ != nullptr) {
            std::fwrite(text_, 1, std::strlen(text_), stream);
        }
    }
    bool empty() const { return text_ == nullptr || text_[0] == '\0'; }

private:
    char* text_ = nullptr;
};

}  // namespace

unsigned long runUids() {
    LibraryText uids;
    const unsigned long status = getDiscoveredUIDs(uids.receiver());
    if (status == 0 && !uids.empty()) {
        uids.print(stdout);
        std::fputc('\n', stdout);  // the list has no line end after its last UID
    }
    return status;
}

unsigned long runConfigure(const std::string& declaration) {
    LibraryText message;
    const unsigned long status = configureClient(declaration.c_str(), message.receiver());
    message.print(stdout);
    return status;
}

unsigned long runCheck(const std::string& declaration) {
    std::string source = declaration;
    std::wstring wideDeclaration;
    std::wstring messageText;
    // A declaration that cannot be read runs no phase, as in configureClient.
    int status = _xp_mbstowcs(wideDeclaration, source.data());
    if (status == 0) {
        ClientConfiguration configuration;
        status = configuration.declareAndPrecheck(std::move(wideDeclaration), messageText);
    }
    LibraryText message;
    _xp_wcstombs(message.receiver(), messageText);
    message.print(stdout);
    return static_cast<unsigned long>(status);
}

}  // namespace cvclientcfg::tool
