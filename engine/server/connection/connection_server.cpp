#include "engine/server/connection/connection_server.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/server/config/configuration.h"
#include "engine/server/log/server_log.h"

namespace korvel {

TConnectionServer::TConnectionServer(TDataEngine& engine, TServerLog& log, TConfiguration& configuration,
                                     TThreadFactory factory)
    : FEngine(engine),
      FLog(log),
      FConfiguration(configuration),
      FFactory(std::move(factory)),
      FSockets([this](platform::Socket& socket) { Serve(socket); }) {
    SetEncryptionPassword(kDefaultEncryptionPassword);
}

TConnectionServer::~TConnectionServer() { Stop(); }

void TConnectionServer::SetEncryptionPassword(const std::string& password) {
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(password), key);
    TCryptoContext cipher;
    FEngine.CryptoInit(key, 16, cipher);
    std::lock_guard lock(FCipherSection);
    FCipher = std::move(cipher);
}

TCryptoContext TConnectionServer::CipherContext() {
    std::lock_guard lock(FCipherSection);
    return FCipher;
}

uint16_t TConnectionServer::Timeout() {
    const uint16_t seconds = FConfiguration.Timeout();
    return seconds ? seconds : 1;
}

bool TConnectionServer::Start(const std::string& address, uint16_t port, int threadCacheSize, int maxConnections) {
    FTerminated.store(false, std::memory_order_release);
    {
        std::lock_guard lock(FPreLoginSection);
        FAddress = address.empty() ? "0.0.0.0" : address;
    }
    FSockets.SetAdmission(
        [this](platform::Socket& socket, const std::string& from, bool full) { return Admit(socket, from, full); },
        [this](platform::Socket& socket) { Refuse(socket); }, kRefusalPlaces);
    return FSockets.Start(address, port, threadCacheSize, maxConnections);
}

void TConnectionServer::Stop(const std::function<void()>& whileEnding) {
    FTerminated.store(true, std::memory_order_release);
    {
        std::lock_guard lock(FPreLoginSection);
        TellClosedForRoom();
    }
    FSockets.Stop(whileEnding);
}

void TConnectionServer::SetPreLoginLimits(const TPreLoginLimits& limits) {
    std::lock_guard lock(FPreLoginSection);
    FPreLoginLimits = limits;
}

TPreLoginLimits TConnectionServer::PreLoginLimits() {
    std::lock_guard lock(FPreLoginSection);
    return FPreLoginLimits;
}

std::string TConnectionServer::ServerName() {
    std::lock_guard lock(FPreLoginSection);
    return FAddress + ":" + std::to_string(FSockets.Port());
}

int TConnectionServer::PreLoginCount() {
    std::lock_guard lock(FPreLoginSection);
    return static_cast<int>(FPreLogin.size());
}

