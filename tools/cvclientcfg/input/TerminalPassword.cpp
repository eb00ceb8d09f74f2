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

// What the signal handlers work with, which they can reach only here.
// Written before the handlers are installed, or with every signal they take
// held back, or by the handlers themselves.
int terminal = -1;
int promptDescriptor = -1;
// The terminal's settings as the tool found them the last time it took the
// terminal in the foreground, restored whenever it lets go; and its own.
termios foundSettings{};
termios quietSettings{};
// The tool's settings are in effect.
volatile std::sig_atomic_t quiet = 0;
// How many times the tool stopped or went on: the prompt then starts again.
volatile std::sig_atomic_t stops = 0;

constexpr const char prompt[] = "Password: ";

// Whose default action is to end the process or to stop it: the signals the
// prompt takes over. SIGKILL and SIGSTOP cannot be caught; a window resize
// (SIGWINCH) and the others leave the line as it is.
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

bool isStop(int number) { return number == SIGTSTP || number == SIGTTIN || number == SIGTTOU; }

void writeToPrompt(const char* text, std::size_t size) {
    if (promptDescriptor >= 0) {
        const ssize_t ignored = write(promptDescriptor, text, size);
        static_cast<void>(ignored);
    }
}

// In the foreground of its terminal, or on a terminal that is not the
// controlling one or has no foreground job (no job control there).
bool inForeground() {
    const pid_t group = tcgetpgrp(terminal);
    return group <= 0 || group == getpgrp();
}

bool sameSettings(const termios& one, const termios& other) {
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag && one.c_cflag == other.c_cflag &&
           one.c_lflag == other.c_lflag && std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0 &&
           cfgetispeed(&one) == cfgetispeed(&other) && cfgetospeed(&one) == cfgetospeed(&other);
}

// Back to the settings found, and what was typed dropped. Only in the
// foreground: in the background the terminal is another job's, whose
// settings are not the tool's to change, unless the tool has just changed
// them there itself.
void restore(bool evenInTheBackground = false) {
    if (quiet != 0 && (evenInTheBackground || inForeground())) {
        tcsetattr(terminal, TCSAFLUSH, &foundSettings);
    }
    quiet = 0;
}

constexpr int echoStaysOn = -1;

// Only in the foreground: the settings read as they are now, then echo and
// canonical mode off (TypedLine edits the line, and maps CR and LF after a
// literal next), then what was typed so far dropped. Settings that are the
// tool's own (a stop it could not see, SIGSTOP) are not taken for the
// terminal's. tcsetattr succeeds when any one change took, so the settings
// are read back: with the echo still on the tool lets go. Returns 0, an
// errno value, or echoStaysOn.
int takeTerminal() {
    termios now{};
    if (tcgetattr(terminal, &now) != 0) {
        return errno;
    }
    if (quiet == 0 || !sameSettings(now, quietSettings)) {
        foundSettings = now;
        quietSettings = now;
        quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
        quietSettings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
        // A read takes what is there and never waits (the reading loop
        // waits in ppoll), so that no read waits for a line.
        quietSettings.c_cc[VMIN] = 0;
        quietSettings.c_cc[VTIME] = 0;
    }
    // Before the change: one that took only in part is undone too.
    quiet = 1;
    // TCSAFLUSH drops what the line discipline holds, tcflush also what
    // the terminal has not yet handed to it: every key typed before now.
    if (tcsetattr(terminal, TCSAFLUSH, &quietSettings) != 0 || tcflush(terminal, TCIFLUSH) != 0) {
        const int error = errno;
        restore();
        return error;
    }
    if (tcgetattr(terminal, &now) != 0 || (now.c_lflag & (ECHO | ICANON)) != 0) {
        restore();
        return echoStaysOn;
    }
    quietSettings = now;
    return 0;
}

// After going on: in the foreground the terminal is taken again, its
// settings read again, unless the tool's own are still in effect and
// nothing stopped it; in the background it is left alone (the reading loop
// stops the tool there). Either way the reading loop prompts again.
void resume(bool stopped) {
    if (!stopped && quiet != 0 && inForeground()) {
        termios now{};
        if (tcgetattr(terminal, &now) == 0 && sameSettings(now, quietSettings)) {
            return;
        }
    }
    if (inForeground()) {
        takeTerminal();
    }
    stops = stops + 1;
}

extern "C" void handle(int number);

struct sigaction handlerAction() {
    struct sigaction action {};
    action.sa_handler = handle;
    // Every signal waits while the terminal is being set.
    sigfillset(&action.sa_mask);
    return action;
}

