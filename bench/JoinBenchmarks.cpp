/*
 * Times joinRecords together with the release of its result. Declarations from the suite are first
 * split back into records, so the join gets the same data that the other benchmarks pass as one
 * text. Registration builds the inputs once, outside the timed loops, and the benchmarks share
 * them.
 */
#include "JoinBenchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Declarations.h"
#include "cvclientcfg.h"

namespace cvclientcfg_bench {
namespace {

// The records of a declaration of the suite, as a host holds them apart.
std::vector<std::string> recordsOf(const std::string& declaration) {
    std::vector<std::string> records;
    // Starts behind the leading separator. ";A=1;B=2" gives "A=1" from positions 1 to 4 and "B=2"
    // from 5 to 8; empty records are dropped, and a missing final separator is allowed.
    std::size_t start = 1;
    while (start <= declaration.size()) {
        const std::size_t end = std::min(declaration.find(';', start), declaration.size());
        if (end > start) {
            records.push_back(declaration.substr(start, end - start));
        }
        start = end + 1;
    }
    return records;
}

void joinAndRelease(benchmark::State& state, const std::vector<std::string>& records) {
    // These pointers refer into the strings of records, which must stay unchanged while the loop
    // runs.
    std::vector<const char*> pointers;
    std::size_t bytes = 0;
    for (const std::string& record : records) {
        pointers.push_back(record.c_str());
        // The extra byte stands for the separator that goes with each record.
        bytes += record.size() + 1;
    }
    for (auto _ : state) {
        char* declaration = nullptr;
        const unsigned long status = joinRecords(pointers.data(), pointers.size(), &declaration);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(declaration);
        releaseBuffer(&declaration);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One record that holds every ASCII character but NUL: the search goes on
// beyond ASCII, to the first character the encoding has (UTF-8), or over the
// whole range to find none (the C locale).
std::vector<std::string> everyAsciiTaken() {
    std::string record = "CVUSER_PWD=";
    // Appends the characters 1 to 127, ';' among them. Where char is signed, the step past 127
    // turns negative and ends the loop.
    for (char character = 1; character > 0; ++character) {
        record += character;
    }
    return {record};
}

void joinInTheCLocale(benchmark::State& state, const std::vector<std::string>& records) {
    // LC_ALL overrides LANG and the other LC_ variables. It is set outside the timed loop and is
    // left unset afterwards.
    setenv("LC_ALL", "C", 1);
    joinAndRelease(state, records);
    unsetenv("LC_ALL");
}

}  // namespace

void registerJoinBenchmarks() {
    // Static because the lambdas capture nothing and run only after this function has returned.
    static const std::vector<std::string> typical = recordsOf(typicalDeclaration);
    static const std::vector<std::string> large = recordsOf(declarationOfSize(std::size_t{1024} * 1024));
    static const std::vector<std::string> taken = everyAsciiTaken();
    benchmark::RegisterBenchmark("join/typical", [](benchmark::State& state) { joinAndRelease(state, typical); });
    benchmark::RegisterBenchmark("join/1MiB", [](benchmark::State& state) { joinAndRelease(state, large); });
    // Sets no locale itself, so the environment has to supply the UTF-8 one.
    benchmark::RegisterBenchmark("join/every_ascii_taken/utf8",
                                 [](benchmark::State& state) { joinAndRelease(state, taken); });
    benchmark::RegisterBenchmark("join/every_ascii_taken/c_locale",
                                 [](benchmark::State& state) { joinInTheCLocale(state, taken); });
}

}  // namespace cvclientcfg_bench
