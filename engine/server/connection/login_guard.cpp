#include "engine/server/connection/login_guard.h"

#include <algorithm>
#include <cctype>

#include "platform/net/socket.h"

namespace korvel {

namespace {

// Addresses and users remembered at a time; beyond it the oldest are forgotten first.
constexpr std::size_t kMaxAddresses = 4096;

// The keys of the failures of a user from an address (names compared without case, as logins
// compare them) and of an address's log entries.
std::string UserKey(const std::string& address, const std::string& user) {
    std::string key = "u " + address + "\n";
    for (char c : user) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}
std::string AddressKey(const std::string& address) { return "a " + address; }

}  // namespace

int64_t TLoginGuard::Delay(int failures) const {
    if (failures < FSettings.FreeFailures) return 0;
    const int doublings = std::min(failures - FSettings.FreeFailures, 30);
    return std::min(FSettings.MaxDelayMs, FSettings.BaseDelayMs << doublings);
}

void TLoginGuard::Forget(int64_t now) {
    std::erase_if(FAddresses, [&](const auto& a) { return now - a.second.LastFailure > FSettings.ForgetMs; });
    while (FAddresses.size() >= kMaxAddresses) {
        auto oldest = std::min_element(FAddresses.begin(), FAddresses.end(), [](const auto& a, const auto& b) {
            return a.second.LastFailure < b.second.LastFailure;
        });
        FAddresses.erase(oldest);
    }
}

int64_t TLoginGuard::DelayMs(const std::string& address, const std::string& user, int connectionFailures) {
    const int64_t now = platform::MonotonicMilliseconds();
    int failures = connectionFailures;
    {
        std::lock_guard lock(FSection);
        auto it = FAddresses.find(UserKey(address, user));
        if (it != FAddresses.end() && now - it->second.LastFailure <= FSettings.ForgetMs)
            failures = std::max(failures, it->second.Failures);
    }
    return Delay(failures);
}

TLoginGuard::TAddress& TLoginGuard::Entry(const std::string& key, int64_t now) {
    auto it = FAddresses.find(key);
    if (it == FAddresses.end() || now - it->second.LastFailure > FSettings.ForgetMs) {
        if (it != FAddresses.end()) FAddresses.erase(it);
        Forget(now);
        it = FAddresses.emplace(key, TAddress{}).first;
    }
    it->second.LastFailure = now;
    return it->second;
}

bool TLoginGuard::Failed(const std::string& address, const std::string& user, int& unlogged) {
    const int64_t now = platform::MonotonicMilliseconds();
    std::lock_guard lock(FSection);
    ++Entry(UserKey(address, user), now).Failures;
    TAddress& a = Entry(AddressKey(address), now);
    if (a.Logged && now - a.LastLogged < FSettings.LogIntervalMs) {
        ++a.Unlogged;
        unlogged = 0;
        return false;
    }
    unlogged = a.Unlogged;
    a.Unlogged = 0;
    a.Logged = true;
    a.LastLogged = now;
    return true;
}

}  // namespace korvel
