/*
 * Computes SHA-256 piece by piece: add() cuts the incoming bytes into 64-byte blocks for
 * compress(), which folds each into state_, and finish() pads what is left and writes the state
 * out as bytes. Between calls pending_ holds the tail that does not yet fill a block, so the way a
 * text is cut into pieces does not change its digest. finish() uses the object up: state_ and
 * totalLength_ are not reset, so the next text needs a new KeyDigester.
 */
#include "KeyDigest.h"

#include <algorithm>
#include <cstring>

namespace cvclientcfg {
namespace {

constexpr std::array<std::uint32_t, 64> roundConstants{
    0x428a2f98U, 0x71374491U, 0xb5c0fbcfU, 0xe9b5dba5U, 0x3956c25bU, 0x59f111f1U, 0x923f82a4U, 0xab1c5ed5U,
    0xd807aa98U, 0x12835b01U, 0x243185beU, 0x550c7dc3U, 0x72be5d74U, 0x80deb1feU, 0x9bdc06a7U, 0xc19bf174U,
    0xe49b69c1U, 0xefbe4786U, 0x0fc19dc6U, 0x240ca1ccU, 0x2de92c6fU, 0x4a7484aaU, 0x5cb0a9dcU, 0x76f988daU,
    0x983e5152U, 0xa831c66dU, 0xb00327c8U, 0xbf597fc7U, 0xc6e00bf3U, 0xd5a79147U, 0x06ca6351U, 0x14292967U,
    0x27b70a85U, 0x2e1b2138U, 0x4d2c6dfcU, 0x53380d13U, 0x650a7354U, 0x766a0abbU, 0x81c2c92eU, 0x92722c85U,
    0xa2bfe8a1U, 0xa81a664bU, 0xc24b8b70U, 0xc76c51a3U, 0xd192e819U, 0xd6990624U, 0xf40e3585U, 0x106aa070U,
    0x19a4c116U, 0x1e376c08U, 0x2748774cU, 0x34b0bcb5U, 0x391c0cb3U, 0x4ed8aa4aU, 0x5b9cca4fU, 0x682e6ff3U,
    0x748f82eeU, 0x78a5636fU, 0x84c87814U, 0x8cc70208U, 0x90befffaU, 0xa4506cebU, 0xbef9a3f7U, 0xc67178f2U};

// bits must lie between 1 and 31, because 0 would shift left by the full 32 bits, which is
// undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotateRight(std::uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

}  // namespace

void KeyDigester::compress(const unsigned char* block) {
    std::array<std::uint32_t, 64> words{};
    for (std::size_t i = 0; i < 16; ++i) {
        // The first byte is the most significant whatever the host's byte order: 61 62 63 80 gives
        // 0x61626380. Each byte is widened first, since a plain one would shift as a signed int.
        words[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
                   (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t low = rotateRight(words[i - 15], 7) ^ rotateRight(words[i - 15], 18) ^ (words[i - 15] >> 3);
        const std::uint32_t high = rotateRight(words[i - 2], 17) ^ rotateRight(words[i - 2], 19) ^ (words[i - 2] >> 10);
        words[i] = words[i - 16] + low + words[i - 7] + high;
    }
    std::array<std::uint32_t, 8> v = state_;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t sum1 = rotateRight(v[4], 6) ^ rotateRight(v[4], 11) ^ rotateRight(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t first = v[7] + sum1 + choice + roundConstants[i] + words[i];
        const std::uint32_t sum0 = rotateRight(v[0], 2) ^ rotateRight(v[0], 13) ^ rotateRight(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t second = sum0 + majority;
        // The whole right side is built from the old v before the assignment, so the shift by one
        // place needs no temporaries.
        v = {first + second, v[0], v[1], v[2], v[3] + first, v[4], v[5], v[6]};
    }
    for (std::size_t i = 0; i < 8; ++i) {
        state_[i] += v[i];
    }
}

void KeyDigester::add(const void* bytes, std::size_t length) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    totalLength_ += length;
    while (length > 0) {
        // Only with nothing pending may a block bypass the buffer; otherwise it would be hashed
        // ahead of earlier bytes.
        if (pendingLength_ == 0 && length >= pending_.size()) {
            compress(next);  // whole blocks straight from the text, not copied first
            next += pending_.size();
            length -= pending_.size();
            continue;
        }
        // With 60 bytes pending and 10 arriving, 4 complete the block and the next round buffers
        // the other 6.
        const std::size_t taken = std::min(length, pending_.size() - pendingLength_);
        std::memcpy(&pending_[pendingLength_], next, taken);
        pendingLength_ += taken;
        next += taken;
        length -= taken;
        // Emptying a full buffer at once keeps pendingLength_ below 64 between calls, so finish()
        // has room for its 0x80 byte.
        if (pendingLength_ == pending_.size()) {
            compress(pending_.data());
            pendingLength_ = 0;
        }
    }
}

KeyDigest KeyDigester::finish() {
    // The padding: one bit, zeros, and the length in bits in the last eight
    // bytes of a block, in a block of its own when they do not fit.
    const std::uint64_t bits = totalLength_ * 8;
    constexpr std::size_t lengthAt = 56;
    pending_[pendingLength_++] = 0x80;
    // 55 pending bytes become 56 with the marker and the length still fits; 56 become 57 and need
    // a second block.
    if (pendingLength_ > lengthAt) {
        std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pendingLength_), pending_.end(), 0);
        compress(pending_.data());
        pendingLength_ = 0;
    }
    std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pendingLength_),
              pending_.begin() + static_cast<std::ptrdiff_t>(lengthAt), 0);
    for (std::size_t i = 0; i < 8; ++i) {
        pending_[lengthAt + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    }
    compress(pending_.data());
    pendingLength_ = 0;
    KeyDigest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            digest[4 * i + b] = static_cast<unsigned char>(state_[i] >> (24 - 8 * b));
        }
    }
    return digest;
}

}  // namespace cvclientcfg
