/*
 * Words byte counts for people: sizeInUnits picks the largest unit that divides the count exactly,
 * and exactSize sets that beside the plain figure.
 */
#include "input/InputLimits.h"

namespace cvclientcfg::tool {

std::string sizeInUnits(std::size_t bytes) {
    constexpr std::size_t kibibyte = 1024;
    constexpr std::size_t mebibyte = kibibyte * kibibyte;
    // Never rounded: 1536 stays "1536 bytes", and 0 gives "0 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " MiB";
    }
    if (bytes >= kibibyte && bytes % kibibyte == 0) {
        return std::to_string(bytes / kibibyte) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string exactSize(std::size_t bytes) {
    const std::string units = sizeInUnits(bytes);
    const std::string exact = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    // Without a larger unit both texts agree, and "100 bytes (100 bytes)" is avoided.
    return units == exact ? exact : exact + " (" + units + ")";
}

}  // namespace cvclientcfg::tool
