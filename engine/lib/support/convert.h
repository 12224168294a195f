#pragma once
// Conversion of a value between engine data types, in place in a value buffer.
#include <cstdint>

namespace korvel {

// Converts the value in the first sourceSize bytes of `buffer` into the destination type.
// A text result is written whole with its terminating zero, so a string destination needs room
// for the longest text form (513 bytes always suffice); the buffer must hold at least the larger
// of the two sizes. Answers false for an unsupported pair or a value that does not read or fit
// (the destination then holds the empty text, 0, the zero date-time or zero bytes); never raises.
bool ConvertFieldValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals,
                       uint8_t destType, uint16_t destSize, uint8_t destDecimals, void* buffer);

}  // namespace korvel
