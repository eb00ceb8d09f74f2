#include "output/JsonReport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvclientcfg.h"
#include "input/TextLines.h"
#include "output/ExitStatus.h"
#include "output/JsonText.h"
#include "output/ShownWarnings.h"
#include "text/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

// The array is the value of a member at depth 1, so its elements stand at depth 2 and its bracket
// returns to 1. With no lines the result is "[]".
void writeLines(JsonText& json, const std::vector<std::string>& lines) {
    json.beginArray();
    for (const std::string& line : lines) {
        json.element(2);
        json.string(line);
    }
    json.endArray(1);
}

// Gives the key twice: "key" holds its exact characters for a program to compare, "shown" the form
// the tool displays to people.
void writeWarning(JsonText& json, const ShownJson& shown, std::size_t position, std::wstring_view key,
                  const char* kind) {
    json.element(2);
    json.beginObject();
    json.member(3, "position");
    json.number(position);
    json.member(3, "key");
    json.exact(key);
    json.member(3, "shown");
    // ShownJson::write() gives only the inside of a string, so the quotes are put around it here.
    json.put('"');
    shown.write(json, key);
    json.put('"');
    json.member(3, "kind");
    // Written without escaping, so a kind must hold no quote, backslash or control character.
    json.plain(kind);
    json.endObject(2);
}

void writeWarnings(JsonText& json, const ShownJson& shown, const Report& report) {
    json.beginArray();
    for (const Warning& warning : report.inputWarnings) {
        writeWarning(json, shown, warning.position, warning.key, kindName(warning.kind));
    }
    if (report.declaration) {
        report.declaration->forEachWarning([&](const Warning& warning) {
            writeWarning(json, shown, warning.position, warning.key, kindName(warning.kind));
            return !json.failed();
        });
    }
    json.endArray(1);
}

void writeExplanation(JsonText& json, const ShownJson& shown, const DeclarationReport& report) {
    // What an effect does is said by many records, and made once.
    std::vector<std::string> changes;
    for (const Effect& effect : report.effects()) {
        changes.push_back(escapedJson(localeTextToUtf8(changesOf(effect))));
    }
    json.beginArray();
    for (DeclarationReport::Walk walk(report); !json.failed() && walk.next();) {
        const CheckedRecord& record = walk.record();
        const bool isShown = record.hidden == Hidden::no;
        json.element(2);
        json.beginObject();
        json.member(3, "position");
        json.number(record.position);
        json.member(3, "key");
        if (isShown) {
            json.exact(report.keyOf(record));
        } else {
            json.null();
        }
        json.member(3, "shown");
        if (isShown) {
            json.put('"');
            shown.write(json, report.keyOf(record));
            json.put('"');
        } else {
            json.null();
        }
        json.member(3, "value");
        if (!isShown) {
            json.null();
        } else if (record.valueShown) {
            json.put('"');
            shown.write(json, report.valueOf(record));
            json.put('"');
        } else {
            json.put("\"***\"");
        }
        json.member(3, "does");
        json.put('"');
        if (record.does == Does::changes) {
            json.put(changes[record.effect]);
        } else {
            // ASCII, as written in the tool.
            json.put(doesWords(record.does));
            if (record.does == Does::overridden) {
                json.number(record.overriddenBy);
            }
        }
        json.put('"');
        json.member(3, "password");
        if (const char* password = passwordKeyName(record.password)) {
            json.plain(password);
        } else {
            json.null();
        }
        json.endObject(2);
    }
    json.endArray(1);
}

// Writes `text` as a JSON string, byte by byte, allocating nothing: the
// texts written so are ASCII (an encoding's name among them); any other
// byte is replaced.
void writeJsonString(std::FILE* stream, const char* text) noexcept {
    std::fputc('"', stream);
    for (const char* next = text; *next != '\0'; ++next) {
        // As a signed char, a byte from 0x80 up would be negative and fall into the branch for
        // control characters.
        const auto byte = static_cast<unsigned char>(*next);
        if (byte == '"' || byte == '\\') {
            std::fputc('\\', stream);
            std::fputc(byte, stream);
        } else if (byte < 0x20) {
            std::fprintf(stream, "\\u%04x", byte);
        } else if (byte >= 0x80) {
            // One replacement for each byte, so a two-byte UTF-8 character comes out as two
            // U+FFFD.
            std::fputs("\\ufffd", stream);
        } else {
            std::fputc(byte, stream);
        }
    }
    std::fputc('"', stream);
}

