// JSON text written to a stream as it is made, element by element, and
// handed to the stream a buffer at a time: a long declaration's report is
// many times its size and is never held whole, neither as a tree of values
// nor as text. Laid out with two spaces a level, a member or an element a
// line, ": " and "," as separators, "[]" for an empty array; strings in
// UTF-8, only what JSON requires escaped (the byte-exact forms are held by
// tests/cli/JsonTextTest.cpp).
#ifndef CVCLIENTCFG_TOOL_JSONTEXT_H
#define CVCLIENTCFG_TOOL_JSONTEXT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cvclientcfg::tool {

class JsonText {
public:
    // The buffer's size: a write to the stream at a time.
    static constexpr std::size_t bufferSize = 65536;

    explicit JsonText(std::FILE* stream);
    // Hands the rest to the stream.
    ~JsonText();
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    // Whether a write to the stream failed: nothing more is written.
    bool failed() const { return failed_; }
    void flush();

    void put(std::string_view text) {
        if (text.size() > bufferSize - used_) {
            putLong(text);
            return;
        }
        std::copy(text.begin(), text.end(), buffer_.get() + used_);
        used_ += text.size();
    }
    void put(char character) {
        if (used_ == bufferSize) {
            flush();
        }
        buffer_[used_++] = character;
    }

    // A string of UTF-8, escaped (escapedJson); bytes that are no UTF-8 are
    // replaced.
    void string(const std::string& utf8);
    void stringOrNull(const std::optional<std::string>& utf8);
    // A string that needs no escape (a name the tool gives).
    void plain(std::string_view text);
    // A text of the declaration exactly: UTF-8, and U+FFFD for a character
    // that is no Unicode scalar value (toUtf8).
    void exact(std::wstring_view text);
    void number(unsigned long long value);
    void null() { put("null"); }

    // An array's elements, each on lines of its own at `depth`.
    void beginArray() { first_ = true; }
    void element(int depth);
    void endArray(int depth);
    // An object whose members are scalars, at `depth`.
    void beginObject();
    void member(int depth, std::string_view name);
    void endObject(int depth);

private:
    void putLong(std::string_view text);
    void indent(int depth);

    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    bool first_ = true;
    bool firstMember_ = true;
};

// A text as the tool shows it (toShownText), in UTF-8 and escaped for JSON,
// without its quotes. The shown text is made character by character, so
// each character below U+0100 (most characters of most declarations) is
// made once, when the object is made, in the locale of that moment.
class ShownJson {
public:
    ShownJson();
    void write(JsonText& json, std::wstring_view text) const;

private:
    static std::string of(wchar_t character);

    std::array<std::string, 256> common_;
};

// The inside of a JSON string of UTF-8, escaped as JsonText::string does.
std::string escapedJson(const std::string& utf8);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_JSONTEXT_H
