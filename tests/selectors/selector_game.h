// A game folder set up for one selector module: writes kelmora.xml (Log on, the module
// enabled with its data file) and reads back what the stand-in game shows.
#ifndef KELMORA_TESTS_SELECTORS_SELECTOR_GAME_H
#define KELMORA_TESTS_SELECTORS_SELECTOR_GAME_H

#include "support/game_folder.h"
#include "support/text_lines.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The configuration with Log on and the module enabled, its file attribute dataFile.
std::string configurationFor(const std::string& module, const std::string& dataFile);

// Writes the configuration and, unless data is empty, kelmora\<dataFile> holding data.
void setUpModule(const GameFolder& game, const std::string& module, const std::string& dataFile,
                 const std::string& data);

// The bytes of the output lines that the stand-in's dump command printed, in order.
std::vector<Bytes> dumpsOf(const std::string& output);

// "dump 0x... N" for a command line.
std::string dumpCommand(std::uint32_t address, std::uint32_t length);

// Whether kelmora\log.txt holds this line.
bool logHas(const GameFolder& game, const std::string& line);

// The start-up line for a selector module: "Module(<module>) is enable, <path> is loaded"
// or "... but fail to load <path>", with the path of kelmora\<dataFile>.
std::string moduleLine(const GameFolder& game, const std::string& module,
                       const std::string& dataFile, bool loaded);

std::uint32_t read32(const Bytes& bytes, std::size_t at);
std::uint16_t read16(const Bytes& bytes, std::size_t at);

#endif
