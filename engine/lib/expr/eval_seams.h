#pragma once
// Services the expression evaluator needs from the storage engine and the SQL processor, declared
// here as small interfaces and installed by the layers that own them: the cursor behind a column's
// source (full-text search, last auto-increment value, record count), the sub-query of an IN with a
// sub-select, and the engine's custom-function call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class TExpToken;

// Loads one column of the current record into FieldToken: its value, IsNull and, for strings and
// BLOBs, DataSize (a string: its length + 1). The result is not used by the evaluator.
using pEvaluateFieldCallback = bool (*)(void* clientData, void* recordData, TExpToken* fieldToken);

// What the evaluator uses of a cursor.
class IExprCursor {
public:
    virtual ~IExprCursor() = default;
    // True when every search word that is not a stop word occurs among the value's words.
    virtual bool TextSearch(uint16_t fieldNum, const std::string& fieldName, const char* searchWords,
                            int32_t searchWordsSize, const char* valueWords, int32_t valueWordsSize) = 0;
    // Number of occurrences of the search words among the value's words.
    virtual int32_t TextOccurs(uint16_t fieldNum, const std::string& fieldName, const char* searchWords,
                               int32_t searchWordsSize, const char* valueWords, int32_t valueWordsSize) = 0;
    virtual int32_t LastAutoIncID() = 0;
    virtual int32_t RecordCount() = 0;
};

// The sub-query of an IN with a sub-select (the sub-select node's SourceObject).
class IExprSubQuery {
public:
    virtual ~IExprSubQuery() = default;
    // Installs on the first call, and re-evaluates on later calls, the filter of the sub-query's
    // result that keeps the rows whose selected column equals argument 0 of SubInToken.
    virtual void BuildSubSelectFilter(TExpToken* subInToken) = 0;
    // Record count of the sub-query's result cursor.
    virtual int32_t ResultRecordCount() = 0;
};

// One parameter of a custom-function call: the in-memory form of the parameter's field definition.
struct TCustomFunctionParam {
    uint16_t FieldNum = 0;
    std::string FieldName;  // at most 60 characters
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    uint16_t Offset = 0;  // of the flag byte in the parameter record; the value follows it
};

// Kinds of objects a node's DataSource may point at.
enum class TExprDataSourceKind : uint8_t { Other = 0, QuerySourceTable, Cursor };

class IExprEvalServices {
public:
    virtual ~IExprEvalServices() = default;
    virtual TExprDataSourceKind DataSourceKind(void* dataSource) = 0;
    // The cursor of a query's source table, or the cursor itself; nullptr for other objects.
    virtual IExprCursor* CursorOfDataSource(void* dataSource) = 0;
    // Name of the table behind a query's source table or a cursor.
    virtual std::string TableNameOfDataSource(void* dataSource) = 0;
    // The sub-query behind a sub-select node's SourceObject; nullptr when it is none.
    virtual IExprSubQuery* SubQueryOf(void* sourceObject) = 0;
    // Calls the host's custom function. An empty ResultBuffer means no result (NULL).
    virtual void CustomFunction(const std::string& functionName, const std::vector<TCustomFunctionParam>& params,
                                const uint8_t* paramRecord, uint8_t resultDataType, uint8_t resultSubType,
                                int32_t& resultSize, std::unique_ptr<uint8_t[]>& resultBuffer) = 0;
};

// Installs the process-wide services (nullptr restores the defaults: no cursors, no sub-queries,
// no custom-function results). Not owned.
void InstallExprEvalServices(IExprEvalServices* services);
IExprEvalServices* InstalledExprEvalServices();

}  // namespace korvel