// Room among connections without a login is made by closing, of those whose client's turn it is
// (its request neither unread nor being served) and whose address holds at least as many of them
// as the newcomer's (the newcomer counted), first one waiting out the delay its failed logins
// earned, then one that has not sent its connect request, then one of the address that holds the
// most, and of those the longest silent. Never closed for room: the newcomer, one whose login is
// being looked at, one whose request waits for the server or is being read, one answered less
// than kLoginGraceMs ago, and one answered less than kAnswerGraceMs ago for a newcomer of another
// address that holds as many, or for any over the cap. So a client that answers as it is asked
// keeps its place however busy the machine, clerks behind one address do not close each other, a
// flood from one address closes its own connections, and a flood from many closes the silent ones
// first and is slowed down to the places it can hold. With none to close, the limit of connections
// without a login is exceeded, up to the cap of all connections.
bool TConnectionServer::MakeRoom(const std::string& address, bool full, bool* busy, bool* most) {
    if (busy) *busy = false;
    if (most) *most = false;
    const int max = FPreLoginLimits.MaxConnections;
    while (full || (max > 0 && static_cast<int>(FPreLogin.size()) >= max)) {
        const int64_t now = platform::MonotonicMilliseconds();
        std::vector<std::pair<std::string, int>> held;
        const auto count = [&](const std::string& a) {
            auto it = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == a; });
            if (it == held.end()) it = held.insert(held.end(), {a, 0});
            return ++it->second;
        };
        for (const TWaitingLogin& w : FPreLogin) count(w.Address);
        const int own = count(address);
        if (most)
            *most = own > 1 && std::all_of(held.begin(), held.end(), [&](const auto& h) {
                return h.first == address || h.second < own;
            });
        const auto heldBy = [&](const std::string& a) {
            return std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == a; })->second;
        };
        struct TCandidate {
            std::list<TWaitingLogin>::iterator It;
            bool Waiting;
            int Held;
            bool Spoke;
            int64_t Silent;  // since
        };
        std::vector<TCandidate> candidates;
        bool unjudged = false;  // some passed over before they could have spoken
        for (auto it = FPreLogin.begin(); it != FPreLogin.end(); ++it) {
            TBaseThread* t = it->Thread;
            const TBaseThread::TLoginStage stage = t ? t->LoginStage() : TBaseThread::lsSilent;
            // No connection of an address that holds fewer than the newcomer's goes for it.
            const int heldThere = heldBy(it->Address);
            if (heldThere < own) continue;
            const bool waiting = stage == TBaseThread::lsWaiting;
            // A request being read is the server's turn as one being served is (for as long as a
            // whole request takes to come: one that dribbles is the client's again).
            const int64_t heard = t ? t->HeardAt() : 0;
            if (stage == TBaseThread::lsLoggingIn ||
                (!waiting && t && (t->Serving() || (heard != 0 && now - heard < kAnswerGraceMs)))) {
                if (busy) *busy = true;
                continue;
            }
            const int64_t answered = t ? t->AnsweredAt() : 0;
            const bool spoke = stage != TBaseThread::lsSilent;
            // Over the cap, a connection taken in a moment ago, whose first bytes may not have
            // arrived yet, is not closed for a newcomer of its own address: the newcomer is
            // answered with the refusal rather than this one closed unanswered (clerks of one
            // office connecting together).
            if (!spoke && now - it->Since < kFirstBytesGraceMs && full && it->Address == address) {
                if (busy) *busy = true;
                unjudged = true;
                continue;
            }
            // A client answered a moment ago is given the time its next request (its login) takes
            // to come, however fast others connect: against a newcomer of another address that
            // holds as many (below the cap a flood from one address keeps turning over its own
            // places), and over the cap against every newcomer, who is answered with the refusal
            // instead (clerks of one office behind one address do not close each other).
            if (spoke && !waiting &&
                (now - answered < kLoginGraceMs ||
                 (now - answered < kAnswerGraceMs && (full || (heldThere == own && it->Address != address))))) {
                if (busy) *busy = true;
                continue;
            }
            candidates.push_back({it, waiting, heldThere, spoke, std::max(it->Since, answered)});
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
            if (a.Waiting != b.Waiting) return a.Waiting;
            if (a.Spoke != b.Spoke) return !a.Spoke;
            if (a.Held != b.Held) return a.Held > b.Held;
            return a.Silent < b.Silent;
        });
        auto victim = FPreLogin.end();
        for (const TCandidate& c : candidates) {
            // A client that has spoken does not go while connections not yet judged may turn out
            // silent: they go first once they do.
            if (c.Spoke && unjudged) break;
            // A request arrived and not yet read is the server's turn, not the client's; but over
            // the cap an address that holds more than the newcomer's does not keep its places by
            // sending requests faster than they are read (its first, the connect request, is
            // always waited for).
            if (!c.Waiting && !(full && c.Held > own && c.Spoke) && c.It->Socket->WaitForData(0)) {
                if (busy) *busy = true;
                continue;
            }
            // Its thread may have begun to read a request since it was judged: then it is the
            // server's turn, and the connection is not closed.
            if (c.It->Thread && !c.It->Thread->ClaimForRoom()) {
                if (busy) *busy = true;
                continue;
            }
            victim = c.It;
            break;
        }
        if (victim == FPreLogin.end()) return !full;
        CloseForRoom(*victim);
        FPreLogin.erase(victim);
        full = false;
    }
    return true;
}

// Under FPreLoginSection, with the victim's thread (if it has one) claimed. One that never spoke
// is closed at once; one that spoke (its request read or answered, or its bytes there to read) is
// answered 11282 by its thread, woken for it, and closed.
void TConnectionServer::CloseForRoom(TWaitingLogin& victim) {
    const bool spoke = victim.Thread && (victim.Thread->Spoke() || victim.Socket->WaitForData(0));
    try {
        if (spoke)
            victim.Socket->ShutdownReading();
        else
            victim.Socket->Shutdown();
    } catch (...) {
        // Already closed: its thread ends all the same.
    }
    FSockets.Release(*victim.Socket);
    // Counted, not logged one by one: a flood would fill the log.
    const int64_t now = platform::MonotonicMilliseconds();
    if (FClosedForRoom++ == 0) FClosedForRoomSince = now;
    if (now - FClosedForRoomSince >= kClosedForRoomIntervalMs) TellClosedForRoom();
}

