#pragma once
// Process, thread, host, clock and GUID services.
#include <array>
#include <cstdint>
#include <string>

namespace platform {

int32_t ProcessId();
int32_t ThreadId();             // the kernel thread id: small and unique while the thread lives
// The host name, cut to maxLength characters (0 = no limit).
std::string HostName(std::size_t maxLength = 0);

// Milliseconds since the system started, wrapping at 2^32 (monotonic clock).
uint32_t TickCount();
// stop - start in 32-bit arithmetic, right across one wrap of the tick count.
inline uint32_t ElapsedTicks(uint32_t start, uint32_t stop) { return stop - start; }

// Milliseconds since 1970-01-01 00:00:00 UTC.
int64_t UtcNowUnixMilliseconds();
// Now in UTC as a date-time: days since 30 December 1899, the time of day as the fraction.
double UtcNow();
// Now in local time as a date-time, in the same days-since-1899 form.
double LocalNow();

// A random (version 4) GUID.
std::array<uint8_t, 16> NewGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal; 38 characters.
std::string GuidToString(const std::array<uint8_t, 16>& guid);
std::string NewGuidString();

}  // namespace platform
