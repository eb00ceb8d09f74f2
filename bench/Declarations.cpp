/*
 * Builds the declaration texts that the benchmarks run on. Each builder starts with the separator,
 * adds whole records while they fit, and pads the last one to reach the requested length. The
 * results depend on the arguments alone, so repeated runs see the same text.
 */
#include "Declarations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace cvclientcfg_bench {

const char* const typicalDeclaration =
    ";FILESYSTEM=STANDARD;CVUSER_DOMAIN=CORP;CVUSER_NAME=operator;CVUSER_PWD=s3cret-Pa55;FORCE_CONFIGURE=NO";

std::string declarationOfSize(std::size_t bytes) {
    static constexpr std::array<const char*, 4> libraryRecords = {
        "CVUSER_NAME=op1;", "FILESYSTEM=STANDARD;", "CVUSER_DOMAIN=C;", "FORCE_CONFIGURE=NO;"};
    std::string text = ";";
    text.reserve(bytes + 1);
    // Length of "FILESYSTEM=STANDARD;", the longest record used. Testing against it means that no
    // record can overrun the size. For 100 bytes, five records bring the text to 85, "P=" makes it
    // 87, and 13 'x' complete it.
    constexpr std::size_t longestRecord = 20;
    for (std::size_t record = 0; text.size() + longestRecord < bytes; ++record) {
        if (record % 4 == 0) {
            text += libraryRecords[(record / 4) % libraryRecords.size()];
        } else {
            std::array<char, 24> generic{};
            // The remainder keeps both numbers at six digits, so a generic record stays at 16
            // bytes.
            std::snprintf(generic.data(), generic.size(), "K%06zu=v%06zu;", record % 1000000, record % 1000000);
            text += generic.data();
        }
    }
    // The last record fills the rest, so that sizes are exact.
    if (text.size() + 2 <= bytes) {
        text += "P=";
    }
    text.append(bytes - text.size(), 'x');
    return text;
}

std::string repeatedDeclarationOfSize(std::size_t bytes) {
    static const std::string cycle = "CVUSER_NAME=op1;FILESYSTEM=STANDARD;CVUSER_DOMAIN=C;FORCE_CONFIGURE=NO;NOTE=x;";
    std::string text = ";";
    text.reserve(bytes + 1);
    // The cycle is 78 bytes long: a 100-byte text holds it once, followed by 21 'x'.
    while (text.size() + cycle.size() <= bytes) {
        text += cycle;
    }
    // The last value fills the rest, so that sizes are exact.
    text.append(bytes - text.size(), 'x');
    return text;
}

std::string sameRecordDeclarationOfSize(std::size_t bytes, const std::string& record) {
    std::string text = ";";
    text.reserve(bytes + 1);
    while (text.size() + record.size() + 1 <= bytes) {
        text += record;
        text += ';';
    }
    text.append(bytes - text.size(), 'x');
    return text;
}

std::string oneRecordDeclarationOfSize(std::size_t bytes) {
    std::string text = ";K=";
    // std::min keeps the unsigned subtraction from wrapping around.
    text.append(bytes - std::min(bytes, text.size()), 'v');
    return text;
}

}  // namespace cvclientcfg_bench
