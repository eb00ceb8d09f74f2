// One line typed at a terminal, edited as the terminal would edit it.
//
// The password prompt reads with the terminal's own line editing off: in
// canonical mode the kernel keeps at most 4095 bytes of a line and drops the
// rest without a word, so a long password pasted at the prompt would arrive
// cut. The tool edits the line itself instead, with the terminal's own
// characters (stty -a): erase, word erase, kill, literal next, end of file
// and the end-of-line characters do what they do in canonical mode. The
// characters that send signals stay with the terminal.
#ifndef CVCLIENTCFG_TOOL_TYPEDLINE_H
#define CVCLIENTCFG_TOOL_TYPEDLINE_H

#include <termios.h>

#include <cstddef>
#include <string>

namespace cvclientcfg::tool {

// The editing characters of a terminal; '\0' for one that is disabled.
struct EditingKeys {
    char erase = '\0';
    char wordErase = '\0';
    char kill = '\0';
    char literalNext = '\0';
    char endOfFile = '\0';
    char endOfLine = '\0';
    char secondEndOfLine = '\0';
    // IUTF8: an erase takes a whole UTF-8 character, not its last byte.
    bool utf8 = false;
};

// As canonical mode takes them from these settings (word erase, literal next
// and the second end of line only with IEXTEN).
EditingKeys editingKeysOf(const termios& settings);

class TypedLine {
public:
    enum class Fault { none, tooLong, nulByte };

    TypedLine(EditingKeys keys, std::size_t maximum) : keys_(keys), maximum_(maximum) {}

    // Takes the next byte; false once the line has ended, when the rest is
    // not for this line. A line that goes wrong is still taken to its end,
    // so that the rest of a long paste never reaches whoever reads next.
    bool take(char byte);

    // Forgets what was typed (the prompt starts again).
    void restart();

    bool ended() const { return ended_; }
    Fault fault() const { return fault_; }
    // Without its line end, and without a CR right before it (a terminal
    // that passes CR on, stty -icrnl, sends CR LF).
    const std::string& text() const { return text_; }

private:
    bool is(char byte, char key) const { return key != '\0' && byte == key; }
    void keep(char byte);
    void keepHeldCarriageReturn();
    void eraseCharacter();
    void eraseWord();

    EditingKeys keys_;
    std::size_t maximum_;
    std::string text_;
    bool carriageReturnHeld_ = false;
    bool literalNext_ = false;
    bool ended_ = false;
    Fault fault_ = Fault::none;
};

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_TYPEDLINE_H
