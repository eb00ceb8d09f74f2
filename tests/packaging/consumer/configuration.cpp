// A C++ host of the installed library: drives the configuration object.
#include <ClientConfiguration.h>
#include <cvclientcfg.h>

#include <cstdio>
#include <string>

// Only the message decides the exit code: text left in it by declare or preconfigureCheck gives 1.
// Their return values are just printed. The narrow UID text goes back through releaseBuffer once
// printed.
int main() {
    ClientConfiguration configuration;
    std::wstring message;
    const int declared = configuration.declare(L";FILESYSTEM=STANDARD;CVUSER_NAME=operator", message);
    const int checked = configuration.preconfigureCheck(message);
    configuration.discover();
    char* uids = nullptr;
    _xp_wcstombs(&uids, configuration.getUIDs());
    std::printf("%s %ls %d %d\n", uids, configuration.getUserAccount().getUsername().c_str(), declared, checked);
    releaseBuffer(&uids);
    return message.empty() ? 0 : 1;
}
