// Characters that a terminal shows as nothing, or that change how the text
// around them is shown (direction overrides and isolates, line and paragraph
// separators, joiners, the byte-order mark, soft hyphens, tags): shown as
// they are, a key would read as another key, or a line as another line.
#ifndef CVCLIENTCFG_TOOL_INVISIBLECHARACTERS_H
#define CVCLIENTCFG_TOOL_INVISIBLECHARACTERS_H

namespace cvclientcfg::tool {

// Format characters (Unicode's category Cf), the line and paragraph
// separators, and the other characters that Unicode names default ignorable.
bool isInvisible(char32_t code);

// Unicode's White_Space property (Unicode 15): the ASCII blanks and line
// ends, U+0085, the no-break spaces, U+1680, U+2000 to U+200A, the line and
// paragraph separators, U+205F and U+3000. Whatever the locale's iswspace
// counts.
bool isWhiteSpace(char32_t code);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_INVISIBLECHARACTERS_H
