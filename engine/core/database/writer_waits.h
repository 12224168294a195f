#pragma once
// Writers of this process waiting for a range of a lock file, and the readers that let them in first.
//
// The lock file's locks are taken by polling: a writer needs its whole range free at one of its
// tries, a reader needs one free byte of it. Under a stream of short statements some reader nearly
// always holds a byte, and a writer polling every few milliseconds waits as long as the stream
// lasts. So a reader of this process that holds no lock of the file queues behind the writers of
// this process that began waiting before it came and wait for a range holding its byte: it takes
// no byte until they have their range or have given up, but for no longer than the first
// Precedence() of their wait. Past that a writer waits for a lock held long (a report reading the
// table, a transaction, another process), which readers held back could not end. A reader whose
// holder (its session) holds a lock of the file, through whichever of its database objects, kept
// read bytes included, might hold what the writer waits for: it is never held back, since the
// writer would then be waiting for the reader's own work.
// Writers that begin waiting after a reader came never hold it back: a stream of writers cannot
// shut readers out either. Other processes' readers and writers poll as before.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace korvel::writerwaits {

// How long at most, from the start of a writer's wait, the readers that came after it give way
// (100 ms; tests set their own).
std::chrono::milliseconds Precedence();
void SetPrecedence(std::chrono::milliseconds precedence);

// A writer's wait for bytes first .. first + length - 1 of the lock file of folder, from the
// object's construction (listed) to its destruction (gone, held-back readers go on).
class TWait {
public:
    TWait(const std::string& folder, int64_t first, int64_t length);
    ~TWait();
    TWait(const TWait&) = delete;
    TWait& operator=(const TWait&) = delete;

private:
    uint64_t FTicket;
};

// Returns once no writer of this process that began waiting before this call waits for a range of
// folder's lock file overlapping first .. first + length - 1, or the first Precedence() of each
// such wait is over. The caller holds no lock of that file. At once when no writer waits.
void HoldBack(const std::string& folder, int64_t first, int64_t length);

// The ranges of folder's lock file that one holder's database objects hold, counted together: a
// session's objects share one count per folder. Share lists an object with its holder (nothing
// held by it yet) and gives the count; Unshare takes it off again, with what the object still
// counts (taken off the count), and the count goes with its last object.
std::atomic<int32_t>* ShareHeld(const void* holder, const std::string& folder);
void UnshareHeld(const void* holder, const std::string& folder, int32_t stillHeld);

// The writers of this process waiting now, and the readers held back now (any lock file).
int32_t Waiting();
int32_t HeldBack();

}  // namespace korvel::writerwaits
