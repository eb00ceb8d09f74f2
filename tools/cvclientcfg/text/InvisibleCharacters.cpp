#include "text/InvisibleCharacters.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace cvclientcfg::tool {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// In order, from Unicode 15's character database: General_Category Cf,
// Zl, Zp and Default_Ignorable_Code_Point.
constexpr Range invisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// In order, from Unicode 15's PropList.txt: White_Space.
constexpr Range whiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

template <std::size_t Count>
bool inRanges(const Range (&ranges)[Count], char32_t code) {
    const Range* const end = std::end(ranges);
    const Range* const found = std::lower_bound(std::begin(ranges), end, code,
                                                [](const Range& range, char32_t value) { return range.last < value; });
    return found != end && found->first <= code;
}

}  // namespace

bool isInvisible(char32_t code) { return inRanges(invisible, code); }

bool isWhiteSpace(char32_t code) { return inRanges(whiteSpace, code); }

}  // namespace cvclientcfg::tool
