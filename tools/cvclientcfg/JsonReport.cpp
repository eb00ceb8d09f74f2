#include "JsonReport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "LocaleText.h"
#include "TextLines.h"

namespace cvclientcfg::tool {
namespace {

using Json = nlohmann::ordered_json;

// A text in the locale's encoding (the library's, or a line of the tool's
// that names a file) to UTF-8; bytes that are no text in the locale are
// replaced when the object is written.
std::string utf8Of(const std::string& localeText) {
    std::wstring wide;
    if (toWide(localeText, wide) == 0) {
        return toUtf8(wide);
    }
    return localeText;
}

// As the tool shows it on standard error (toShownText), in UTF-8.
std::string shownUtf8(const std::wstring& text) {
    return utf8Of(toShownText(text));
}

Json warningsOf(const Report& report) {
    Json warnings = Json::array();
    for (const InputWarning& warning : report.inputWarnings) {
        warnings.push_back({{"position", warning.position},
                            {"key", toUtf8(warning.key)},
                            {"shown", shownUtf8(warning.key)},
                            {"kind", warning.kind}});
    }
    for (const Warning& warning : report.warnings) {
        warnings.push_back({{"position", warning.position},
                            {"key", toUtf8(warning.key)},
                            {"shown", shownUtf8(warning.key)},
                            {"kind", kindName(warning.kind)}});
    }
    return warnings;
}

Json explanationOf(const Explanation& explanation) {
    Json entries = Json::array();
    for (const ExplainedRecord& record : explanation.records) {
        const bool shown = record.hidden == Hidden::no;
        const std::wstring key(explanation.keyOf(record));
        Json entry;
        entry["position"] = record.position;
        entry["key"] = shown ? Json(toUtf8(key)) : Json(nullptr);
        entry["shown"] = shown ? Json(shownUtf8(key)) : Json(nullptr);
        entry["value"] = !shown ? Json(nullptr)
                                : Json(record.valueShown ? shownUtf8(std::wstring(explanation.valueOf(record))) : "***");
        entry["does"] = utf8Of(explanation.doesOf(record));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Writes `text` as a JSON string, byte by byte, allocating nothing: the
// texts written so are ASCII (an encoding's name among them); any other
// byte is replaced.
void writeJsonString(std::FILE* stream, const char* text) noexcept {
    std::fputc('"', stream);
    for (const char* next = text; *next != '\0'; ++next) {
        const auto byte = static_cast<unsigned char>(*next);
        if (byte == '"' || byte == '\\') {
            std::fputc('\\', stream);
            std::fputc(byte, stream);
        } else if (byte < 0x20) {
            std::fprintf(stream, "\\u%04x", byte);
        } else if (byte >= 0x80) {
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
        case ReportMember::explanation:
            return "explanation";
        case ReportMember::error:
            return "error";
    }
    return "";
}

std::string jsonOf(const Report& report) {
    const std::vector<std::string> lines = linesOf(utf8Of(report.libraryText));
    const bool listing = report.command == Command::uids;
    Json object;
    for (const ReportMember member : reportMembers) {
        Json& value = object[memberName(member)];
        switch (member) {
            case ReportMember::command:
                value = report.command ? Json(commandName(*report.command)) : Json(nullptr);
                break;
            case ReportMember::encoding:
                value = report.encoding ? Json(*report.encoding) : Json(nullptr);
                break;
            case ReportMember::status:
                value = report.status ? Json(*report.status) : Json(nullptr);
                break;
            case ReportMember::statusName:
                value = report.status ? Json(statusName(*report.status)) : Json(nullptr);
                break;
            case ReportMember::messages:
                value = listing ? std::vector<std::string>() : lines;
                break;
            case ReportMember::uids:
                value = listing ? lines : std::vector<std::string>();
                break;
            case ReportMember::warnings:
                value = warningsOf(report);
                break;
            case ReportMember::explanation:
                value = report.explanation ? explanationOf(*report.explanation) : Json(nullptr);
                break;
            case ReportMember::error:
                // A line may name a file, in the locale's encoding.
                value = report.error ? Json(utf8Of(*report.error)) : Json(nullptr);
                break;
        }
    }
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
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
                writeJsonStringOrNull(stream, report.status ? statusName(*report.status) : nullptr);
                break;
            case ReportMember::messages:
            case ReportMember::uids:
            case ReportMember::warnings:
                std::fputs("[]", stream);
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
