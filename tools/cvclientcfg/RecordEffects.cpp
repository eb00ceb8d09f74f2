/*
 * Finds out what records do by trying them: a new ClientConfiguration is put into a known state,
 * declare runs on the records, and the state is compared. effectOf words the differences between
 * before and after, isOverriddenBy compares the final states of two runs, and probeValues lists
 * other values worth trying in place of a given one. No step after declare is run.
 */
#include "RecordEffects.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// A record that enables something shows no change when it is already enabled, and one that
// disables shows none when it is already clear. So each question is asked from both starts.
enum class Start { allClear, allSet };

// Copies the flags out of the agents, since the agents themselves change during declare and a
// snapshot must not change with them.
ObservedState observe(ClientConfiguration& configuration) {
    ObservedState state;
    state.forceConfigure = configuration.isForceConfigure();
    const UserAccount account = configuration.getUserAccount();
    state.domain = account.getDomain();
    state.username = account.getUsername();
    state.password = account.getPassword();
    for (SupportedApp* agent : configuration.getApplications()) {
        AgentState agentState;
        agentState.appEnabled = agent->appEnabled;
        agentState.noGRT = agent->noGRT;
        for (int version = 0; version < agent->versionCount; ++version) {
            agentState.versionEnabled.push_back(agent->versionEnabled[version]);
        }
        state.agents.push_back(agentState);
    }
    return state;
}

void prepare(ClientConfiguration& configuration, Start start, const std::wstring& accountStart) {
    const bool value = start == Start::allSet;
    for (SupportedApp* agent : configuration.getApplications()) {
        agent->appEnabled = value;
        agent->noGRT = value;
        for (int version = 0; version < agent->versionCount; ++version) {
            agent->versionEnabled[version] = value;
        }
    }
    configuration.setCorvaneUser(accountStart, accountStart, accountStart);
}

// A text longer than every record, so equal to none of their values.
std::wstring accountStartFor(const std::vector<std::wstring>& records) {
    // The extra character makes the text longer than a single record too: "A=1" gives 4 characters
    // against 3.
    std::wstring start = L"\x01";
    for (const std::wstring& record : records) {
        start += record;
    }
    return start;
}

// Each record is followed by the separator, the last one too: "A=1" and "B=2" with ";" give
// ";A=1;B=2;".
std::wstring declarationOf(wchar_t separator, const std::vector<std::wstring>& records) {
    std::wstring declaration(1, separator);
    for (const std::wstring& record : records) {
        declaration += record;
        declaration += separator;
    }
    return declaration;
}

struct BeforeAfter {
    ObservedState before;
    ObservedState after;
    std::vector<std::wstring> agentNames;
};

// Uses a new configuration for each run, so that nothing is left over from an earlier one. The
// first snapshot has to come after prepare and before declare, or the preparation would count as
// an effect. The status and message of declare are dropped, as the state alone is compared.
BeforeAfter declareFrom(Start start, wchar_t separator, const std::vector<std::wstring>& records,
                        const std::wstring& accountStart) {
    ClientConfiguration configuration;
    prepare(configuration, start, accountStart);
    BeforeAfter result;
    result.before = observe(configuration);
    std::wstring message;
    configuration.declare(declarationOf(separator, records), message);
    result.after = observe(configuration);
    for (SupportedApp* agent : configuration.getApplications()) {
        // An agent is named by its first UID, or by an empty text when it has none.
        result.agentNames.emplace_back(agent->versionCount > 0 && agent->UIDs[0] != nullptr ? agent->UIDs[0] : L"");
    }
    return result;
}

// Both starts can find the same change, such as a new password; it is listed once.
void note(Effect& effect, const std::string& change) {
    if (std::find(effect.changes.begin(), effect.changes.end(), change) == effect.changes.end()) {
        effect.changes.push_back(change);
    }
}

