#include "check/RecordFacts.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/DistinctTexts.h"
#include "check/EffectSearch.h"

namespace cvclientcfg::tool {
namespace {

// Marks a key whose first record already has its text numbered; the largest value, so that it does
// not collide with a real record number.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// The distinct pairs and their distinct keys, as stretches of the
// declaration.
struct Distinct {
    // For each pair: its distinct record.
    std::vector<std::uint32_t> ofPair;
    // For each distinct record: its first pair, and its key.
    std::vector<std::uint32_t> firstPair;
    std::vector<std::uint32_t> key;
    std::size_t keyCount = 0;
};

// Numbers records and keys in order of first appearance. For "A=1", "A=2", "A=1" the first pair
// becomes record 0 with its text left unnumbered. The second finds key 0 known, so "A=1" gets text
// 0 and "A=2" text 1, which makes it record 1. The third finds text 0 and is record 0 again:
// ofPair is 0, 1, 0, with two records and one key.
Distinct distinctOf(std::wstring_view declaration, const std::vector<PairSpan>& pairs) {
    Distinct distinct;
    distinct.ofPair.resize(pairs.size());
    // A record's key is its text up to the first "=", so a record of a new
    // key is a new record: only the records of a key seen before are
    // numbered by their text. In a long declaration of distinct keys that
    // spares most records a second hash and a second large table.
    DistinctTexts keyIds(pairs.size());
    DistinctTexts textIds(16);
    // For each text numbered: its distinct record.
    std::vector<std::uint32_t> recordOfText;
    // For each key: its first distinct record while that one's text is not
    // numbered yet, else none.
    std::vector<std::uint32_t> unnumberedOfKey;
    const auto textOf = [&](std::uint32_t record) {
        return pairs[distinct.firstPair[record]].span().text(declaration);
    };
    // The hashes of the keys a little ahead, whose slots are prepared.
    constexpr std::size_t ahead = 16;
    std::vector<std::size_t> keyHashes(ahead);
    // An index past the end is ignored, so the callers can run ahead without a check of their own;
    // the stale slot is never read.
    const auto hashAhead = [&](std::size_t index) {
        if (index < pairs.size()) {
            keyHashes[index % ahead] = DistinctTexts::hashOf(pairs[index].span().key(declaration));
            keyIds.prepare(keyHashes[index % ahead]);
        }
    };
    for (std::size_t index = 0; index < ahead; ++index) {
        hashAhead(index);
    }
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const RecordSpan record = pairs[index].span();
        // Taken before hashing ahead: index + 16 falls into the same slot of the ring and
        // overwrites this hash.
        const std::size_t keyHash = keyHashes[index % ahead];
        hashAhead(index + ahead);
        const auto nextRecord = static_cast<std::uint32_t>(distinct.firstPair.size());
        const std::uint32_t key = keyIds.idOf(record.key(declaration), keyHash);
        // Key numbers are dense, so a number equal to the count so far means a key not seen
        // before.
        if (key == unnumberedOfKey.size()) {
            unnumberedOfKey.push_back(nextRecord);
        } else {
            // The key's first record gets its text numbered only now, before the current text is
            // looked up; otherwise a repeat of that first record would count as new.
            if (const std::uint32_t first = unnumberedOfKey[key]; first != none) {
                textIds.idOf(textOf(first));
                recordOfText.push_back(first);
                unnumberedOfKey[key] = none;
            }
            const std::uint32_t text = textIds.idOf(record.text(declaration));
            // Text numbers run in step with recordOfText, so a smaller number is a text seen
            // before and its pair shares that record.
            if (text < recordOfText.size()) {
                distinct.ofPair[index] = recordOfText[text];
                continue;
            }
            recordOfText.push_back(nextRecord);
        }
        distinct.ofPair[index] = nextRecord;
        distinct.firstPair.push_back(static_cast<std::uint32_t>(index));
        distinct.key.push_back(key);
    }
    distinct.keyCount = keyIds.size();
    return distinct;
}

// Returns the place of an equal effect, adding it if there is none. The search is linear, so its
// cost grows with the number of different effects, not of records.
std::uint32_t interned(std::vector<Effect>& effects, const Effect& effect) {
    const auto found = std::find(effects.begin(), effects.end(), effect);
    if (found != effects.end()) {
        return static_cast<std::uint32_t>(found - effects.begin());
    }
    effects.push_back(effect);
    return static_cast<std::uint32_t>(effects.size() - 1);
}

class Learning {
public:
    Learning(std::wstring_view declaration, DeclarationRecords records, DeclaringLibrary& library)
        : declaration_(declaration),
          library_(library),
          fixedValues_(library.agentValues()),
          records_(std::move(records)),
          distinct_(distinctOf(declaration, records_.pairs)) {
        fixedValues_.insert(fixedValues_.begin(), L"YES");
    }

