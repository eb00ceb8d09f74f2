// LC_CTYPE locale objects made once per process and shared by every thread.
//
// newlocale costs far more than a conversion, and with LOCPATH set glibc
// leaks a copy of the search path at every call, failed or not, so the
// outcome of one lookup must serve the next calls too. Each outcome is keyed
// by everything that decides which data newlocale loads: the locale name and
// LOCPATH. A name that no locale answers to is kept as such: glibc keeps a
// failed lookup for the life of the process too (a locale installed later
// is not found by a later newlocale of the same name), so asking again could
// only cost memory. Once in the table an entry is never changed and never
// freed, which makes it safe to use from any thread at any point of the
// process's life, including exit handlers, static destructors and
// thread-exit destructors that run after the C++ runtime has destroyed other
// objects.
//
// What that means for the public header's Threads paragraph:
// - An entry is added under a lock the first time a call needs it; lookups
//   take no lock. A fork() waits while an entry is being added, so that the
//   child, which has only the forking thread, finds the lock free.
// - The table holds nothing that changes a call's result: a call takes an
//   entry only for the name and LOCPATH the environment holds at that call.
// - Once the table is full, a call for a key not in it makes its own locale
//   object and frees it before returning; with LOCPATH set, glibc's
//   newlocale leaks a copy of LOCPATH at each such call, so a host that
//   meets more than ctypeLocaleTableSlots distinct keys should not set
//   LOCPATH.
#ifndef CVCLIENTCFG_CTYPELOCALETABLE_H
#define CVCLIENTCFG_CTYPELOCALETABLE_H

#include <locale.h>

#include <cstddef>

namespace cvclientcfg {

// How many distinct (name, LOCPATH) keys the table keeps, and how many bytes
// of their texts fit in its own store. A text that no longer fits is copied
// into memory of its own, once, when its slot is filled: glibc itself keeps
// at least as much for every LOCPATH it has searched (its list of the files
// it tried, failures included), so the copy at most adds half to what the
// process keeps anyway, and a long LOCPATH is compared, not hashed, at every
// call. Past the slots, every call makes and frees its own locale object.
constexpr std::size_t ctypeLocaleTableSlots = 256;
constexpr std::size_t ctypeLocaleTableKeyBytes = std::size_t{64} * 1024;

// The LC_CTYPE locale for one call: a shared one from the table, or one of
// the call's own when the table is full, freed with the handle.
class CtypeLocale {
public:
    // name: a locale name newlocale takes as one name, or null for none;
    // searchPath: LOCPATH, null when unset. A name that no locale answers
    // to gives a handle holding null.
    CtypeLocale(const char* name, const char* searchPath);
    ~CtypeLocale();
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;
    CtypeLocale(CtypeLocale&&) = delete;
    CtypeLocale& operator=(CtypeLocale&&) = delete;

    locale_t get() const { return locale_; }

    // Whether the locale is known to convert every ASCII character to
    // itself and back, one at a time and in a row: then a text of ASCII
    // characters alone converts by copying. Worked out once, when the table
    // takes the locale; false for a locale not in the table.
    bool asciiIsItself() const { return asciiIsItself_; }

private:
    locale_t locale_ = nullptr;
    bool owned_ = false;
    bool asciiIsItself_ = false;
};

// Whether `locale` converts every ASCII character to itself and back, as
// above (exposed for the fuzzer that checks the copying conversions).
bool convertsAsciiAsItself(locale_t locale);

}  // namespace cvclientcfg

#endif  // CVCLIENTCFG_CTYPELOCALETABLE_H
