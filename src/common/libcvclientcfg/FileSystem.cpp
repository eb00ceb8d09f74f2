#include "FileSystem.h"

#include <cwchar>
#include <string>

#include "cvclientcfg_status.h"

namespace {

// The version tables are exported as arrays of wchar_t*; the texts they point
// to stay in read-only storage, so that a caller who writes to one fails at
// once instead of changing every agent's table.
wchar_t* readOnlyText(const wchar_t* text) {
    return const_cast<wchar_t*>(text);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

}  // namespace

wchar_t* FileSystemVIDs[2] = {readOnlyText(L"STANDARD"), readOnlyText(L"WINDOWS")};
wchar_t* FileSystemUIDs[2] = {readOnlyText(L"FSSTANDARD"), readOnlyText(L"FSWINDOWS")};

FileSystem::FileSystem() : SupportedApp(FileSystemUIDs, 2, FileSystemVIDs, 2), isWindows(false) {
    versionEnabled[0] = true;
    versionEnabled[1] = false;
}

unsigned long FileSystem::discover() {
    appEnabled = true;
    return CVCLIENTCFG_STATUS_OK;
}

unsigned long FileSystem::declare(KVPList pairs) {
    for (const auto& [key, value] : pairs) {
        if (std::wcscmp(key, L"FILESYSTEM") == 0 && std::wcscmp(value, L"STANDARD") == 0) {
            appEnabled = true;
            break;
        }
    }
    return CVCLIENTCFG_STATUS_OK;
}

std::wstring FileSystem::getConfigurationMessage() {
    return std::wstring(L"File System: ") + (appEnabled ? L"None" : L"Not enabled");
}

bool FileSystem::isCorvaneLoginRequired() { return false; }

std::wstring FileSystem::getNugget() {
    const wchar_t* kind = !appEnabled ? L"NONE" : (isWindows ? L"WINDOWS" : L"UNIX");
    return std::wstring(L"FILESYSTEM=") + kind;
}