// Only async-signal-safe calls. SIGCONT: the tool went on. Any other: the
// terminal first, then the signal's own action: the default one, raised
// again and let through, which ends the process here or stops it until it
// goes on. After a stop the terminal is taken again at once (nothing typed
// is shown), but the prompt is left to the reading loop.
extern "C" void handle(int number) {
    const int savedError = errno;
    if (number == SIGCONT) {
        resume(false);
        errno = savedError;
        return;
    }
    restore();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(number, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    raise(number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    const struct sigaction again = handlerAction();
    sigaction(number, &again, nullptr);
    resume(isStop(number));
    errno = savedError;
}

// Every signal that would end or stop the tool and is not ignored, and
// SIGCONT: to the handler from construction to destruction, with the
// settings restored. They wait, but where the reading loop lets them in.
class PromptSession {
public:
    explicit PromptSession(int descriptor) {
        terminal = descriptor;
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
            if ((!endsOrStops(number) && number != SIGCONT) || sigaction(number, nullptr, &current) != 0 ||
                current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) {
                continue;
            }
            taken_[static_cast<std::size_t>(number)] = sigaction(number, &action, nullptr) == 0;
            if (taken_[static_cast<std::size_t>(number)]) {
                sigaddset(&taken, number);
            }
        }
        sigset_t typing = mask_;
        sigorset(&typing, &typing, &taken);
        pthread_sigmask(SIG_SETMASK, &typing, nullptr);
    }

    ~PromptSession() {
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
        // The line end that was typed and not shown, after the prompt it
        // ends; none where no prompt is open.
        if (prompted_) {
            writeToPrompt("\n", 1);
        }
        terminal = -1;
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

    PromptSession(const PromptSession&) = delete;
    PromptSession& operator=(const PromptSession&) = delete;

    // The terminal held in the foreground with the echo off, what was typed
    // before dropped, and the prompt shown; empty, or why not. In the
    // background the tool stops first, as often as it is continued there.
    std::string hold() {
        for (;;) {
            if (!inForeground()) {
                std::string reason = stopInTheBackground();
                if (!reason.empty()) {
                    return reason;
                }
                continue;
            }
            const int taken = takeTerminal();
            if (taken == echoStaysOn) {
                return "its echo cannot be turned off";
            }
            if (taken != 0) {
                return std::string("its settings cannot be set: ") + std::strerror(taken);
            }
            if (!inForeground()) {
                // Moved to the background in between (SIGSTOP): the settings
                // just found are the other job's.
                restore(true);
                continue;
            }
            seenStops_ = stops;
            writeToPrompt(prompt, sizeof prompt - 1);
            prompted_ = true;
            return {};
        }
    }

    // Whether the tool stopped or went on since it last held the terminal.
    bool interrupted() const { return stops != seenStops_; }

    // Until the terminal has input; the signals taken are let in only here
    // (and in the background's stop), so that a stop and its restart fall
    // between two reads, never inside one: what was read before a stop is
    // never kept after it.
    // Returns what poll returns; hangUp is set when the terminal is gone.
    int waitForInput(int descriptor, bool& hangUp) const {
        pollfd input{descriptor, POLLIN, 0};
        const int ready = ppoll(&input, 1, nullptr, &mask_);
        hangUp = ready > 0 && (input.revents & POLLHUP) != 0;
        return ready;
    }

    // Takes what is there, without waiting. SIGTTIN is held back: in the
    // background the read fails (EIO) without reading, and the reading loop
    // holds the terminal again.
    static ssize_t readInput(int descriptor, char* buffer, std::size_t size) { return read(descriptor, buffer, size); }

private:
    // In the background the tool stops, as a job does that sets its
    // terminal from there: tcdrain asks the kernel, which stops the process
    // group with SIGTTOU and fails the call when the tool goes on (EINTR),
    // and returns at once where the tool cannot stop (SIGTTOU ignored or
    // held back at its start: then the kernel would let it change the
    // terminal under the job in the foreground; its process group
    // orphaned: EIO). Nothing is read from the terminal there.
    std::string stopInTheBackground() const {
        sigset_t before;
        pthread_sigmask(SIG_SETMASK, &mask_, &before);
        const int drained = tcdrain(terminal);
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (drained == 0 ? !inForeground() : error == EIO) {
            return "the tool runs in the background, where it cannot stop until it is in the foreground";
        }
        if (drained != 0 && error != EINTR) {
            return std::strerror(error);
        }
        return {};
    }

    std::array<bool, NSIG> taken_{};
    sigset_t mask_{};
    std::sig_atomic_t seenStops_ = 0;
    bool prompted_ = false;
};

Result<std::string> failure(const std::string& reason) {
    return Result<std::string>::failure("cannot read the password from the terminal: " + reason);
}

}  // namespace

bool isTerminal(int descriptor) { return isatty(descriptor) != 0; }

Result<std::string> readPasswordFromTerminal(int descriptor, std::size_t maximum) {
    PromptSession session(descriptor);
    std::string reason = session.hold();
    if (!reason.empty()) {
        return failure(reason);
    }
    // Each time the tool holds the terminal again the prompt starts again,
    // with the keys of the settings it found then: what was typed before is
    // forgotten, as the terminal itself drops it on a stop (stty -noflsh).
    TypedLine line(editingKeysOf(foundSettings), maximum);
    const auto heldAgain = [&session, &line, &reason, maximum]() {
        reason = session.hold();
        line = TypedLine(editingKeysOf(foundSettings), maximum);
        return reason.empty();
    };
    std::array<char, 4096> chunk{};
    while (!line.ended()) {
        bool hangUp = false;
        const int ready = session.waitForInput(descriptor, hangUp);
        if (session.interrupted()) {
            if (!heldAgain()) {
                return failure(reason);
            }
            continue;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return failure(std::strerror(errno));
        }
        const ssize_t count = session.readInput(descriptor, chunk.data(), chunk.size());
        if (count < 0 && errno == EIO && !inForeground()) {
            if (!heldAgain()) {
                return failure(reason);
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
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
