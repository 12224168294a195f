#pragma once
// Windows-1252, the code page of every 8-bit text of the engine: the mapping to and from UTF-16
// and the fixed case tables used by locale 0.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The UTF-16 code unit of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control code points of the same value, so every byte
// survives a round trip.
char16_t Cp1252ToUtf16(uint8_t byte);

// The Windows-1252 byte of a UTF-16 code unit; false when the code page has no such character.
bool Utf16ToCp1252(char16_t unit, uint8_t& byte);

// Whole-text conversions. Characters without a Windows-1252 form become Replacement.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');

// UTF-8 <-> Windows-1252, for texts written in the source as UTF-8 literals. Malformed UTF-8
// sequences and characters outside the code page become Replacement.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');
std::string Cp1252ToUtf8(std::string_view text);

// Fixed upper- and lower-case mapping of Windows-1252 bytes (ASCII letters, the Latin-1 letters
// and the letters of 0x8A..0x9F); bytes without a single-byte counterpart map to themselves.
uint8_t AnsiUpperChar(uint8_t byte);
uint8_t AnsiLowerChar(uint8_t byte);
// The 256-byte tables behind them.
const uint8_t* AnsiUpperTable();
const uint8_t* AnsiLowerTable();

}  // namespace platform
