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

// As the kernel's word erase takes a character by its first byte: isalnum
// of its own ctype table (Latin-1 letters from 0xc0, but the signs 0xd7 and
// 0xf7), or '_'.
bool isWordByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0xC0U) {
        return value != 0xD7U && value != 0xF7U;
    }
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
    keys.carriageReturnToNewLine = (settings.c_iflag & ICRNL) != 0;
    keys.ignoreCarriageReturn = (settings.c_iflag & IGNCR) != 0;
    keys.newLineToCarriageReturn = (settings.c_iflag & INLCR) != 0;
    return keys;
}

// In the order of the kernel's n_tty_receive_char_special.
bool TypedLine::take(char byte) {
    if (ended_) {
        return false;
    }
    if (literalNext_) {
        literalNext_ = false;
        keepHeldCarriageReturn();
        keep(byte);
        return true;
    }
    if (byte == '\r') {
        if (keys_.ignoreCarriageReturn) {
            return true;
        }
        if (keys_.carriageReturnToNewLine) {
            byte = '\n';
        }
    } else if (byte == '\n' && keys_.newLineToCarriageReturn) {
        byte = '\r';
    }
    const bool erases = is(byte, keys_.erase) || is(byte, keys_.wordErase) || is(byte, keys_.kill);
    if (erases || is(byte, keys_.literalNext)) {
        keepHeldCarriageReturn();
        if (!erases) {
            literalNext_ = true;
        } else if (fault_ != Fault::none) {
            // Refused already: nothing typed now can mend it.
        } else if (is(byte, keys_.erase)) {
            eraseCharacter();
        } else if (is(byte, keys_.wordErase)) {
            eraseWord();
        } else {
            text_.clear();
        }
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
    if (byte == '\r') {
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

// Where the last character starts: with IUTF8 its lead byte, before the
// continuation bytes. The size when there is none, or when the line holds
// only continuation bytes, of which the kernel erases none.
std::size_t TypedLine::lastCharacter() const {
    std::size_t start = text_.size();
    while (start > 0) {
        --start;
        if (!keys_.utf8 || !isContinuationByte(text_[start])) {
            return start;
        }
    }
    return text_.size();
}

void TypedLine::eraseCharacter() { text_.resize(lastCharacter()); }

// As the kernel does: the separators before the word, then the word, a
// character at a time, each judged by its first byte.
void TypedLine::eraseWord() {
    bool inWord = false;
    for (std::size_t start = lastCharacter(); start < text_.size(); start = lastCharacter()) {
        const bool wordCharacter = isWordByte(text_[start]);
        if (inWord && !wordCharacter) {
            break;
        }
        inWord = inWord || wordCharacter;
        text_.resize(start);
    }
}

}  // namespace cvclientcfg::tool
