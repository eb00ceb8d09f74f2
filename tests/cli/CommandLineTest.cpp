// Taking the command line apart: what each form asks for, and what counts as
// wrong usage.
#include "input/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/HelpText.h"
#include "input/Options.h"

namespace cvclientcfg::test {
namespace {

using tool::Command;
using tool::DeclarationSource;
using tool::parseCommandLine;
using tool::ParseResult;
using tool::PasswordSource;

// Puts the program name in front, so the tested words start at index 1 as they do in main. The
// array has no closing null pointer, so the count passed with it is its only end.
ParseResult parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "cvclientcfg");
    std::vector<const char*> argv;
    // The loop takes each string by reference and runs after the insertion: a copy would be gone
    // after its turn, and inserting later could move the strings, and either would leave argv with
    // dangling pointers.
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// What the operand holds depends on the source: the declaration itself for an argument, a path for
// a file. It is empty when there is no source or when the text comes from standard input.
struct AcceptedCase {
    std::vector<std::string> arguments;
    Command command;
    DeclarationSource source;
    std::string operand;
};

TEST(CommandLine, AcceptsEachFormWithItsDeclarationSource) {
    const std::vector<AcceptedCase> cases = {
        {{"uids"}, Command::uids, DeclarationSource::none, ""},
        {{"--help"}, Command::help, DeclarationSource::none, ""},
        {{"-h"}, Command::help, DeclarationSource::none, ""},
        {{"configure", "--help"}, Command::help, DeclarationSource::none, ""},
        {{"--version"}, Command::version, DeclarationSource::none, ""},
        {{"-V"}, Command::version, DeclarationSource::none, ""},
        {{"configure", ";FILESYSTEM=STANDARD"},
         Command::configure,
         DeclarationSource::argument,
         ";FILESYSTEM=STANDARD"},
        {{"configure", ""}, Command::configure, DeclarationSource::argument, ""},
        {{"configure", "-"}, Command::configure, DeclarationSource::argument, "-"},
        {{"configure", "--", "-A=1-B=2"}, Command::configure, DeclarationSource::argument, "-A=1-B=2"},
        {{"configure", "--", "--file"}, Command::configure, DeclarationSource::argument, "--file"},
        {{"configure", "--file", "decl.txt"}, Command::configure, DeclarationSource::file, "decl.txt"},
        {{"configure", "--file=decl.txt"}, Command::configure, DeclarationSource::file, "decl.txt"},
        {{"configure", "--file", "-"}, Command::configure, DeclarationSource::standardInput, ""},
        {{"configure", "--file=-"}, Command::configure, DeclarationSource::standardInput, ""},
        {{"check", "|CVUSER_NAME=op"}, Command::check, DeclarationSource::argument, "|CVUSER_NAME=op"},
        {{"check", "--file", "-"}, Command::check, DeclarationSource::standardInput, ""},
        {{"--json", "configure", "--records", "r.txt"}, Command::configure, DeclarationSource::recordsFile, "r.txt"},
        {{"check", "--records=-", "--strict"}, Command::check, DeclarationSource::recordsStandardInput, ""},
        {{"configure", "--", "--json"}, Command::configure, DeclarationSource::argument, "--json"},
        {{"--json", "uids"}, Command::uids, DeclarationSource::none, ""},
    };
    for (const AcceptedCase& c : cases) {
        const ParseResult result = parse(c.arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value.command, c.command);
        EXPECT_EQ(result.value.source, c.source);
        EXPECT_EQ(result.value.operand, c.operand);
    }
}

TEST(CommandLine, TakesTheFlagsAndThePasswordAnywhereBeforeTheEndOfOptions) {
    const ParseResult result =
        parse({"check", "--password-file", "pw", ";A=1", "--explain", "--json", "--strict", "--force", "--utf-8"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value.passwordSource, PasswordSource::file);
    EXPECT_EQ(result.value.passwordPath, "pw");
    EXPECT_TRUE(result.value.json && result.value.strict && result.value.explain && result.value.force &&
                result.value.utf8);
    EXPECT_FALSE(parse({"configure", ";A=1"}).value.force);
    EXPECT_FALSE(parse({"configure", ";A=1"}).value.utf8);
    // A caller that passes --utf-8 always passes it to uids too, which reads no input.
    EXPECT_TRUE(parse({"--utf-8", "uids"}).ok);
    EXPECT_EQ(result.value.operand, ";A=1");

    const ParseResult afterEnd = parse({"configure", "--", ";A=1", "--password-stdin"});
    EXPECT_FALSE(afterEnd.ok);  // two declarations: options end at "--"
    EXPECT_EQ(afterEnd.value.namedCommand, Command::configure);
}

TEST(CommandLine, RefusesWrongUsageWithoutRepeatingAnyArgument) {
    // Every argument here holds this marker, which stands for a password.
    const std::string secret = "s3cr3t";
    const std::string declaration = ";CVUSER_PWD=" + secret;
    // Besides missing and surplus operands, these hold combinations that are wrong only together.
    // With "--file - --password-stdin", for example, the declaration and the password would both
    // have to come from standard input. Other cases give an option to a command that does not take
    // it, such as --explain with configure or --strict with uids.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {declaration},
        {"--" + secret},
        {"uids", declaration},
        {"configure"},
        {"configure", "--"},
        {"configure", "--file"},
        {"configure", "--file="},
        {"configure", "-" + secret},
        {"configure", "--unknown=" + secret},
        {"configure", declaration, declaration},
        {"configure", "--file", "a", declaration},
        {"check"},
        {"check", declaration, "--file", "b"},
        {"--version", declaration},
        {"configur", declaration},
        {"configure", declaration, "--records", "r"},
        {"configure", "--records"},
        {"configure", "--file", "-", "--password-stdin"},
        {"configure", "--records", "-", "--password-stdin"},
        {"configure", declaration, "--password-file", "-"},
        {"configure", declaration, "--password-file", "p", "--password-stdin"},
        {"configure", "--explain", declaration},
        {"uids", "--strict"},
        {"uids", "--force"},
        {"uids", "--password-file", declaration},
        {"check", "--file", "a", "--file", declaration},
    };
    for (const auto& arguments : cases) {
        const ParseResult result = parse(arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        // A refusal must come with a message, and that message must be a single line that does not
        // contain the marker, even when the unknown option or command itself is made of it.
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
        EXPECT_EQ(result.error.find(secret), std::string::npos) << result.error;
    }
}

TEST(OptionTable, EveryOptionIsParsedAndListedInTheHelp) {
    const std::string help = tool::helpText();
    for (std::size_t index = 0; index < tool::optionCount; ++index) {
        const tool::OptionSpec& spec = tool::optionTable[index];
        const std::string name = std::string("--") + spec.name;
        SCOPED_TRACE(name);
        // Builds the start of the option's help line, such as "-h, --help", or just the long name
        // if there is no short one. The search puts a newline and two spaces before it, so a
        // mention in running text does not count as being listed.
        const std::string shortForm = spec.shortName != '\0' ? std::string("-") + spec.shortName + ", " : "";
        EXPECT_NE(help.find("\n  " + shortForm + name), std::string::npos);
        std::vector<std::string> arguments = {"check", name};
        // An option that takes a file gets a value, so that parsing does not stop at a missing
        // one. No declaration is given, so other errors may well occur, and only the unknown
        // option message counts as a failure.
        if (spec.takesFile) {
            arguments.emplace_back("f");
        }
        // Each is known: whatever else goes wrong, it is not an unknown option.
        EXPECT_EQ(parse(arguments).error.find("unknown option"), std::string::npos) << parse(arguments).error;
    }
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // Examples are commands to copy, kept whole.
        if (help.compare(start, 14, "  cvclientcfg ") != 0) {
            // The length leaves out the newline, so a line of exactly 80 characters passes.
            EXPECT_LE(end - start, 80U) << help.substr(start, end - start);
        }
        start = end + 1;
    }
}

}  // namespace
}  // namespace cvclientcfg::test
