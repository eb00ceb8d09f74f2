#include "input/TerminalPassword.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "input/InputLimits.h"
#include "input/TypedLine.h"

namespace cvclientcfg::tool {
namespace {

// What the signal handler works with, which it can reach only here. Written
// before the handlers are installed; during the prompt only the handler
// changes `quiet` and `stops`.
int terminal = -1;
termios savedSettings{};
termios quietSettings{};
int promptDescriptor = -1;
volatile std::sig_atomic_t quiet = 0;
// How many times the tool stopped and went on: the prompt then starts again.
volatile std::sig_atomic_t stops = 0;

constexpr const char prompt[] = "Password: ";

// Whose default action is to end the process or to stop it: the signals the
// prompt takes over. SIGKILL and SIGSTOP cannot be caught.
bool endsOrStops(int number) {
    switch (number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

void writePrompt() {
    if (promptDescriptor >= 0) {
        const ssize_t ignored = write(promptDescriptor, prompt, sizeof prompt - 1);
        static_cast<void>(ignored);
    }
}

// In the foreground of its terminal, or on a terminal that is not the
// controlling one (no job control there).
bool inForeground() {
    const pid_t group = tcgetpgrp(terminal);
    return group == -1 || group == getpgrp();
}

void restore() {
    if (quiet != 0) {
        tcsetattr(terminal, TCSAFLUSH, &savedSettings);
        quiet = 0;
    }
}

// Echo off, and what was typed so far dropped. tcsetattr succeeds when any
// one change took, so the settings are read back.
void quieten() {
    if (!inForeground() || tcsetattr(terminal, TCSAFLUSH, &quietSettings) != 0) {
        return;
    }
    quiet = 1;
    termios now{};
    if (tcgetattr(terminal, &now) != 0 || (now.c_lflag & (ECHO | ICANON)) != 0) {
        restore();
    }
}

// Echo off, then the prompt: a key typed once the prompt shows is never
// echoed, and every key typed before it is dropped.
void quietenAndPrompt() {
    quieten();
    if (quiet != 0) {
        writePrompt();
    }
}

extern "C" void handle(int number);

struct sigaction handlerAction() {
    struct sigaction action {};
    action.sa_handler = handle;
    // Every signal waits while the terminal is being set.
    sigfillset(&action.sa_mask);
    return action;
}

// Only async-signal-safe calls. The terminal first, then the signal's own
// action: the default one, raised again and let through. After a stop, echo
// goes off at once (nothing typed is shown, and a read let in next never
// waits for a line), but the prompt is left to the reading loop, which
// writes it once it has dropped what it read: a read between this handler
// and the loop's next look at `stops` may return keys typed after the
// continue, and those may be dropped only while no prompt has asked for them.
extern "C" void handle(int number) {
    const int savedError = errno;
    restore();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(number, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    raise(number);
    // Ends the process here, or stops it until it continues.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    const struct sigaction again = handlerAction();
    sigaction(number, &again, nullptr);
    quieten();
    stops = stops + 1;
    errno = savedError;
}

// Every signal that would end or stop the tool and is not ignored: to the
// handler from construction to destruction, with the settings restored.
class PromptSession {
public:
    explicit PromptSession(int descriptor) {
        if (tcgetattr(descriptor, &savedSettings) != 0) {
            error_ = std::string("its settings cannot be read: ") + std::strerror(errno);
            return;
        }
        terminal = descriptor;
        quietSettings = savedSettings;
        quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
        // A read takes what is there and never waits (waitForInput does), so
        // that a stop let in just before a read cannot leave it waiting
        // before the prompt starts again.
        quietSettings.c_cc[VMIN] = 0;
        quietSettings.c_cc[VTIME] = 0;
        promptDescriptor = isatty(STDERR_FILENO) != 0 ? STDERR_FILENO : -1;
        quiet = 0;
        stops = 0;
        const struct sigaction action = handlerAction();
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &mask_);
        sigset_t taken;
        sigemptyset(&taken);
        for (int number = 1; number < NSIG; ++number) {
            struct sigaction current {};
            if (!endsOrStops(number) || sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO) != 0) {
                continue;
            }
            taken_[static_cast<std::size_t>(number)] = sigaction(number, &action, nullptr) == 0;
            if (taken_[static_cast<std::size_t>(number)]) {
                sigaddset(&taken, number);
            }
        }
        // Not in the foreground, the read stops the tool (SIGTTIN), and echo
        // goes off when it continues in the foreground.
        quietenAndPrompt();
        active_ = true;
        if (quiet == 0 && inForeground()) {
            error_ = "its echo cannot be turned off";
            return;
        }
        // The signals taken wait until waitForInput lets them in.
        sigset_t typing = mask_;
        sigorset(&typing, &typing, &taken);
        pthread_sigmask(SIG_SETMASK, &typing, nullptr);
    }

    ~PromptSession() {
        if (!active_) {
            return;
        }
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        restore();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (int number = 1; number < NSIG; ++number) {
            if (taken_[static_cast<std::size_t>(number)]) {
                sigaction(number, &byDefault, nullptr);
            }
        }
        // The line end that was typed and not shown.
        if (promptDescriptor >= 0) {
            const ssize_t ignored = write(promptDescriptor, "\n", 1);
            static_cast<void>(ignored);
        }
        terminal = -1;
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

    PromptSession(const PromptSession&) = delete;
    PromptSession& operator=(const PromptSession&) = delete;

    // Whether the prompt may read; else error() says why.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Until the terminal has input; the signals taken are let in only here,
    // so that a stop and its restart fall between two reads, never inside
    // one: what was read before a stop is never kept after it.
    // Returns what poll returns; hangUp is set when the terminal is gone.
    int waitForInput(int descriptor, bool& hangUp) const {
        pollfd input{descriptor, POLLIN, 0};
        const int ready = ppoll(&input, 1, nullptr, &mask_);
        hangUp = ready > 0 && (input.revents & POLLHUP) != 0;
        return ready;
    }

    // Takes what is there, without waiting. In the background it stops the
    // tool without reading (SIGTTIN, let in for it alone).
    static ssize_t readInput(int descriptor, char* buffer, std::size_t size) {
        sigset_t backgroundRead;
        sigemptyset(&backgroundRead);
        sigaddset(&backgroundRead, SIGTTIN);
        sigset_t before;
        pthread_sigmask(SIG_UNBLOCK, &backgroundRead, &before);
        const ssize_t count = read(descriptor, buffer, size);
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        errno = error;
        return count;
    }

private:
    std::array<bool, NSIG> taken_{};
    sigset_t mask_{};
    bool active_ = false;
    std::string error_;
};

Result<std::string> failure(const std::string& reason) {
    return Result<std::string>::failure("cannot read the password from the terminal: " + reason);
}

}  // namespace

bool isTerminal(int descriptor) { return isatty(descriptor) != 0; }

Result<std::string> readPasswordFromTerminal(int descriptor, std::size_t maximum) {
    const PromptSession session(descriptor);
    if (!session.ready()) {
        return failure(session.error());
    }
    TypedLine line(editingKeysOf(savedSettings), maximum);
    std::array<char, 4096> chunk{};
    std::sig_atomic_t seenStops = stops;
    // After a stop the prompt starts again: what was typed before it is
    // forgotten. The signals taken wait here, so `stops` holds still.
    const auto restartedSinceSeen = [&line, &seenStops]() {
        if (stops == seenStops) {
            return false;
        }
        seenStops = stops;
        line.restart();
        quietenAndPrompt();
        return true;
    };
    while (!line.ended()) {
        bool hangUp = false;
        const int ready = session.waitForInput(descriptor, hangUp);
        if (restartedSinceSeen() || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0) {
            return failure(std::strerror(errno));
        }
        const ssize_t count = session.readInput(descriptor, chunk.data(), chunk.size());
        if (restartedSinceSeen() || (count < 0 && errno == EINTR)) {
            continue;
        }
        if (count < 0) {
            return failure(std::strerror(errno));
        }
        if (count == 0 && hangUp) {
            // Not a line end: the line may be cut.
            return failure("the terminal was closed before the line ended");
        }
        for (ssize_t index = 0; index < count && line.take(chunk[static_cast<std::size_t>(index)]); ++index) {
        }
    }
    switch (line.fault()) {
    case TypedLine::Fault::tooLong:
        return failure("it is larger than the maximum of " + exactSize(maximum));
    case TypedLine::Fault::nulByte:
        return failure("it contains a NUL byte");
    case TypedLine::Fault::none:
        break;
    }
    return Result<std::string>::success(line.text());
}

}  // namespace cvclientcfg::tool
