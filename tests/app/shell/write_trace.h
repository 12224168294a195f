#pragma once
// The steps of the folder's commit journal and the transaction events of a database, in the order
// they happen while the program writes: whether a write reaches the disk inside a transaction and
// synced (whole or absent after a power cut).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/database/database.h"
#include "engine/core/files/write_journal.h"

namespace app::shell::test {

class WriteTrace {
public:
    explicit WriteTrace(korvel::TKORVELDatabase& db) : db_(db) {
        static const char* const kSteps[] = {"JournalWrite", "JournalSync", "FolderSync",
                                             "InPlaceWrite", "FileSync",    "Remove"};
        korvel::TWriteJournal::SetFaultHook([this](korvel::TJournalStep step) {
            events.emplace_back(kSteps[static_cast<int>(step)]);
            return false;
        });
        db_.OnStartTransaction = [this](korvel::TKORVELDatabase&) { events.emplace_back("start"); };
        db_.OnCommit = [this](korvel::TKORVELDatabase&) { events.emplace_back("commit"); };
        db_.OnRollback = [this](korvel::TKORVELDatabase&) { events.emplace_back("rollback"); };
    }
    ~WriteTrace() {
        korvel::TWriteJournal::SetFaultHook(nullptr);
        db_.OnStartTransaction = nullptr;
        db_.OnCommit = nullptr;
        db_.OnRollback = nullptr;
    }
    WriteTrace(const WriteTrace&) = delete;
    WriteTrace& operator=(const WriteTrace&) = delete;

    // The last write to the files: inside a transaction (begun before it, committed after it) whose
    // journal was synced before the commit returned.
    bool LastWriteSyncedInTransaction() const {
        const auto write = std::find(events.rbegin(), events.rend(), "JournalWrite");
        if (write == events.rend()) return false;
        const auto at = events.begin() + (events.rend() - write - 1);
        const auto start = std::find(std::make_reverse_iterator(at), events.rend(), "start");
        if (start == events.rend()) return false;
        const auto begun = events.begin() + (events.rend() - start - 1);
        if (std::find(begun, at, "commit") != at || std::find(begun, at, "rollback") != at) return false;
        const auto commit = std::find(at, events.end(), "commit");
        return commit != events.end() && std::find(at, commit, "JournalSync") != commit;
    }

    std::vector<std::string> events;

private:
    korvel::TKORVELDatabase& db_;
};

}  // namespace app::shell::test
