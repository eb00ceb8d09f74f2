// The warning kinds have one home, the table in check/Warnings.cpp: the
// schema's enum of kinds is the table's names, in its order, and each kind
// finds its own entry.
#include "check/Warnings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cvclientcfg::test {
namespace {

// The strings of the enum that follows `"kind": {"enum": [` in the schema.
std::vector<std::string> schemaKinds() {
    std::ifstream file(CVCLIENTCFG_RESULT_SCHEMA);
    EXPECT_TRUE(file) << CVCLIENTCFG_RESULT_SCHEMA;
    const std::string schema(std::istreambuf_iterator<char>(file), {});
    const std::string head = "\"kind\": {\"enum\": [";
    const std::size_t start = schema.find(head);
    EXPECT_NE(start, std::string::npos);
    const std::size_t end = schema.find(']', start);
    std::vector<std::string> kinds;
    for (std::size_t quote = schema.find('"', start + head.size()); quote < end;
         quote = schema.find('"', schema.find('"', quote + 1) + 1)) {
        kinds.push_back(schema.substr(quote + 1, schema.find('"', quote + 1) - quote - 1));
    }
    return kinds;
}

TEST(Warnings, TheSchemasKindsAreTheTablesInItsOrder) {
    std::vector<std::string> names;
    for (std::size_t index = 0; index < tool::warningKindCount; ++index) {
        names.emplace_back(tool::warningKinds[index].name);
    }
    EXPECT_EQ(schemaKinds(), names);
}

TEST(Warnings, EachKindFindsItsOwnEntry) {
    for (std::size_t index = 0; index < tool::warningKindCount; ++index) {
        const tool::WarningKindEntry& entry = tool::warningKinds[index];
        EXPECT_EQ(static_cast<std::size_t>(entry.kind), index) << entry.name;
        EXPECT_STREQ(tool::kindName(entry.kind), entry.name);
    }
}

TEST(Warnings, TheLinesSayWhatTheTableSays) {
    tool::Warning overridden;
    overridden.position = 2;
    overridden.kind = tool::WarningKind::overridden;
    overridden.key = L"CVUSER_NAME";
    overridden.overriddenBy = 3;
    EXPECT_EQ(tool::warningLine(overridden),
              "cvclientcfg: warning: record 2 (key 'CVUSER_NAME') is overridden by record 3");
    tool::Warning mark;
    mark.kind = tool::WarningKind::byteOrderMark;
    mark.input = "'d.txt'";
    mark.readAs = "as the separator";
    EXPECT_EQ(tool::warningLine(mark),
              "cvclientcfg: warning: 'd.txt' starts with a UTF-8 byte-order mark (U+FEFF), which is passed on as "
              "text, as the separator; save the file without it");
    tool::Warning empty;
    empty.kind = tool::WarningKind::emptyDeclaration;
    EXPECT_EQ(tool::warningLine(empty), "cvclientcfg: warning: the declaration has no records; it declares nothing");
}

}  // namespace
}  // namespace cvclientcfg::test
