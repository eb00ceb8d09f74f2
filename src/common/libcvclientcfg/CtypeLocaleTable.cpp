#include "CtypeLocaleTable.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace cvclientcfg {
namespace {

struct Slot {
    const char* name;
    const char* searchPath;  // null: LOCPATH unset
    locale_t locale;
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
    locale_t find(const char* name, const char* searchPath) const {
        return findAmong(filled_.load(std::memory_order_acquire), name, searchPath);
    }

    // The kept locale for the key, made now if need be; null with `full`
    // false when no locale answers to the name, null with `full` true when
    // the key has no room.
    locale_t findOrMake(const char* name, const char* searchPath, bool& full) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t filled = filled_.load(std::memory_order_relaxed);
        if (const locale_t kept = findAmong(filled, name, searchPath)) {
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
        filled_.store(filled + 1, std::memory_order_release);
        return made;
    }

private:
    locale_t findAmong(std::size_t filled, const char* name, const char* searchPath) const {
        for (std::size_t i = 0; i < filled; ++i) {
            const Slot& slot = slots_[i];
            if (std::strcmp(slot.name, name) == 0 && sameSearchPath(slot.searchPath, searchPath)) {
                return slot.locale;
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

}  // namespace

CtypeLocale::CtypeLocale(const char* name, const char* searchPath) {
    if (name == nullptr) {
        return;
    }
    locale_ = table.find(name, searchPath);
    if (locale_ != nullptr) {
        return;
    }
    bool full = false;
    locale_ = table.findOrMake(name, searchPath, full);
    if (full) {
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
