/*
 * Carries values between a data file's attributes and the raw bytes of a host record, steered by a
 * FieldTable. fillRecordFields writes what the current element gives, by the kind of each field,
 * and storedNumber reads a number back from the same offset and width. Neither checks that the
 * record reaches as far as the offsets, so table and record must belong together.
 */
#include "selectors/record_fields.h"

#include "core/debug_log.h"
#include "selectors/decimal_text.h"
#include "selectors/text_store.h"
#include "xml/xml_document.h"

#include <cstring>
#include <string>

void fillRecordFields(const FieldTable& table, const XmlDocument& document, std::uint8_t* record, int number,
                      TextStore& texts, const RecordNames& names) {
    for (const RecordField& field : table) {
        std::string text = document.getAttribute(field.attribute);
        // An empty text leaves the field's bytes alone, so a data file cannot blank a field.
        if (text.empty()) continue;
        switch (field.kind) {
        case FieldKind::InlineText: {
            const std::size_t limit = field.size - 1;  // bytes before the NUL
            if (text.size() > limit) {
                DebugLogAbout({number}, "%s: %s of %s %d is longer than %u bytes, cut\n", names.module,
                              field.attribute, names.entry, number, static_cast<unsigned>(limit));
                text.resize(limit);
            }
            std::memcpy(record + field.offset, text.c_str(), text.size() + 1);
            break;
        }
        case FieldKind::PointedText: {
            const char* copy = texts.append(text);
            if (!copy) {
                DebugLogAbout({number}, "%s: no room left for the %s of %s %d, kept as it was\n", names.module,
                              field.attribute, names.entry, number);
                break;
            }
            const std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(copy));
            std::memcpy(record + field.offset, &address, 4);
            break;
        }
        case FieldKind::Number: {
            // Higher bits are dropped: in an 8-bit field 300 is stored as 44 (300 & 0xFF) and -1
            // as 255.
            const std::uint32_t value = readDecimal(text).stored(static_cast<int>(field.size));
            std::memcpy(record + field.offset, &value, field.size / 8);  // little-endian: the low bytes
            break;
        }
        }
    }
}

long long storedNumber(const std::uint8_t* record, const RecordField& field) {
    std::uint32_t value = 0;
    std::memcpy(&value, record + field.offset, field.size / 8);
    // Only 32-bit fields carry a sign: four FF bytes give -1, while a 16-bit field of FF FF gives
    // 65535.
    return field.size == 32 ? static_cast<long long>(static_cast<std::int32_t>(value)) : value;
}
