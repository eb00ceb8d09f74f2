#include "CallBenchmarks.h"

#include <benchmark/benchmark.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Declarations.h"
#include "cvclientcfg.h"

namespace cvclientcfg_bench {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

void uidsAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        char* uids = nullptr;
        const unsigned long result = getDiscoveredUIDs(&uids);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(uids);
        releaseBuffer(&uids);
    }
}

void configureAndRelease(benchmark::State& state, const std::string& declaration) {
    for (auto _ : state) {
        char* message = nullptr;
        const unsigned long status = configureClient(declaration.c_str(), &message);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(message);
        releaseBuffer(&message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * declaration.size()));
}

void typicalConfigure(benchmark::State& state) { configureAndRelease(state, typicalDeclaration); }

void sizedConfigure(benchmark::State& state, std::size_t bytes) {
    configureAndRelease(state, declarationOfSize(bytes));
}

// A plain caller's way of converting in the environment's locale: the process
// locale set from the environment. The library's per-call locale handling is
// measured against it.
void setlocaleFloor(benchmark::State& state) {
    const std::string hostLocale = setlocale(LC_ALL, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(setlocale(LC_ALL, ""));
    }
    setlocale(LC_ALL, hostLocale.c_str());
}

// The least that any call converting in a locale of the calling thread and
// handing out a text of 11 bytes costs: allocating and filling the buffer,
// and switching the thread to a locale object that exists and back.
void handOutFloor(benchmark::State& state) {
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == nullptr) {
        state.SkipWithError("the environment's locale cannot be made");
        return;
    }
    static const char uids[] = "FSSTANDARD";
    for (auto _ : state) {
        const locale_t previous = uselocale(locale);
        const std::unique_ptr<char[]> buffer(new char[sizeof uids]);
        std::memcpy(buffer.get(), uids, sizeof uids);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        uselocale(previous);
    }
    freelocale(locale);
}

void sizedConversionFloor(benchmark::State& state, const std::string& text);

void typicalConversionFloor(benchmark::State& state) { sizedConversionFloor(state, typicalDeclaration); }

// One pass of each conversion over the same text, in the environment's
// locale, each into new storage released at the end, as a conversion that
// hands out a new text must: the least that converting the declaration and
// back can cost. Allocating per call makes the floor pay the same first-touch
// and cache effects at every size as the library does.
void conversionFloor(benchmark::State& state, std::size_t bytes) { sizedConversionFloor(state, declarationOfSize(bytes)); }

void sizedConversionFloor(benchmark::State& state, const std::string& text) {
    const std::string hostLocale = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "");
    bool roundTripExact = true;
    for (auto _ : state) {
        const std::unique_ptr<wchar_t[]> wide(new wchar_t[text.size() + 1]);
        const std::size_t characters = std::mbstowcs(wide.get(), text.c_str(), text.size() + 1);
        const std::unique_ptr<char[]> narrow(new char[text.size() + 1]);
        const std::size_t narrowBytes = std::wcstombs(narrow.get(), wide.get(), text.size() + 1);
        benchmark::DoNotOptimize(narrow.get());
        benchmark::ClobberMemory();
        roundTripExact = roundTripExact && characters == text.size() && narrowBytes == text.size();
    }
    setlocale(LC_ALL, hostLocale.c_str());
    if (!roundTripExact) {
        state.SkipWithError("the round trip changed the text");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same conversions into storage that exists and has been touched: no
// implementation that hands out new text gets this low, but it shows what
// the conversions alone cost.
void reusedStorageConversion(benchmark::State& state, std::size_t bytes) {
    const std::string text = declarationOfSize(bytes);
    std::vector<wchar_t> wide(text.size() + 1, L'\0');
    std::vector<char> narrow(text.size() + 1, '\0');
    const std::string hostLocale = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::mbstowcs(wide.data(), text.c_str(), wide.size()));
        benchmark::DoNotOptimize(std::wcstombs(narrow.data(), wide.data(), narrow.size()));
        benchmark::ClobberMemory();
    }
    setlocale(LC_ALL, hostLocale.c_str());
    if (std::string(narrow.data()) != text) {
        state.SkipWithError("the round trip changed the text");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

const std::vector<DeclarationSize>& declarationSizes() {
    static const std::vector<DeclarationSize> sizes = {
        {"100B", 100}, {"1KiB", KiB}, {"64KiB", 64 * KiB}, {"1MiB", MiB}, {"16MiB", 16 * MiB}};
    return sizes;
}

std::string uidsName() { return "getDiscoveredUIDs+releaseBuffer"; }
std::string typicalConfigureName() { return "configureClient+releaseBuffer/typical"; }
std::string configureName(const DeclarationSize& size) {
    return std::string("configureClient+releaseBuffer/") + size.label;
}
std::string setlocaleFloorName() { return "floor/setlocale(LC_ALL,\"\")"; }
std::string handOutFloorName() { return "floor/new char[11]+uselocale pair"; }
std::string typicalConversionFloorName() { return "floor/mbstowcs+wcstombs/typical"; }
std::string conversionFloorName(const DeclarationSize& size) {
    return std::string("floor/mbstowcs+wcstombs/") + size.label;
}
std::string reusedStorageConversionName(const DeclarationSize& size) {
    return std::string("mbstowcs+wcstombs,reused-storage/") + size.label;
}

void registerCallBenchmarks() {
    benchmark::RegisterBenchmark(uidsName().c_str(), uidsAndRelease)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(setlocaleFloorName().c_str(), setlocaleFloor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(handOutFloorName().c_str(), handOutFloor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(typicalConfigureName().c_str(), typicalConfigure)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(typicalConversionFloorName().c_str(), typicalConversionFloor)
        ->Unit(benchmark::kMicrosecond);
    for (const DeclarationSize& size : declarationSizes()) {
        const benchmark::TimeUnit unit = size.bytes < MiB ? benchmark::kMicrosecond : benchmark::kMillisecond;
        benchmark::RegisterBenchmark(configureName(size).c_str(), sizedConfigure, size.bytes)->Unit(unit);
        benchmark::RegisterBenchmark(conversionFloorName(size).c_str(), conversionFloor, size.bytes)->Unit(unit);
        if (&size == &declarationSizes().back()) {
            benchmark::RegisterBenchmark(reusedStorageConversionName(size).c_str(), reusedStorageConversion,
                                         size.bytes)
                ->Unit(unit);
        }
    }
}

}  // namespace cvclientcfg_bench
