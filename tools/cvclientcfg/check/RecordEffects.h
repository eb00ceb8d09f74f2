// One declare and what it changed: records are declared on a fresh
// configuration object, the state the object exposes is compared before and
// after (the force flag, the account's fields, each agent's appEnabled,
// versionEnabled and noGRT), and the change is described for people. The
// tool keeps no table of keys, so an agent's new keys are known here without
// a change.
#ifndef CVCLIENTCFG_TOOL_RECORDEFFECTS_H
#define CVCLIENTCFG_TOOL_RECORDEFFECTS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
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

// Flags are observed from two starts (all clear, all set) so that a change
// in either direction shows; account fields start as a text that none of the
// records holds.
enum class Start { allClear, allSet };

struct BeforeAfter {
    ObservedState before;
    ObservedState after;
};

// The configuration objects that records are declared on: the library's, or
// in a test one whose agents behave as the test needs.
class DeclaringLibrary {
public:
    DeclaringLibrary() = default;
    DeclaringLibrary(const DeclaringLibrary&) = delete;
    DeclaringLibrary& operator=(const DeclaringLibrary&) = delete;
    DeclaringLibrary(DeclaringLibrary&&) = delete;
    DeclaringLibrary& operator=(DeclaringLibrary&&) = delete;
    virtual ~DeclaringLibrary() = default;

    // Declares on a fresh object whose flags are set as `start` says and
    // whose account fields all hold `accountStart`.
    virtual BeforeAfter declareFrom(Start start, const std::wstring& accountStart, std::wstring declaration) = 0;
    // For people: one name an agent, in the order of the observed states.
    virtual std::vector<std::string> agentNames() = 0;
    // The UIDs and VIDs of the agents: values worth trying under any key.
    virtual std::vector<std::wstring> agentValues() = 0;
};

// The library the tool runs.
class LinkedLibrary final : public DeclaringLibrary {
public:
    BeforeAfter declareFrom(Start start, const std::wstring& accountStart, std::wstring declaration) override;
    std::vector<std::string> agentNames() override;
    std::vector<std::wstring> agentValues() override;
};

// What declaring some records changed, described for people ("sets the
// force flag", "enables agent 1 (FSSTANDARD)").
struct Effect {
    std::vector<std::string> changes;
    bool setsPassword = false;
    bool any() const { return !changes.empty(); }
    bool operator==(const Effect& other) const {
        return changes == other.changes && setsPassword == other.setsPassword;
    }
};

// Declares records on the objects of one library, from both starts.
class RecordProbe {
public:
    // accountStart: a text that no record's value equals.
    RecordProbe(DeclaringLibrary& library, wchar_t separator, std::wstring accountStart);

    wchar_t separator() const { return separator_; }

    // `declaration`: the separator, then records each followed by it.
    Effect effectOf(std::wstring_view declaration);
    // The same of one record given in parts (key, "=", value; or the record
    // whole), put together afresh for each declare: a long record is
    // copied for the library alone.
    Effect effectOfRecord(std::initializer_list<std::wstring_view> parts);
    // As effectOf, without describing: whether anything changed.
    bool changesAnything(std::wstring_view declaration);
    // Whether declaring `first` and then `later` (each a record without the
    // separator) leaves the same state as declaring `later` alone, from
    // every start.
    bool isOverriddenBy(std::wstring_view first, std::wstring_view later);

private:
    DeclaringLibrary& library_;
    wchar_t separator_;
    std::wstring accountStart_;
    std::vector<std::string> agentNames_;
};

// The account fields' start: a text that no value of `values` equals, as
// only values made of U+0001 alone can come near it.
class AccountStart {
public:
    void take(std::wstring_view value);
    std::wstring text() const;

private:
    static constexpr wchar_t startCharacter = L'\x01';
    std::size_t longestRun_ = 0;
};

// Values worth trying under a key that did nothing with its own value,
// besides the library's (agentValues, and the framework's "YES", which go
// with every key alike): the value in other letter case and without blanks,
// each once and none equal to the value itself, in the process's locale as
// it is when the object is made. They are made one at a time into one
// storage: a value may be as long as the declaration.
class ValueVariants {
public:
    ValueVariants();

    // Starts on `value`, which must outlive the variants made of it.
    void of(std::wstring_view value);
    // Makes the next variant, in place of the last: false when there is
    // none left.
    bool next();
    // Until the next call of next() or of().
    std::wstring_view variant() const { return variant_; }

private:
    // In the order they are made: the value in capitals, in small letters,
    // without blanks, without blanks in capitals.
    enum class Kind : std::uint8_t { inCapitals, inSmallLetters, withoutBlanks, withoutBlanksInCapitals, done };

    // Whether the locale maps ASCII letters as ASCII does: then an ASCII
    // value changes case without asking the locale for each character.
    bool plainAscii_;
    std::wstring_view value_;
    std::wstring_view core_;
    bool ascii_ = false;
    bool hasSmall_ = false;
    bool hasCapitals_ = false;
    Kind next_ = Kind::done;
    // Whether the value in capitals was made: the value in small letters
    // may equal it.
    bool madeCapitals_ = false;
    std::wstring made_;
    std::wstring_view variant_;
};

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_RECORDEFFECTS_H
