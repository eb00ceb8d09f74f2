// Numbers the distinct texts among many stretches of one declaration, in
// the order they first appear, without copying them: a long declaration
// repeats its records and keys, and each is then learned about once.
#ifndef CVCLIENTCFG_TOOL_DISTINCTTEXTS_H
#define CVCLIENTCFG_TOOL_DISTINCTTEXTS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace cvclientcfg::tool {

class DistinctTexts {
public:
    // At most how many texts will be numbered (more are fine, at the cost
    // of growing the table).
    explicit DistinctTexts(std::size_t expected);

    // The number of `text` (which must outlive this object); a new text
    // gets the next number.
    std::uint32_t idOf(std::wstring_view text) { return idOf(text, hashOf(text)); }
    // The same in two steps: a caller that numbers many texts prepares the
    // slots of the next few before it numbers them, so that the slots,
    // scattered over a large table, arrive from memory meanwhile.
    // (Of 32 bits, which the table keeps.)
    static std::size_t hashOf(std::wstring_view text);
    void prepare(std::size_t hash) const;
    std::uint32_t idOf(std::wstring_view text, std::size_t hash);
    std::size_t size() const { return texts_.size(); }
    // The table grows before it is more than half full: a slot that is
    // never empty would end no search.
    std::size_t slotCount() const { return slotCount_; }

private:
    void grow();

    struct Slot {
        // 0 for none, else the number + 1.
        std::uint32_t entry;
        // The text's hash: most texts that share a slot differ here, and a
        // long declaration's texts are then not read again.
        std::uint32_t fingerprint;
    };

    struct Release {
        void operator()(Slot* slots) const { std::free(slots); }  // NOLINT(cppcoreguidelines-no-malloc)
    };
    // From calloc: the system hands out zeroed pages as they are first
    // touched, so a table sized for every record to be distinct costs
    // little when few are, and never has to grow when all are.
    using Slots = std::unique_ptr<Slot[], Release>;
    static Slots zeroedSlots(std::size_t count);

    std::vector<std::wstring_view> texts_;
    Slots slots_;
    std::size_t slotCount_;
};

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_DISTINCTTEXTS_H
