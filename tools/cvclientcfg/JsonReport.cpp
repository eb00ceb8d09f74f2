#include "JsonReport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "LocaleText.h"
#include "TextLines.h"

namespace cvclientcfg::tool {
namespace {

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
std::string shownUtf8(const std::wstring& text) { return utf8Of(toShownText(text)); }

nlohmann::ordered_json explanationOf(const std::vector<ExplainedRecord>& records) {
    nlohmann::ordered_json explanation = nlohmann::ordered_json::array();
    for (const ExplainedRecord& record : records) {
        const bool shown = record.hidden == Hidden::no;
        nlohmann::ordered_json entry;
        entry["position"] = record.position;
        entry["key"] = shown ? nlohmann::ordered_json(toUtf8(record.key)) : nlohmann::ordered_json(nullptr);
        entry["shown"] = shown ? nlohmann::ordered_json(shownUtf8(record.key)) : nlohmann::ordered_json(nullptr);
        entry["value"] = !shown ? nlohmann::ordered_json(nullptr)
                                : nlohmann::ordered_json(record.valueShown ? shownUtf8(record.value) : "***");
        entry["does"] = utf8Of(record.does);
        explanation.push_back(std::move(entry));
    }
    return explanation;
}

}  // namespace

std::string jsonOf(const Report& report) {
    nlohmann::ordered_json object;
    object["command"] = report.command ? nlohmann::ordered_json(commandName(*report.command)) : nullptr;
    if (report.status) {
        object["status"] = *report.status;
        object["status_name"] = statusName(*report.status);
    } else {
        object["status"] = nullptr;
        object["status_name"] = nullptr;
    }
    const std::vector<std::string> lines = linesOf(utf8Of(report.libraryText));
    const bool listing = report.command == Command::uids;
    object["messages"] = listing ? std::vector<std::string>() : lines;
    object["uids"] = listing ? lines : std::vector<std::string>();
    object["warnings"] = nlohmann::ordered_json::array();
    for (const InputWarning& warning : report.inputWarnings) {
        object["warnings"].push_back({{"position", warning.position},
                                      {"key", toUtf8(warning.key)},
                                      {"shown", shownUtf8(warning.key)},
                                      {"kind", warning.kind}});
    }
    for (const Warning& warning : report.warnings) {
        object["warnings"].push_back({{"position", warning.position},
                                      {"key", toUtf8(warning.key)},
                                      {"shown", shownUtf8(warning.key)},
                                      {"kind", kindName(warning.kind)}});
    }
    object["explanation"] =
        report.explanation ? explanationOf(*report.explanation) : nlohmann::ordered_json(nullptr);
    // A line may name a file, in the locale's encoding.
    object["error"] = report.error ? nlohmann::ordered_json(utf8Of(*report.error)) : nullptr;
    return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace cvclientcfg::tool
