#pragma once
// Slows down the guessing of passwords. Failed logins are counted per connection (by the caller)
// and per user name and client address together. After FreeFailures failures, each further try of
// that connection, or for that user from that address, first waits a delay that doubles with every
// failure, up to MaxDelayMs, before its password is looked at (so that closing and reconnecting
// does not skip it); the other users of the address are not held up by it. A count is forgotten
// ForgetMs after its last failure; a success does not clear it, or a valid account would reset an
// attack. Failures are logged once per LogIntervalMs and address: the first of an interval is
// logged, the others are counted and reported with the next logged one.
// The names a caller gives are the users the logins resolve to, so that every spelling of one user
// counts as that user. An address keeps counts for at most MaxNamesPerAddress names: failures for
// further names from it count together as one name, so that failing for many names from one
// address neither pushes the counts of others out of the table nor gets each name its free tries.
// At most MaxWaiting connections wait out a delay at a time for one user from one address, and as
// many for one address, so that many connections at once neither guess faster nor take the places
// of the server's connections.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvel {

struct TLoginGuardSettings {
    int FreeFailures = 3;
    int64_t BaseDelayMs = 250;
    int64_t MaxDelayMs = 8000;
    int64_t LogIntervalMs = 60000;
    int64_t ForgetMs = 15 * 60 * 1000;
    int MaxWaiting = 4;
    int MaxNamesPerAddress = 64;
};

class TLoginGuard {
public:
    explicit TLoginGuard(const TLoginGuardSettings& settings = {}) : FSettings(settings) {}

    // The wait before the next try for user of a connection with connectionFailures failures from
    // address.
    int64_t DelayMs(const std::string& address, const std::string& user, int connectionFailures);
    // Counts a failure for user from address; true when it is to be logged, with unlogged set to
    // the failures of the address not logged since its last logged one.
    bool Failed(const std::string& address, const std::string& user, int& unlogged);
    // A connection about to wait out a delay for user from address takes a place among those
    // waiting; false, with nothing taken, when the user from that address or the address has
    // MaxWaiting waiting already. Each place taken is given back with EndWait.
    bool BeginWait(const std::string& address, const std::string& user);
    void EndWait(const std::string& address, const std::string& user);

private:
    struct TAddress {
        int Failures = 0;
        int Unlogged = 0;
        int64_t LastFailure = 0;
        int64_t LastLogged = 0;
        bool Logged = false;
        int Names = 0;        // of an address: the names it has counts for
        std::string Address;  // of a name: the address whose count it is
    };
    int64_t Delay(int failures) const;
    void Forget(int64_t now);
    void Erase(std::unordered_map<std::string, TAddress>::iterator entry);
    // The key the failures for user from address count under (the address's shared one once it
    // has counts for as many names as it may).
    std::string NameKey(const std::string& address, const std::string& user) const;
    // The entry of a key, anew when it is forgotten.
    TAddress& Entry(const std::string& key, int64_t now);

    TLoginGuardSettings FSettings;
    std::mutex FSection;
    std::unordered_map<std::string, TAddress> FAddresses;
    std::unordered_map<std::string, int> FWaiting;  // by user key and address key
};

}  // namespace korvel
