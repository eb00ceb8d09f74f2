// What a record does, learned from the library itself: the record is
// declared alone on a fresh configuration object and the state the object
// exposes is compared before and after (the force flag, the account's fields,
// each agent's appEnabled, versionEnabled and noGRT). The tool keeps no table
// of keys, so an agent's new keys are known here without a change.
#ifndef CVCLIENTCFG_TOOL_RECORDEFFECTS_H
#define CVCLIENTCFG_TOOL_RECORDEFFECTS_H

#include <string>
#include <vector>

namespace cvclientcfg::tool {

struct AgentState {
    bool appEnabled = false;
    bool noGRT = false;
    std::vector<bool> versionEnabled;
    bool operator==(const AgentState& other) const {
        return appEnabled == other.appEnabled && noGRT == other.noGRT && versionEnabled == other.versionEnabled;
    }
};

struct ObservedState {
    bool forceConfigure = false;
    std::wstring domain;
    std::wstring username;
    std::wstring password;
    std::vector<AgentState> agents;
    bool operator==(const ObservedState& other) const {
        return forceConfigure == other.forceConfigure && domain == other.domain && username == other.username &&
               password == other.password && agents == other.agents;
    }
    bool operator!=(const ObservedState& other) const { return !(*this == other); }
};

// What declaring some records changed, described for people ("sets the
// force flag", "enables agent 1 (FSSTANDARD)").
struct Effect {
    std::vector<std::string> changes;
    bool setsPassword = false;
    bool any() const { return !changes.empty(); }
};

// The records, each without separator, declared in order with `separator`.
// Flags are observed from two starts (all clear, all set) so that a change
// in either direction shows; account fields start as a text that none of the
// records holds.
Effect effectOf(wchar_t separator, const std::vector<std::wstring>& records);

// Whether declaring `first` and then `later` leaves the same state as
// declaring `later` alone, from every start.
bool isOverriddenBy(wchar_t separator, const std::wstring& first, const std::wstring& later);

// Values worth trying under a key that did nothing with its own value: the
// value in other letter case and without blanks, the framework's "YES", and
// the UIDs and VIDs of the library's agents.
std::vector<std::wstring> probeValues(const std::wstring& value);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_RECORDEFFECTS_H
