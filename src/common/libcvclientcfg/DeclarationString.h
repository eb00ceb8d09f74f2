// Building a declaration string from records: the other direction of the
// split in DeclarationString.cpp, kept beside it so that what may separate
// records is decided in one place.
#ifndef CVCLIENTCFG_DECLARATIONSTRING_H
#define CVCLIENTCFG_DECLARATIONSTRING_H

#include <cstddef>
#include <string>

#include "EnvironmentLocale.h"

namespace cvclientcfg {

// Converts the records in the locale of the scope and joins them, each after
// the first separator (joinRecords(3)) that occurs in none of them and that
// the locale represents. Returns 0, the errno value of a
// record that does not convert (declaration is then unchanged), or ENOSPC
// when no character is free. The record pointers must not be null.
int joinRecords(const EnvironmentCtypeScope& locale, const char* const* records, std::size_t count,
                std::wstring& declaration);

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_DECLARATIONSTRING_H
