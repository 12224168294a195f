#pragma once
// The password of one table. An encrypted table stores in its data header the MD5 digest of its
// password encrypted with the password's own key (the digest); this object finds the session
// password that opens the table, asking the session's password hook when none fits, and then
// enciphers and deciphers the table's buffers with that password's key.
#include <cstdint>
#include <string>

#include "engine/core/files/session.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/crypto/md5.h"

namespace korvel {

class TTablePassword final : public ITableCipher {
public:
    explicit TTablePassword(TDataSession* session);

    // The names 10498 gives: the table's proper name and the database's.
    void SetErrorNames(const std::string& tableName, const std::string& databaseName) {
        FTableName = tableName;
        FDatabaseName = databaseName;
    }

    // Makes the session password matching the stored digest the table's password, asking the
    // password hook while none matches and it answers True; 10498 when it answers False.
    void VerifyDigest(const TMD5Digest& value);
    // The digest to store for the password value, which becomes the table's password; asks the
    // hook while the session lacks value, 10498 when it answers False.
    TMD5Digest GetDigestForPassword(const std::string& value);
    // The session's first password whose key turns value into its digest, or nullptr.
    TDataPassword* CheckForDigest(const TMD5Digest& value) const;
    // The session's password equal to value (case-sensitive), or nullptr.
    TDataPassword* GetDataPassword(const std::string& value) const;
    // The session's password hook was called and answered True.
    bool AskForPassword();

    // Whole 8-byte blocks of the buffer with the table password's key; the tail stays.
    void Encrypt(uint8_t* buffer, int32_t size) override;
    void Decrypt(uint8_t* buffer, int32_t size) override;

    const std::string& Password() const { return FDataPassword.Password(); }
    const TDataPassword& DataPassword() const { return FDataPassword; }

private:
    [[noreturn]] void RaiseNoRights() const;
    TDataEngine& Engine() const;

    TDataSession* FDataSession;
    TDataPassword FDataPassword;
    std::string FTableName;
    std::string FDatabaseName;
};

}  // namespace korvel
