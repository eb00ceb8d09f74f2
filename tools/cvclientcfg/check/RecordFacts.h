// The facts the check reports for each record of a declaration (what it does
// alone, whether some value would make its key do something, which later
// record overrides it), gathered with as few declares as the records allow:
// each distinct record is judged once, each distinct key is tried with the
// library's values once, and records are declared many at a time
// (EffectSearch.h). Nothing of the declaration is copied but the batches
// being declared.
#ifndef CVCLIENTCFG_TOOL_RECORDFACTS_H
#define CVCLIENTCFG_TOOL_RECORDFACTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/DeclarationRecords.h"
#include "check/RecordEffects.h"

namespace cvclientcfg::tool {

// A record without "=" does nothing and is known to nobody: facts are kept
// for the pairs alone, a few bytes each.
struct RecordFacts {
    DeclarationRecords records;
    // The distinct effects; the first is "does nothing".
    std::vector<Effect> effects;
    // For each pair: what it does alone, into effects.
    std::vector<std::uint32_t> effect;
    // For each pair: some value makes its key do something (the record's
    // own, the value in other letter case or without blanks, the
    // framework's "YES", an agent's UID or VID).
    std::vector<bool> known;
    // For each pair that does something: the position (1-based) of the next
    // record with the same key when that one leaves the record without
    // effect, else 0.
    std::vector<std::uint32_t> overriddenBy;

    const Effect& effectOf(std::size_t pair) const { return effects[effect[pair]]; }
};

// Of the declaration's records as split already (declarationRecordsOf).
RecordFacts learnFacts(std::wstring_view declaration, DeclarationRecords records, DeclaringLibrary& library);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_RECORDFACTS_H
