/*
 * Tracks which versions of an application are turned on, with one flag per index shared by the UID
 * and VID tables. declare raises flags from key/value pairs, and the selection, UID and user group
 * methods read them back, so these yield nothing until a flag is set. appEnabled is kept apart:
 * declare raises it, while setSelectedVersion leaves it alone.
 */
#include "SupportedApp.h"

#include <cwchar>
#include <memory>
#include <string>

#include "cvclientcfg_status.h"

// The tables are held by pointer, so they must outlive the object, and vids needs at least
// uidCount entries. make_unique clears the flags, so each version starts disabled.
SupportedApp::SupportedApp(wchar_t** uids, int uidCount, wchar_t** vids, int /*vidCount: same as uidCount*/)
    : UIDs(uids),
      VIDs(vids),
      versionCount(uidCount),
      versionEnabled(uidCount > 0 ? std::make_unique<bool[]>(static_cast<std::size_t>(uidCount)) : nullptr),
      appEnabled(false),
      noGRT(true) {}

SupportedApp::~SupportedApp() = default;

unsigned long SupportedApp::preconfigureCheck(CSetUser& /*check*/, bool /*flag*/, std::wstring& /*message*/) {
    return CVCLIENTCFG_STATUS_OK;
}

unsigned long SupportedApp::configure(std::wstring& /*message*/) { return CVCLIENTCFG_STATUS_OK; }

bool SupportedApp::isEnabled(int version) { return version >= 0 && version < versionCount && versionEnabled[version]; }

bool SupportedApp::isCorvaneLoginRequired() { return appEnabled; }

void SupportedApp::getUserGroups(int /*version*/, searchGroups& /*groups*/) {}

unsigned long SupportedApp::declare(wchar_t* agentName, KVPList pairs) {
    const std::wstring uidKey = std::wstring(agentName) + L"_UID";
    const std::wstring grtKey = std::wstring(agentName) + L"_GRT";
    for (const auto& [key, value] : pairs) {
        if (uidKey == key) {
            // Flags are only raised here, so several _UID pairs add up; a value that matches no
            // UID exactly, case included, is ignored.
            for (int version = 0; version < versionCount; ++version) {
                if (std::wcscmp(UIDs[version], value) == 0) {
                    versionEnabled[version] = true;
                    appEnabled = true;
                    break;
                }
            }
        } else if (grtKey == key) {
            // The last _GRT pair wins: YES followed by NO leaves noGRT true.
            noGRT = std::wcscmp(value, L"YES") != 0;
        }
    }
    return CVCLIENTCFG_STATUS_OK;
}

void SupportedApp::getUserGroups(searchGroups& groups) {
    for (int version = 0; version < versionCount; ++version) {
        if (isEnabled(version)) {
            getUserGroups(version, groups);
        }
    }
}

int SupportedApp::getSelectedVersion() {
    // Searching downwards lets the highest index win: with 0 and 2 enabled, the result is 2.
    for (int version = versionCount - 1; version >= 0; --version) {
        if (versionEnabled[version]) {
            return version;
        }
    }
    return -1;
}

wchar_t* SupportedApp::getSelectedVersionStr() {
    const int version = getSelectedVersion();
    return version < 0 ? nullptr : VIDs[version];
}

void SupportedApp::setSelectedVersion(int version) {
    // Clearing first leaves at most one version enabled, and an index out of range, such as -1,
    // deselects them all.
    for (int other = 0; other < versionCount; ++other) {
        versionEnabled[other] = false;
    }
    if (version >= 0 && version < versionCount) {
        versionEnabled[version] = true;
    }
}

wchar_t** SupportedApp::getAllVIDs(int& count) {
    count = versionCount;
    return VIDs;
}

std::wstring SupportedApp::getUIDs() {
    std::wstring uids;
    for (int version = 0; version < versionCount; ++version) {
        if (!versionEnabled[version]) {
            continue;
        }
        if (!uids.empty()) {
            uids += L'\n';
        }
        uids += UIDs[version];
    }
    return uids;
}