void writeJsonStringOrNull(std::FILE* stream, const char* text) noexcept {
    if (text == nullptr) {
        std::fputs("null", stream);
    } else {
        writeJsonString(stream, text);
    }
}

}  // namespace

const char* memberName(ReportMember member) {
    switch (member) {
    case ReportMember::command:
        return "command";
    case ReportMember::encoding:
        return "encoding";
    case ReportMember::status:
        return "status";
    case ReportMember::statusName:
        return "status_name";
    case ReportMember::messages:
        return "messages";
    case ReportMember::uids:
        return "uids";
    case ReportMember::warnings:
        return "warnings";
    case ReportMember::shownWarningsLimit:
        return "shown_warnings_limit";
    case ReportMember::explanation:
        return "explanation";
    case ReportMember::error:
        return "error";
    }
    return "";
}

void writeJson(std::FILE* stream, const Report& report) {
    const std::vector<std::string> lines = linesOf(localeTextToUtf8(report.libraryText));
    const bool listing = report.command == Command::uids;
    const ShownJson shown;
    JsonText json(stream);
    json.beginObject();
    for (const ReportMember member : reportMembers) {
        json.member(1, memberName(member));
        switch (member) {
        case ReportMember::command:
            json.stringOrNull(report.command ? std::optional<std::string>(commandName(*report.command)) : std::nullopt);
            break;
        case ReportMember::encoding:
            json.stringOrNull(report.encoding);
            break;
        case ReportMember::status:
            if (report.status) {
                json.number(*report.status);
            } else {
                json.null();
            }
            break;
        case ReportMember::statusName:
            json.stringOrNull(report.status ? std::optional<std::string>(getStatusName(*report.status)) : std::nullopt);
            break;
        case ReportMember::messages:
            writeLines(json, listing ? std::vector<std::string>() : lines);
            break;
        case ReportMember::uids:
            writeLines(json, listing ? lines : std::vector<std::string>());
            break;
        case ReportMember::warnings:
            writeWarnings(json, shown, report);
            break;
        case ReportMember::shownWarningsLimit:
            json.number(shownWarningsLimit);
            break;
        case ReportMember::explanation:
            if (report.declaration) {
                writeExplanation(json, shown, *report.declaration);
            } else {
                json.null();
            }
            break;
        case ReportMember::error:
            // A line may name a file, in the locale's encoding.
            json.stringOrNull(report.error ? std::optional(localeTextToUtf8(*report.error)) : std::nullopt);
            break;
        }
    }
    json.endObject(0);
    json.put('\n');
    json.flush();
}

void writeOutOfMemoryJson(std::FILE* stream, const Report& report) noexcept {
    std::fputs("{\n", stream);
    const char* separator = "";
    for (const ReportMember member : reportMembers) {
        std::fprintf(stream, "%s  \"%s\": ", separator, memberName(member));
        separator = ",\n";
        switch (member) {
        case ReportMember::command:
            writeJsonStringOrNull(stream, report.command ? commandName(*report.command) : nullptr);
            break;
        case ReportMember::encoding:
            writeJsonStringOrNull(stream, report.encoding ? report.encoding->c_str() : nullptr);
            break;
        case ReportMember::status:
            if (report.status) {
                std::fprintf(stream, "%lu", *report.status);
            } else {
                std::fputs("null", stream);
            }
            break;
        case ReportMember::statusName:
            writeJsonStringOrNull(stream, report.status ? getStatusName(*report.status) : nullptr);
            break;
        case ReportMember::messages:
        case ReportMember::uids:
        case ReportMember::warnings:
            std::fputs("[]", stream);
            break;
        case ReportMember::shownWarningsLimit:
            std::fprintf(stream, "%zu", shownWarningsLimit);
            break;
        case ReportMember::explanation:
            std::fputs("null", stream);
            break;
        case ReportMember::error:
            writeJsonString(stream, "out of memory");
            break;
        }
    }
    std::fputs("\n}\n", stream);
}

}  // namespace cvclientcfg::tool
