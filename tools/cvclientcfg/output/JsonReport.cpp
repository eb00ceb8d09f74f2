#include "output/JsonReport.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvclientcfg.h"
#include "input/TextLines.h"
#include "output/ExitStatus.h"
#include "output/LocaleText.h"

namespace cvclientcfg::tool {
namespace {

using Json = nlohmann::json;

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
std::string shownUtf8(std::wstring_view text) {
    return utf8Of(toShownText(std::wstring(text)));
}

// The object is written as text, element by element, laid out as
// nlohmann's dump(2) lays it out: a long declaration's lists never exist as
// a tree of values, which would take many times the text's size.
class JsonText {
public:
    explicit JsonText(std::string& out) : out_(out) {}

    // A string of UTF-8; bytes that are none are replaced.
    void string(const std::string& utf8) { out_ += Json(utf8).dump(-1, ' ', false, Json::error_handler_t::replace); }
    void stringOrNull(const std::optional<std::string>& utf8) {
        if (utf8) {
            string(*utf8);
        } else {
            null();
        }
    }
    void number(unsigned long long value) { out_ += std::to_string(value); }
    void null() { out_ += "null"; }
    void raw(const char* text) { out_ += text; }

    // An array's elements, each on lines of its own at `depth`.
    void beginArray() { first_ = true; }
    void element(int depth) {
        out_ += first_ ? "[\n" : ",\n";
        first_ = false;
        indent(depth);
    }
    void endArray(int depth) {
        if (first_) {
            out_ += "[]";
            return;
        }
        out_ += '\n';
        indent(depth);
        out_ += ']';
    }

    // An object whose members are scalars, at `depth`.
    void beginObject() {
        out_ += '{';
        firstMember_ = true;
    }
    void member(int depth, const char* name) {
        out_ += firstMember_ ? "\n" : ",\n";
        firstMember_ = false;
        indent(depth);
        out_ += '"';
        out_ += name;
        out_ += "\": ";
    }
    void endObject(int depth) {
        out_ += '\n';
        indent(depth);
        out_ += '}';
    }

private:
    void indent(int depth) { out_.append(2 * static_cast<std::size_t>(depth), ' '); }

    std::string& out_;
    bool first_ = true;
    bool firstMember_ = true;
};

void writeLines(JsonText& json, const std::vector<std::string>& lines) {
    json.beginArray();
    for (const std::string& line : lines) {
        json.element(2);
        json.string(line);
    }
    json.endArray(1);
}

void writeWarning(JsonText& json, std::size_t position, const std::wstring& key, const char* kind) {
    json.element(2);
    json.beginObject();
    json.member(3, "position");
    json.number(position);
    json.member(3, "key");
    json.string(toUtf8(key));
    json.member(3, "shown");
    json.string(shownUtf8(key));
    json.member(3, "kind");
    json.string(kind);
    json.endObject(2);
}

void writeWarnings(JsonText& json, const Report& report) {
    json.beginArray();
    for (const InputWarning& warning : report.inputWarnings) {
        writeWarning(json, warning.position, warning.key, warning.kind);
    }
    for (const Warning& warning : report.warnings) {
        writeWarning(json, warning.position, warning.key, kindName(warning.kind));
    }
    json.endArray(1);
}

void writeExplanation(JsonText& json, const Explanation& explanation) {
    json.beginArray();
    for (const ExplainedRecord& record : explanation.records) {
        const bool shown = record.hidden == Hidden::no;
        json.element(2);
        json.beginObject();
        json.member(3, "position");
        json.number(record.position);
        json.member(3, "key");
        json.stringOrNull(shown ? std::optional(toUtf8(std::wstring(explanation.keyOf(record)))) : std::nullopt);
        json.member(3, "shown");
        json.stringOrNull(shown ? std::optional(shownUtf8(explanation.keyOf(record))) : std::nullopt);
        json.member(3, "value");
        if (!shown) {
            json.null();
        } else {
            json.string(record.valueShown ? shownUtf8(explanation.valueOf(record)) : std::string("***"));
        }
        json.member(3, "does");
        json.string(utf8Of(explanation.doesOf(record)));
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
    std::string text;
    JsonText json(text);
    json.beginObject();
    for (const ReportMember member : reportMembers) {
        json.member(1, memberName(member));
        switch (member) {
            case ReportMember::command:
                json.stringOrNull(report.command ? std::optional<std::string>(commandName(*report.command))
                                                 : std::nullopt);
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
                json.stringOrNull(report.status ? std::optional<std::string>(getStatusName(*report.status))
                                                : std::nullopt);
                break;
            case ReportMember::messages:
                writeLines(json, listing ? std::vector<std::string>() : lines);
                break;
            case ReportMember::uids:
                writeLines(json, listing ? lines : std::vector<std::string>());
                break;
            case ReportMember::warnings:
                writeWarnings(json, report);
                break;
            case ReportMember::explanation:
                if (report.explanation) {
                    writeExplanation(json, *report.explanation);
                } else {
                    json.null();
                }
                break;
            case ReportMember::error:
                // A line may name a file, in the locale's encoding.
                json.stringOrNull(report.error ? std::optional(utf8Of(*report.error)) : std::nullopt);
                break;
        }
    }
    json.endObject(0);
    text += '\n';
    return text;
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
