// One line typed at a terminal, edited as the terminal would edit it.
//
// The password prompt reads with the terminal's own line editing off: in
// canonical mode the kernel keeps at most 4095 bytes of a line and drops the
// rest without a word, so a long password pasted at the prompt would arrive
// cut. The tool edits the line itself instead, as Linux's line discipline
// (n_tty) edits it in canonical mode with the echo off, with the terminal's
// own characters and flags (stty -a):
// - CR and LF are mapped as ICRNL, INLCR and IGNCR say (the prompt turns the
//   terminal's mapping off and maps them here, after a literal next, as
//   canonical mode does: literal next then Enter keeps a CR);
// - erase takes the last character: with IUTF8 a lead byte and the
//   continuation bytes after it, never part of one (a continuation byte
//   with no lead byte before it stays);
// - word erase takes the separators before the last word, then the word,
//   character by character; a word character is one whose first byte the
//   kernel's isalnum takes (its table is Latin-1: ASCII letters and digits,
//   and every byte from 0xc0 but 0xd7 and 0xf7, so with IUTF8 every
//   character of two bytes or more but those led by 0xd7) or '_';
// - kill takes the whole line; literal next keeps the next byte as it is;
// - LF, end of file and the end-of-line characters end the line; the keys
//   are tried in the kernel's order: erase, word erase, kill, literal next,
//   LF, end of file, end of line.
// Word erase, literal next and the second end of line only with IEXTEN.
// The characters that send signals (and stty ixon's start and stop) stay
// with the terminal, also after a literal next, where canonical mode would
// keep them in the line.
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
    // ICRNL, IGNCR, INLCR.
    bool carriageReturnToNewLine = false;
    bool ignoreCarriageReturn = false;
    bool newLineToCarriageReturn = false;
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
    // Without its line end, and without a CR typed right before it (a
    // terminal that passes CR on, stty -icrnl, sends CR LF): there the
    // tool's line differs from the kernel's, which keeps that CR.
    const std::string& text() const { return text_; }

private:
    bool is(char byte, char key) const { return key != '\0' && byte == key; }
    void keep(char byte);
    void keepHeldCarriageReturn();
    std::size_t lastCharacter() const;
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
