#include "EnvironmentLocale.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace cvclientcfg {
namespace {

const char* nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// glibc's newlocale treats an empty LOCPATH as unset; so does the key.
const char* localeSearchPath() { return nonEmptyVariable("LOCPATH"); }

}  // namespace

const char* environmentCtypeLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* value = nonEmptyVariable(variable)) {
            return std::strchr(value, ';') == nullptr ? value : nullptr;
        }
    }
    return "C";
}

EnvironmentCtypeScope::EnvironmentCtypeScope() : locale_(environmentCtypeLocaleName(), localeSearchPath()) {
    if (locale_.get() != nullptr) {
        previous_ = uselocale(locale_.get());
    }
}

EnvironmentCtypeScope::~EnvironmentCtypeScope() {
    if (previous_ != nullptr) {
        uselocale(previous_);
    }
}

}  // namespace cvclientcfg
