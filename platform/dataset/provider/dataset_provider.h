#pragma once
// A provider over any dataset that serves the provider operations: it reads every row the dataset
// yields for a command text and parameters, and resolves a change log into SQL statements run by
// the dataset (INSERT of the assigned fields, UPDATE of the changed fields, DELETE), each keyed on
// the fields marked pfInKey. An UPDATE also asks each changed field for the value it was read
// with, so that a change made by someone else in between is not overwritten. A statement that
// touches no row is a failure (the row was changed or removed by someone else).
#include <string>

#include "platform/dataset/provider/provider.h"

namespace platform {

class TDataSetProvider : public TCustomProvider {
public:
    using TCustomProvider::TCustomProvider;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value) { FDataSet = value; }

    // Leaves the dataset closed once its rows are read.
    TDataPacket GetRecords(const std::string& commandText, TParams* params) override;

    // The statement and parameters that apply one record (exposed for tests).
    static std::string UpdateStatement(const TDeltaRecord& record, const std::string& tableName, TParams& params);

protected:
    void ApplyRecord(const TDeltaRecord& record) override;
    bool InTransaction() override;
    void StartTransaction() override;
    void EndTransaction(bool commit) override;

private:
    TDataSet& CheckDataSet() const;
    TDataSet* FDataSet = nullptr;
    std::string FTableName;
};

}  // namespace platform
