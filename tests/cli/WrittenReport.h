// The report's JSON as the tool writes it, for the tests of the tool's parts:
// each writer writes to a stream, and a test reads back what it wrote.
#ifndef CVCLIENTCFG_TESTS_CLI_WRITTEN_REPORT_H
#define CVCLIENTCFG_TESTS_CLI_WRITTEN_REPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "output/JsonReport.h"

namespace cvclientcfg::test {

// What a writer wrote to a stream of its own.
template <typename Write>
std::string writtenBy(Write write) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    write(file.get());
    std::rewind(file.get());
    std::string text;
    for (int character = std::fgetc(file.get()); character != EOF; character = std::fgetc(file.get())) {
        text += static_cast<char>(character);
    }
    return text;
}

inline std::string jsonOf(const tool::Report& report) {
    return writtenBy([&report](std::FILE* file) { tool::writeJson(file, report); });
}

inline std::string outOfMemoryJson(const tool::Report& report) {
    return writtenBy([&report](std::FILE* file) { tool::writeOutOfMemoryJson(file, report); });
}

}  // namespace cvclientcfg::test

#endif
