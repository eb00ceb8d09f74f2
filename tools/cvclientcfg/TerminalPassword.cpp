/*
 * Reads one password line from the terminal while its echo is off. readPasswordFromTerminal
 * prompts, holds an EchoOff while it reads byte by byte, and writes the closing line end once that
 * object is gone. EchoOff and the signal handler share savedSettings and settingsSaved, one pair
 * for the whole process, so two reads must not overlap.
 */
#include "TerminalPassword.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace cvclientcfg::tool {
namespace {

// For the signal handler, which can reach nothing else.
termios savedSettings{};
volatile std::sig_atomic_t settingsSaved = 0;

constexpr std::array<int, 4> endingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal is blocked while its handler runs, so the raise takes effect on return, with the
// default action back in place: the process ends by that same signal.
extern "C" void restoreAndEnd(int signalNumber) {
    if (settingsSaved != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Writes only when standard error is a terminal, so a redirected log gets no prompt. A failed
// write is let pass, as reading does not depend on it.
void writeToTerminal(const char* text) {
    const int descriptor = isatty(STDERR_FILENO) != 0 ? STDERR_FILENO : -1;
    if (descriptor >= 0) {
        const ssize_t ignored = write(descriptor, text, std::strlen(text));
        static_cast<void>(ignored);
    }
}

// Echo off from construction to destruction, with the signals that end the
// tool restoring the settings first.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
            return;
        }
        struct sigaction handler {};
        handler.sa_handler = restoreAndEnd;
        sigemptyset(&handler.sa_mask);
        for (std::size_t index = 0; index < endingSignals.size(); ++index) {
            sigaction(endingSignals[index], &handler, &previous_[index]);
        }
        // A stop would leave the shell with echo off.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTSTP, &ignore, &previousStop_);
        // Raised once savedSettings is filled and before echo goes off, so the handler never
        // applies settings that were not read.
        settingsSaved = 1;
        termios quiet = savedSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        // The settings could not be read: previous_ was never filled and must not be installed.
        if (settingsSaved == 0) {
            return;
        }
        // Settings before handlers: a signal that arrives in between still meets restoreAndEnd.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
        settingsSaved = 0;
        for (std::size_t index = 0; index < endingSignals.size(); ++index) {
            sigaction(endingSignals[index], &previous_[index], nullptr);
        }
        sigaction(SIGTSTP, &previousStop_, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool active() const { return active_; }

private:
    std::array<struct sigaction, endingSignals.size()> previous_{};
    struct sigaction previousStop_ {};
    bool active_ = false;
};

}  // namespace

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

Result<std::string> readPasswordFromTerminal(std::size_t maximum) {
    Result<std::string> result;
    writeToTerminal("Password: ");
    {
        const EchoOff echoOff;
        if (!echoOff.active()) {
            result.error = "cannot turn the terminal's echo off, so the password is not read from it";
            return result;
        }
        // Byte by byte: what follows the line stays for whoever reads next.
        for (;;) {
            char byte = 0;
            const ssize_t count = read(STDIN_FILENO, &byte, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                result.error = std::string("cannot read the password from the terminal: ") + std::strerror(errno);
                return result;
            }
            // End of input ends the line too, so input closed at once gives an empty password with
            // ok set.
            if (count == 0 || byte == '\n') {
                break;
            }
            if (byte == '\0') {
                result.error = "cannot read the password from the terminal: it contains a NUL byte";
                return result;
            }
            // Tested before the byte is added: with a maximum of 3, "abc" and its line end pass,
            // and a fourth byte is refused.
            if (result.value.size() == maximum) {
                result.error = "cannot read the password from the terminal: it is longer than the maximum of " +
                               std::to_string(maximum) + " bytes";
                return result;
            }
            result.value += byte;
        }
    }
    // The line end that was typed and not shown.
    writeToTerminal("\n");
    if (!result.value.empty() && result.value.back() == '\r') {
        result.value.pop_back();
    }
    result.ok = true;
    return result;
}

}  // namespace cvclientcfg::tool
