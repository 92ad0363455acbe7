#include "selector_game.h"

#include "support/kelmora_xml.h"

#include <cstdio>
#include <cstring>
#include <sstream>

std::string configurationFor(const std::string& module, const std::string& dataFile) {
    return testconfig::kelmoraXml(testconfig::selectorModule(module, dataFile));
}

void setUpModule(const GameFolder& game, const std::string& module, const std::string& dataFile,
                 const std::string& data) {
    game.writeFile("kelmora/kelmora.xml", configurationFor(module, dataFile));
    if (!data.empty()) game.writeFile("kelmora/" + dataFile, data);
}

std::vector<Bytes> dumpsOf(const std::string& output) {
    std::vector<Bytes> dumps;
    for (const std::string& line : linesOf(output)) {
        // With position 0, rfind tests only the start of the line.
        if (line.rfind("dump\t", 0) != 0) continue;
        const std::string hex = line.substr(5);
        Bytes bytes;
        // Two digits make one byte, so "EB06" gives EB, 06; an odd last character is ignored.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        dumps.push_back(bytes);
    }
    return dumps;
}

std::string dumpCommand(std::uint32_t address, std::uint32_t length) {
    // The longest text takes 29 bytes with its NUL: 8 hex digits, 10 decimal digits and the fixed
    // parts.
    char text[48];
    std::snprintf(text, sizeof text, " dump 0x%X %u ", static_cast<unsigned>(address),
                  static_cast<unsigned>(length));
    return text;
}

bool logHas(const GameFolder& game, const std::string& line) {
    for (const std::string& logged : linesOf(game.readFile("kelmora/log.txt")))
        if (logged == line) return true;
    return false;
}

std::string moduleLine(const GameFolder& game, const std::string& module,
                       const std::string& dataFile, bool loaded) {
    const std::string path = game.pathOf("kelmora/" + dataFile);
    return "Module(" + module + ") is enable, " +
           (loaded ? path + " is loaded" : "but fail to load " + path);
}

// The caller must keep at + 4 within bytes, as nothing is checked here; memcpy allows an unaligned
// offset.
std::uint32_t read32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t read16(const Bytes& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}
