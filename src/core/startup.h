// Start-up of the plug-in, run once on process attach: reads kelmora.xml, applies the
// Console and Log options, prints the banner and sets up every enabled module in a fixed
// order, whatever their order in the file. No module's failure stops the ones after it.
#ifndef KELMORA_CORE_STARTUP_H
#define KELMORA_CORE_STARTUP_H
#include <cstddef>
#include <string>

extern const char* const kelmoraVersion;

void runStartup();

// The ratio text as a number: after leading white space, the longest prefix that reads as
// a decimal floating-point number (sign, digits, point and fraction, exponent); 0.0 when
// there is none. Hexadecimal forms, infinity and NaN read only as far as a decimal prefix.
// used, when given, receives how many bytes of the text were read (0 when none).
double parseRatio(const std::string& text, std::size_t* used = nullptr);

#endif