void describe(const BeforeAfter& run, Effect& effect) {
    const ObservedState& before = run.before;
    const ObservedState& after = run.after;
    if (before.forceConfigure != after.forceConfigure) {
        note(effect, after.forceConfigure ? "sets the force flag" : "clears the force flag");
    }
    if (before.domain != after.domain) {
        note(effect, "sets the account's domain");
    }
    if (before.username != after.username) {
        note(effect, "sets the account's user name");
    }
    if (before.password != after.password) {
        note(effect, "sets the account's password");
        effect.setsPassword = true;
    }
    // Agents are matched by their index and shown counted from 1. The loop over versions relies on
    // both snapshots holding equally many for an agent. If the third version of the first agent
    // goes from clear to set, the line begins "enables version 3 of agent 1".
    for (std::size_t index = 0; index < after.agents.size() && index < before.agents.size(); ++index) {
        const AgentState& was = before.agents[index];
        const AgentState& is = after.agents[index];
        const std::string agent = "agent " + std::to_string(index + 1) + " (" + toLocaleText(run.agentNames[index]) + ")";
        if (was.appEnabled != is.appEnabled) {
            note(effect, (is.appEnabled ? "enables " : "disables ") + agent);
        }
        if (was.noGRT != is.noGRT) {
            note(effect, (is.noGRT ? "sets noGRT of " : "clears noGRT of ") + agent);
        }
        for (std::size_t version = 0; version < is.versionEnabled.size(); ++version) {
            if (was.versionEnabled[version] != is.versionEnabled[version]) {
                note(effect, (is.versionEnabled[version] ? "enables version " : "disables version ") +
                                 std::to_string(version + 1) + " of " + agent);
            }
        }
    }
}

std::wstring withCase(std::wstring text, bool upper) {
    for (wchar_t& character : text) {
        character = static_cast<wchar_t>(upper ? std::towupper(static_cast<wint_t>(character))
                                               : std::towlower(static_cast<wint_t>(character)));
    }
    return text;
}

// Takes off blanks and tabs at both ends: two blanks, "YES" and a tab give first 2, last 4 and so
// 3 characters. A text of blanks alone returns early, because substr would throw at npos.
std::wstring trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

// The records are declared together, so the result is the effect of the whole list, gathered from
// both starts.
Effect effectOf(wchar_t separator, const std::vector<std::wstring>& records) {
    const std::wstring accountStart = accountStartFor(records);
    Effect effect;
    for (const Start start : {Start::allClear, Start::allSet}) {
        describe(declareFrom(start, separator, records, accountStart), effect);
    }
    return effect;
}

// True when leaving out the first record gives the same final state from both starts, which also
// holds for a first record that does nothing. The runs share one accountStart, as different ones
// would make untouched account fields differ.
bool isOverriddenBy(wchar_t separator, const std::wstring& first, const std::wstring& later) {
    const std::wstring accountStart = accountStartFor({first, later});
    for (const Start start : {Start::allClear, Start::allSet}) {
        if (declareFrom(start, separator, {first, later}, accountStart).after !=
            declareFrom(start, separator, {later}, accountStart).after) {
            return false;
        }
    }
    return true;
}

// Varies case and outer blanks, then adds the UIDs and VIDs the agents know. For " yes" the
// variants are " YES", "yes" and "YES"; the lower-case form equals the value and is dropped at the
// end. Duplicates among the others stay.
std::vector<std::wstring> probeValues(const std::wstring& value) {
    std::vector<std::wstring> values = {withCase(value, true), withCase(value, false), trimmed(value),
                                        withCase(trimmed(value), true), L"YES"};
    ClientConfiguration configuration;
    for (SupportedApp* agent : configuration.getApplications()) {
        for (int version = 0; version < agent->versionCount; ++version) {
            for (wchar_t** table : {agent->UIDs, agent->VIDs}) {
                if (table != nullptr && table[version] != nullptr) {
                    values.emplace_back(table[version]);
                }
            }
        }
    }
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
    return values;
}

}  // namespace cvclientcfg::tool
