// A fixed block of texts whose addresses are handed to the host: texts are appended one
// after the other, NUL-terminated, and never moved. The block itself is never released.
#ifndef KELMORA_SELECTORS_TEXT_STORE_H
#define KELMORA_SELECTORS_TEXT_STORE_H
#include <cstddef>
#include <string>

class TextStore {
public:
    static constexpr std::size_t capacity = 16384;

    // A new block of capacity bytes; nullptr when none could be had.
    static char* allocateBlock();

    // block: capacity bytes (or nullptr: a store that holds nothing). Fills from its start.
    explicit TextStore(char* block) : block_(block), used_(0) {}

    // Copies text and its NUL to the end of the store and returns the copy's address;
    // nullptr, with nothing written, when the copy would pass the end of the block.
    const char* append(const std::string& text);

    std::size_t used() const { return used_; }

private:
    char* block_;
    std::size_t used_;
};

#endif
