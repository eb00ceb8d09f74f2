#include "output/JsonReport.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/ExitStatus.h"
#include "output/LocaleText.h"
#include "input/TextLines.h"
#include "cvclientcfg.h"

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

// The inside of a JSON string of UTF-8; bytes that are none are replaced.
std::string escaped(const std::string& utf8) {
    const std::string quoted = Json(utf8).dump(-1, ' ', false, Json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

// The key as the tool shows it (toShownText), in UTF-8 and escaped for
// JSON. The shown text is made character by character, so each character
// below U+0100 (most characters of most declarations) is made once, when
// the writer starts, in the locale of that moment.
class ShownJson {
public:
    ShownJson() {
        for (std::size_t code = 0; code < common_.size(); ++code) {
            common_[code] = of(static_cast<wchar_t>(code));
        }
    }

    void append(std::string& out, std::wstring_view text) const {
        for (const wchar_t character : text) {
            const auto code = static_cast<std::uint32_t>(character);
            if (code < common_.size()) {
                out += common_[code];
            } else {
                out += of(character);
            }
        }
    }

private:
    static std::string of(wchar_t character) { return escaped(utf8Of(toShownText(std::wstring(1, character)))); }

    std::array<std::string, 256> common_;
};

// The exact text in UTF-8, escaped for JSON as nlohmann's dump escapes it:
// a character that is no Unicode scalar value becomes U+FFFD (toUtf8).
void appendExact(std::string& out, std::wstring_view text) {
    for (const wchar_t character : text) {
        const auto code = static_cast<char32_t>(character);
        switch (code) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\f':
                out += "\\f";
                break;
            case U'\r':
                out += "\\r";
                break;
            default:
                if (code < 0x20) {
                    constexpr char digits[] = "0123456789abcdef";
                    out += "\\u00";
                    out += digits[code >> 4U];
                    out += digits[code & 0xFU];
                } else {
                    appendUtf8(out, code);
                }
        }
    }
}

// The object is written as text, element by element, laid out as
// nlohmann's dump(2) lays it out, and handed to the stream a buffer at a
// time: a long declaration's lists are never held whole, neither as a tree
// of values nor as text.
class JsonText {
public:
    explicit JsonText(std::FILE* stream) : stream_(stream) { out_.reserve(bufferSize + bufferSize / 2); }
    ~JsonText() { flush(); }
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    // Whether the stream failed: whatever follows is not written.
    bool failed() const { return failed_; }

    // A string of UTF-8; bytes that are none are replaced.
    void string(const std::string& utf8) {
        out_ += '"';
        out_ += escaped(utf8);
        out_ += '"';
    }
    void stringOrNull(const std::optional<std::string>& utf8) {
        if (utf8) {
            string(*utf8);
        } else {
            null();
        }
    }
    // The inside of a string, made by the caller.
    std::string& text() { return out_; }
    void number(unsigned long long value) { out_ += std::to_string(value); }
    void null() { out_ += "null"; }
    void raw(const char* text) { out_ += text; }

    // An array's elements, each on lines of its own at `depth`.
    void beginArray() { first_ = true; }
    void element(int depth) {
        if (out_.size() >= bufferSize) {
            flush();
        }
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

    void flush() {
        if (!failed_ && !out_.empty() && std::fwrite(out_.data(), 1, out_.size(), stream_) != out_.size()) {
            failed_ = true;
        }
        out_.clear();
    }

private:
    static constexpr std::size_t bufferSize = 65536;

    void indent(int depth) { out_.append(2 * static_cast<std::size_t>(depth), ' '); }

    std::FILE* stream_;
    std::string out_;
    bool failed_ = false;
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

void writeWarning(JsonText& json, const ShownJson& shown, std::size_t position, std::wstring_view key,
                  const char* kind) {
    json.element(2);
    json.beginObject();
    json.member(3, "position");
    json.number(position);
    json.member(3, "key");
    json.raw("\"");
    appendExact(json.text(), key);
    json.raw("\"");
    json.member(3, "shown");
    json.raw("\"");
    shown.append(json.text(), key);
    json.raw("\"");
    json.member(3, "kind");
    json.string(kind);
    json.endObject(2);
}

void writeWarnings(JsonText& json, const ShownJson& shown, const Report& report) {
    json.beginArray();
    for (const InputWarning& warning : report.inputWarnings) {
        writeWarning(json, shown, warning.position, warning.key, warning.kind);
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
        changes.push_back(escaped(utf8Of(changesOf(effect))));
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
            json.raw("\"");
            appendExact(json.text(), report.keyOf(record));
            json.raw("\"");
        } else {
            json.null();
        }
        json.member(3, "shown");
        if (isShown) {
            json.raw("\"");
            shown.append(json.text(), report.keyOf(record));
            json.raw("\"");
        } else {
            json.null();
        }
        json.member(3, "value");
        if (!isShown) {
            json.null();
        } else if (record.valueShown) {
            json.raw("\"");
            shown.append(json.text(), report.valueOf(record));
            json.raw("\"");
        } else {
            json.raw("\"***\"");
        }
        json.member(3, "does");
        json.raw("\"");
        if (record.does == Does::changes) {
            json.text() += changes[record.effect];
        } else {
            // ASCII, as written in the tool.
            json.raw(doesWords(record.does));
            if (record.does == Does::overridden) {
                json.number(record.overriddenBy);
            }
        }
        json.raw("\"");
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

void writeJson(std::FILE* stream, const Report& report) {
    const std::vector<std::string> lines = linesOf(utf8Of(report.libraryText));
    const bool listing = report.command == Command::uids;
    const ShownJson shown;
    JsonText json(stream);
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
                writeWarnings(json, shown, report);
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
                json.stringOrNull(report.error ? std::optional(utf8Of(*report.error)) : std::nullopt);
                break;
        }
    }
    json.endObject(0);
    json.raw("\n");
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
