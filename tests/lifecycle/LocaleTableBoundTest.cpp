// The bounds of the library's table of locale objects: every slot and every
// byte of the key store serves, keys past the store are kept all the same,
// and a locale made past the slots is freed by the call that made it. Each
// test is a process of its own, since the table lasts for the life of the
// process; they reach the table's sizes, so they link the library's archive.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstddef>
#include <optional>
#include <string>

#include "CtypeLocaleTable.h"
#include "HandedOut.h"
#include "NewlocaleCounter.h"
#include "TestLocales.h"
#include "cvclientcfg.h"

namespace cvclientcfg::test {
namespace {

const std::optional<std::string> eAcuteInUtf8("\xC3\xA9");

// A name no locale answers to, wherever LOCPATH points.
constexpr const char* uninstalled = "zz_ZZ.NOT-INSTALLED";

// Distinct keys that differ in LOCPATH alone; every fourth names no locale,
// so that kept failures take slots as found locales do.
struct NumberedKey {
    std::string searchPath;
    const char* name;
    std::optional<std::string> eAcute;  // how é is handed out under it
};

NumberedKey numberedKey(std::size_t key) {
    const bool found = key % 4 != 3;
    return {"/nonexistent/key-" + std::to_string(key) + ":/usr/lib/locale", found ? "C.UTF-8" : uninstalled,
            found ? eAcuteInUtf8 : std::nullopt};
}

void useKey(ScopedEnvironment& environment, const NumberedKey& key) {
    environment.set("LOCPATH", key.searchPath).set("LC_ALL", key.name);
}

class LocaleTableBounds : public testing::Test {
protected:
    LocaleTableBounds() { environment.unset("LC_ALL").unset("LC_CTYPE").unset("LANG").unset("LOCPATH"); }

    // Fills every slot, each key made once, and checks that a second round
    // makes none again.
    void fillEverySlot() {
        const long before = newlocaleCalls();
        for (std::size_t key = 0; key < ctypeLocaleTableSlots; ++key) {
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key << ", first call";
        }
        ASSERT_EQ(newlocaleCalls() - before, static_cast<long>(ctypeLocaleTableSlots));
        const long afterFirstRound = newlocaleCalls();
        for (std::size_t key = 0; key < ctypeLocaleTableSlots; ++key) {
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key << ", second call";
            ASSERT_EQ(newlocaleCalls(), afterFirstRound) << "key " << key << " was not kept";
        }
    }

    ScopedEnvironment environment;
};

TEST_F(LocaleTableBounds, EverySlotUpToTheLastKeepsItsKey) { fillEverySlot(); }

TEST_F(LocaleTableBounds, PastTheLastSlotEachCallMakesItsOwnLocaleAndFreesIt) {
    fillEverySlot();
    ASSERT_FALSE(HasFatalFailure());
    for (int round = 0; round < 3; ++round) {
        for (std::size_t key = ctypeLocaleTableSlots; key < ctypeLocaleTableSlots + 8; ++key) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", key " << key);
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            const long made = newlocaleCalls();
            const long freed = freelocaleCalls();
            ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute);
            EXPECT_EQ(newlocaleCalls() - made, 1);
            EXPECT_EQ(freelocaleCalls() - freed, numbered.eAcute ? 1 : 0) << "a locale made past the bound was kept";
        }
    }
    // The keys kept before the table filled are still kept.
    const long before = newlocaleCalls();
    for (std::size_t key = 0; key < ctypeLocaleTableSlots; key += 17) {
        const NumberedKey numbered = numberedKey(key);
        useKey(environment, numbered);
        EXPECT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key;
    }
    EXPECT_EQ(newlocaleCalls(), before) << "a locale kept before the table filled was made again";
}

// A LOCPATH of exactly `bytes` bytes that finds what `folder` holds first.
std::string searchPathOfLength(const std::string& folder, std::size_t bytes) {
    std::string path = folder + ":/nonexistent/";
    path.append(bytes - path.size(), 'p');
    return path;
}

TEST_F(LocaleTableBounds, KeysThatFillTheKeyStoreExactlyAndKeysPastItAreKept) {
    // Name and LOCPATH are kept with a NUL each: the first key takes every
    // byte of the store, the others find no room at all.
    const std::string name = "C.UTF-8";
    const std::size_t fillingPath = ctypeLocaleTableKeyBytes - (name.size() + 1) - 1;
    const std::string keys[] = {
        searchPathOfLength("/usr/lib/locale", fillingPath),
        searchPathOfLength("/usr/lib/locale/", fillingPath),  // as long, one byte apart
        searchPathOfLength("/usr/lib/locale", 4 * ctypeLocaleTableKeyBytes),
        "/usr/lib/locale",  // short, but after the store is full
    };
    environment.set("LC_ALL", name);
    for (int round = 0; round < 3; ++round) {
        const long before = newlocaleCalls();
        for (const std::string& searchPath : keys) {
            environment.set("LOCPATH", searchPath);
            ASSERT_EQ(eAcuteHandedOut(), eAcuteInUtf8) << "LOCPATH of " << searchPath.size() << " bytes";
        }
        EXPECT_EQ(newlocaleCalls() - before, round == 0 ? 4 : 0) << "round " << round;
    }
}

// Keys kept by digest stand for their whole text: two LOCPATH values of one
// length, one of which finds the locale and the other not.
TEST_F(LocaleTableBounds, KeysPastTheKeyStoreAreToldApartByEveryByte) {
    CVCLIENTCFG_SKIP_WITHOUT_LOCALE(latin1Locale);
    if (const locale_t installed = newlocale(LC_CTYPE_MASK, latin1Locale, static_cast<locale_t>(nullptr))) {
        freelocale(installed);
        GTEST_SKIP() << latin1Locale << " is installed on the system: no LOCPATH misses it";
    }
    const std::string generated = CVCLIENTCFG_TEST_LOCALES;
    std::string elsewhere = generated;
    elsewhere.back() = elsewhere.back() == 'x' ? 'y' : 'x';
    const std::size_t length = 2 * ctypeLocaleTableKeyBytes;
    const std::string finding = searchPathOfLength(generated, length);
    const std::string missing = searchPathOfLength(elsewhere, length);
    environment.set("LC_ALL", latin1Locale);
    for (int round = 0; round < 2; ++round) {
        environment.set("LOCPATH", finding);
        ASSERT_EQ(eAcuteHandedOut(), std::optional<std::string>("\xE9")) << "round " << round;
        environment.set("LOCPATH", missing);
        ASSERT_EQ(eAcuteHandedOut(), std::nullopt) << "round " << round;  // the thread's locale: C
    }
}

}  // namespace
}  // namespace cvclientcfg::test
