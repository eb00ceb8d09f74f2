#include "CtypeLocaleTable.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <type_traits>

namespace cvclientcfg {
namespace {

struct Slot {
    const char* name;
    const char* searchPath;  // null: LOCPATH unset
    locale_t locale;
    bool asciiIsItself;
};

bool sameSearchPath(const char* kept, const char* wanted) {
    if (kept == nullptr || wanted == nullptr) {
        return kept == wanted;
    }
    return std::strcmp(kept, wanted) == 0;
}

// Slots are filled in order under the mutex and published by the release
// store of `filled_`; a published slot is never written again, so lookups
// read it without the lock.
class Table {
public:
    const Slot* find(const char* name, const char* searchPath) const {
        return findAmong(filled_.load(std::memory_order_acquire), name, searchPath);
    }

    // The slot of the key, filled now if need be; null with `full` false
    // when no locale answers to the name, null with `full` true when the key
    // has no room.
    const Slot* findOrMake(const char* name, const char* searchPath, bool& full) {
        static const bool forkWaitsForTheLock = waitForTheLockAtFork();
        static_cast<void>(forkWaitsForTheLock);
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t filled = filled_.load(std::memory_order_relaxed);
        if (const Slot* kept = findAmong(filled, name, searchPath)) {
            return kept;  // another thread made it meanwhile
        }
        const std::size_t nameBytes = std::strlen(name) + 1;
        const std::size_t pathBytes = searchPath != nullptr ? std::strlen(searchPath) + 1 : 0;
        full = filled == ctypeLocaleTableSlots || ctypeLocaleTableKeyBytes - keyBytesUsed_ < nameBytes + pathBytes;
        if (full) {
            return nullptr;
        }
        const locale_t made = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        if (made == nullptr) {
            return nullptr;  // not kept: the locale may be installed by the next call
        }
        Slot& slot = slots_[filled];
        slot.name = keep(name, nameBytes);
        slot.searchPath = searchPath != nullptr ? keep(searchPath, pathBytes) : nullptr;
        slot.locale = made;
        slot.asciiIsItself = convertsAsciiAsItself(made);
        filled_.store(filled + 1, std::memory_order_release);
        return &slot;
    }

private:
    // A fork waits until no slot is being filled. The child has only the
    // forking thread: a mutex that another thread held at the fork would
    // stay locked in the child for ever, and its first call with a new key
    // would wait for it. Registered before the mutex is first taken.
    static bool waitForTheLockAtFork();

    const Slot* findAmong(std::size_t filled, const char* name, const char* searchPath) const {
        for (std::size_t i = 0; i < filled; ++i) {
            const Slot& slot = slots_[i];
            if (std::strcmp(slot.name, name) == 0 && sameSearchPath(slot.searchPath, searchPath)) {
                return &slot;
            }
        }
        return nullptr;
    }

    const char* keep(const char* text, std::size_t bytes) {
        char* kept = &keyBytes_[keyBytesUsed_];
        std::memcpy(kept, text, bytes);
        keyBytesUsed_ += bytes;
        return kept;
    }

    std::mutex mutex_;
    std::atomic<std::size_t> filled_{0};
    Slot slots_[ctypeLocaleTableSlots]{};
    char keyBytes_[ctypeLocaleTableKeyBytes]{};
    std::size_t keyBytesUsed_ = 0;
};

// No destructor may run at exit: a host's exit handlers and the destructors
// of threads that end late still convert through the table.
static_assert(std::is_trivially_destructible<Table>::value, "the locale table must outlive every caller");

Table table;

bool Table::waitForTheLockAtFork() {
    // The handlers of the parent and the child both run in the thread that
    // forked, which took the lock in the first.
    pthread_atfork([] { table.mutex_.lock(); }, [] { table.mutex_.unlock(); }, [] { table.mutex_.unlock(); });
    return true;
}

}  // namespace

bool convertsAsciiAsItself(locale_t locale) {
    constexpr int characters = 127;  // U+0001 to U+007F; NUL ends a text
    char bytes[characters + 1];
    wchar_t wide[characters + 1];
    for (int c = 1; c <= characters; ++c) {
        bytes[c - 1] = static_cast<char>(c);
        wide[c - 1] = static_cast<wchar_t>(c);
    }
    bytes[characters] = '\0';
    wide[characters] = L'\0';
    const locale_t previous = uselocale(locale);
    bool same = true;
    // One at a time, each from the initial shift state...
    for (int c = 1; c <= characters && same; ++c) {
        std::mbstate_t state{};
        wchar_t widened = 0;
        char narrowed[MB_LEN_MAX];
        same = std::mbrtowc(&widened, &bytes[c - 1], 1, &state) == 1 && widened == wide[c - 1];
        state = std::mbstate_t{};
        same = same && std::wcrtomb(narrowed, wide[c - 1], &state) == 1 && narrowed[0] == bytes[c - 1];
    }
    // ...and all in a row, so that no character shifts the state of the next.
    wchar_t widened[characters + 1];
    char narrowed[(characters + 1) * MB_LEN_MAX];
    same = same && std::mbstowcs(widened, bytes, characters + 1) == characters &&
           std::wmemcmp(widened, wide, characters + 1) == 0;
    same = same && std::wcstombs(narrowed, wide, sizeof narrowed) == characters &&
           std::memcmp(narrowed, bytes, characters + 1) == 0;
    uselocale(previous);
    return same;
}

CtypeLocale::CtypeLocale(const char* name, const char* searchPath) {
    if (name == nullptr) {
        return;
    }
    const Slot* slot = table.find(name, searchPath);
    bool full = false;
    if (slot == nullptr) {
        slot = table.findOrMake(name, searchPath, full);
    }
    if (slot != nullptr) {
        locale_ = slot->locale;
        asciiIsItself_ = slot->asciiIsItself;
    } else if (full) {
        locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        owned_ = locale_ != nullptr;
    }
}

CtypeLocale::~CtypeLocale() {
    if (owned_) {
        freelocale(locale_);
    }
}

}  // namespace cvclientcfg