// Under FPreLoginSection.
void TConnectionServer::TellClosedForRoom() {
    if (FClosedForRoom == 0) return;
    const int count = FClosedForRoom;
    FClosedForRoom = 0;
    try {
        FLog.LogServerEvent(lcInformation, leDisconnect,
                            std::to_string(count) + " connections without a login closed to make room on " + FAddress +
                                ":" + std::to_string(FSockets.Port()));
    } catch (...) {
        // The host's log failing must not stop the server's work.
    }
}

// Over the cap, while connections without a login wait for the server (their requests unread or
// being answered) or were answered a moment ago, the newcomer waits a little for one of them to
// become closable or to go, rather than be refused at once (new connections queue meanwhile);
// unless its address holds more of them than any other (and more than itself), which is closed.
platform::SocketServer::Admission TConnectionServer::Admit(platform::Socket& socket, const std::string& address,
                                                           bool full) {
    const int64_t end = platform::MonotonicMilliseconds() + kFullWaitMs;
    for (;;) {
        {
            std::lock_guard lock(FPreLoginSection);
            bool busy = false, most = false;
            if (MakeRoom(address, full, &busy, &most)) {
                FPreLogin.push_back({&socket, nullptr, address, platform::MonotonicMilliseconds()});
                return platform::SocketServer::Admission::Serve;
            }
            // The address that holds the most is refused at once; its refusals take no more than
            // its share of the places for them, so that a flood from one address leaves them to
            // others: beyond its share it is closed at once, costing no thread.
            if (most) return RefusalFor(address);
            if (!busy || Terminated() || platform::MonotonicMilliseconds() >= end) return RefusalFor(address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Under FPreLoginSection. The refusal is told on a place of its own while the address holds fewer
// than its share of them and one is free (the accepting thread alone takes places, so one seen
// free is still free when the connection is handed over); otherwise the connection is closed.
platform::SocketServer::Admission TConnectionServer::RefusalFor(const std::string& address) {
    int& held = FRefusing[address];
    if (held >= kRefusalPlacesPerAddress || FSockets.RefusalCount() >= kRefusalPlaces) {
        if (held == 0) FRefusing.erase(address);
        return platform::SocketServer::Admission::Close;
    }
    ++held;
    return platform::SocketServer::Admission::Refuse;
}

// A connection taken up by its thread is in the list from its admission; one that begins to wait
// for a login again (after a logout or a new connect request) enters it anew. A thread leaves the
// list, under the same lock, before its socket goes, so the one closed here is alive.
void TConnectionServer::EnterPreLogin(TBaseThread& thread) {
    std::lock_guard lock(FPreLoginSection);
    platform::Socket* socket = &thread.ClientSocket();
    const auto it = std::find_if(FPreLogin.begin(), FPreLogin.end(),
                                 [&](const TWaitingLogin& w) { return w.Socket == socket; });
    if (it != FPreLogin.end()) {
        it->Thread = &thread;
        return;
    }
    // Closed to make room before its thread took it up: it ends without a place.
    if (!socket->Connected()) return;
    const std::string& address = thread.ClientAddress();
    MakeRoom(address, false);
    FPreLogin.push_back({socket, &thread, address, platform::MonotonicMilliseconds()});
}

void TConnectionServer::LeavePreLogin(TBaseThread& thread) { Forget(thread.ClientSocket()); }

void TConnectionServer::Forget(platform::Socket& socket) {
    std::lock_guard lock(FPreLoginSection);
    FPreLogin.remove_if([&](const TWaitingLogin& w) { return w.Socket == &socket; });
}

void TConnectionServer::Refuse(platform::Socket& socket) {
    const std::string address = socket.RemoteAddress();
    struct TPlace {
        TConnectionServer& Server;
        const std::string& Address;
        ~TPlace() {
            std::lock_guard lock(Server.FPreLoginSection);
            const auto it = Server.FRefusing.find(Address);
            if (it != Server.FRefusing.end() && --it->second <= 0) Server.FRefusing.erase(it);
        }
    } place{*this, address};
    std::unique_ptr<TBaseThread> thread = FFactory ? FFactory(*this, socket) : std::make_unique<TBaseThread>(*this, socket);
    if (!thread) return;
    thread->SetOverCap();
    thread->ClientLoop();
}

void TConnectionServer::Serve(platform::Socket& socket) {
    std::unique_ptr<TBaseThread> thread = FFactory ? FFactory(*this, socket) : std::make_unique<TBaseThread>(*this, socket);
    if (thread) thread->ClientLoop();
    // Taken up by no thread, or ended before it was: it waits for a login no longer.
    Forget(socket);
}

}  // namespace korvel
