/*
 * Keeps failure records in one map and counts of waiting connections in another, both under one
 * lock. Prefixed keys let a user's record, an address's record and the record shared by an
 * address's surplus names live in the same map. A caller asks DelayMs before a try, brackets the
 * wait with BeginWait and EndWait, and reports a bad login through Failed, which alone adds
 * failures. Old records are dropped when a new one is inserted, so lookups judge age themselves.
 */
#include "engine/server/connection/login_guard.h"

#include <algorithm>
#include <cctype>

#include "platform/net/socket.h"

namespace korvel {

namespace {

// Addresses and users remembered at a time; beyond it the oldest are forgotten first.
constexpr std::size_t kMaxAddresses = 4096;

// The keys of the failures of a user from an address (names compared without case, as logins
// compare them), of the names of an address beyond those it may have counts for, and of an
// address's log entries and names.
std::string UserKey(const std::string& address, const std::string& user) {
    // The newline marks where the address ends, so address ab with user c and address a with user
    // bc get different keys.
    std::string key = "u " + address + "\n";
    for (char c : user) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}
std::string OthersKey(const std::string& address) { return "o " + address; }
std::string AddressKey(const std::string& address) { return "a " + address; }

}  // namespace

int64_t TLoginGuard::Delay(int failures) const {
    if (failures < FSettings.FreeFailures) return 0;
    // By default 2 failures give no delay, 3 give 250 ms, 4 give 500 and 8 reach the 8000 limit.
    // Capping the shift at 30 keeps such a base within 64 bits.
    const int doublings = std::min(failures - FSettings.FreeFailures, 30);
    return std::min(FSettings.MaxDelayMs, FSettings.BaseDelayMs << doublings);
}

void TLoginGuard::Erase(std::unordered_map<std::string, TAddress>::iterator entry) {
    // A name's entry carries its address, so dropping it gives one name back to that address's
    // count; address and shared entries leave the field empty.
    if (!entry->second.Address.empty()) {
        const auto address = FAddresses.find(AddressKey(entry->second.Address));
        if (address != FAddresses.end() && address->second.Names > 0) --address->second.Names;
    }
    FAddresses.erase(entry);
}

void TLoginGuard::Forget(int64_t now) {
    for (auto it = FAddresses.begin(); it != FAddresses.end();) {
        auto next = std::next(it);
        if (now - it->second.LastFailure > FSettings.ForgetMs) {
            // Erase may change the count of another entry, never remove it.
            Erase(it);
        }
        it = next;
    }
    // Stops below the limit, not at it, since Entry inserts one more right after.
    while (FAddresses.size() >= kMaxAddresses) {
        auto oldest = std::min_element(FAddresses.begin(), FAddresses.end(), [](const auto& a, const auto& b) {
            return a.second.LastFailure < b.second.LastFailure;
        });
        Erase(oldest);
    }
}

std::string TLoginGuard::NameKey(const std::string& address, const std::string& user) const {
    std::string key = UserKey(address, user);
    // A name that already has an entry keeps it when its address is full; by default a 65th new
    // name goes to the shared key.
    if (FAddresses.count(key)) return key;
    const auto a = FAddresses.find(AddressKey(address));
    return a != FAddresses.end() && a->second.Names >= FSettings.MaxNamesPerAddress ? OthersKey(address) : key;
}

int64_t TLoginGuard::DelayMs(const std::string& address, const std::string& user, int connectionFailures) {
    const int64_t now = platform::MonotonicMilliseconds();
    int failures = connectionFailures;
    {
        std::lock_guard lock(FSection);
        auto it = FAddresses.find(NameKey(address, user));
        if (it != FAddresses.end() && now - it->second.LastFailure <= FSettings.ForgetMs)
            failures = std::max(failures, it->second.Failures);
    }
    return Delay(failures);
}

TLoginGuard::TAddress& TLoginGuard::Entry(const std::string& key, int64_t now) {
    auto it = FAddresses.find(key);
    if (it == FAddresses.end() || now - it->second.LastFailure > FSettings.ForgetMs) {
        if (it != FAddresses.end()) Erase(it);
        Forget(now);
        it = FAddresses.emplace(key, TAddress{}).first;
    }
    it->second.LastFailure = now;
    return it->second;
}

bool TLoginGuard::Failed(const std::string& address, const std::string& user, int& unlogged) {
    const int64_t now = platform::MonotonicMilliseconds();
    std::lock_guard lock(FSection);
    // The address entry comes first because NameKey reads its count of names.
    TAddress& a = Entry(AddressKey(address), now);
    const std::string key = NameKey(address, user);
    TAddress& name = Entry(key, now);
    // No failures before the increment means a fresh entry, so each name is added to its address's
    // count once.
    if (name.Failures++ == 0 && key != OthersKey(address)) {
        name.Address = address;
        ++a.Names;
    }
    // With a 60 s interval, failures at 0, 10, 20 and 70 s log the first and the last, the last
    // with unlogged 2.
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

bool TLoginGuard::BeginWait(const std::string& address, const std::string& user) {
    std::lock_guard lock(FSection);
    // Indexing creates missing counters at zero, so a refusal has to erase those it just made.
    int& byUser = FWaiting[UserKey(address, user)];
    int& byAddress = FWaiting[AddressKey(address)];
    if (byUser >= FSettings.MaxWaiting || byAddress >= FSettings.MaxWaiting) {
        if (byUser == 0) FWaiting.erase(UserKey(address, user));
        if (byAddress == 0) FWaiting.erase(AddressKey(address));
        return false;
    }
    ++byUser;
    ++byAddress;
    return true;
}

void TLoginGuard::EndWait(const std::string& address, const std::string& user) {
    std::lock_guard lock(FSection);
    for (const std::string& key : {UserKey(address, user), AddressKey(address)}) {
        const auto it = FWaiting.find(key);
        if (it != FWaiting.end() && --it->second <= 0) FWaiting.erase(it);
    }
}

}  // namespace korvel
