// A host tells at compile time which functions it may call from the version
// macros that cvclientcfg.h brings: they must be the project's version, in
// every form, and usable by the preprocessor.
#include <gtest/gtest.h>

#include <string>

#include "cvclientcfg.h"

#if !defined(CVCLIENTCFG_VERSION_NUMBER) || CVCLIENTCFG_VERSION_NUMBER < 1003000
#error "cvclientcfg.h brings no CVCLIENTCFG_VERSION_NUMBER that #if can compare (getStatusName came with 1.3.0)"
#endif

namespace cvclientcfg::test {
namespace {

TEST(VersionMacros, AreTheProjectsVersion) {
    EXPECT_EQ(CVCLIENTCFG_VERSION_MAJOR, PROJECT_VERSION_MAJOR_FOR_TEST);
    EXPECT_EQ(CVCLIENTCFG_VERSION_MINOR, PROJECT_VERSION_MINOR_FOR_TEST);
    EXPECT_EQ(CVCLIENTCFG_VERSION_PATCH, PROJECT_VERSION_PATCH_FOR_TEST);
    EXPECT_STREQ(CVCLIENTCFG_VERSION, PROJECT_VERSION_FOR_TEST);
}

TEST(VersionMacros, NumberAndStringAreMadeOfTheParts) {
    EXPECT_EQ(CVCLIENTCFG_VERSION_NUMBER,
              CVCLIENTCFG_VERSION_MAJOR * 1000000L + CVCLIENTCFG_VERSION_MINOR * 1000L + CVCLIENTCFG_VERSION_PATCH);
    EXPECT_EQ(std::string(CVCLIENTCFG_VERSION), std::to_string(CVCLIENTCFG_VERSION_MAJOR) + "." +
                                                    std::to_string(CVCLIENTCFG_VERSION_MINOR) + "." +
                                                    std::to_string(CVCLIENTCFG_VERSION_PATCH));
}

}  // namespace
}  // namespace cvclientcfg::test
