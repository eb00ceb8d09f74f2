#include "JsonReport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "LocaleText.h"
#include "TextLines.h"
#include "cvclientcfg.h"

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

}  // namespace

std::string jsonOf(const Report& report) {
    nlohmann::ordered_json object;
    object["command"] = report.command ? nlohmann::ordered_json(commandName(*report.command)) : nullptr;
    if (report.status) {
        object["status"] = *report.status;
        object["status_name"] = getStatusName(*report.status);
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
        object["warnings"].push_back(
            {{"position", warning.position}, {"key", toUtf8(warning.key)}, {"kind", warning.kind}});
    }
    for (const Warning& warning : report.warnings) {
        object["warnings"].push_back({{"position", warning.position},
                                      {"key", toUtf8(warning.key)},
                                      {"kind", kindName(warning.kind)}});
    }
    // A line may name a file, in the locale's encoding.
    object["error"] = report.error ? nlohmann::ordered_json(utf8Of(*report.error)) : nullptr;
    return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace cvclientcfg::tool
