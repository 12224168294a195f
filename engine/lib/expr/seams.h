#pragma once
// Services the expression front end needs from higher layers, declared here as small interfaces
// and installed by the layer that owns them: the engine object's custom-function definitions and
// data-file extension, and the SQL query host that the parser and verifier call for parameter
// marks, sub-selects and the tables named by LASTAUTOINC/IDENT_CURRENT.
#include <cstdint>
#include <string>

namespace korvel {

class TExpToken;
class TExpressionParser;

// Definition of one custom function, as the host's get-custom-functions hook delivers it.
struct TFunctionDefinition {
    static constexpr int MaxNameLength = 128;
    static constexpr int MaxParams = 64;
    std::string FunctionName;  // at most 128 characters
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
    uint8_t ParamCount = 0;
    uint8_t ParamDefinitions[MaxParams][2] = {};  // per parameter: data type, subtype
};

// The engine object's view of custom functions and file names.
class IExprEngineServices {
public:
    virtual ~IExprEngineServices() = default;
    // The first definition whose name equals Name ignoring case; nullptr when none.
    virtual const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& name) = 0;
    // Extension of a table's data file, with its dot (".dat" by default).
    virtual std::string DataExtension() = 0;
};

// Installs the process-wide services (nullptr restores the defaults: no custom functions, ".dat").
// Not owned.
void InstallExprEngineServices(IExprEngineServices* services);
IExprEngineServices* InstalledExprEngineServices();
const TFunctionDefinition* ExprFunctionDefinitionByName(const std::string& name);
std::string ExprDataExtension();

// The SQL statement that owns a parser or verifier. Query objects travel as opaque pointers: the
// parser's ObjectContext and a sub-select node's SourceObject.
class IExprQueryHost {
public:
    virtual ~IExprQueryHost() = default;
    // A parameter mark "?" was read; the statement fills its value before execution. The node
    // belongs to the parsed tree: the statement keeps a reference and must not free it.
    virtual void AddConstantParameter(TExpToken* parameterToken) = 0;
    // Creates a sub-query of OuterQuery (the parser's object context), registers it, marks it as
    // wanting a live result and as a sub-select, and returns it.
    virtual void* CreateSubSelectQuery(void* outerQuery) = 0;
    // Parses one SELECT statement of SubQuery from the parser's current token (the keyword SELECT)
    // with CallingQuery as its calling query; leaves the parser at the first token after it and
    // returns the statement's text. Syntax errors are raised as parser errors.
    virtual std::string ParseSubSelect(void* subQuery, void* callingQuery, TExpressionParser& parser) = 0;
    // When Query (the verifier's field client data) is a query object: makes a source table of it
    // for TableName, adds it to the query's extra tables and returns it; nullptr otherwise.
    virtual void* AddExtraSourceTable(void* query, const std::string& tableName) = 0;
};

// Column resolution during verification: false for an unknown column; else fills FieldNumber,
// DataType, SubType, DataSize (through SetDataSize) and DataDecimals, and may set SourceAlias
// and DataSource.
using pVerifyFieldCallback = bool (*)(void* clientData, TExpToken* fieldToken);

}  // namespace korvel
