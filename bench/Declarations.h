// The declaration strings the benchmarks feed to configureClient.
#ifndef CVCLIENTCFG_BENCH_DECLARATIONS_H
#define CVCLIENTCFG_BENCH_DECLARATIONS_H

#include <cstddef>
#include <string>

namespace cvclientcfg_bench {

// What an installer typically passes: a few records with account details.
extern const char* const typicalDeclaration;

// A declaration of exactly `bytes` bytes (the NUL not counted): the separator
// ';', then records of 16 bytes (a few of the library's own are longer), one
// in four of them a key that the library takes (account details, the force
// flag, the file-system agent).
std::string declarationOfSize(std::size_t bytes);

// A declaration of exactly `bytes` bytes whose records repeat: the
// library's own four and one unknown key, over and over.
std::string repeatedDeclarationOfSize(std::size_t bytes);

// A declaration of exactly `bytes` bytes: the separator, then `record` and
// the separator over and over, the last record filled up with 'x'.
std::string sameRecordDeclarationOfSize(std::size_t bytes, const std::string& record);

// A declaration of exactly `bytes` bytes that is one record: an unknown key
// and a value of 'v'.
std::string oneRecordDeclarationOfSize(std::size_t bytes);

}  // namespace cvclientcfg_bench

#endif  // CVCLIENTCFG_BENCH_DECLARATIONS_H
