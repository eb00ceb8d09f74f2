#include "CtypeLocaleTable.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <type_traits>

#include "KeyDigest.h"

namespace cvclientcfg {
namespace {

// A key as a call meets it: the texts of the environment, with their lengths.
struct Key {
    const char* name;
    std::size_t nameLength;
    const char* searchPath;  // null: LOCPATH unset
    std::size_t pathLength;

    // The digest stands for the texts without ambiguity: the name ends at
    // its NUL, and one byte tells an unset LOCPATH from any value.
    KeyDigest digest() const {
        KeyDigester digester;
        digester.add(name, nameLength + 1);
        const unsigned char hasSearchPath = searchPath != nullptr ? 1 : 0;
        digester.add(&hasSearchPath, 1);
        if (searchPath != nullptr) {
            digester.add(searchPath, pathLength);
        }
        return digester.finish();
    }
};

// The digest of the key being looked up, worked out the first time a slot
// kept by digest might match: most lookups never need it.
class LazyDigest {
public:
    explicit LazyDigest(const Key& key) : key_(key) {}
    const KeyDigest& get() {
        if (!known_) {
            digest_ = key_.digest();
            known_ = true;
        }
        return digest_;
    }

private:
    const Key& key_;
    KeyDigest digest_{};
    bool known_ = false;
};

struct Slot {
    // The texts as they are, in the key store; both null when the key is
    // kept by its digest.
    const char* name;
    const char* searchPath;
    std::size_t nameLength;
    std::size_t pathLength;
    bool hasSearchPath;
    bool byDigest;
    KeyDigest digest;
    locale_t locale;  // null: no locale answers to the key
    bool asciiIsItself;

    bool matches(const Key& key, LazyDigest& keyDigest) const {
        if (nameLength != key.nameLength || hasSearchPath != (key.searchPath != nullptr) ||
            pathLength != key.pathLength) {
            return false;
        }
        if (byDigest) {
            return digest == keyDigest.get();
        }
        return std::memcmp(name, key.name, nameLength) == 0 &&
               (!hasSearchPath || std::memcmp(searchPath, key.searchPath, pathLength) == 0);
    }
};

// The texts of the keys kept as they are, NUL-terminated one after another.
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
    // memory (not kept: the next call may have memory enough).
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
        errno = 0;
        const locale_t made = newlocale(LC_CTYPE_MASK, key.name, static_cast<locale_t>(nullptr));
        if (made == nullptr && errno == ENOMEM) {
            return nullptr;
        }
        Slot& slot = slots_[filled];
        slot.nameLength = key.nameLength;
        slot.pathLength = key.pathLength;
        slot.hasSearchPath = key.searchPath != nullptr;
        const std::size_t nameBytes = key.nameLength + 1;
        const std::size_t pathBytes = key.searchPath != nullptr ? key.pathLength + 1 : 0;
        slot.byDigest = ctypeLocaleTableKeyBytes - keyBytesUsed_ < nameBytes + pathBytes;
        if (slot.byDigest) {
            slot.digest = key.digest();
        } else {
            slot.name = keep(key.name, nameBytes);
            slot.searchPath = key.searchPath != nullptr ? keep(key.searchPath, pathBytes) : nullptr;
        }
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
        LazyDigest keyDigest(key);
        for (std::size_t i = 0; i < filled; ++i) {
            if (slots_[i].matches(key, keyDigest)) {
                return &slots_[i];
            }
        }
        return nullptr;
    }

    const char* keep(const char* text, std::size_t bytes) {
        char* kept = &keyStore[keyBytesUsed_];
        std::memcpy(kept, text, bytes);
        keyBytesUsed_ += bytes;
        return kept;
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
