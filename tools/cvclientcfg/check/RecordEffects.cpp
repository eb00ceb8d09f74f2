#include "check/RecordEffects.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// The state is a copy, so the one taken before a declare stays as it was when the object changes
// afterwards.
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
        // A negative versionCount counts as 0; otherwise the end of the range would lie before its
        // start.
        agentState.versionEnabled.assign(agent->versionEnabled.get(),
                                         agent->versionEnabled.get() + std::max(agent->versionCount, 0));
        state.agents.push_back(std::move(agentState));
    }
    return state;
}

void prepare(ClientConfiguration& configuration, Start start, const std::wstring& accountStart) {
    const bool value = start == Start::allSet;
    for (SupportedApp* agent : configuration.getApplications()) {
        agent->appEnabled = value;
        agent->noGRT = value;
        std::fill(agent->versionEnabled.get(), agent->versionEnabled.get() + std::max(agent->versionCount, 0), value);
    }
    // All three fields start as the same text, which no record's value equals, so assigning any
    // one of them shows as a difference.
    configuration.setCorvaneUser(accountStart, accountStart, accountStart);
}

// The runs from both starts add to the same effect, and a change seen from each of them, such as a
// new domain, is listed once.
void note(Effect& effect, const std::string& change) {
    if (std::find(effect.changes.begin(), effect.changes.end(), change) == effect.changes.end()) {
        effect.changes.push_back(change);
    }
}

// Adds to `effect` and does not clear it, so one effect can be passed through several runs. Agents
// and versions are counted from 1 in the text: index 0 and version index 2 read "version 3 of
// agent 1".
void describe(const BeforeAfter& run, const std::vector<std::string>& agentNames, Effect& effect) {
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
    // Goes only as far as both states have agents, so neither list is read past its end; an agent
    // without a name gets empty parentheses.
    for (std::size_t index = 0; index < after.agents.size() && index < before.agents.size(); ++index) {
        const AgentState& was = before.agents[index];
        const AgentState& is = after.agents[index];
        const std::string name = index < agentNames.size() ? agentNames[index] : std::string();
        const std::string agent = "agent " + std::to_string(index + 1) + " (" + name + ")";
        if (was.appEnabled != is.appEnabled) {
            note(effect, (is.appEnabled ? "enables " : "disables ") + agent);
        }
        if (was.noGRT != is.noGRT) {
            note(effect, (is.noGRT ? "sets noGRT of " : "clears noGRT of ") + agent);
        }
        for (std::size_t version = 0; version < is.versionEnabled.size() && version < was.versionEnabled.size();
             ++version) {
            if (was.versionEnabled[version] != is.versionEnabled[version]) {
                note(effect, (is.versionEnabled[version] ? "enables version " : "disables version ") +
                                 std::to_string(version + 1) + " of " + agent);
            }
        }
    }
}

// Whether the locale maps the ASCII letters as ASCII does, and no other
// ASCII character (most values of a long declaration are ASCII).
bool asciiCaseIsPlain() {
    // A Turkish locale, for example, may map "i" to a dotted capital outside ASCII; the answer is
    // then false and the locale is asked for every character.
    for (wint_t character = 0; character < 0x80; ++character) {
        const bool lower = character >= L'a' && character <= L'z';
        const bool upper = character >= L'A' && character <= L'Z';
        if (std::towupper(character) != (lower ? character - 0x20 : character) ||
            std::towlower(character) != (upper ? character + 0x20 : character)) {
            return false;
        }
    }
    return true;
}

// The letter cases an ASCII text holds.
struct AsciiLetters {
    bool ascii = true;
    bool lower = false;
    bool upper = false;
};

AsciiLetters asciiLettersOf(std::wstring_view text) {
    AsciiLetters letters;
    for (const wchar_t character : text) {
        // wchar_t is signed on some platforms, hence the test below 0. From the first character
        // outside ASCII on, both cases are assumed: the variants are then made and compared with
        // the value.
        if (character < 0 || character >= 0x80) {
            return {false, true, true};
        }
        letters.lower = letters.lower || (character >= L'a' && character <= L'z');
        letters.upper = letters.upper || (character >= L'A' && character <= L'Z');
    }
    return letters;
}

