// configureClient on arbitrary bytes. The first byte picks the locale that
// the environment names (C or C.UTF-8); the rest, up to a NUL, is the
// declaration. With this library's agents a declaration that converts must
// give status 0 and an empty message; one that does not, EILSEQ and an empty
// message. The handed-out buffer is released every time, so LeakSanitizer
// sees any text the library fails to hand over.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "Utf8Model.h"
#include "cvclientcfg.h"

namespace cvclientcfg::fuzz {
namespace {

enum class Convertible { yes, no, either };

Convertible expectedConversion(bool utf8, const std::string& declaration) {
    if (!utf8) {
        return isAscii(declaration) ? Convertible::yes : Convertible::no;
    }
    switch (decodeUtf8(declaration).verdict) {
        case Utf8Verdict::valid:
            return Convertible::yes;
        case Utf8Verdict::extended:
            return Convertible::either;
        case Utf8Verdict::invalid:
            break;
    }
    return Convertible::no;
}

// One input: every expectation holds, or the process aborts.
int checkOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool utf8 = (data[0] & 1U) != 0;
    ::setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    // The declaration is a C string: it ends at the first NUL.
    const std::string declaration(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = declaration.substr(0, declaration.find('\0'));

    char unused = 0;
    char* message = &unused;
    const unsigned long status = configureClient(text.c_str(), &message);

    FUZZ_CHECK(message != nullptr && message != &unused);
    FUZZ_CHECK(message[0] == '\0');
    switch (expectedConversion(utf8, text)) {
        case Convertible::yes:
            FUZZ_CHECK(status == 0);
            break;
        case Convertible::no:
            FUZZ_CHECK(status == EILSEQ);
            break;
        case Convertible::either:
            FUZZ_CHECK(status == 0 || status == EILSEQ);
            break;
    }
    FUZZ_CHECK(releaseBuffer(&message) == 0);
    FUZZ_CHECK(message == nullptr);
    return 0;
}

}  // namespace
}  // namespace cvclientcfg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cvclientcfg::fuzz::checkOneInput(data, size);
}
