#include "CtypeLocaleTable.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <type_traits>

namespace cvclientcfg {
namespace {

// A key as a call meets it: the texts of the environment, with their lengths.
struct Key {
    const char* name;
    std::size_t nameLength;
    const char* searchPath;  // null: LOCPATH unset
    std::size_t pathLength;
};

struct Slot {
    // The texts, in the key store or in memory of their own.
    const char* name;
    const char* searchPath;  // null: LOCPATH unset
    std::size_t nameLength;
    std::size_t pathLength;
    locale_t locale;  // null: no locale answers to the key
    bool asciiIsItself;

    bool matches(const Key& key) const {
        if (nameLength != key.nameLength || pathLength != key.pathLength ||
            (searchPath == nullptr) != (key.searchPath == nullptr)) {
            return false;
        }
        return std::memcmp(name, key.name, nameLength) == 0 &&
               (searchPath == nullptr || std::memcmp(searchPath, key.searchPath, pathLength) == 0);
    }
};

// The texts of the keys, NUL-terminated one after another, while they fit.
// An array of its own, not a member of the table, so that a write past its
// end is one that the address checker sees.
char keyStore[ctypeLocaleTableKeyBytes];

// Slots are filled in order under the mutex and published by the release
// store of `filled_`; a published slot is never written again, so lookups
// read it without the lock.
class Table {
public:
    const Slot* find(const Key& key) const { return findAmong(filled_.load(std::memory_order_acquire), key); }

    // The slot of the key, filled now if need be; null with `full` true when
    // the key has no room, null with `full` false when newlocale ran out of
    // memory (not kept: the next call may have memory enough). A key too
    // long for the store throws std::bad_alloc when no memory is left for it.
    const Slot* findOrMake(const Key& key, bool& full) {
        static const bool forkWaitsForTheLock = waitForTheLockAtFork();
        static_cast<void>(forkWaitsForTheLock);
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t filled = filled_.load(std::memory_order_relaxed);
        if (const Slot* kept = findAmong(filled, key)) {
            return kept;  // another thread made it meanwhile
        }
        full = filled == ctypeLocaleTableSlots;
        if (full) {
            return nullptr;
        }
        // Room for the texts first, committed only once the slot is filled:
        // a failure on the way leaves the store as it was and frees the rest.
        std::size_t storeUsed = keyBytesUsed_;
        std::unique_ptr<char[]> ownName;
        std::unique_ptr<char[]> ownPath;
        char* const name = roomFor(key.nameLength + 1, storeUsed, ownName);
        char* const searchPath = key.searchPath != nullptr ? roomFor(key.pathLength + 1, storeUsed, ownPath) : nullptr;
        errno = 0;
        const locale_t made = newlocale(LC_CTYPE_MASK, key.name, static_cast<locale_t>(nullptr));
        if (made == nullptr && errno == ENOMEM) {
            return nullptr;
        }
        std::memcpy(name, key.name, key.nameLength + 1);
        if (searchPath != nullptr) {
            std::memcpy(searchPath, key.searchPath, key.pathLength + 1);
        }
        keyBytesUsed_ = storeUsed;
        // Kept, as the locale objects are, to the end of the process.
        static_cast<void>(ownName.release());
        static_cast<void>(ownPath.release());
        Slot& slot = slots_[filled];
        slot.name = name;
        slot.nameLength = key.nameLength;
        slot.searchPath = searchPath;
        slot.pathLength = key.pathLength;
        slot.locale = made;
        slot.asciiIsItself = made != nullptr && convertsAsciiAsItself(made);
        filled_.store(filled + 1, std::memory_order_release);
        return &slot;
    }

private:
    // A fork waits until no slot is being filled. The child has only the
    // forking thread: a mutex that another thread held at the fork would
    // stay locked in the child for ever, and its first call with a new key
    // would wait for it. Registered before the mutex is first taken.
    static bool waitForTheLockAtFork();

    const Slot* findAmong(std::size_t filled, const Key& key) const {
        for (std::size_t i = 0; i < filled; ++i) {
            if (slots_[i].matches(key)) {
                return &slots_[i];
            }
        }
        return nullptr;
    }

    // Room for a text of `bytes` bytes: in the key store while it fits
    // after `storeUsed` bytes (which it then advances), else in memory of
    // its own, held by `own`.
    static char* roomFor(std::size_t bytes, std::size_t& storeUsed, std::unique_ptr<char[]>& own) {
        if (ctypeLocaleTableKeyBytes - storeUsed >= bytes) {
            char* const room = &keyStore[storeUsed];
            storeUsed += bytes;
            return room;
        }
        own = std::make_unique<char[]>(bytes);
        return own.get();
    }

    std::mutex mutex_;
    std::atomic<std::size_t> filled_{0};
    Slot slots_[ctypeLocaleTableSlots]{};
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
    const Key key{name, std::strlen(name), searchPath, searchPath != nullptr ? std::strlen(searchPath) : 0};
    const Slot* slot = table.find(key);
    bool full = false;
    if (slot == nullptr) {
        slot = table.findOrMake(key, full);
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