    RecordFacts facts() {
        RecordFacts facts;
        // Place 0 must be the empty effect before anything is learned: effect_ starts at 0, and
        // the later passes read 0 as "does nothing".
        facts.effects.emplace_back();
        const std::vector<PairSpan>& pairs = records_.pairs;
        // Without pairs there may be no first character to read; the per-record tables then stay
        // empty, and the loop below never touches them.
        if (!pairs.empty()) {
            RecordProbe probe(library_, declaration_[0], accountStart());
            learnEffects(probe, facts.effects);
            learnKnownKeys(probe);
            learnKnownValues(probe);
            learnOverriding(probe, facts);
        }
        facts.effect.resize(pairs.size());
        facts.known.resize(pairs.size());
        for (std::size_t index = 0; index < pairs.size(); ++index) {
            const std::uint32_t record = distinct_.ofPair[index];
            facts.effect[index] = effect_[record];
            // An effect of its own makes a record known, which is why the later passes may skip
            // such records and leave their flags false.
            facts.known[index] = effect_[record] != 0 || keyKnown_[distinct_.key[record]] || valueKnown_[record];
        }
        // Moved last, since every pass and the loop above still read the pairs.
        facts.records = std::move(records_);
        return facts;
    }

private:
    RecordSpan spanOf(std::size_t distinctRecord) const {
        return records_.pairs[distinct_.firstPair[distinctRecord]].span();
    }
    std::wstring_view textOf(std::size_t distinctRecord) const { return spanOf(distinctRecord).text(declaration_); }
    std::wstring_view keyOf(std::size_t distinctRecord) const { return spanOf(distinctRecord).key(declaration_); }
    std::wstring_view valueOf(std::size_t distinctRecord) const { return spanOf(distinctRecord).value(declaration_); }
    std::size_t distinctCount() const { return distinct_.firstPair.size(); }

    // Takes in the values of the records and the fixed values alike, because the probe declares
    // both.
    std::wstring accountStart() const {
        AccountStart start;
        for (std::size_t record = 0; record < distinctCount(); ++record) {
            start.take(valueOf(record));
        }
        for (const std::wstring& value : fixedValues_) {
            start.take(value);
        }
        return start.text();
    }

    void learnEffects(RecordProbe& probe, std::vector<Effect>& effects) {
        effect_.assign(distinctCount(), 0);
        EffectSearch search(
            probe, [&](std::size_t record, const Effect& effect) { effect_[record] = interned(effects, effect); });
        for (std::size_t record = 0; record < distinctCount(); ++record) {
            search.add(record, textOf(record));
        }
        // Records are declared in batches, so effect_ is complete only after this call; the next
        // passes depend on it.
        search.finish();
    }

    // Whether the library's values make each key that did nothing with some
    // value do something: asked once a key, not once a record.
    void learnKnownKeys(RecordProbe& probe) {
        keyKnown_.assign(distinct_.keyCount, false);
        std::vector<bool> asked(distinct_.keyCount, false);
        EffectSearch search(probe, [&](std::size_t key, const Effect& /*effect*/) { keyKnown_[key] = true; });
        for (std::size_t record = 0; record < distinctCount(); ++record) {
            const std::uint32_t key = distinct_.key[record];
            // A key is asked through its first record without effect, even if another record of
            // that key does something. With "A=YES" effective and "A=x" not, "A=x" still brings
            // the question.
            if (effect_[record] != 0 || asked[key]) {
                continue;
            }
            asked[key] = true;
            for (const std::wstring& value : fixedValues_) {
                // Filed under the key's number, not the record's, so one value that works settles
                // the key for all its records.
                search.add(key, keyOf(record), value);
            }
        }
        search.finish();
    }

    void learnKnownValues(RecordProbe& probe) {
        valueKnown_.assign(distinctCount(), false);
        EffectSearch search(probe, [&](std::size_t record, const Effect& /*effect*/) { valueKnown_[record] = true; });
        ValueVariants variants;
        for (std::size_t record = 0; record < distinctCount(); ++record) {
            // Only records that neither their own effect nor their key has made known are left for
            // this costlier pass.
            if (effect_[record] != 0 || keyKnown_[distinct_.key[record]]) {
                continue;
            }
            for (variants.of(valueOf(record)); variants.next();) {
                search.add(record, keyOf(record), variants.variant());
            }
        }
        search.finish();
    }

    // Walks backwards, so the next pair of the same key is already noted when a pair is reached.
    // Only that neighbour is compared, not any pair further on.
    void learnOverriding(RecordProbe& probe, RecordFacts& facts) {
        const std::vector<PairSpan>& pairs = records_.pairs;
        facts.overriddenBy.assign(pairs.size(), 0);
        // For each key: the pair after the one at hand, + 1, or 0.
        std::vector<std::uint32_t> laterOfKey(distinct_.keyCount, 0);
        // Answers by record and later record, packed into one number. In "A=1", "A=2", "A=1",
        // "A=2" the step from record 0 to record 1 occurs twice but is judged once.
        std::unordered_map<std::uint64_t, bool> judged;
        for (std::size_t index = pairs.size(); index-- > 0;) {
            const std::uint32_t record = distinct_.ofPair[index];
            std::uint32_t& later = laterOfKey[distinct_.key[record]];
            if (later != 0 && effect_[record] != 0) {
                const std::uint32_t laterRecord = distinct_.ofPair[later - 1];
                const auto [found, added] = judged.emplace((std::uint64_t{record} << 32U) | laterRecord, false);
                if (added) {
                    found->second = probe.isOverriddenBy(textOf(record), textOf(laterRecord));
                }
                // The position comes from the pair itself, because the index counts pairs only and
                // records without "=" would shift it.
                facts.overriddenBy[index] = found->second ? pairs[later - 1].position : 0;
            }
            // Noted also for a pair without effect, which then stands as the later record for the
            // one before it.
            later = static_cast<std::uint32_t>(index + 1);
        }
    }

    std::wstring_view declaration_;
    DeclaringLibrary& library_;
    std::vector<std::wstring> fixedValues_;
    DeclarationRecords records_;
    Distinct distinct_;
    std::vector<std::uint32_t> effect_;
    std::vector<bool> keyKnown_;
    std::vector<bool> valueKnown_;
};

}  // namespace

RecordFacts learnFacts(std::wstring_view declaration, DeclarationRecords records, DeclaringLibrary& library) {
    return Learning(declaration, std::move(records), library).facts();
}

}  // namespace cvclientcfg::tool
