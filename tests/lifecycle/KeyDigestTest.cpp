// The digest that stands for keys too long for the locale table's store is
// SHA-256 itself, fed in any pieces: a weaker function would let two keys
// share a locale object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "KeyDigest.h"

namespace cvclientcfg::test {
namespace {

std::string hex(const KeyDigest& digest) {
    std::string text;
    for (const unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

struct DigestCase {
    std::string text;
    const char* expected;
};

// The published test vectors, the padding edges among them (55, 56 and 64
// bytes), each fed whole, byte by byte and in pieces of 63.
TEST(KeyDigest, IsSha256HoweverTheTextIsFedIn) {
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " bytes");
        for (const std::size_t piece : {c.text.size(), std::size_t{1}, std::size_t{63}}) {
            KeyDigester digester;
            for (std::size_t at = 0; at < c.text.size(); at += piece) {
                digester.add(c.text.data() + at, std::min(piece, c.text.size() - at));
            }
            EXPECT_EQ(hex(digester.finish()), c.expected) << "in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace cvclientcfg::test
