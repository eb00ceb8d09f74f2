// The C interface: each function is complete in itself and builds a fresh
// configuration object for its own use.
#include "cvclientcfg.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "DeclarationString.h"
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

unsigned long joinRecords(const char* const* records, size_t count, char** declaration) {
    if (declaration == nullptr || (records == nullptr && count != 0)) {
        return EINVAL;
    }
    for (size_t i = 0; i < count; ++i) {
        if (records[i] == nullptr) {
            return EINVAL;
        }
    }
    // The records are read, and the declaration written, in one locale.
    const cvclientcfg::EnvironmentCtypeScope locale;
    std::wstring joined;
    const int status = cvclientcfg::joinRecords(locale, records, count, joined);
    if (status != 0) {
        return static_cast<unsigned long>(status);
    }
    char* text = nullptr;
    const int converted = cvclientcfg::toCallerBuffer(locale, joined, &text);
    if (converted != 0) {
        releaseBuffer(&text);
        return static_cast<unsigned long>(converted);
    }
    *declaration = text;
    return 0;
}

unsigned long getConversionCodeset(char** codeset, int* fromEnvironment) {
    if (codeset == nullptr) {
        return EINVAL;
    }
    const locale_t before = uselocale(static_cast<locale_t>(nullptr));
    // The scope that every conversion takes: what it puts in effect is, by
    // construction, what a conversion made now would use.
    const cvclientcfg::EnvironmentCtypeScope locale;
    const locale_t inEffect = uselocale(static_cast<locale_t>(nullptr));
    // nl_langinfo_l does not take LC_GLOBAL_LOCALE; nl_langinfo reads the
    // global locale then, as a conversion would.
    const char* const name = inEffect == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, inEffect);
    const std::size_t length = std::strlen(name);
    // The caller buffer: released by releaseBuffer with the array form.
    std::unique_ptr<char[]> buffer(new char[length + 1]);
    std::memcpy(buffer.get(), name, length + 1);
    if (fromEnvironment != nullptr) {
        // The scope leaves the thread's locale as it found it only when the
        // environment names no locale that can be used.
        *fromEnvironment = inEffect != before ? 1 : 0;
    }
    *codeset = buffer.release();
    return 0;
}

const char* getStatusName(unsigned long status) {
    switch (status) {
    case CVCLIENTCFG_STATUS_OK:
        return "ok";
    case CVCLIENTCFG_STATUS_AGENT_FAILED:
        return "agent_failed";
    case CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE:
        return "account_incomplete";
    case CVCLIENTCFG_STATUS_MISSING_GROUP:
        return "missing_group";
    case EINVAL:
        return "invalid_argument";
    case EILSEQ:
        return "invalid_encoding";
    default:
        return "other";
    }
}

}  // extern "C"
