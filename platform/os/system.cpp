/*
 * Answers questions about the process, host and clocks through system calls, and makes GUIDs. Both
 * date-time functions build on UtcNowUnixMilliseconds, and LocalNow adds the zone's offset before
 * scaling to days. NewGuidString formats what NewGuid draws.
 */
#include "platform/os/system.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/os/os_error.h"

namespace platform {

int32_t ProcessId() { return static_cast<int32_t>(getpid()); }

int32_t ThreadId() { return static_cast<int32_t>(gettid()); }

std::string HostName(std::size_t maxLength) {
    char buffer[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer keeps its last byte out of the call, so the name is terminated even when
    // it is cut.
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        SetLastOSErrorFromErrno();
        return std::string();
    }
    std::string name(buffer);
    if (maxLength > 0 && name.size() > maxLength) name.resize(maxLength);
    return name;
}

uint32_t TickCount() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Dropping the high bits makes the count wrap about every 49.7 days.
    return static_cast<uint32_t>(ms);
}

int64_t UtcNowUnixMilliseconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Noon UTC on 1 January 1970 is 43,200,000 ms, half a day, and gives 25569.5.
double UtcNow() {
    // 25,569 days lie between 30 December 1899 and 1 January 1970.
    return 25569.0 + static_cast<double>(UtcNowUnixMilliseconds()) / 86400000.0;
}

double LocalNow() {
    const int64_t ms = UtcNowUnixMilliseconds();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Seconds east of UTC, daylight saving included: 7200 at two hours ahead.
    const int64_t offset = local.tm_gmtoff;
    return 25569.0 + (static_cast<double>(ms) / 1000.0 + static_cast<double>(offset)) / 86400.0;
}

std::array<uint8_t, 16> NewGuid() {
    std::array<uint8_t, 16> g{};
    std::size_t done = 0;
    while (done < g.size()) {
        ssize_t n = getrandom(g.data() + done, g.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No kernel randomness: fall back to the device.
            int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                n = ::read(fd, g.data() + done, g.size() - done);
                ::close(fd);
            }
            if (n <= 0) break;
        }
        // A call may deliver fewer bytes than asked for; the next one carries on behind them.
        done += static_cast<std::size_t>(n);
    }
    g[6] = static_cast<uint8_t>((g[6] & 0x0F) | 0x40);  // version 4
    g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

std::string GuidToString(const std::array<uint8_t, 16>& guid) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "{";
    for (std::size_t i = 0; i < guid.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits. Bytes are
        // written in array order, so the version digit set in byte 6 opens the third group.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[guid[i] >> 4];
        s += hex[guid[i] & 0x0F];
    }
    s += '}';
    return s;
}

std::string NewGuidString() { return GuidToString(NewGuid()); }

}  // namespace platform
