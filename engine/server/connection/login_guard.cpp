#include "engine/server/connection/login_guard.h"

#include <algorithm>

#include "platform/net/socket.h"

namespace korvel {

namespace {

// Addresses remembered at a time; beyond it the oldest are forgotten first.
constexpr std::size_t kMaxAddresses = 4096;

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

int64_t TLoginGuard::DelayMs(const std::string& address, int connectionFailures) {
    const int64_t now = platform::MonotonicMilliseconds();
    int failures = connectionFailures;
    {
        std::lock_guard lock(FSection);
        auto it = FAddresses.find(address);
        if (it != FAddresses.end() && now - it->second.LastFailure <= FSettings.ForgetMs)
            failures = std::max(failures, it->second.Failures);
    }
    return Delay(failures);
}

bool TLoginGuard::Failed(const std::string& address, int& unlogged) {
    const int64_t now = platform::MonotonicMilliseconds();
    std::lock_guard lock(FSection);
    auto it = FAddresses.find(address);
    if (it == FAddresses.end() || now - it->second.LastFailure > FSettings.ForgetMs) {
        if (it != FAddresses.end()) FAddresses.erase(it);
        Forget(now);
        it = FAddresses.emplace(address, TAddress{}).first;
    }
    TAddress& a = it->second;
    ++a.Failures;
    a.LastFailure = now;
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
