#pragma once
// The query component: a script of statements separated by semicolons, run statement by statement
// through the engine's statement handles with named parameters; the last SELECT's result opens as
// the dataset.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset/dataset.h"
#include "engine/components/params/params.h"
#include "platform/dataset/classes/strings.h"
#include "platform/dataset/dataset/links.h"

namespace korvel {

class TQueryStatement;
class TKORVELQuery;

// The query's link to its master data source: a moved or reopened master reopens the query.
class TKORVELQueryDataLink : public platform::TDataLink {
public:
    explicit TKORVELQueryDataLink(TKORVELQuery& query) : FQuery(query) {}

protected:
    void ActiveChanged() override;
    void RecordChanged(platform::TField* field) override;
    void CheckBrowseMode() override;

private:
    TKORVELQuery& FQuery;
};

enum TAbortAction : uint8_t { aaContinue = 0, aaRetry = 1, aaAbort = 2 };

class TKORVELQuery : public TKORVELDBDataSet {
public:
    using TNotifyEvent = std::function<void(TKORVELQuery&)>;
    using TAbortProgressEvent = std::function<void(TKORVELQuery&, uint16_t percentDone, bool& abort)>;
    using TAbortErrorEvent = std::function<void(TKORVELQuery&, const std::exception& e, TAbortAction& action)>;

    explicit TKORVELQuery(platform::TComponent* owner = nullptr);
    ~TKORVELQuery() override;

    // The script: setting a different text disconnects (close, unprepare) and reads the first
    // statement again.
    std::string SQL() const { return FSQL.Text(); }
    void SetSQL(const std::string& text);
    platform::TStringList& SQLLines() { return FSQL; }

    TKORVELParams& Params() { return FParams; }
    void SetParams(const TKORVELParams& value) { FParams.AssignValues(value); }
    TKORVELParam* ParamByName(const std::string& name) { return FParams.ParamByName(name); }
    uint16_t ParamCount() const { return static_cast<uint16_t>(FParams.Count()); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool value) { FParamCheck = value; }
    const std::string& Text() const { return FText; }

    void ExecSQL();
    void Prepare() { SetPrepared(true); }
    void UnPrepare() { SetPrepared(false); }
    bool Prepared() const { return FPrepared; }
    void SetPrepared(bool value);

    // The master whose fields give values to unbound parameters of the same names ("Circular
    // data links are not allowed").
    platform::TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(platform::TDataSource* value);
    platform::TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }
    // Master fields named by parameters, and the query's own fields of those names.
    void GetDetailLinkFields(std::vector<platform::TField*>& masterFields, std::vector<platform::TField*>& detailFields);

    // Copies the open result into a new table (nothing without an open result).
    void SaveToTable(const std::string& newDatabaseName, const std::string& newTableName);
    TProgressEvent OnSaveProgress;

    // Delimited text and streams on the open result.
    int32_t ImportTable(const std::string& fileName, const platform::TStringList* fields = nullptr,
                        const TDelimitedOptions& options = {});
    int32_t ExportTable(const std::string& fileName, const platform::TStringList* fields = nullptr,
                        const TDelimitedOptions& options = {});
    void LoadFromStream(platform::TStream& source);
    void SaveToStream(platform::TStream& dest);

    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool value) { FRequestLive = value; }
    int32_t MaxRowCount() const { return FMaxRowCount; }
    void SetMaxRowCount(int32_t value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool GeneratePlan() const { return FGeneratePlan; }
    void SetGeneratePlan(bool value) { FGeneratePlan = value; }
    const std::string& Plan() const { return FPlan; }
    int32_t RowsAffected() const { return FRowsAffected; }
    double ExecutionTime() const { return FExecutionTime; }
    TQueryStatement* StmtHandle() const { return FStmtHandle; }
    // The statement kind of the current handle (0 without one; the engine's numbering, SELECT 1 ..
    // COMMIT 20).
    uint8_t SQLStatementType() const;
    std::string TableName() const;
    int32_t LocaleID() const;
    bool ResultIsLive() const;
    std::string EngineVersion() const { return "4.43 Build 1"; }

    // Provider support.
    std::string PSGetTableName() override;
    void PSSetCommandText(const std::string& text) override;
    platform::TParams* PSGetParams() override;
    void PSSetParams(platform::TParams* params) override;
    void PSExecute() override { ExecSQL(); }

    void CloseForDatabase() override;

    TNotifyEvent BeforeExecute, AfterExecute, OnGetParams;
    TAbortProgressEvent OnQueryProgress;
    TAbortErrorEvent OnQueryError;

protected:
    TDataCursor* CreateHandle() override;
    void CloseCursor() override;

private:
    friend class TKORVELQueryDataLink;
    void SetMasterParams();
    void MasterChanged();
    void Disconnect();
    void FreeStatement();
    void PrepareStatement();
    void ReadStatement(bool rebuild);
    void ResetPosition();
    TDataCursor* RunScript();
    // Clears a database flag; the last one unprepares the query first.
    void ReleaseDatabaseFlag(int flag);
    static bool AbortProgressBridge(void* clientData, uint16_t percentDone, bool& abort);
    static bool ProgressBridge(void* clientData, uint16_t percentDone);
    static bool SteppedBridge(void* clientData, const std::string& step, uint16_t percentDone);
    static bool LogBridge(void* clientData, const std::string& message);
    static bool DataLostBridge(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                               bool& stopAsking);
    TProgressEvent* FActiveProgress = nullptr;
    TSteppedProgressEvent* FActiveStepped = nullptr;
    TLogEvent* FActiveLog = nullptr;

    TQueryStatement* FStmtHandle = nullptr;
    std::string FPlan;
    platform::TStringList FSQL;
    bool FGeneratePlan = false;
    bool FPrepared = false;
    TKORVELParams FParams;
    platform::TParams FPSParams;
    std::string FText;
    TScanPosition FPos, FLast, FSavePos, FSaveLast;
    bool FRequestLive = false;
    int32_t FMaxRowCount = -1;
    int32_t FRowsAffected = 0;
    double FExecutionTime = 0;
    bool FParamCheck = true;
    bool FReadOnly = false;
    bool FUseExistingHandle = false;
    TDataCursor* FResultCursor = nullptr;
    TKORVELQueryDataLink FDataLink{*this};
};

}  // namespace korvel
