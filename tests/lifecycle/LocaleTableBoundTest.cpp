// A host that names more distinct locales (name and LOCPATH) than the
// library keeps: every call is still right, and the locales kept before the
// bound was reached are still not made again. A process of its own, since
// the table it fills lasts for the life of the process.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "HandedOut.h"
#include "NewlocaleCounter.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

std::string searchPathOfKey(int key) { return "/nonexistent/key-" + std::to_string(key) + ":/usr/lib/locale"; }

TEST(LocaleTablePastItsBound, EveryCallStillConvertsInTheLocaleNamedNow) {
    // Far more distinct keys than the table holds, each alternating with the
    // C locale, so that no two calls in a row agree.
    constexpr int keys = 64;
    ScopedEnvironment environment;
    environment.unset("LC_ALL").unset("LC_CTYPE").unset("LOCPATH").set("LANG", "C.UTF-8");
    ASSERT_EQ(eAcuteHandedOut(), std::optional<std::string>("\xC3\xA9"));  // kept first
    for (int round = 0; round < 3; ++round) {
        for (int key = 0; key < keys; ++key) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", key " << key);
            environment.set("LOCPATH", searchPathOfKey(key));
            environment.set("LANG", "C.UTF-8");
            ASSERT_EQ(eAcuteHandedOut(), std::optional<std::string>("\xC3\xA9"));
            environment.set("LANG", "C");
            ASSERT_EQ(eAcuteHandedOut(), std::nullopt);
        }
    }
    environment.unset("LOCPATH").set("LANG", "C.UTF-8");
    const long before = newlocaleCalls();
    EXPECT_EQ(eAcuteHandedOut(), std::optional<std::string>("\xC3\xA9"));
    EXPECT_EQ(newlocaleCalls(), before) << "the locale kept before the table filled was made again";
}

}  // namespace
}  // namespace cvclientcfg::test
