// The table's header values as a cursor reports them: from the open table, from the server's
// definitions in a remote session, else read from the closed table's data header. Also the used
// slots, pages and blocks of the open table's files, the last update, encryption and password.
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/file_close.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

// The older formats keep their version byte where the current header has it.
constexpr size_t kVersionOffset = 8;

}  // namespace

// ---- Used space, last update, encryption, password ----------------------------------------------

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

// ---- Header values ------------------------------------------------------------------------------

int32_t TDataCursor::LastAutoIncID() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return FRemote->LastAutoIncID();
    return FDataTable ? FDataTable->DataFile().GetLastAutoIncID() : (ClosedHeader(h) ? h.LastAutoIncID : 0);
}

void TDataCursor::SetLastAutoIncID(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetLastAutoIncID(v);
}

int32_t TDataCursor::BlobBlockSize() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.BlobBlockSize;
    return FDataTable ? FDataTable->DataFile().BlobBlockSize() : (ClosedHeader(h) ? h.BlobBlockSize : 0);
}

int32_t TDataCursor::IndexPageSize() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.IndexPageSize;
    return FDataTable ? FDataTable->DataFile().IndexPageSize() : (ClosedHeader(h) ? h.IndexPageSize : 0);
}

uint16_t TDataCursor::UserMajorVersion() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.UserMajorVersion;
    return FDataTable ? FDataTable->DataFile().UserMajorVersion() : (ClosedHeader(h) ? h.UserMajorVersion : 0);
}

uint16_t TDataCursor::UserMinorVersion() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.UserMinorVersion;
    return FDataTable ? FDataTable->DataFile().UserMinorVersion() : (ClosedHeader(h) ? h.UserMinorVersion : 0);
}

std::string TDataCursor::VersionNum() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return VersionToStr(RemoteTable().DataHeader.Common.VersionNum);
    if (FDataTable) return VersionToStr(FDataTable->DataFile().VersionNum());
    return ClosedHeader(h) ? VersionToStr(h.Common.VersionNum) : std::string();
}

std::string TDataCursor::Description() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.Description;
    if (FDataTable) return FDataTable->DataFile().Header().Description;
    return ClosedHeader(h) ? h.Description : std::string();
}

// ---- The data header of the open or the closed table --------------------------------------------

void TDataCursor::GetDataHeader(TDataHeader& header, std::string& password) {
    password.clear();
    if (FIsOpen && FRemote) {
        header = RemoteTable().DataHeader;
        password = FRemote->Password();
        return;
    }
    if (FIsOpen && FDataTable) {
        header = FDataTable->DataFile().Header();
        if (header.Encrypted && DataSession())
            if (TDataPassword* p = DataSession()->GetDataPasswordByDigest(header.Digest)) password = p->Password();
        return;
    }
    ReadClosedDataHeader(header, password);
}

void TDataCursor::ReadClosedDataHeader(TDataHeader& header, std::string& password) {
    if (IsRemote()) {
        RemoteRequests().GetDataHeader(header, password);
        return;
    }
    TDataEngine* e = DataEngine();
    TEngineFile file;
    file.SetFileName(FDataDirectory.Directory() + FTableName + (e ? e->DataExtension() : std::string(".dat")));
    file.SetInMemory(FDataDirectory.InMemory());
    file.OpenFile();
    TCloseFileQuietly close{file};
    std::vector<uint8_t> raw(kTableHeaderSize, 0);
    file.LockFile();
    int32_t got = 0;
    try {
        file.Seek(0, 0);
        got = file.Read(raw.data(), kTableHeaderSize, true);
    } catch (...) {
        file.UnlockFile();
        throw;
    }
    file.UnlockFile();
    // Tables of the older formats (a 127-byte header) are presented in the current layout, so that
    // their version can be read before they are upgraded. Their password cannot be checked: the
    // scrambling of encrypted old tables is not known, and the upgrade refuses them.
    if (got >= kOldDataHeaderSize && raw[kVersionOffset] < kTableFormatVersion) {
        raw.resize(kOldDataHeaderSize);
        header = OldFormatDataHeader(raw);
        return;
    }
    if (got < kTableHeaderSize) RaiseCursorError(KORVEL_BADSIGNATURE);
    header = UnpackDataHeader(raw.data());
    const uint8_t version = header.Common.VersionNum;
    if (version != kTableFormatVersion || !ValidVersion(version)) RaiseCursorError(KORVEL_BADSIGNATURE);
    if (!MD5DigestsEqual(header.Common.FileSignature, TTableFile::EngineSignatureDigest()) &&
        !MD5DigestsEqual(header.Common.FileSignature, MD5DigestOfString(kDefaultSignature)))
        RaiseCursorError(KORVEL_BADSIGNATURE);
    if (header.Encrypted) {
        TDataSession* s = DataSession();
        for (;;) {
            TDataPassword* p = s ? s->GetDataPasswordByDigest(header.Digest) : nullptr;
            if (p) {
                password = p->Password();
                break;
            }
            if (!s || !s->AskForPassword()) RaiseCursorError(KORVEL_NOTSUFFTABLERIGHTS);
        }
    }
}

bool TDataCursor::ClosedHeader(TDataHeader& header) const {
    if (FTableName.empty()) return false;
    try {
        std::string password;
        const_cast<TDataCursor*>(this)->ReadClosedDataHeader(header, password);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace korvel
