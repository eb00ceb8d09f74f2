// How the pairs of a declaration reach the agents: every agent gets the whole
// list, in record order, as a copy of its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "SupportedApp.h"

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// What an agent may do to its copy of the list.
enum class Tamper { None, EraseFirst, ClearAndAdd, Redirect };

// Keeps a deep copy of every list it receives, then changes its own copy.
class RecordingAgent : public SupportedApp {
public:
    explicit RecordingAgent(Tamper tamper) : SupportedApp(nullptr, 0, nullptr, 0), tamper_(tamper) {}

    unsigned long discover() override { return 0; }
    unsigned long declare(KVPList pairs) override {
        Pairs copy;
        for (const auto& [key, value] : pairs) {
            copy.emplace_back(key, value);
        }
        received.push_back(copy);
        switch (tamper_) {
            case Tamper::None:
                break;
            case Tamper::EraseFirst:
                if (!pairs.empty()) {
                    pairs.erase(pairs.begin());
                }
                break;
            case Tamper::ClearAndAdd:
                pairs.clear();
                pairs.emplace_back(own_.data(), own_.data());
                break;
            case Tamper::Redirect:
                for (auto& pair : pairs) {
                    pair = {own_.data(), own_.data()};
                }
                break;
        }
        return 7;  // not looked at
    }
    std::wstring getConfigurationMessage() override { return L""; }
    std::wstring getNugget() override { return L""; }

    std::vector<Pairs> received;

private:
    Tamper tamper_;
    std::wstring own_ = L"INJECTED";
};

TEST(PairDelivery, EveryAgentSeesAllPairsInRecordOrderWhateverTheOthersDid) {
    std::wstring buffer = L"FORCE_CONFIGURE=YES;;CVUSER_DOMAIN=CORP;CVUSER_PWD=pw;FILESYSTEM=STANDARD;NOTE=a=b;";
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
    const Pairs expected = {{L"FORCE_CONFIGURE", L"YES"},
                            {L"CVUSER_DOMAIN", L"CORP"},
                            {L"CVUSER_PWD", L"pw"},
                            {L"FILESYSTEM", L"STANDARD"},
                            {L"NOTE", L"a=b"}};

    for (const Tamper first : {Tamper::EraseFirst, Tamper::ClearAndAdd, Tamper::Redirect}) {
        for (const bool listNeededAfterwards : {true, false}) {
            RecordingAgent a(first);
            RecordingAgent b(Tamper::EraseFirst);
            RecordingAgent c(Tamper::None);
            if (listNeededAfterwards) {
                cvclientcfg::deliverPairs({&a, &b, &c}, pairs);
            } else {
                cvclientcfg::deliverPairs({&a, &b, &c}, KVPList(pairs));
            }
            for (const RecordingAgent* agent : {&a, &b, &c}) {
                ASSERT_EQ(agent->received.size(), 1U);
                EXPECT_EQ(agent->received[0], expected);
            }
        }
    }
    // The caller's list is untouched too.
    Pairs after;
    for (const auto& [key, value] : pairs) {
        after.emplace_back(key, value);
    }
    EXPECT_EQ(after, expected);
}

TEST(PairDelivery, AnEmptyListStillReachesEveryAgent) {
    std::wstring buffer = L";;A;";
    ClientConfiguration configuration;
    const KVPList pairs = configuration.kvpsplit(L';', buffer.data());
    ASSERT_TRUE(pairs.empty());
    RecordingAgent a(Tamper::ClearAndAdd);
    RecordingAgent b(Tamper::None);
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
    RecordingAgent a(Tamper::None);
    RecordingAgent b(Tamper::None);
    cvclientcfg::deliverPairs({&a, &b}, pairs);
    cvclientcfg::deliverPairs({&b}, pairs);
    EXPECT_EQ(a.received.size(), 1U);
    ASSERT_EQ(b.received.size(), 2U);
    EXPECT_EQ(b.received[1], (Pairs{{L"A", L"1"}}));
}

}  // namespace
