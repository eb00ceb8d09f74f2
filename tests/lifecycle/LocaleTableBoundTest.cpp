// The bounds of the library's table of locale objects: every byte of the key
// store serves, keys past the store are kept all the same, every slot up to
// the last keeps its key, and a locale made past the slots is freed by the
// call that made it. The table lasts for the life of the process, and a
// checker runs all tests of a program in one, so the bounds are reached in
// one test, step by step, from the empty table. It reads the table's sizes,
// so it links the library's archive.
#include <gtest/gtest.h>
#include <locale.h>
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "Checkers.h"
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

// The bytes the C library's allocator has handed out and not taken back
// (checkers replace the allocator; the tests do not measure under them).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A LOCPATH of exactly `bytes` bytes that finds what `folder` holds first.
std::string searchPathOfLength(const std::string& folder, std::size_t bytes) {
    std::string path = folder + ":/nonexistent/";
    path.append(bytes - path.size(), 'p');
    return path;
}

class LocaleTableBounds : public testing::Test {
protected:
    LocaleTableBounds() { environment.unset("LC_ALL").unset("LC_CTYPE").unset("LANG").unset("LOCPATH"); }

    // Keys around the size of the key store (each text is kept with a NUL):
    // a name one byte too long for the empty store, a name that fills it
    // exactly, then keys that find it full. Names that long are no locale's,
    // and with LOCPATH unset newlocale refuses them without allocating, so
    // the heap shows where the library put the text. Takes 4 slots.
    void fillTheKeyStoreAndGoPastIt() {
        enum class Copied { toTheStore, toMemoryOfItsOwn, notMeasured };
        const struct {
            std::string name;
            std::optional<std::string> searchPath;
            std::optional<std::string> eAcute;
            Copied copied;
        } keys[] = {
            {std::string(ctypeLocaleTableKeyBytes, 'x'), std::nullopt, std::nullopt, Copied::toMemoryOfItsOwn},
            {std::string(ctypeLocaleTableKeyBytes - 1, 'x'), std::nullopt, std::nullopt, Copied::toTheStore},
            {"C.UTF-8", searchPathOfLength("/usr/lib/locale", 4 * ctypeLocaleTableKeyBytes), eAcuteInUtf8,
             Copied::notMeasured},
            {"C.UTF-8", std::string("/usr/lib/locale"), eAcuteInUtf8, Copied::notMeasured},
        };
        for (int round = 0; round < 3; ++round) {
            const long before = newlocaleCalls();
            for (const auto& key : keys) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", a name of " << key.name.size() << " bytes");
                environment.set("LC_ALL", key.name);
                if (key.searchPath) {
                    environment.set("LOCPATH", *key.searchPath);
                } else {
                    environment.unset("LOCPATH");
                }
                const std::size_t heapBefore = heapInUse();
                ASSERT_EQ(eAcuteHandedOut(), key.eAcute);
                const std::size_t heapGrowth = heapInUse() - heapBefore;
                if (round == 0 && !underAChecker() && key.copied != Copied::notMeasured) {
                    if (key.copied == Copied::toTheStore) {
                        EXPECT_LT(heapGrowth, 4096U) << "a text that fits the store was copied elsewhere";
                    } else {
                        EXPECT_GE(heapGrowth, key.name.size()) << "a text too long for the store went into it";
                    }
                }
            }
            ASSERT_EQ(newlocaleCalls() - before, round == 0 ? 4 : 0) << "round " << round;
        }
        slotsUsed += 4;
    }

    // Keys kept past the store are told apart by every byte: two LOCPATH
    // values of one length and one name, one of which finds the locale and
    // the other not. Takes 2
    // slots where the generated Latin-1 locale is there and the system has
    // none.
    void tellApartKeysPastTheKeyStore() {
        if (!haveLatin1Locale()) {
            std::printf("keys past the store not told apart: %s\n", latin1Missing);
            return;
        }
        if (const locale_t installed = newlocale(LC_CTYPE_MASK, latin1Locale, static_cast<locale_t>(nullptr))) {
            freelocale(installed);
            std::printf("keys past the store not told apart: %s is installed, every LOCPATH finds it\n", latin1Locale);
            return;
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
        slotsUsed += 2;
    }

    // Fills every slot left, each key made once, and checks that a second
    // round makes none again.
    void fillEverySlotLeft() {
        const long before = newlocaleCalls();
        for (std::size_t key = slotsUsed; key < ctypeLocaleTableSlots; ++key) {
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key << ", first call";
        }
        ASSERT_EQ(newlocaleCalls() - before, static_cast<long>(ctypeLocaleTableSlots - slotsUsed));
        const long afterFirstRound = newlocaleCalls();
        for (std::size_t key = slotsUsed; key < ctypeLocaleTableSlots; ++key) {
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key << ", second call";
            ASSERT_EQ(newlocaleCalls(), afterFirstRound) << "key " << key << " was not kept";
        }
        slotsUsed = ctypeLocaleTableSlots;
    }

    void goPastTheLastSlot() {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t key = ctypeLocaleTableSlots; key < ctypeLocaleTableSlots + 8; ++key) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", key " << key);
                const NumberedKey numbered = numberedKey(key);
                useKey(environment, numbered);
                const long made = newlocaleCalls();
                const long freed = freelocaleCalls();
                ASSERT_EQ(eAcuteHandedOut(), numbered.eAcute);
                EXPECT_EQ(newlocaleCalls() - made, 1);
                EXPECT_EQ(freelocaleCalls() - freed, numbered.eAcute ? 1 : 0)
                    << "a locale made past the bound was kept";
            }
        }
        // The keys kept before the table filled are still kept.
        const long before = newlocaleCalls();
        for (std::size_t key = 6; key < ctypeLocaleTableSlots; key += 17) {
            const NumberedKey numbered = numberedKey(key);
            useKey(environment, numbered);
            EXPECT_EQ(eAcuteHandedOut(), numbered.eAcute) << "key " << key;
        }
        EXPECT_EQ(newlocaleCalls(), before) << "a locale kept before the table filled was made again";
    }

    ScopedEnvironment environment;
    std::size_t slotsUsed = 0;
};

TEST_F(LocaleTableBounds, EveryByteAndEverySlotServesAndLocalesPastThemAreFreed) {
    ASSERT_NO_FATAL_FAILURE(fillTheKeyStoreAndGoPastIt());
    ASSERT_NO_FATAL_FAILURE(tellApartKeysPastTheKeyStore());
    ASSERT_NO_FATAL_FAILURE(fillEverySlotLeft());
    goPastTheLastSlot();
}

}  // namespace
}  // namespace cvclientcfg::test
