// Table information a cursor reports for maintenance: the used slots, pages and blocks of the open
// table's files, and from the data header the last update, encryption and password.
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

int32_t TDataCursor::PhysicalRecordsUsed() const {
    if (FRemote) return FIsOpen ? FRemote->PhysicalRecordsUsed() : 0;
    return FDataTable ? FDataTable->DataFile().IOBlocksUsed() : 0;
}

int32_t TDataCursor::PhysicalPagesUsed() const { return FDataTable ? FDataTable->IndexFile().IOBlocksUsed() : 0; }

int32_t TDataCursor::PhysicalBlocksUsed() const {
    return FDataTable && FDataTable->HasBlobs() ? FDataTable->BlobFile().IOBlocksUsed() : 0;
}

double TDataCursor::LastUpdated() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return FRemote->LastUpdated();
    if (FDataTable) return FDataTable->DataFile().Header().LastUpdated + kLastUpdatedBias;
    return ClosedHeader(h) ? h.LastUpdated + kLastUpdatedBias : 0.0;
}

bool TDataCursor::Encrypted() const {
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.Encrypted;
    if (FDataTable) return FDataTable->DataFile().Header().Encrypted;
    if (FTableName.empty()) return false;
    // A closed encrypted table whose password the session lacks still answers from its header.
    TDataHeader h;
    std::string password;
    try {
        const_cast<TDataCursor*>(this)->ReadClosedDataHeader(h, password);
    } catch (const EEngineError& e) {
        if (e.ErrorCode != KORVEL_NOTSUFFTABLERIGHTS) return false;
    }
    return h.Encrypted;
}

std::string TDataCursor::Password() {
    TDataHeader h;
    std::string password;
    try {
        GetDataHeader(h, password);
    } catch (const EEngineError&) {
        return {};
    }
    return password;
}

}  // namespace korvel
