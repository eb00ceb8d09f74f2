#include "check/Warnings.h"

#include <iterator>
#include <string>
#include <string_view>

#include "text/LocaleText.h"

namespace cvclientcfg::tool {

const WarningKindEntry warningKinds[] = {
    {WarningKind::unknownKey, "unknown_key", ": no setting and no agent takes this key; the record does nothing"},
    {WarningKind::noEffect, "no_effect", ": the key is known but this value does nothing"},
    {WarningKind::noEquals, "no_equals", " has no \"=\" and is passed over"},
    {WarningKind::overridden, "overridden", " is overridden by record {record}"},
    {WarningKind::blanksAroundKey, "blanks_around_key", ": blanks around the key; the record does nothing"},
    {WarningKind::passwordInArgument, "password_in_argument",
     "the declaration holds a password (CVUSER_PWD) and is visible to every user in the process list; give the "
     "password with --password-stdin or --password-file"},
    {WarningKind::byteOrderMark, "byte_order_mark",
     " starts with a UTF-8 byte-order mark (U+FEFF), which is passed on as text, {read as}; save the file "
     "without it"},
    // Most often a template or a variable that came out empty.
    {WarningKind::emptyDeclaration, "empty_declaration", "the declaration has no records; it declares nothing"},
    {WarningKind::emptyPassword, "empty_password", ": the password is empty; the account is given an empty password"},
    {WarningKind::mistypedPassword, "mistyped_password",
     " looks like a password record typed wrongly (it begins as CVUSER_PWD but is not CVUSER_PWD followed by "
     "\"=\"); it sets no password"},
};

const std::size_t warningKindCount = std::size(warningKinds);

namespace {

const WarningKindEntry& entryOf(WarningKind kind) { return warningKinds[static_cast<std::size_t>(kind)]; }

std::string replaced(std::string text, std::string_view placeholder, const std::string& by) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), by);
    }
    return text;
}

std::string recordName(const Warning& warning) {
    std::string name = "record " + std::to_string(warning.position);
    if (warning.hidden == Hidden::noEquals) {
        return name;
    }
    return name + " " +
           (warning.hidden == Hidden::no ? "(key '" + toShownText(std::wstring(warning.key)) + "')"
                                         : notShown(warning.hidden));
}

}  // namespace

const char* kindName(WarningKind kind) { return entryOf(kind).name; }

std::string notShown(Hidden hidden) {
    switch (hidden) {
    case Hidden::mistypedPassword:
        return "(not shown: it may hold a password)";
    case Hidden::noEquals:
        return "(not shown: no \"=\")";
    case Hidden::followsPassword:
        return "(not shown: it follows a password record)";
    case Hidden::no:
        break;
    }
    return "";
}

std::string warningLine(const Warning& warning) {
    std::string line = "cvclientcfg: warning: ";
    switch (warning.kind) {
    case WarningKind::emptyDeclaration:
    case WarningKind::passwordInArgument:
        return line + entryOf(warning.kind).text;
    case WarningKind::byteOrderMark:
        return line + warning.input + replaced(entryOf(warning.kind).text, "{read as}", warning.readAs);
    default:
        break;
    }
    line +=
        recordName(warning) + replaced(entryOf(warning.kind).text, "{record}", std::to_string(warning.overriddenBy));
    if (warning.hidden == Hidden::followsPassword) {
        line += " (a password that holds the separator is split into records)";
    }
    return line;
}

}  // namespace cvclientcfg::tool
