/*
 * Builds one line from bytes handed over one at a time, applying the terminal's editing characters
 * to the text kept so far. take() tests in a fixed order: a byte after literal next, the line end,
 * the ending characters, then the editing ones. A CR is held back until the next byte shows
 * whether it belongs to the line end. The first fault stays until restart().
 */
#include "input/TypedLine.h"

#include <unistd.h>

namespace cvclientcfg::tool {
namespace {

// A disabled key must become '\0', the value is() never matches; _POSIX_VDISABLE itself is not 0
// on every system.
char keyOf(const termios& settings, int index) {
    const cc_t key = settings.c_cc[index];
    return key == _POSIX_VDISABLE ? '\0' : static_cast<char>(key);
}

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// ASCII only: the bytes of any other character count as signs, not as part of a word.
bool isWordByte(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_';
}

}  // namespace

EditingKeys editingKeysOf(const termios& settings) {
    EditingKeys keys;
    const bool extended = (settings.c_lflag & IEXTEN) != 0;
    keys.erase = keyOf(settings, VERASE);
    keys.kill = keyOf(settings, VKILL);
    keys.endOfFile = keyOf(settings, VEOF);
    keys.endOfLine = keyOf(settings, VEOL);
    if (extended) {
        keys.wordErase = keyOf(settings, VWERASE);
        keys.literalNext = keyOf(settings, VLNEXT);
        keys.secondEndOfLine = keyOf(settings, VEOL2);
    }
    keys.utf8 = (settings.c_iflag & IUTF8) != 0;
    return keys;
}

bool TypedLine::take(char byte) {
    if (ended_) {
        return false;
    }
    // Comes before the tests for a line end, so that a newline after literal next is kept as text.
    if (literalNext_) {
        literalNext_ = false;
        keepHeldCarriageReturn();
        keep(byte);
        return true;
    }
    if (byte == '\n') {
        // CR LF: the CR belongs to the line end.
        carriageReturnHeld_ = false;
        ended_ = true;
        return false;
    }
    keepHeldCarriageReturn();
    if (is(byte, keys_.endOfFile) || is(byte, keys_.endOfLine) || is(byte, keys_.secondEndOfLine)) {
        ended_ = true;
        return false;
    }
    if (fault_ != Fault::none) {
        // Refused already: nothing typed now can mend it.
        return true;
    }
    if (is(byte, keys_.erase)) {
        eraseCharacter();
    } else if (is(byte, keys_.wordErase)) {
        eraseWord();
    } else if (is(byte, keys_.kill)) {
        text_.clear();
    } else if (is(byte, keys_.literalNext)) {
        literalNext_ = true;
    } else if (byte == '\r') {
        carriageReturnHeld_ = true;
    } else {
        keep(byte);
    }
    return true;
}

void TypedLine::restart() {
    text_.clear();
    carriageReturnHeld_ = false;
    literalNext_ = false;
    ended_ = false;
    fault_ = Fault::none;
}

void TypedLine::keep(char byte) {
    if (fault_ != Fault::none) {
        return;
    }
    if (byte == '\0') {
        // The library reads a declaration up to its first NUL.
        fault_ = Fault::nulByte;
    } else if (text_.size() == maximum_) {
        // With a maximum of 3, "abc" passes; a fourth byte sets the fault and text_ keeps its
        // three.
        fault_ = Fault::tooLong;
    } else {
        text_ += byte;
    }
}

void TypedLine::keepHeldCarriageReturn() {
    if (carriageReturnHeld_) {
        carriageReturnHeld_ = false;
        keep('\r');
    }
}

void TypedLine::eraseCharacter() {
    if (keys_.utf8) {
        // For "é" (C3 A9) the loop takes A9 and the step after it takes C3.
        while (!text_.empty() && isContinuationByte(text_.back())) {
            text_.pop_back();
        }
    }
    if (!text_.empty()) {
        text_.pop_back();
    }
}

// As the kernel does: the blanks and signs before the word, then the word.
void TypedLine::eraseWord() {
    // "ab cd, " loses the blank, the comma and then "cd", leaving "ab ".
    bool inWord = false;
    while (!text_.empty()) {
        const bool wordByte = isWordByte(text_.back());
        if (inWord && !wordByte) {
            break;
        }
        inWord = inWord || wordByte;
        text_.pop_back();
    }
}

}  // namespace cvclientcfg::tool
