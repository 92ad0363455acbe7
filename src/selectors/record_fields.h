// The fields of a host table's record that a data file's entry sets, one attribute each: the
// one table that the selector fills a record by and that the checker reads a record back by.
#ifndef KELMORA_SELECTORS_RECORD_FIELDS_H
#define KELMORA_SELECTORS_RECORD_FIELDS_H
#include <cstddef>
#include <cstdint>

class TextStore;
class XmlDocument;

enum class FieldKind {
    InlineText,   // the text itself in the record, cut to capacity - 1 bytes and a NUL
    PointedText,  // a pointer to the selector's copy of the text
    Number,       // a decimal number, its low bits bits kept
};

struct RecordField {
    const char* attribute;
    unsigned offset;
    FieldKind kind;
    unsigned size;  // InlineText: capacity in bytes with the NUL; Number: bits (8, 16 or 32)
};

struct FieldTable {
    const RecordField* fields;
    std::size_t count;

    const RecordField* begin() const { return fields; }
    const RecordField* end() const { return fields + count; }
};

template <std::size_t N>
constexpr FieldTable fieldTableOf(const RecordField (&fields)[N]) {
    return FieldTable{fields, N};
}

// What a record names itself by in the selectors' lines: "StadiumSelector", "stadium".
struct RecordNames {
    const char* module;
    const char* entry;
};

// Sets the fields of record number that the current element of document gives, in the
// table's order; a text cut or left out for want of room is logged.
void fillRecordFields(const FieldTable& table, const XmlDocument& document, std::uint8_t* record, int number,
                      TextStore& texts, const RecordNames& names);

// The number a Number field holds in record, as the game reads it (32 bits signed).
long long storedNumber(const std::uint8_t* record, const RecordField& field);

#endif
