#include "driver/LibraryCalls.h"

#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "cvclientcfg.h"
#include "text/LocaleText.h"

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
    std::string text() const { return text_ != nullptr ? std::string(text_) : std::string(); }

private:
    char* text_ = nullptr;
};

}  // namespace

LibraryAnswer runUids() {
    LibraryText uids;
    LibraryAnswer result;
    result.status = getDiscoveredUIDs(uids.receiver());
    if (result.status == CVCLIENTCFG_STATUS_OK) {
        result.text = uids.text();
        if (!result.text.empty()) {
            result.text += '\n';  // the list has no line end after its last UID
        }
    }
    return result;
}

LibraryAnswer runConfigure(const std::string& declaration) {
    LibraryText message;
    LibraryAnswer result;
    result.status = configureClient(declaration.c_str(), message.receiver());
    result.text = message.text();
    return result;
}

LibraryAnswer runCheck(int conversionStatus, std::wstring declaration) {
    std::wstring messageText;
    // A declaration that cannot be read runs no phase, as in configureClient.
    int status = conversionStatus;
    if (status == CVCLIENTCFG_STATUS_OK) {
        ClientConfiguration configuration;
        status = configuration.declareAndPrecheck(std::move(declaration), messageText);
    }
    LibraryAnswer result;
    result.status = static_cast<unsigned long>(status);
    // A text that cannot be written in the locale is none, as configureClient
    // hands out none.
    if (!toLocaleBytes(messageText, result.text)) {
        result.text.clear();
    }
    return result;
}

}  // namespace cvclientcfg::tool
