// How the pairs of a declaration reach the agents: every agent gets the whole
// list, in record order, as a copy of its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "Pairs.h"
#include "StubAgent.h"

namespace cvclientcfg::test {
namespace {

// What an agent may do to its copy of the list.
enum class Tamper { none, eraseFirst, clearAndAdd, redirect };

// Keeps a deep copy of every list it receives, then changes its own copy.
class PairRecordingAgent : public StubAgent {
public:
    // The tampering is fixed for the agent's lifetime and is repeated on each list it receives.
    explicit PairRecordingAgent(Tamper tamper) : tamper_(tamper) {}

    unsigned long declare(KVPList pairs) override {
        // The texts are recorded before the switch, because the branches below change the very
        // list being recorded.
        received.push_back(pairsOf(pairs));
        switch (tamper_) {
            case Tamper::none:
                break;
            case Tamper::eraseFirst:
                // Erasing begin() of an empty vector is undefined, so an empty list is left as it
                // is.
                if (!pairs.empty()) {
                    pairs.erase(pairs.begin());
                }
                break;
            case Tamper::clearAndAdd:
                pairs.clear();
                // The new pair points into this agent's own string, so it stays valid only as long
                // as the agent does.
                pairs.emplace_back(own_.data(), own_.data());
                break;
            case Tamper::redirect:
                // Here the number of pairs stays the same and only their pointers change, so a
                // list shared between agents would show in the texts and not in the size.
                for (auto& pair : pairs) {
                    pair = {own_.data(), own_.data()};
                }
                break;
        }
        return 7;  // not looked at
    }

    // Holds one element per declare call, so its size is also the count of deliveries.
    std::vector<Pairs> received;

private:
    Tamper tamper_;
    std::wstring own_ = L"INJECTED";
};

TEST(PairDelivery, EveryAgentSeesAllPairsInRecordOrderWhateverTheOthersDid) {
    // The pairs point into this buffer, so it has to outlive them. The empty record and the
    // trailing separator give no pair, which leaves five, and NOTE keeps "a=b" whole.
    std::wstring buffer = L"FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_PWD=pw;FILESYSTEM=STANDARD;NOTE=a=b;";
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
    const Pairs expected = {{L"FORCE_CONFIGURE", L"YES"},
                            {L"CVUSER_DOMAIN", L"CORP"},
                            {L"CVUSER_PWD", L"pw"},
                            {L"FILESYSTEM", L"STANDARD"},
                            {L"NOTE", L"a=b"}};

    // Tamper::none is left out because the first agent has to do damage that the later ones could
    // see.
    for (const Tamper first : {Tamper::eraseFirst, Tamper::clearAndAdd, Tamper::redirect}) {
        // The list is passed once as a named object and once as a temporary copy, so both ways of
        // calling are covered and pairs itself remains usable for the next round.
        for (const bool listNeededAfterwards : {true, false}) {
            PairRecordingAgent a(first);
            // The second agent erases as well, so the third would miss a pair if it were given the
            // second one's list.
            PairRecordingAgent b(Tamper::eraseFirst);
            PairRecordingAgent c(Tamper::none);
            if (listNeededAfterwards) {
                cvclientcfg::deliverPairs({&a, &b, &c}, pairs);
            } else {
                cvclientcfg::deliverPairs({&a, &b, &c}, KVPList(pairs));
            }
            for (const PairRecordingAgent* agent : {&a, &b, &c}) {
                // The size is asserted first because element 0 is read next.
                ASSERT_EQ(agent->received.size(), 1U);
                EXPECT_EQ(agent->received[0], expected);
            }
        }
    }
    // The caller's list is untouched too.
    EXPECT_EQ(pairsOf(pairs), expected);
}

TEST(PairDelivery, AnEmptyListStillReachesEveryAgent) {
    // Two empty records and an "A" without "=" yield no pair at all.
    std::wstring buffer = L";;A;";
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
    ASSERT_TRUE(pairs.empty());
    // The first agent adds a pair to its empty copy; the second must still receive an empty list.
    PairRecordingAgent a(Tamper::clearAndAdd);
    PairRecordingAgent b(Tamper::none);
    cvclientcfg::deliverPairs({&a, &b}, pairs);
    ASSERT_EQ(a.received.size(), 1U);
    ASSERT_EQ(b.received.size(), 1U);
    EXPECT_TRUE(a.received[0].empty());
    EXPECT_TRUE(b.received[0].empty());
}

TEST(PairDelivery, EachAgentIsCalledOncePerDelivery) {
    std::wstring buffer = L"A=1";
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
    PairRecordingAgent a(Tamper::none);
    PairRecordingAgent b(Tamper::none);
    cvclientcfg::deliverPairs({&a, &b}, pairs);
    // Only b is named this time, so a must stay at one delivery while b reaches two, the second
    // again with the full list.
    cvclientcfg::deliverPairs({&b}, pairs);
    EXPECT_EQ(a.received.size(), 1U);
    ASSERT_EQ(b.received.size(), 2U);
    EXPECT_EQ(b.received[1], (Pairs{{L"A", L"1"}}));
}

}  // namespace
}  // namespace cvclientcfg::test
