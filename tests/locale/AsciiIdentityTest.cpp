// Which locales convert ASCII text by copying it: every locale whose
// charset holds ASCII as itself, the ones hosts run in most. A check that
// turned down such a locale would leave the copying conversions unused and
// every text to the C library's slower ones, with no other sign.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "CtypeLocaleTable.h"
#include "TestLocales.h"

namespace cvclientcfg::test {
namespace {

TEST(AsciiIdentity, holdsInTheLocalesWhoseCharsetHoldsAsciiAsItself) {
    const struct {
        const char* name;
        bool generatedForTheTests;
    } cases[] = {{"C", false}, {"POSIX", false}, {"C.UTF-8", false}, {latin1Locale, true}};
    for (const auto& locale : cases) {
        SCOPED_TRACE(locale.name);
        if (locale.generatedForTheTests && !haveLatin1Locale()) {
            ADD_FAILURE() << latin1Missing;
            continue;
        }
        ScopedEnvironment environment;
        environment.set("LOCPATH", testLocalePath());
        const locale_t made = newlocale(LC_CTYPE_MASK, locale.name, static_cast<locale_t>(nullptr));
        ASSERT_NE(made, static_cast<locale_t>(nullptr));
        EXPECT_TRUE(convertsAsciiAsItself(made));
        freelocale(made);
    }
}

}  // namespace
}  // namespace cvclientcfg::test
