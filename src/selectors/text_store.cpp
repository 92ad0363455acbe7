/*
 * Hands out consecutive pieces of one zeroed block, with used_ marking where the next begins.
 */
#include "selectors/text_store.h"

#include <cstring>
#include <new>

char* TextStore::allocateBlock() {
    return new (std::nothrow) char[capacity]();
}

const char* TextStore::append(const std::string& text) {
    const std::size_t size = text.size() + 1;
    // used_ never exceeds capacity, so the subtraction cannot wrap; an exact fit is accepted.
    if (!block_ || size > capacity - used_) return nullptr;
    char* copy = block_ + used_;
    std::memcpy(copy, text.c_str(), size);
    used_ += size;
    return copy;
}