// asciiAsAscii: the character is ASCII and the locale maps it as ASCII does.
wchar_t withCase(wchar_t character, bool upper, bool asciiAsAscii) {
    if (asciiAsAscii) {
        // The first of the 26 letters that change: for capitals "a" to "z", so "b" (0x62) becomes
        // "B" (0x42).
        const wchar_t first = upper ? L'a' : L'A';
        if (character >= first && character <= first + 25) {
            return static_cast<wchar_t>(upper ? character - 0x20 : character + 0x20);
        }
        return character;
    }
    return static_cast<wchar_t>(upper ? std::towupper(static_cast<wint_t>(character))
                                      : std::towlower(static_cast<wint_t>(character)));
}

// Works character by character, so the length stays the same. `changed` keeps its storage from one
// call to the next, and `text` must not be a view of it.
void setWithCase(std::wstring_view text, bool upper, bool asciiAsAscii, std::wstring& changed) {
    changed.resize(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        changed[index] = withCase(text[index], upper, asciiAsAscii);
    }
}

// Whether `text` with its case set both ways reads the same.
bool casesAgree(std::wstring_view text, bool asciiAsAscii) {
    for (const wchar_t character : text) {
        if (withCase(character, true, asciiAsAscii) != withCase(character, false, asciiAsAscii)) {
            return false;
        }
    }
    return true;
}

// Only spaces and tabs count here, fewer than isBlank takes. A text of nothing else gives an empty
// view.
std::wstring_view trimmed(std::wstring_view text) {
    const auto blank = [](wchar_t character) { return character == L' ' || character == L'\t'; };
    if (!text.empty() && !blank(text.front()) && !blank(text.back())) {
        return text;
    }
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos) {
        return {};
    }
    // For " a\t" both positions are 1, and the length is 1 - 1 + 1 = 1.
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

BeforeAfter LinkedLibrary::declareFrom(Start start, const std::wstring& accountStart, std::wstring declaration) {
    ClientConfiguration configuration;
    prepare(configuration, start, accountStart);
    BeforeAfter result;
    // Observed after prepare, so that setting up the start does not count as a change.
    result.before = observe(configuration);
    std::wstring message;
    // The message is not looked at: only the state tells what the declaration did.
    configuration.declare(std::move(declaration), message);
    result.after = observe(configuration);
    return result;
}

std::vector<std::string> LinkedLibrary::agentNames() {
    std::vector<std::string> names;
    ClientConfiguration configuration;
    for (SupportedApp* agent : configuration.getApplications()) {
        // An agent without versions or without a first UID still gets an entry, an empty one, so
        // that the names keep the same indexes as the observed agents.
        names.push_back(agent->versionCount > 0 && agent->UIDs[0] != nullptr ? toLocaleText(agent->UIDs[0]) : "");
    }
    return names;
}

// One character longer than the longest run taken: after runs of 1 and 3 the text has 4, and after
// none it has 1. It holds only for values taken before the call.
std::wstring AccountStart::text() const {
    std::wstring start;
    start.assign(longestRun_ + 1, startCharacter);
    return start;
}

std::vector<std::wstring> LinkedLibrary::agentValues() {
    std::vector<std::wstring> values;
    ClientConfiguration configuration;
    for (SupportedApp* agent : configuration.getApplications()) {
        for (int version = 0; version < agent->versionCount; ++version) {
            for (wchar_t** table : {agent->UIDs, agent->VIDs}) {
                // A missing table or entry is passed over. The values are copied, as the
                // configuration object ends with this function; duplicates are kept.
                if (table != nullptr && table[version] != nullptr) {
                    values.emplace_back(table[version]);
                }
            }
        }
    }
    return values;
}

// The names are asked for once, here, and serve every later description. The library is held by
// reference and must outlive the probe.
RecordProbe::RecordProbe(DeclaringLibrary& library, wchar_t separator, std::wstring accountStart)
    : library_(library),
      separator_(separator),
      accountStart_(std::move(accountStart)),
      agentNames_(library.agentNames()) {}

// A record that enables something shows only from the clear start, one that disables only from the
// set start; the effect joins what both runs show.
Effect RecordProbe::effectOf(std::wstring_view declaration) {
    Effect effect;
    for (const Start start : {Start::allClear, Start::allSet}) {
        describe(library_.declareFrom(start, accountStart_, std::wstring(declaration)), agentNames_, effect);
    }
    return effect;
}

Effect RecordProbe::effectOfRecord(std::initializer_list<std::wstring_view> parts) {
    // Two for the separators at both ends: "A", "=" and "1" make 5 characters, reserved at once so
    // that appending does not move the text.
    std::size_t length = 2;
    for (const std::wstring_view part : parts) {
        length += part.size();
    }
    Effect effect;
    for (const Start start : {Start::allClear, Start::allSet}) {
        // Built anew for each start, because the run takes the string over.
        std::wstring declaration;
        declaration.reserve(length);
        declaration += separator_;
        for (const std::wstring_view part : parts) {
            declaration += part;
        }
        declaration += separator_;
        describe(library_.declareFrom(start, accountStart_, std::move(declaration)), agentNames_, effect);
    }
    return effect;
}

