/*
 * Keeps the engine's list of sessions and passes engine events to registered callbacks. Sessions
 * are heap objects tracked by raw pointer: starting one adds it to the list, and closing it or
 * freeing all of them deletes it, with FDataSessionSection held throughout. Each event method
 * returns at once when its callback is not set; otherwise it marks the session as inside the
 * engine for the length of the call.
 */
#include "engine/core/engine/engine.h"

#include "engine/core/files/session.h"

namespace korvel {

TDataSession* TDataEngine::StartDataSession() {
    std::lock_guard guard(FDataSessionSection);
    auto session = std::make_unique<TDataSession>(this);
    // The unique_ptr still owns the session here, so it is freed if the list cannot grow;
    // ownership is released only once the list holds the pointer.
    FDataSessionList.push_back(session.get());
    return session.release();
}

// Compares addresses without dereferencing value, so null or a pointer that is not in the list
// changes nothing. The session's destructor runs with the section held.
void TDataEngine::CloseDataSession(TDataSession* value) {
    std::lock_guard guard(FDataSessionSection);
    for (auto it = FDataSessionList.begin(); it != FDataSessionList.end(); ++it) {
        if (*it == value) {
            FDataSessionList.erase(it);
            delete value;
            return;
        }
    }
}

void TDataEngine::FreeAllSessions() {
    std::lock_guard guard(FDataSessionSection);
    while (!FDataSessionList.empty()) {
        TDataSession* last = FDataSessionList.back();
        // The entry leaves the list before its session is deleted, so the list never holds a
        // pointer to a destroyed session.
        FDataSessionList.pop_back();
        delete last;
    }
}

namespace {

// Marks the session as the engine's own while one of its observing hooks runs, and puts the mark
// back as it was afterwards, also when the hook raises.
class TInsideEngineGuard {
public:
    explicit TInsideEngineGuard(TDataSession* session) {
        // Only the guard that sets the mark remembers the session. When a hook causes another hook
        // on the same session, the inner guard finds the mark set, keeps FSession null and leaves
        // the clearing to the outer one.
        if (session && !session->InsideEngine()) {
            session->SetInsideEngine(true);
            FSession = session;
        }
    }
    ~TInsideEngineGuard() {
        if (FSession) FSession->SetInsideEngine(false);
    }
    TInsideEngineGuard(const TInsideEngineGuard&) = delete;
    TInsideEngineGuard& operator=(const TInsideEngineGuard&) = delete;

private:
    TDataSession* FSession = nullptr;
};

}  // namespace

void TDataEngine::Trigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                          TDataCursor* dataCursor, int32_t recordNumber, const uint8_t* recordBuffer,
                          const uint8_t* oldRecordBuffer) {
    if (!FTrigger) return;
    TInsideEngineGuard guard(dataSession);
    FTrigger.Callback(FTrigger.ClientData, triggerType, dataSession, dataDirectory, dataCursor, recordNumber,
                      recordBuffer, oldRecordBuffer);
}

// With no callback set, response keeps the value the caller gave it, so the caller must fill it in
// beforehand.
void TDataEngine::Error(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                        TDataCursor* dataCursor, int32_t recordNumber, const uint8_t* recordBuffer,
                        const std::exception& e, uint8_t& response) {
    if (!FError) return;
    TInsideEngineGuard guard(dataSession);
    FError.Callback(FError.ClientData, errorType, dataSession, dataDirectory, dataCursor, recordNumber, recordBuffer,
                    e, response);
}

void TDataEngine::TransactionTrigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                                     const std::vector<std::string>* tables) {
    if (!FTransactionTrigger) return;
    TInsideEngineGuard guard(dataSession);
    FTransactionTrigger.Callback(FTransactionTrigger.ClientData, triggerType, dataSession, dataDirectory, tables);
}

void TDataEngine::SQLTrigger(TDataSession* dataSession, TDataDirectory* dataDirectory, uint8_t statementType,
                             const std::string& sql, double executionTime, int32_t rowsAffected) {
    if (!FSQLTrigger) return;
    TInsideEngineGuard guard(dataSession);
    FSQLTrigger.Callback(FSQLTrigger.ClientData, dataSession, dataDirectory, statementType, sql, executionTime,
                         rowsAffected);
}

std::size_t TDataEngine::DataSessionCount() const {
    std::lock_guard guard(FDataSessionSection);
    return FDataSessionList.size();
}

}  // namespace korvel
