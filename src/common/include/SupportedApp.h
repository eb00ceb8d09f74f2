// SupportedApp: the abstract base of every application agent.
//
// An agent stands for one kind of application data. It holds a fixed table of
// versions (a VID and a UID each), one enabled flag per version and the
// agent-level flag appEnabled. The configuration object drives every agent
// through the virtual operations below; status codes are 0 for success.
//
// Ownership: the UID and VID tables are borrowed and must outlive the agent;
// the version flags are owned. Pair lists hold pointers into text that belongs
// to whoever made the list (the declare phase): copy what you keep.
// Agents are not copyable.
#ifndef CVCLIENTCFG_SUPPORTEDAPP_H
#define CVCLIENTCFG_SUPPORTEDAPP_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cvclientcfg_export.h"

class CSetUser;
class searchGroups;

// Key/value pairs of a declaration string, in record order. Both pointers of a
// pair point to NUL-terminated text that the list does not own.
using KVPList = std::vector<std::pair<wchar_t*, wchar_t*>>;

class CVCLIENTCFG_EXPORT SupportedApp {
public:
    // uids and vids are tables of uidCount entries each (vidCount is not
    // used); neither is copied.
    SupportedApp(wchar_t** uids, int uidCount, wchar_t** vids, int vidCount);
    SupportedApp(const SupportedApp&) = delete;
    SupportedApp& operator=(const SupportedApp&) = delete;
    SupportedApp(SupportedApp&&) = delete;
    SupportedApp& operator=(SupportedApp&&) = delete;

    // The virtual operations, in the order of the virtual table.
    virtual ~SupportedApp();
    virtual unsigned long discover() = 0;
    virtual unsigned long declare(KVPList pairs) = 0;
    // Default: 0, touching none of its arguments.
    virtual unsigned long preconfigureCheck(CSetUser& check, bool flag, std::wstring& message);
    // Default: 0, touching nothing.
    virtual unsigned long configure(std::wstring& message);
    // Whether a version is enabled; false for a version outside the table.
    virtual bool isEnabled(int version);
    virtual std::wstring getConfigurationMessage() = 0;
    // Default: appEnabled.
    virtual bool isCorvaneLoginRequired();
    // The groups one version requires of the service account. Default: none.
    virtual void getUserGroups(int version, searchGroups& groups);
    virtual std::wstring getNugget() = 0;

    // Takes the pairs "<agentName>_UID" (enables the version whose UID equals
    // the value, and the agent) and "<agentName>_GRT" (noGRT becomes false for
    // "YES", true otherwise). agentName must not be null. Returns 0.
    unsigned long declare(wchar_t* agentName, KVPList pairs);
    // Asks every enabled version, in ascending order, for its groups.
    void getUserGroups(searchGroups& groups);
    // The highest enabled version, or -1.
    int getSelectedVersion();
    // The selected version's VID (the table's own pointer), or null.
    wchar_t* getSelectedVersionStr();
    // Leaves only `version` enabled; a version outside the table leaves none.
    void setSelectedVersion(int version);
    // The VID table itself; stores the number of versions in count.
    wchar_t** getAllVIDs(int& count);
    // The UIDs of the enabled versions, in version order, joined by "\n".
    std::wstring getUIDs();

    wchar_t** UIDs;
    wchar_t** VIDs;
    std::int32_t versionCount;
    std::unique_ptr<bool[]> versionEnabled;  // null when versionCount is 0
    bool appEnabled;
    bool noGRT;
};

#endif  // CVCLIENTCFG_SUPPORTEDAPP_H
