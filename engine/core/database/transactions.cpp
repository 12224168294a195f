// Transactions of a database object. While a transaction runs every change stays in the caches of
// its shared tables; a rollback drops them and re-reads the headers. A commit writes them under the
// database's transaction-write region (a restricted one under the write locks of its tables), so
// that no reader of another process or session reads meanwhile: first all of them into the
// folder's commit journal, then in place (see write_journal.h), so that a process that dies
// part-way leaves the commit whole or absent. The transaction bytes of the lock file keep other
// writers out for the whole transaction, so what other processes read is always the last committed
// state.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/database/file_names.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

// A listed name as a table name, at most 60 characters.
std::string ListedTransactionTable(const std::string& listed, const std::string& dataExtension) {
    return ListedTableName(listed, dataExtension).substr(0, TDataDirectory::kMaxNameLength);
}

// Runs fn on each, then raises the first error.
template <class It, class Fn>
void ForEachThenRaise(It first, It last, Fn fn) {
    std::exception_ptr error;
    for (It it = first; it != last; ++it) {
        try {
            fn(*it);
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace

void TDataDirectory::FireTransactionTrigger(uint8_t triggerType, const std::vector<std::string>* tables) {
    if (FSuppressTriggers) return;
    TDataEngine* engine = FDataSession && FDataSession->DataEngine() ? FDataSession->DataEngine() : GetDataEngine();
    if (engine) engine->TransactionTrigger(triggerType, FDataSession, this, tables);
}

void TDataDirectory::ReleaseOwnReadLocks() {
    if (!FLocks) return;
    // A read byte of this database object lies inside the transaction-write region: taking that
    // region would wait on ourselves.
    for (const auto& entry : FLocks->DataTableLocksList())
        if (entry->LockStates() & lsReadLocked) entry->ReadUnlock();
}

void TDataDirectory::StartTransaction(bool noRemoteCall, const std::vector<std::string>* tablesList) {
    if (FReadOnly || FInTransaction) return;
    const bool local = !IsRemote();
    if (!local) {
        // The server runs the transaction; here only its state is kept.
        if (!noRemoteCall) RemoteDatabase().StartTransaction(tablesList && !tablesList->empty() ? tablesList : nullptr);
        FRestrictedTransaction = tablesList && !tablesList->empty();
        FInTransaction = true;
        return;
    }
    if (tablesList && !tablesList->empty()) {
        FRestrictedTransaction = true;
        TDataEngine* engine = GetDataEngine();
        const std::string extension = engine ? engine->DataExtension() : std::string(".dat");
        std::vector<std::string> names;
        for (const std::string& listed : *tablesList) names.push_back(ListedTransactionTable(listed, extension));
        try {
            FTransactionDataTableList.clear();
            for (size_t i = 0; i < names.size(); ++i) {
                size_t position = 0;
                if (!FindDataTable(names[i], position))
                    OpenDataTable(names[i], names[i], false, false, false, false, true, true);
            }
            for (const auto& table : FDataTableList)
                for (const std::string& name : names)
                    if (CompareTextNoCase(name, table->TableName()) == 0) {
                        FTransactionDataTableList.push_back(table.get());
                        break;
                    }
            // Every process takes the transaction bytes in the same order.
            std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                             [](const ISharedTable* a, const ISharedTable* b) {
                                 return a->LockTableID() < b->LockTableID();
                             });
            for (ISharedTable* table : FTransactionDataTableList) table->StartTransaction();
            FInTransaction = true;
            FireTransactionTrigger(trStartTransaction, tablesList);
        } catch (...) {
            for (auto it = FTransactionDataTableList.rbegin(); it != FTransactionDataTableList.rend(); ++it) {
                try {
                    (*it)->RollbackTransaction();
                } catch (...) {
                    // Every table is rolled back even when one fails; the start's error is rethrown below.
                }
            }
            FInTransaction = false;
            FTransactionDataTableList.clear();
            try {
                CloseUnusedDataTables();  // the tables opened for the transaction
            } catch (...) {
                // Tables not closed now close with the database; the start's error is rethrown below.
            }
            throw;
        }
        return;
    }
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
    if (local && FLocks) FLocks->TransLockDataDirectory();
    try {
        for (const auto& table : FDataTableList) table->StartTransaction();
        FInTransaction = true;
        FireTransactionTrigger(trStartTransaction, nullptr);
    } catch (...) {
        for (const auto& table : FDataTableList) {
            try {
                table->RollbackTransaction();
            } catch (...) {
                // Every table is rolled back even when one fails; the start's error is rethrown below.
            }
        }
        if (local && FLocks) {
            try {
                FLocks->TransUnlockDataDirectory();
            } catch (...) {
                // The start's error is rethrown below; the region goes with the lock file's handle.
            }
        }
        FInTransaction = false;
        throw;
    }
}

void TDataDirectory::CommitTransaction(bool forceFlush, bool releaseLocks, bool noRemoteCall) {
    if (FReadOnly || !FInTransaction) return;
    const bool local = !IsRemote();
    if (!local) {
        // The server's commit always ends the transaction and releases its locks.
        if (!noRemoteCall) RemoteDatabase().CommitTransaction(forceFlush);
        FInTransaction = false;
        FRestrictedTransaction = false;
        return;
    }
    // The tables already written when a later one fails rejoin the transaction: every table is then
    // in it again, and the caller's rollback ends all of them alike.
    // Every table's writes go into one journal, written in place only once it is complete, so that
    // a process that dies part-way leaves the commit whole (replayed by the next opener) or absent.
    std::vector<ISharedTable*> committed;
    auto commitAll = [&](auto first, auto last, bool holdsRegion) {
        // The commit's locks are held: from here its writes land, and the work is not stopped.
        TLockWaitStop::NoteLanded();
        try {
            std::optional<TWriteJournal> journal;
            if (local && !InMemory()) {
                // The database-wide commit holds the region: a journal left in the way is replayed
                // at once. A restricted one holds its tables' write locks and cannot take it.
                TWriteJournal::TRecoverLeft recoverLeft;
                if (holdsRegion) recoverLeft = [this] { TWriteJournal::ReplayLeftJournal(Directory()); };
                journal.emplace(Directory(), std::move(recoverLeft));
            }
            // In memory, every table's writes are put back whole when one of them is refused.
            std::optional<TMemoryWrites> memoryWrites;
            if (local && InMemory()) memoryWrites.emplace();
            for (auto it = first; it != last; ++it) {
                ISharedTable* table = &**it;
                table->CommitTransaction(forceFlush, releaseLocks);
                committed.push_back(table);
            }
            if (journal) {
                journal->Commit();
                for (ISharedTable* table : committed) table->NoteCommitWritten();
            }
            if (memoryWrites) memoryWrites->Keep();
        } catch (...) {
            if (releaseLocks) {
                for (ISharedTable* table : committed) {
                    try {
                        table->StartTransaction();
                    } catch (...) {
                        // The other tables are still restarted; the commit's error is rethrown below.
                    }
                }
            }
            throw;
        }
    };
    if (FRestrictedTransaction) {
        // The write locks in ascending table-ID order, as every process takes them.
        std::vector<ISharedTable*> locked;
        auto unlockAll = [&] {
            std::exception_ptr error;
            for (auto it = locked.rbegin(); it != locked.rend(); ++it) {
                try {
                    (*it)->UnlockAfterCommit();
                } catch (...) {
                    if (!error) error = std::current_exception();
                }
            }
            locked.clear();
            if (error) std::rethrow_exception(error);
        };
        try {
            if (local) {
                for (ISharedTable* table : FTransactionDataTableList) {
                    table->LockForCommit();
                    locked.push_back(table);
                }
            }
            commitAll(FTransactionDataTableList.rbegin(), FTransactionDataTableList.rend(), false);
        } catch (...) {
            try {
                unlockAll();
            } catch (...) {
                // The commit's error is rethrown below and takes precedence over an unlock's.
            }
            throw;
        }
        unlockAll();
    } else {
        if (local && FLocks) {
            ReleaseOwnReadLocks();
            FLocks->TransWriteLockDataDirectory(true);
        }
        try {
            commitAll(FDataTableList.rbegin(), FDataTableList.rend(), local && FLocks != nullptr);
        } catch (...) {
            if (local && FLocks) {
                try {
                    FLocks->TransWriteUnlockDataDirectory();
                } catch (...) {
                    // The commit's error is rethrown below and takes precedence over an unlock's.
                }
            }
            throw;
        }
        if (local && FLocks) {
            if (releaseLocks)
                FLocks->TransWriteAndTransUnlockDataDirectory();
            else
                FLocks->TransWriteUnlockDataDirectory();
        }
    }
    if (!releaseLocks) return;
    FInTransaction = false;
    FTransactionDataTableList.clear();
    FireTransactionTrigger(trCommit, nullptr);
    CloseUnusedDataTables();
}

void TDataDirectory::RollbackTransaction(bool noRemoteCall) {
    if (FReadOnly || !FInTransaction) return;
    const bool local = !IsRemote();
    if (!local) {
        FInTransaction = false;
        FRestrictedTransaction = false;
        if (!noRemoteCall) RemoteDatabase().RollbackTransaction();
        return;
    }
    std::exception_ptr error;
    try {
        if (FRestrictedTransaction) {
            ForEachThenRaise(FTransactionDataTableList.rbegin(), FTransactionDataTableList.rend(),
                             [](ISharedTable* t) { t->RollbackTransaction(); });
        } else {
            ForEachThenRaise(FDataTableList.rbegin(), FDataTableList.rend(),
                             [](const std::unique_ptr<ISharedTable>& t) { t->RollbackTransaction(); });
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!FRestrictedTransaction && local && FLocks) {
        try {
            FLocks->TransUnlockDataDirectory();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    FInTransaction = false;
    FTransactionDataTableList.clear();
    FireTransactionTrigger(trRollback, nullptr);
    CloseUnusedDataTables();
    if (error) std::rethrow_exception(error);
}

void TDataDirectory::CheckTransaction() {
    if (FInTransaction) CommitTransaction(true, true, false);
}

void TDataDirectory::CloseUnusedDataTables() {
    for (size_t i = FDataTableList.size(); i > 0; --i) {
        if (i > FDataTableList.size()) continue;
        ISharedTable* table = FDataTableList[i - 1].get();
        // No one has it open: it leaves the list as a last close would take it out (no client's
        // use is counted off, none being closed).
        if (table->UseCount() == 0 && !table->InTransaction() && (!FKeepTablesOpen || table->Exclusive()))
            RemoveDataTable(table);
    }
}

}  // namespace korvel
