// A fixed-size stand-in for a text too long to keep: its SHA-256 digest.
//
// The locale table keys its objects by the locale name and LOCPATH, and
// LOCPATH may be of any length; a key too long for the table's text store is
// kept by its digest, so that the table's memory stays fixed however long
// the environment's values are. A collision-resistant digest, not a plain
// hash: two keys with one digest would share one locale object, and the
// environment that picks the keys may be chosen by someone else.
#ifndef CVCLIENTCFG_KEYDIGEST_H
#define CVCLIENTCFG_KEYDIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace cvclientcfg {

using KeyDigest = std::array<unsigned char, 32>;

// SHA-256 over texts fed in pieces: the digest of their concatenation.
class KeyDigester {
public:
    void add(const void* bytes, std::size_t length);
    KeyDigest finish();

private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_{0x6a09e667U, 0xbb67ae85U, 0x3c6ef372U, 0xa54ff53aU,
                                        0x510e527fU, 0x9b05688cU, 0x1f83d9abU, 0x5be0cd19U};
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t totalLength_ = 0;
};

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_KEYDIGEST_H
