// The agent every test agent starts from: the four operations an agent must
// supply do nothing and answer 0, so a test overrides only what it drives.
#ifndef CVCLIENTCFG_TESTS_SUPPORT_STUBAGENT_H
#define CVCLIENTCFG_TESTS_SUPPORT_STUBAGENT_H

#include <string>
#include <utility>
#include <vector>

#include "SupportedApp.h"

namespace cvclientcfg::test {

namespace detail {

// Version texts an agent owns. A base class of StubAgent, listed before
// SupportedApp, so that the tables exist when SupportedApp borrows them.
class VersionTexts {
protected:
    VersionTexts(std::vector<std::wstring> uids, std::vector<std::wstring> vids)
        : texts_{std::move(uids), std::move(vids)} {
        for (std::wstring& text : texts_[0]) {
            tables_[0].push_back(text.data());
        }
        for (std::wstring& text : texts_[1]) {
            tables_[1].push_back(text.data());
        }
    }
    wchar_t** uidTable() { return tables_[0].data(); }
    wchar_t** vidTable() { return tables_[1].data(); }
    int versionTotal() const { return static_cast<int>(tables_[0].size()); }

private:
    std::vector<std::wstring> texts_[2];  // never resized, so the pointers stay valid
    std::vector<wchar_t*> tables_[2];
};

}  // namespace detail

class StubAgent : private detail::VersionTexts, public SupportedApp {
public:
    // No versions at all.
    StubAgent() : StubAgent(std::vector<std::wstring>{}, std::vector<std::wstring>{}) {}
    // Versions of its own, one UID and one VID each; no flag set.
    StubAgent(std::vector<std::wstring> uids, std::vector<std::wstring> vids)
        : VersionTexts(std::move(uids), std::move(vids)),
          SupportedApp(uidTable(), versionTotal(), vidTable(), versionTotal()) {}
    // Borrowed tables, handed to SupportedApp as they are.
    StubAgent(wchar_t** uids, int uidCount, wchar_t** vids, int vidCount)
        : VersionTexts({}, {}), SupportedApp(uids, uidCount, vids, vidCount) {}

    using SupportedApp::declare;  // an override of the pair-list declare would hide the named one
    using SupportedApp::getUserGroups;

    unsigned long discover() override { return 0; }
    unsigned long declare(KVPList /*pairs*/) override { return 0; }
    std::wstring getConfigurationMessage() override { return L""; }
    std::wstring getNugget() override { return L""; }
};

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_STUBAGENT_H
