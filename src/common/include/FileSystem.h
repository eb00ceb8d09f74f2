// FileSystem: the agent for plain file-system data.
//
// Two versions, from the exported tables below: 0 "STANDARD" / "FSSTANDARD"
// (enabled at construction) and 1 "WINDOWS" / "FSWINDOWS". The declaration
// record FILESYSTEM=STANDARD, or discover(), sets appEnabled. The tables are
// shared by every agent and must not be written.
#ifndef CVCLIENTCFG_FILESYSTEM_H
#define CVCLIENTCFG_FILESYSTEM_H

#include <string>

#include "SupportedApp.h"
#include "cvclientcfg_export.h"

extern CVCLIENTCFG_EXPORT wchar_t* FileSystemVIDs[2];
extern CVCLIENTCFG_EXPORT wchar_t* FileSystemUIDs[2];

class CVCLIENTCFG_EXPORT FileSystem : public SupportedApp {
public:
    FileSystem();

    using SupportedApp::declare;
    using SupportedApp::getUserGroups;

    // Sets appEnabled; returns 0.
    unsigned long discover() override;
    // Sets appEnabled at the first pair FILESYSTEM=STANDARD; returns 0.
    unsigned long declare(KVPList pairs) override;
    // "File System: None" when enabled, "File System: Not enabled" otherwise.
    std::wstring getConfigurationMessage() override;
    // Always false: file-system data needs no service login.
    bool isCorvaneLoginRequired() override;
    // "FILESYSTEM=NONE", or "FILESYSTEM=UNIX" / "FILESYSTEM=WINDOWS" when enabled.
    std::wstring getNugget() override;

    bool isWindows;
};

#endif  // CVCLIENTCFG_FILESYSTEM_H
