#pragma once
// A workload of several processes sharing one folder, and the checks of what they leave behind.
//
// The folder holds two tables: "contas" (accounts with a balance; money only moves between them)
// and "diario" (journal rows with a memo, appended and deleted by the workers). Each worker runs a
// random mix until its deadline: transfers inside database-wide and restricted transactions (some
// rolled back), appends and deletes of journal rows (outside transactions, committed or rolled
// back), balance sums inside a transaction, and index walks without any lock while the others
// commit. Every journal change is noted in the worker's log before it starts ("P"/"p") and after it
// ends ("A" committed, "X" rolled back; "D" deleted, "K" kept), one write per line, so that the log
// survives a worker killed at any point: a change noted only as started is in doubt and may be
// found either way, whole.
//
// Verification then requires: the balances sum to what they started with, every committed row is
// present with its memo, no rolled-back or deleted row is visible, walks of the two indexes of the
// journal agree with each other and with the record count, and the consistency checker passes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel {
class TDataCursor;
class TDataEngine;
class TEngineInstanceScope;
}

namespace korvel::stress {

inline constexpr char kAccountsTable[] = "contas";
inline constexpr char kJournalTable[] = "diario";

struct TStressOptions {
    std::string Folder;  // ends with "/"
    bool StrictChangeDetection = false;
    int32_t Workers = 4;
    int32_t Accounts = 12;
    int32_t InitialBalance = 1000;
    // Journal rows written before the workers start: enough for a tree of several levels.
    int32_t InitialRows = 1200;
    double Seconds = 10;
    // The sessions force their flushes (every commit synced to disk).
    bool ForceFlush = false;
    // Every connection opens both tables exclusively (one process at a time). A row written
    // outside a transaction then reaches the files only with a later flush: it is noted as begun
    // only, and found either way, but whole.
    bool Exclusive = false;
};

// The log of worker number worker in the folder (one note per line, see above).
std::string WorkerLogName(const TStressOptions& options, int32_t worker);

// One write of the kill and fault tests, in a connection of its own: mode 0 appends the journal
// row code outside any transaction; mode 1 (database-wide) and mode 2 (restricted to both tables)
// also move amount from account 1 to account 2 in the same transaction. A failure is rolled back
// and raised again.
void WriteTransferWithRow(TDataEngine* engine, const TStressOptions& options, uint32_t mode,
                          const std::string& code, int32_t amount);
// Read by a connection of its own: whether the journal row code is present, and account 1's balance.
void ReadRowAndBalance(TDataEngine* engine, const TStressOptions& options, const std::string& code, bool& present,
                       int32_t& balance);

// Whether the build runs under AddressSanitizer: the timed tests run longer there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Seconds to run: the environment variable named when set to a positive number, else byDefault.
double SecondsSetting(const char* variable, double byDefault);
// Seconds to run: VERMANA_STRESS_SECONDS when set to a positive number, else byDefault.
double StressSeconds(double byDefault);

// Walks an index: the number of rows, in order of it.
int32_t Walk(TDataCursor& c, const std::string& index);

// Lock waits long enough for four busy processes (the lock-failure tests lower them instead).
void ConfigureEngine(TDataEngine& engine);
// The engine of scope set up for the stress, kill and fault tests: large files, the lock file,
// ConfigureEngine's lock waits and shared tables.
TDataEngine* StartStressEngine(TEngineInstanceScope& scope);

// Creates both tables in the folder and fills them.
void CreateStressDatabase(TDataEngine* engine, const TStressOptions& options);
// Makes the folder and a database of one worker's rows in it; its options.
TStressOptions CreateOneWorkerDatabase(TDataEngine* engine, const std::string& folder, int32_t rows);

// Runs op in a forked process with a fresh file registry, where op dies (::_exit(9)) at file step
// step and returns how many steps it took. The process's exit code: 0 when op went past the step,
// 3 when no step was left to die at, 4 when op raised (its message on stderr), 9 when it died at
// the step; -1 when the process did not exit.
int RunDyingAtStep(int32_t step, const std::function<int32_t()>& op);

// Runs worker number worker (1 .. Workers) until the deadline, in the calling process. 0 when
// every check made while running held; otherwise the failures are printed on stderr and the
// result is not 0.
int RunStressWorker(TDataEngine* engine, const TStressOptions& options, int32_t worker, uint32_t seed);

struct TStressReport {
    std::vector<std::string> Problems;
    int32_t JournalRows = 0;
    int32_t CommittedAppends = 0;
    int32_t RolledBack = 0;
    int32_t CommittedDeletes = 0;
    int32_t InDoubt = 0;
    bool Ok() const { return Problems.empty(); }
    std::string Report() const;
};

// The counts of the workers' logs alone (the folder is not opened).
TStressReport TallyStressLogs(const TStressOptions& options);

// Opens the folder after every worker ended and checks it against the workers' logs.
TStressReport VerifyStressDatabase(TDataEngine* engine, const TStressOptions& options);

// Runs the workers as forked processes and waits for them, killing them all when they run more
// than a grace period past the deadline. One line per worker that failed (its result, or the
// signal that ended it); empty when all returned 0.
std::vector<std::string> RunStressProcesses(TDataEngine* engine, const TStressOptions& options, uint32_t seed);

}  // namespace korvel::stress
