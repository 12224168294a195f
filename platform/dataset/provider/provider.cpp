/*
 * Applies logged changes one by one under a single transaction and notes the fate of each. Each
 * record reached goes to the concrete provider's ApplyRecord; an exception derived from
 * std::exception becomes an error object that is offered to the update-error handler, whose
 * response ignores it, counts it or stops the loop. The error count then decides between commit
 * and rollback.
 */
#include "platform/dataset/provider/provider.h"

namespace platform {

// Returns the first exact, case-sensitive match, or nullptr; the pointer holds only while Fields
// is left unchanged.
const TDeltaField* TDeltaRecord::FindField(const std::string& name) const {
    for (const TDeltaField& f : Fields)
        if (f.Name == name) return &f;
    return nullptr;
}

int TCustomProvider::ApplyUpdates(const std::vector<TDeltaRecord>& delta, int maxErrors, std::vector<TApplyResult>& results) {
    results.assign(delta.size(), TApplyResult{});
    if (delta.empty()) return 0;
    // A transaction already open belongs to the caller, so it is neither committed nor rolled back
    // here, and applied records then stay asApplied even when others failed.
    const bool own = !InTransaction();
    if (own) StartTransaction();
    int errors = 0;
    std::string previous;
    try {
        for (size_t i = 0; i < delta.size(); ++i) {
            TApplyResult& result = results[i];
            try {
                ApplyRecord(delta[i]);
                result.Status = TApplyStatus::asApplied;
                continue;
            } catch (const EUpdateError& e) {
                result.Message = e.what();
                result.ErrorCode = e.ErrorCode();
            } catch (const std::exception& e) {
                result.Message = e.what();
            }
            EUpdateError error(result.Message, result.ErrorCode, previous);
            TResolverResponse response = TResolverResponse::rrSkip;
            if (OnUpdateError) OnUpdateError(error, delta[i].Kind, response);
            if (response == TResolverResponse::rrIgnore) {
                result.Status = TApplyStatus::asApplied;
                continue;
            }
            previous = result.Message;
            result.Status = TApplyStatus::asFailed;
            ++errors;
            // With maxErrors 0 the first failure ends the loop, with 2 the third; records not
            // reached stay asPending.
            if (response == TResolverResponse::rrAbort || (maxErrors >= 0 && errors > maxErrors)) break;
        }
    } catch (...) {
        // The update-error handler raised: nothing of this application stays.
        if (own) {
            try {
                EndTransaction(false);
            } catch (...) {
                // The handler's error is the one raised.
            }
        }
        throw;
    }
    if (own) {
        if (errors == 0) {
            EndTransaction(true);
        } else {
            // Of three records with the second failing, the results end as pending, failed,
            // pending.
            EndTransaction(false);
            for (TApplyResult& r : results)
                if (r.Status == TApplyStatus::asApplied) r.Status = TApplyStatus::asPending;
        }
    }
    return errors;
}

}  // namespace platform
