// The service account's password is held only in memory: no message text
// carries it, whether it came from the declaration string (configureClient,
// declare) or from setCorvaneUser, and also not when the pre-check writes
// its warning lines because an agent requires the login.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientConfiguration.h"
#include "ConfigurationRun.h"
#include "PrecheckWalk.h"
#include "StubAgent.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

// Passwords that share nothing long with the warning lines, so that finding
// one in a message can only mean it was written there.
const std::wstring passwords[] = {L"S3cr3t-horse-battery", L"p\u00e4ssw\u00f6rd-\u20ac-\U0001F511", L" leading blank"};

// An agent that requires the service login, is enabled by the declaration,
// and reports nothing.
class LoginAgent : public StubAgent {
public:
    LoginAgent() : StubAgent({L"LOGIN-V0"}, {L"LOGIN-V0"}) {}
    using StubAgent::declare;
    unsigned long declare(KVPList /*pairs*/) override {
        appEnabled = true;
        return 0;
    }
    bool isCorvaneLoginRequired() override { return true; }
};

// A run over a real configuration object's declare phase and account, with
// agents that require the login, so that the pre-check writes its lines.
class LoginRun {
public:
    int declare(std::wstring declaration, std::wstring& message) {
        const int status = configuration_.declare(std::move(declaration), message);
        cvclientcfg::deliverPairs(agents_, {});
        return status;
    }
    int preconfigureCheck(std::wstring& message) {
        return precheckFor(agents_, configuration_.getUserAccount(), message);
    }
    int configure(std::wstring& message) {
        return cvclientcfg::configureAgents(agents_, message, [this] { return configuration_.configureCorvaneLogin(); });
    }
    bool isForceConfigure() const { return configuration_.isForceConfigure(); }
    ClientConfiguration& configuration() { return configuration_; }

private:
    ClientConfiguration configuration_;
    LoginAgent agent_;
    cvclientcfg::AgentList agents_{&agent_};
};

std::string utf8(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        const auto v = static_cast<unsigned>(c);
        if (v < 0x80) {
            bytes += static_cast<char>(v);
        } else if (v < 0x800) {
            bytes += {static_cast<char>(0xC0 | (v >> 6)), static_cast<char>(0x80 | (v & 0x3F))};
        } else if (v < 0x10000) {
            bytes += {static_cast<char>(0xE0 | (v >> 12)), static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (v & 0x3F))};
        } else {
            bytes += {static_cast<char>(0xF0 | (v >> 18)), static_cast<char>(0x80 | ((v >> 12) & 0x3F)),
                      static_cast<char>(0x80 | ((v >> 6) & 0x3F)), static_cast<char>(0x80 | (v & 0x3F))};
        }
    }
    return bytes;
}

class SecretsTest : public testing::TestWithParam<std::wstring> {
protected:
    void SetUp() override { environment_.onlyLocale("LC_ALL", "C.UTF-8"); }

private:
    ScopedEnvironment environment_;
};

TEST_P(SecretsTest, ConfigureClientHandsOutNoPassword) {
    const std::string password = utf8(GetParam());
    for (const std::string& declaration :
         {";CVUSER_PWD=" + password, ";FILESYSTEM=STANDARD;CVUSER_PWD=" + password + ";FORCE_CONFIGURE=YES",
          "|CVUSER_DOMAIN=CORP|CVUSER_NAME=operator|CVUSER_PWD=" + password}) {
        char* message = nullptr;
        EXPECT_EQ(configureClient(declaration.c_str(), &message), 0UL);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message).find(password), std::string::npos) << message;
        releaseBuffer(&message);
    }
}

// Each case leaves other account fields empty (or none), so that the
// pre-check writes warning lines next to a filled password.
TEST_P(SecretsTest, WarningLinesOfThePrecheckCarryNoPassword) {
    const std::wstring& password = GetParam();
    const std::vector<std::wstring> declarations = {
        L";CVUSER_PWD=" + password,
        L";CVUSER_NAME=operator;CVUSER_PWD=" + password + L";FORCE_CONFIGURE=YES",
        L";CVUSER_DOMAIN=;CVUSER_PWD=" + password + L";CVUSER_NAME=",
        L";CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;CVUSER_PWD=" + password,
    };
    for (const std::wstring& declaration : declarations) {
        SCOPED_TRACE(testing::Message() << "declaration " << utf8(declaration));
        LoginRun run;
        std::wstring message;
        cvclientcfg::runPhases(run, declaration, message);
        EXPECT_EQ(run.configuration().getUserAccount().getPassword(), password);
        EXPECT_EQ(message.find(password), std::wstring::npos) << utf8(message);
    }
    LoginRun warned;
    std::wstring message;
    cvclientcfg::runPhases(warned, L";CVUSER_PWD=" + password, message);
    EXPECT_NE(message.find(L"WARN:CLIENTCFG:CVUSER_DOMAIN_MISSING\n"), std::wstring::npos)
        << "the run wrote no warning line, so it proves nothing";
}

TEST_P(SecretsTest, SetCorvaneUserPasswordReachesNoMessage) {
    const std::wstring& password = GetParam();
    for (const auto& [domain, user] : {std::pair<std::wstring, std::wstring>{L"", L""}, {L"CORP", L""},
                                       {L"CORP", L"operator"}}) {
        LoginRun run;
        run.configuration().setCorvaneUser(domain, user, password);
        std::wstring message;
        run.preconfigureCheck(message);
        run.configure(message);
        EXPECT_EQ(message.find(password), std::wstring::npos) << utf8(message);

        // The library's own run, with its own agents, on the same object.
        std::wstring ownMessage;
        ClientConfiguration& configuration = run.configuration();
        configuration.declare(L";FILESYSTEM=STANDARD", ownMessage);
        configuration.preconfigureCheck(ownMessage);
        configuration.configure(ownMessage);
        EXPECT_EQ(configuration.validateCorvaneLogin(nullptr), 0UL);
        EXPECT_EQ(ownMessage.find(password), std::wstring::npos) << utf8(ownMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, SecretsTest, testing::ValuesIn(passwords));

}  // namespace
}  // namespace cvclientcfg::test
