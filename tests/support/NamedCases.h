// Tables of named cases for parameterized tests. A case struct derives from
// NamedCase and starts its row with the name; GoogleTest then shows the case
// by that name, both in the test's name (with caseName) and in a failure
// report, instead of dumping the struct's bytes:
//
//     struct SplitCase : NamedCase {
//         std::wstring text;
//         Pairs expected;
//     };
//     INSTANTIATE_TEST_SUITE_P(Records, KvpSplit,
//                              ::testing::Values(SplitCase{"Empty", L"", {}}, ...), caseName);
#ifndef CVCLIENTCFG_TESTS_SUPPORT_NAMEDCASES_H
#define CVCLIENTCFG_TESTS_SUPPORT_NAMEDCASES_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cvclientcfg::test {

struct NamedCase {
    // Not explicit: a row of a case table starts with its name as a plain string.
    NamedCase(const char* text) : name(text) {}  // NOLINT(google-explicit-constructor)

    const char* name;

    // Found through the case struct's base class, so GoogleTest prints every
    // case struct by its name.
    friend std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }
};

namespace detail {

template <typename T>
struct IsTuple : std::false_type {};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <typename Param>
std::string nameOf(const Param& param) {
    if constexpr (std::is_base_of_v<NamedCase, Param>) {
        return param.name;
    } else if constexpr (std::is_convertible_v<const Param&, std::string>) {
        return std::string(param);
    } else if constexpr (std::is_arithmetic_v<Param>) {
        return std::to_string(param);
    } else if constexpr (IsTuple<Param>::value) {
        std::string joined;
        std::apply([&joined](const auto&... part) { ((joined += (joined.empty() ? "" : "_") + nameOf(part)), ...); },
                   param);
        return joined;
    } else {
        static_assert(std::is_base_of_v<NamedCase, Param>, "give the case a name: derive it from NamedCase");
        return {};
    }
}

}  // namespace detail

// The test-name generator for INSTANTIATE_TEST_SUITE_P: a case's name (a
// string or number parameter is its own name; a tuple's parts are joined by
// "_"), each character a test name may not hold replaced by "_".
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name = detail::nameOf(info.param);
        for (char& c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                c = '_';
            }
        }
        return name;
    }
};

inline constexpr CaseName caseName{};

}  // namespace cvclientcfg::test

#endif  // CVCLIENTCFG_TESTS_SUPPORT_NAMEDCASES_H