// Stops at the first start that shows a change, so only a declaration that changes nothing always
// costs both declares.
bool RecordProbe::changesAnything(std::wstring_view declaration) {
    for (const Start start : {Start::allClear, Start::allSet}) {
        const BeforeAfter run = library_.declareFrom(start, accountStart_, std::wstring(declaration));
        if (run.before != run.after) {
            return true;
        }
    }
    return false;
}

// With ";" as separator, "A=1" and "A=2" are compared as ";A=1;A=2;" against ";A=2;". Only the
// states afterwards count, each pair from the same start; that is up to four declares.
bool RecordProbe::isOverriddenBy(std::wstring_view first, std::wstring_view later) {
    std::wstring alone(1, separator_);
    alone.append(later).push_back(separator_);
    std::wstring both(1, separator_);
    both.append(first).push_back(separator_);
    both.append(later).push_back(separator_);
    for (const Start start : {Start::allClear, Start::allSet}) {
        if (library_.declareFrom(start, accountStart_, both).after !=
            library_.declareFrom(start, accountStart_, alone).after) {
            return false;
        }
    }
    return true;
}

void AccountStart::take(std::wstring_view value) {
    // A value with any other character in it cannot equal the start text, whatever its length. An
    // empty value is never longer than the run and changes nothing.
    if (value.size() > longestRun_ && value.find_first_not_of(startCharacter) == std::wstring_view::npos) {
        longestRun_ = value.size();
    }
}

ValueVariants::ValueVariants() : plainAscii_(asciiCaseIsPlain()) {}

// Resets everything that next() goes by, so one object can serve value after value and reuse its
// storage.
void ValueVariants::of(std::wstring_view value) {
    value_ = value;
    core_ = trimmed(value);
    // A variant equal to the value is dropped, so it is not made: most
    // values of a long declaration are ASCII and in one letter case.
    const AsciiLetters letters = plainAscii_ ? asciiLettersOf(value) : AsciiLetters{false, true, true};
    ascii_ = letters.ascii;
    hasSmall_ = letters.lower;
    hasCapitals_ = letters.upper;
    next_ = Kind::inCapitals;
    madeCapitals_ = false;
}

// Each call goes on with the kind after the last one tried and passes over those that would repeat
// something. " Ab " gives " AB ", " ab ", "Ab" and "AB", then false.
bool ValueVariants::next() {
    const bool blanks = core_.size() != value_.size();
    while (next_ != Kind::done) {
        const Kind kind = next_;
        // Moved on before the kind is tried, so that a return from inside the switch does not make
        // the same kind again.
        next_ = static_cast<Kind>(static_cast<int>(next_) + 1);
        switch (kind) {
        case Kind::inCapitals:
            if (hasSmall_) {
                setWithCase(value_, true, ascii_, made_);
                // Small letters may be merely assumed (text outside ASCII), or the locale may have
                // no capital for them, so the result is compared before it counts as made.
                madeCapitals_ = made_ != value_;
                if (madeCapitals_) {
                    variant_ = made_;
                    return true;
                }
            }
            break;
        case Kind::inSmallLetters:
            if (hasCapitals_) {
                setWithCase(value_, false, ascii_, made_);
                // made_ no longer holds the capitals by now, so whether both cases come out the
                // same is worked out from the value again.
                if (made_ != value_ && !(madeCapitals_ && casesAgree(value_, ascii_))) {
                    variant_ = made_;
                    return true;
                }
            }
            break;
        case Kind::withoutBlanks:
            // Shorter than the value and than the case variants.
            if (blanks) {
                // A view of the value itself, not of made_. For a value of blanks alone it is
                // empty, and the next kind then equals it and is dropped.
                variant_ = core_;
                return true;
            }
            break;
        case Kind::withoutBlanksInCapitals:
            if (blanks) {
                setWithCase(core_, true, ascii_, made_);
                // " AB " has already given "AB" without blanks; its capitals are the same and are
                // not returned a second time.
                if (made_ != core_) {
                    variant_ = made_;
                    return true;
                }
            }
            break;
        case Kind::done:
            break;
        }
    }
    return false;
}

}  // namespace cvclientcfg::tool
