/*
 * Forks one child for the whole list of environments and brings its results back through a pipe as
 * text. The child gathers every answer in memory before sending; the parent reads to end of file,
 * reaps the child, then parses. The write and read functions must agree on field order, since the
 * text carries no names and no sample counts.
 */
#include "SetlocaleReference.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace cvclientcfg::test {
namespace {

// The outcomes travel from the child as text: one line per environment,
// "refused", or the numbers of every outcome.
template <class Text>
void write(std::ostream& out, const Converted<Text>& converted) {
    // The error, a flag for text present, and the length come first, so an absent text ("0 0 0")
    // stays distinct from an empty one ("0 1 0"). The text "A" with error 0 gives "0 1 1 65".
    out << converted.error << ' ' << (converted.text ? 1 : 0) << ' ' << (converted.text ? converted.text->size() : 0);
    if (converted.text) {
        for (const auto character : *converted.text) {
            // Going through the unsigned type prevents sign extension: the byte 0xE9 is sent as
            // 233 even where char is signed.
            out << ' ' << static_cast<unsigned long>(static_cast<std::make_unsigned_t<decltype(character)>>(character));
        }
    }
    out << ' ';
}

template <class Text>
Converted<Text> read(std::istream& in) {
    Converted<Text> converted;
    int hasText = 0;
    std::size_t size = 0;
    in >> converted.error >> hasText >> size;
    if (hasText != 0) {
        Text text;
        for (std::size_t i = 0; i < size; ++i) {
            unsigned long character = 0;
            in >> character;
            text.push_back(static_cast<typename Text::value_type>(character));
        }
        converted.text = text;
    }
    return converted;
}

void write(std::ostream& out, const Outcomes& outcomes) {
    for (const Narrowed& narrowed : outcomes.narrowed) {
        write(out, narrowed);
    }
    for (const Widened& widened : outcomes.widened) {
        write(out, widened);
    }
    for (const unsigned long status : outcomes.configureStatus) {
        out << status << ' ';
    }
    write(out, outcomes.uids);
}

Outcomes readOutcomes(std::istream& in) {
    Outcomes outcomes;
    // The loops take their counts from the sample lists, so the child must have written one
    // outcome per sample, in the same order.
    for (std::size_t i = 0; i < wideSamples().size(); ++i) {
        outcomes.narrowed.push_back(read<std::string>(in));
    }
    for (std::size_t i = 0; i < byteSamples().size(); ++i) {
        outcomes.widened.push_back(read<std::wstring>(in));
    }
    for (std::size_t i = 0; i < byteSamples().size(); ++i) {
        unsigned long status = 0;
        in >> status;
        outcomes.configureStatus.push_back(status);
    }
    outcomes.uids = read<std::string>(in);
    return outcomes;
}

[[noreturn]] void runChild(int output, const std::vector<LocaleEnvironment>& environments) {
    uselocale(LC_GLOBAL_LOCALE);  // the forked thread may carry a thread locale of the host's
    std::ostringstream out;
    for (const LocaleEnvironment& environment : environments) {
        {
            ScopedEnvironment scope;
            apply(scope, environment);
            // A refused setlocale leaves the locale unchanged, so this reset keeps one
            // environment's locale from carrying over to the next.
            setlocale(LC_ALL, "C");
            if (setlocale(LC_CTYPE, "") == nullptr) {
                out << "refused\n";
                continue;
            }
        }
        out << "took ";
        write(out, convertedInTheCurrentLocale());
        out << '\n';
    }
    const std::string text = out.str();
    std::size_t written = 0;
    // A write to a pipe may take only part of the text, so the loop goes on from the first unsent
    // byte.
    while (written < text.size()) {
        const ssize_t now = ::write(output, text.data() + written, text.size() - written);
        if (now <= 0) {
            _exit(EXIT_FAILURE);
        }
        written += static_cast<std::size_t>(now);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(EXIT_SUCCESS);
}

}  // namespace

std::vector<std::optional<Outcomes>> setlocaleInAChildProcess(const std::vector<LocaleEnvironment>& environments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        close(pipeEnds[0]);
        runChild(pipeEnds[1], environments);
    }
    // While the parent holds this write end open, the read loop below would never see end of file.
    close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    // Draining comes before waitpid: a child whose answer overfills the pipe blocks until someone
    // reads.
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the reference process failed");
    }
    std::istringstream in(text);
    std::vector<std::optional<Outcomes>> outcomes;
    for (std::size_t i = 0; i < environments.size(); ++i) {
        std::string verdict;
        in >> verdict;
        // If the text has run out, the extraction leaves the verdict empty, which ends in the last
        // branch.
        if (verdict == "refused") {
            outcomes.emplace_back(std::nullopt);
        } else if (verdict == "took") {
            outcomes.emplace_back(readOutcomes(in));
        } else {
            throw std::runtime_error("the reference process's answer is cut short");
        }
    }
    return outcomes;
}

}  // namespace cvclientcfg::test
