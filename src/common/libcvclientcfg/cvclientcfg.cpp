// The C interface: each function is complete in itself and builds a fresh
// configuration object for its own use.
#include "cvclientcfg.h"

#include <cerrno>
#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "EnvironmentLocale.h"
#include "TextConversion.h"

extern "C" {

unsigned long getDiscoveredUIDs(char** uids) {
    if (uids == nullptr) {
        return EINVAL;
    }
    ClientConfiguration configuration;
    configuration.discover();
    return static_cast<unsigned long>(cvclientcfg::toCallerBuffer(configuration.getUIDs(), uids));
}

unsigned long configureClient(const char* declaration, char** message) {
    if (declaration == nullptr || message == nullptr) {
        return EINVAL;
    }
    // Both conversions, the declaration's and the message's, take the
    // locale the environment names at the start of the call.
    const cvclientcfg::EnvironmentCtypeScope locale;
    std::wstring messageText;
    std::wstring wideDeclaration;
    // A declaration that cannot be read runs no phase: applying part of it
    // and reporting success would hide the failure.
    int status = cvclientcfg::toWide(locale, declaration, wideDeclaration);
    if (status == 0) {
        ClientConfiguration configuration;
        status = cvclientcfg::runPhases(configuration, std::move(wideDeclaration), messageText);
    }
    // The message text is handed out whatever its conversion gives; a text
    // that cannot be converted leaves null in the caller's variable.
    cvclientcfg::toCallerBuffer(locale, messageText, message);
    return static_cast<unsigned long>(status);
}

unsigned long releaseBuffer(char** buffer) {
    if (buffer == nullptr || *buffer == nullptr) {
        return 0;
    }
    delete[] * buffer;  // caller buffers are allocated with new[] (TextConversion.cpp)
    *buffer = nullptr;
    return 0;
}

}  // extern "C"
