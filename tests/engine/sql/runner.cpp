// The runner of the SQL case files under tests/sql and its subfolders (one test per file).
//
// A file holds blocks separated by blank lines. Lines starting with "# " (or a lone "#") are
// comments. A block is a statement, on one or more lines (joined with a line feed), followed by
// directives:
//   -- offset: L C         prepare with the statement's first character at line L, column C
//   -- parse: key=value ...the statement prepares; each named key of its parse summary has that
//                          value (a value with blanks is written in double quotes, where \n
//                          stands for a line feed; "" is empty)
//   -- params: NAME=TYPE:VALUE ...  values of the statement's parameters before it runs; TYPE is
//                          integer, float, string, date (YYYY-MM-DD), boolean (True/False) or null
//                          (no value: null, or null:TYPE for a NULL of one of those types);
//                          NAME="TYPE:VALUE" when the value holds blanks
//   -- again:              (through the query component) the statement of an earlier block, whose
//                          component stays prepared (and its result open) while other blocks run,
//                          closed and opened again with this block's params: the prepared
//                          statement runs once more
//   -- other:              (through the query component) the block's statement runs in a second
//                          session on the same database folder, as another user of the program
//   -- error: text         preparing fails with exactly this text (with its line and column)
//   -- execute-error: text preparing succeeds and executing fails with exactly this text
//   -- affected: N         preparing and executing succeed and the statement reports N rows affected
//   -- rows: N             preparing and executing succeed and give N rows: the lines that follow
//                          are the result's column names, then each row in order, values joined
//                          by "|", NULL written <null>
//   -- log:                the lines that follow are exactly the log lines the execution sent (a
//                          line ending in "..." stands for any line that starts with the rest)
//   -- table: NAME k=v ... (also alone, without a statement) the table NAME of the current
//                          database has these summary values; the keys are listed by
//                          SummarizeTable below (exists=0 for a table that is not there)
//   -- file: NAME          (alone) the lines that follow are exactly the lines of the file NAME
//   -- write: NAME         (alone) writes the lines that follow (each ended by CR LF) to the file NAME
//   -- damage: NAME AT XX  (alone) flips bits of the file NAME: its byte at offset AT (decimal) is
//                          exclusive-ored with XX (hexadecimal)
//   -- fresh:              (alone) later blocks work on a new, empty database
//   -- fixture: NAME ...   (alone) runs the statements of tests/sql/fixtures/NAME.txt (one a line;
//                          "#" lines and empty ones skipped) on the current database, file by file
//   -- through: query      (alone, in the file's first block) the file's statements run through the
//                          query component (TKORVELQuery) on a database "Dados", as the program
//                          runs them: statements and text values reach it in Windows-1252, results
//                          are read from its fields, and a statement may be a script of several
// Every file starts on an empty database and creates what it uses, or names its fixture. A block
// with "-- parse:" is only parsed; every other block is prepared (and executed for rows,
// execute-error and affected). "{db}" in a statement or a file name stands for the current
// database's folder (with a trailing "/"), also in the error texts. The summary keys are listed by
// Summarize below. Through the query component a block takes params, error, execute-error,
// affected and rows (rows runs Open, execute-error and affected ExecSQL); parameters are set only
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/components/session/session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/sql/aliases/aliases.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"
#include "platform/locale/code_page.h"
#include "platform/runtime/calendar.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/sql/case_file.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

using Summary = std::map<std::string, std::string>;

std::string Flag(bool b) { return b ? "1" : "0"; }

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    return text;
}

const char* CalculationName(TResultCalculation c) {
    static const char* const names[] = {"-",     "sum", "runsum",    "min",   "max",
                                        "avg", "stddev", "stddevsum", "count", "list"};
    return names[c];
}

const char* MergeName(TMergeType m) {
    static const char* const names[] = {"-", "union", "unionall", "intersect", "intersectall", "except", "exceptall"};
    return names[m];
}

const char* JoinName(TJoinType j) {
    static const char* const names[] = {"none", "inner", "left", "right", "full"};
    return names[j];
}

std::string CharText(char c) { return c == 0 ? std::string("#0") : std::string(1, c); }

void SummarizeIndex(const TCreateIndex& index, const std::string& key, Summary& s) {
    s[key] = index.IndexName;
    std::vector<std::string> columns;
    for (const auto& c : index.FieldsList) columns.push_back(c->FieldName + (c->Descending ? " desc" : ""));
    s[key + ".cols"] = Join(columns);
    s[key + ".unique"] = Flag(index.Unique);
    s[key + ".nocase"] = Flag(index.CaseInsensitive);
    s[key + ".compress"] = std::to_string(index.CompressionLevel);
    s[key + ".nokeystats"] = Flag(index.NoKeyStats);
    s[key + ".add"] = Flag(index.AddIndex);
    s[key + ".redefine"] = Flag(index.RedefineIndex);
    s[key + ".drop"] = Flag(index.DropIndex);
    s[key + ".pos"] = std::to_string(index.Line) + ":" + std::to_string(index.Column);
}

void Summarize(TDataQuery& q, const std::string& prefix, Summary& s) {
    auto put = [&](const std::string& key, const std::string& value) { s[prefix + key] = value; };
    put("kind", std::to_string(q.QueryType));
    put("text", q.StatementText);
    put("live", Flag(q.WantLiveResult));
    put("parens", Flag(q.UsingParentheses));
    put("subtype", std::to_string(q.SubSelectType));
    // Select list.
    put("items", std::to_string(q.ResultFields.size()));
    put("hidden", std::to_string(q.HiddenResultFields.size()));
    std::vector<std::string> names, results, calcs, literals, exprs;
    for (const auto& f : q.ResultFields) {
        names.push_back((f->AliasName.empty() ? "" : f->AliasName + ".") + f->FieldName());
        results.push_back(f->ResultName);
        calcs.push_back(CalculationName(f->CalculationType));
        literals.push_back(f->ExpressionLiteral);
        exprs.push_back(f->IsAggregateExpression ? "agg" : f->IsExpression ? "expr" : "col");
    }
    put("fields", Join(names));
    put("results", Join(results));
    put("calcs", Join(calcs));
    put("literals", Join(literals));
    put("itemkinds", Join(exprs));
    std::vector<std::string> separators;
    for (const auto& f : q.ResultFields)
        if (f->CalculationType == rcList) separators.push_back(f->ListSeparator);
    for (const auto& f : q.HiddenResultFields)
        if (f->CalculationType == rcList) separators.push_back(f->ListSeparator);
    put("separators", Join(separators));
    std::vector<std::string> hiddenCalcs;
    for (const auto& f : q.HiddenResultFields) hiddenCalcs.push_back(CalculationName(f->CalculationType));
    put("hiddencalcs", Join(hiddenCalcs));
    put("star", Flag(q.SelectAllColumns));
    put("distinct", Flag(q.DistinctResult));
    put("identity", Flag(q.IdentityOnly));
    put("into", q.ResultTableName);
    put("aggregates", Flag(q.HasAggregateCalcs));
    put("expressions", Flag(q.HasExpressions));
    // Sources and joins.
    put("tables", std::to_string(q.SourceTables.size()));
    std::vector<std::string> tables, aliases, exclusive, positions;
    for (const auto& t : q.SourceTables) {
        tables.push_back(t->TableName());
        aliases.push_back(t->AliasName());
        if (t->Exclusive) exclusive.push_back(t->AliasName());
        positions.push_back(std::to_string(t->Line) + ":" + std::to_string(t->Column));
    }
    put("tablenames", Join(tables));
    put("aliases", Join(aliases));
    put("exclusive", Join(exclusive));
    put("positions", Join(positions));
    put("joined", Flag(q.JoinedResult));
    std::vector<std::string> joins;
    for (const auto& j : q.JoinExpressions) joins.push_back(std::string(JoinName(j->JoinType)) + ":" + j->TargetTable->AliasName());
    put("joins", Join(joins));
    // Clauses.
    put("where", Flag(q.HasWhereExpression));
    put("groupby", std::to_string(q.GroupByFields.size()));
    std::vector<std::string> groups;
    for (const auto& g : q.GroupByFields) groups.push_back(g->FieldNum ? std::to_string(g->FieldNum) : g->FieldName);
    put("groups", Join(groups));
    put("having", Flag(q.HasHavingExpression));
    put("orderby", std::to_string(q.OrderByFields.size()));
    std::vector<std::string> orders;
    for (const auto& o : q.OrderByFields)
        orders.push_back((o->FieldNum ? std::to_string(o->FieldNum) : o->FieldName) + (o->Descending ? " desc" : ""));
    put("orders", Join(orders));
    put("autoorder", Flag(q.AutoOrderedResult));
    put("nocase", Flag(q.OrderByCaseInsensitive));
    put("parts", std::to_string(q.MergeQueries.size()));
    std::vector<std::string> merges;
    for (const auto& m : q.MergeQueries) merges.push_back(MergeName(m->MergeType));
    put("merges", Join(merges));
    put("subqueries", std::to_string(q.SubQueries.size()));
    // Options.
    put("top", std::to_string(q.TopRows));
    put("locale", q.LocaleIDSet ? std::to_string(q.LocaleID) : "-");
    put("encrypted", q.EncryptedSet ? Flag(q.Encrypted) + ":" + q.EncryptionPassword : "-");
    put("nojoinopt", Flag(q.NoJoinOptimizations));
    put("joincosts", Flag(q.JoinOptimizeCosts));
    // INSERT, UPDATE, DELETE.
    std::vector<std::string> targets, values;
    for (const auto& f : q.UpdateFields) targets.push_back((f->AliasName.empty() ? "" : f->AliasName + ".") + f->FieldName);
    for (const auto& v : q.UpdateValues) values.push_back(v->ExpressionLiteral);
    put("targets", Join(targets));
    put("values", Join(values));
    put("interval", q.CommitIntervalSet ? std::to_string(q.CommitInterval) : "-");
    put("flush", Flag(q.CommitFlush));
    // Definition and maintenance.
    put("ifexists", Flag(q.OnlyIfExists));
    put("ifnotexists", Flag(q.OnlyIfNotExists));
    put("table", q.ResultTableName);
    put("newname", q.NewResultTableName);
    put("indexname", q.ResultIndexName);
    put("columns", std::to_string(q.CreateFields.size()));
    for (size_t i = 0; i < q.CreateFields.size(); ++i) {
        const TCreateField& f = *q.CreateFields[i];
        const std::string key = "col" + std::to_string(i + 1);
        put(key, f.FieldName);
        put(key + ".type", std::to_string(f.DataType) + "/" + std::to_string(f.SubType));
        put(key + ".length", std::to_string(f.Length));
        put(key + ".decimals", std::to_string(f.Decimals));
        put(key + ".newname", f.NewFieldName);
        put(key + ".desc", f.DescriptionSet ? f.Description : "-");
        put(key + ".required", f.RequiredSet ? Flag(f.Required) : "-");
        put(key + ".default", f.DefaultValueSet ? f.DefaultValue : "-");
        put(key + ".min", f.MinimumValueSet ? f.MinimumValue : "-");
        put(key + ".max", f.MaximumValueSet ? f.MaximumValue : "-");
        put(key + ".charcase", f.CharCaseSet ? std::to_string(f.CharCase) : "-");
        put(key + ".compress", f.CompressionSet ? std::to_string(f.Compression) : "-");
        put(key + ".at", std::to_string(f.AtPos));
        put(key + ".op", f.AddField ? "add" : f.RedefineField ? "redefine" : f.DropField ? "drop" : "-");
        put(key + ".ifexists", Flag(f.OnlyIfExists));
        put(key + ".ifnotexists", Flag(f.OnlyIfNotExists));
    }
    put("indexes", std::to_string(q.CreateIndexes.size()));
    for (size_t i = 0; i < q.CreateIndexes.size(); ++i)
        SummarizeIndex(*q.CreateIndexes[i], prefix + "idx" + std::to_string(i + 1), s);
    if (q.CreateTextIndex) SummarizeIndex(*q.CreateTextIndex, prefix + "textindex", s);
    put("stopwords", q.StopWordsSet ? Join(q.StopWords) : "-");
    put("spacechars", q.SpaceCharsSet ? CharSetToString(q.SpaceChars) : "-");
    put("includechars", q.IncludeCharsSet ? CharSetToString(q.IncludeChars) : "-");
    put("description", q.DescriptionSet ? q.Description : "-");
    put("pagesize", q.IndexPageSizeSet ? std::to_string(q.IndexPageSize) : "-");
    put("blobsize", q.BlobBlockSizeSet ? std::to_string(q.BlobBlockSize) : "-");
    put("major", q.UserMajorVersionSet ? std::to_string(q.UserMajorVersion) : "-");
    put("minor", q.UserMinorVersionSet ? std::to_string(q.UserMinorVersion) : "-");
    put("lastautoinc", std::to_string(q.LastAutoInc));
    put("altered", Flag(q.StructureAltered));
    put("nobackup", Flag(q.NoBackups));
    put("forcerebuild", Flag(q.ForceIndexRebuild));
    put("file", q.ResultFile);
    put("delimiter", CharText(q.Delimiter));
    put("headers", Flag(q.Headers));
    put("filecolumns", q.Fields ? Join(*q.Fields) : "-");
    put("dateformat", q.DateFormat);
    put("timeformat", q.TimeFormat);
    put("decimal", CharText(q.DecSeparator));
    put("trtables", q.TransactionTables ? Join(*q.TransactionTables) : "-");
    // Which tables the WHERE condition refers to.
    if (q.WhereExpressionTokens) {
        std::string whereAliases;
        const bool multi = IsMultiTableExpression(q, whereAliases, q.WhereExpressionTokens.get());
        put("where.multi", Flag(multi));
        put("where.aliases", whereAliases);
        put("where.cross", Flag(IsCrossTableCondition(q, q.WhereExpressionTokens.get())));
    }
    for (size_t i = 0; i < q.MergeQueries.size(); ++i)
        Summarize(*q.MergeQueries[i], prefix + "part" + std::to_string(i + 1) + ".", s);
    for (size_t i = 0; i < q.SubQueries.size(); ++i)
        Summarize(*q.SubQueries[i], prefix + "sub" + std::to_string(i + 1) + ".", s);
}

// The structure and header values of a table, read through a new cursor: exists, fields (name#number
// in position order), f.NAME (type/subtype length decimals), f.NAME.default, .required, .desc,
// .charcase, .min, .max, .compress; primary (key columns, RecordID for the automatic index), indexes
// (secondary names), index.NAME (columns, " desc" after descending ones), index.NAME.unique,
// .nocase, .compress; textindex (columns), stopwords, spacechars; pagesize, blobsize, description, locale, major, minor,
// encrypted, lastautoinc, stamp (the update stamp: it moves with every change of the table), all from
// the closed table's header; records; indexstamp (the index file's update stamp).
void SummarizeTable(TDataDirectory& database, const std::string& name, Summary& s) {
    s["exists"] = Flag(database.DataTableExists(name, false, false));
    if (s["exists"] == "0") return;
    auto* cursor = new TDataCursor(database);  // the database owns it until freed
    cursor->SetTableName(name);
    TDataHeader header;
    std::string password;
    cursor->GetDataHeader(header, password);
    s["pagesize"] = std::to_string(header.IndexPageSize);
    s["blobsize"] = std::to_string(header.BlobBlockSize);
    s["description"] = header.Description;
    s["locale"] = std::to_string(header.LocaleID);
    s["major"] = std::to_string(header.UserMajorVersion);
    s["minor"] = std::to_string(header.UserMinorVersion);
    s["encrypted"] = Flag(header.Encrypted);
    s["lastautoinc"] = std::to_string(header.LastAutoIncID);
    s["stamp"] = std::to_string(header.Common.UpdateStamp);
    cursor->OpenCursor();
    s["records"] = std::to_string(cursor->RecordCount());
    TIndexHeader indexHeader;
    cursor->GetIndexHeader(indexHeader);
    s["indexstamp"] = std::to_string(indexHeader.Common.UpdateStamp);
    std::vector<std::string> fields;
    for (int32_t pos = 1; pos <= cursor->FieldCount(); ++pos) {
        const TFieldDefinition& f = *cursor->GetFieldDefinitionByPos(pos);
        fields.push_back(f.FieldName + "#" + std::to_string(f.FieldNum));
        const std::string key = "f." + f.FieldName;
        s[key] = std::to_string(f.DataType) + "/" + std::to_string(f.SubType) + " " + std::to_string(f.Length) + " " +
                 std::to_string(f.Decimals);
        s[key + ".default"] = f.Default;
        s[key + ".required"] = Flag(f.Required);
        s[key + ".desc"] = f.Description;
        s[key + ".charcase"] = std::to_string(f.CharCase);
        s[key + ".min"] = f.Minimum;
        s[key + ".max"] = f.Maximum;
        s[key + ".compress"] = std::to_string(f.Compression);
    }
    s["fields"] = Join(fields);
    auto columns = [&](const TIndexDefinition& d) {
        std::vector<std::string> names;
        for (uint8_t k = 0; k < d.KeyFieldCount && k < d.KeyFields.size(); ++k) {
            const uint16_t num = d.KeyFields[k];
            std::string name = num == kRecordIDFieldNum ? "RecordID" : num == kRecordHashFieldNum ? "RecordHash" : "?";
            for (int32_t pos = 1; pos <= cursor->FieldCount(); ++pos)
                if (cursor->GetFieldDefinitionByPos(pos)->FieldNum == num) name = cursor->GetFieldDefinitionByPos(pos)->FieldName;
            names.push_back(name + (d.KeyDescendingFields[k] ? " desc" : ""));
        }
        return Join(names);
    };
    s["primary"] = columns(cursor->GetIndexDefinition(0));
    std::vector<std::string> indexes;
    for (uint8_t pos = 0; pos <= cursor->IndexCount() && pos < kTextIndexSlot; ++pos) {
        const TIndexDefinition& d = cursor->GetIndexDefinition(pos);
        const std::string key = pos == 0 ? std::string("primary") : "index." + d.IndexName;
        if (pos > 0) indexes.push_back(d.IndexName);
        s[key] = columns(d);
        s[key + ".unique"] = Flag(d.KeyUnique);
        s[key + ".nocase"] = Flag(d.KeyCaseInsensitive);
        s[key + ".compress"] = std::to_string(d.KeyCompressionType);
    }
    s["indexes"] = Join(indexes);
    s["textindex"] = columns(cursor->GetIndexDefinition(kTextIndexSlot));
    s["stopwords"] = Join(cursor->TextStopWords().Strings());
    s["spacechars"] = CharSetToString(cursor->TextSpaceChars());
    cursor->CloseCursor(false);
    delete cursor;
}

// Every case file below tests/sql, as a path relative to it; the fixtures' folder holds none.
std::vector<std::string> CaseFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VERMANA_SQL_CASES))
        if (entry.path().extension() == ".sql")
            files.push_back(std::filesystem::relative(entry.path(), VERMANA_SQL_CASES).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Under the suite GroupRowsWrittenBack a grouped SELECT holds only a few group rows in memory, so
// that held rows are written back and read again many times over.
class SqlCaseFile : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        if (suite.rfind("GroupRowsWrittenBack", 0) == 0) SetGroupingMemory(1024);
    }
    void TearDown() override { SetGroupingMemory(size_t{4} << 20); }
};

// Each expected key=value of text against the summary.
void CheckSummary(const Summary& summary, const std::string& text) {
    std::vector<std::pair<std::string, std::string>> expected;
    std::string problem;
    ASSERT_TRUE(ParseExpectations(text, expected, problem)) << problem;
    for (const auto& [key, value] : expected) {
        const auto found = summary.find(key);
        if (found == summary.end()) {
            ADD_FAILURE() << "no summary key " << key;
            continue;
        }
        EXPECT_EQ(found->second, value) << "key " << key;
    }
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool LogLine(void* clientData, const std::string& message) {
    static_cast<std::vector<std::string>*>(clientData)->push_back(message);
    return true;
}

bool HasDirective(const Block& block, const std::string& kind) {
    for (const auto& directive : block.Directives)
        if (directive.first == kind) return true;
    return false;
}

// A block of directives only, without a statement.
bool Standalone(const Block& block) {
    static const std::vector<std::string> alone = {"fresh", "table", "file", "write", "damage", "fixture", "through"};
    if (!block.Statement.empty()) return false;
    for (const auto& directive : block.Directives)
        if (std::find(alone.begin(), alone.end(), directive.first) == alone.end()) return false;
    return true;
}

// The blocks straight on the SQL processor: statement handles on a database of the engine.
void RunOnProcessor(const std::string& file, const std::vector<Block>& blocks) {
    TestDatabase db;
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    TDataDirectory* database = db.database.get();
    std::string folder = db.folder.path;
    std::vector<std::unique_ptr<TDataDirectory>> freshDatabases;
    for (const Block& block : blocks) {
        SCOPED_TRACE(file + ":" + std::to_string(block.Line) + ": " + block.Statement);
        ASSERT_FALSE(block.Directives.empty()) << "a statement without an expectation";
        if (Standalone(block)) {
            for (const auto& [kind, text] : block.Directives) {
                if (kind == "fresh") {
                    folder = db.folder.path + "fresh" + std::to_string(freshDatabases.size() + 1) + "/";
                    std::filesystem::create_directories(folder);
                    freshDatabases.push_back(std::make_unique<TDataDirectory>(db.session.get(), "", folder, false));
                    database = freshDatabases.back().get();
                } else if (kind == "fixture") {
                    for (const std::string& name : Words(text)) {
                        try {
                            RunFixture(*database, name);
                        } catch (const EEngineError& e) {
                            FAIL() << name << ": " << ErrorText(e);
                        } catch (const std::exception& e) {
                            FAIL() << e.what();
                        }
                    }
                } else if (kind == "through") {
                    ADD_FAILURE() << "\"-- through:\" belongs in the file's first block";
                } else if (kind == "table") {
                    const std::string name = text.substr(0, text.find(' '));
                    Summary summary;
                    ASSERT_NO_THROW(SummarizeTable(*database, name, summary));
                    CheckSummary(summary, text.substr(name.size()));
                } else if (kind == "file") {
                    const std::string name = ReplaceAll(text.substr(0, text.find('\n')), "{db}", folder);
                    std::ifstream in(name, std::ios::binary);
                    ASSERT_TRUE(in) << name;
                    std::vector<std::string> lines;
                    for (std::string line; std::getline(in, line);) {
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        lines.push_back(line);
                    }
                    EXPECT_EQ(lines, FollowingLines(text));
                } else if (kind == "write") {
                    const std::string name = ReplaceAll(text.substr(0, text.find('\n')), "{db}", folder);
                    std::ofstream out(name, std::ios::binary);
                    for (const std::string& line : FollowingLines(text)) out << line << "\r\n";
                    ASSERT_TRUE(out.good()) << name;
                } else if (kind == "damage") {
                    std::istringstream words(text);
                    std::string name;
                    std::streamoff at = 0;
                    unsigned mask = 0;
                    words >> name >> at >> std::hex >> mask;
                    name = ReplaceAll(name, "{db}", folder);
                    std::fstream file(name, std::ios::binary | std::ios::in | std::ios::out);
                    char byte = 0;
                    ASSERT_TRUE(file.seekg(at) && file.get(byte)) << name << " " << at;
                    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ mask);
                    ASSERT_TRUE(file.seekp(at) && file.put(byte)) << name;
                }
            }
            continue;
        }
        if (HasDirective(block, "params")) {
            ADD_FAILURE() << "parameters are set only through the query component (\"-- through: query\")";
            continue;
        }
        int32_t lineOffset = 1, columnOffset = 1;
        for (const auto& [kind, text] : block.Directives)
            if (kind == "offset") std::istringstream(text) >> lineOffset >> columnOffset;
        auto statement = new TQueryStatement(database);  // the database owns it until freed
        std::vector<std::string> logLines;
        statement->SetLogCallback(&logLines, LogLine);
        const std::string sql = ReplaceAll(block.Statement, "{db}", folder);
        std::string prepareError;
        const bool parseOnly = HasDirective(block, "parse");
        try {
            if (parseOnly) statement->ParseStatement(sql, lineOffset, columnOffset);
            else statement->PrepareStatement(sql, lineOffset, columnOffset);
        } catch (const EEngineError& e) {
            prepareError = ReplaceAll(ErrorText(e), folder, "{db}");
        }
        auto execute = [&]() -> std::string {
            try {
                TDataCursor* result = nullptr;
                std::string plan;
                statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
            } catch (const EEngineError& e) {
                return ReplaceAll(ErrorText(e), folder, "{db}");
            }
            return {};
        };
        for (const auto& [kind, text] : block.Directives) {
            if (kind == "error") {
                EXPECT_EQ(prepareError, text);
            } else if (kind == "parse") {
                ASSERT_EQ(prepareError, "");
                Summary summary;
                Summarize(*statement->DataQuery(), "", summary);
                summary["params"] = std::to_string(statement->ParametersCount());
                summary["stmttable"] = statement->TableName();
                CheckSummary(summary, text);
            } else if (kind == "execute-error") {
                ASSERT_EQ(prepareError, "");
                EXPECT_EQ(execute(), text);
            } else if (kind == "affected") {
                ASSERT_EQ(prepareError, "");
                ASSERT_EQ(execute(), "");
                EXPECT_EQ(std::to_string(statement->RowsAffected()), text);
            } else if (kind == "log") {
                std::vector<std::string> expected = FollowingLines(text);
                for (size_t i = 0; i < expected.size() && i < logLines.size(); ++i) {
                    const std::string& e = expected[i];
                    if (e.size() >= 3 && e.compare(e.size() - 3, 3, "...") == 0 &&
                        logLines[i].compare(0, e.size() - 3, e, 0, e.size() - 3) == 0)
                        expected[i] = logLines[i];
                }
                EXPECT_EQ(logLines, expected);
            } else if (kind == "table") {
                const std::string name = text.substr(0, text.find(' '));
                Summary summary;
                ASSERT_NO_THROW(SummarizeTable(*database, name, summary));
                CheckSummary(summary, text.substr(name.size()));
            } else if (kind == "rows") {
                ASSERT_EQ(prepareError, "");
                std::istringstream lines(text);
                std::string count;
                std::getline(lines, count);
                std::vector<std::string> expected;
                for (std::string line; std::getline(lines, line);) expected.push_back(line);
                TDataCursor* result = nullptr;
                std::string plan;
                try {
                    statement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
                } catch (const EEngineError& e) {
                    ADD_FAILURE() << ReplaceAll(ErrorText(e), folder, "{db}");
                    continue;
                }
                ASSERT_NE(result, nullptr);
                const std::vector<std::string> actual = ResultLines(*result);
                EXPECT_EQ(std::to_string(actual.size() - 1), count);
                EXPECT_EQ(actual, expected);
            }
        }
        delete statement;
    }
}

// Sets one parameter from "TYPE:VALUE"; false for an unknown type or a malformed value.
bool AssignParam(TKORVELParam& p, const std::string& typed) {
    const size_t colon = typed.find(':');
    const std::string type = typed.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    try {
        if (type == "integer") p.SetAsInteger(std::stoi(value));
        else if (type == "float") p.SetAsFloat(std::stod(value));
        else if (type == "string") p.SetAsString(platform::Utf8ToCp1252(value));
        else if (type == "boolean") p.SetAsBoolean(value == "True");
        else if (type == "date") {
            if (value.size() != 10) return false;
            p.SetAsDate(platform::EncodeDate(std::stoi(value.substr(0, 4)), std::stoi(value.substr(5, 2)),
                                             std::stoi(value.substr(8, 2))));
        } else if (type == "null") {
            // "null" alone, or "null:TYPE" for a NULL of that type (as a form's empty field sends it).
            static const std::map<std::string, platform::TFieldType> types = {
                {"integer", platform::TFieldType::ftInteger}, {"float", platform::TFieldType::ftFloat},
                {"string", platform::TFieldType::ftString},   {"boolean", platform::TFieldType::ftBoolean},
                {"date", platform::TFieldType::ftDate}};
            if (!value.empty()) {
                const auto t = types.find(value);
                if (t == types.end()) return false;
                p.SetDataType(t->second);
            }
            p.Clear();
        } else return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Header line and rows of an open dataset as its fields read them, back in UTF-8.
std::vector<std::string> DataSetLines(platform::TDataSet& ds) {
    std::vector<std::string> lines;
    std::string header;
    for (int i = 0; i < ds.Fields().Count(); ++i) header += (i ? "|" : "") + ds.Fields()[i]->FieldName();
    lines.push_back(header);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row;
        for (int i = 0; i < ds.Fields().Count(); ++i) {
            const platform::TField* f = ds.Fields()[i];
            row += (i ? "|" : "") + (f->IsNull() ? std::string("<null>") : platform::Cp1252ToUtf8(f->AsString()));
        }
        lines.push_back(row);
    }
    return lines;
}

// The blocks through the query component, on a database "Dados" of the component layer.
void RunThroughQuery(const std::string& file, const std::vector<Block>& blocks) {
    TComponentLayerScope scope;
    TKORVELEngineInstance& instance = *GetKORVELEngineInstance();
    instance.SetTableReadLockRetryCount(2);
    instance.SetTableReadLockWaitTime(1);
    instance.SetTableWriteLockRetryCount(2);
    instance.SetTableWriteLockWaitTime(1);
    instance.SetTableTransLockRetryCount(2);
    instance.SetTableTransLockWaitTime(1);
    vermana_test::TempFolder folder;
    auto db = std::make_unique<TKORVELDatabase>();
    db->SetDatabaseName("Dados");
    db->SetDirectory(folder.Path());
    db->Open();
    using comptest::ErrorOf;
    // The second session's database on the same folder, made when a block first asks for it; the
    // component layer owns both.
    bool otherOpen = false;
    const auto openOther = [&] {
        if (otherOpen) return;
        auto* session = new TKORVELSession();
        session->SetSessionName("Outra");
        auto* otherDb = new TKORVELDatabase(session);
        otherDb->SetDatabaseName("Dados");
        otherDb->SetDirectory(folder.Path());
        otherDb->Open();
        otherOpen = true;
    };
    // The last block's component, and those of statements a later block runs again.
    std::unique_ptr<TKORVELQuery> current;
    std::map<std::string, std::unique_ptr<TKORVELQuery>> kept;
    TKORVELQuery* q = nullptr;
    const auto runAgainLater = [&](size_t b) {
        for (size_t k = b + 1; k < blocks.size(); ++k)
            if (HasDirective(blocks[k], "again") && blocks[k].Statement == blocks[b].Statement) return true;
        return false;
    };
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        SCOPED_TRACE(file + ":" + std::to_string(block.Line) + ": " + block.Statement);
        if (Standalone(block)) {
            for (const auto& [kind, text] : block.Directives) {
                if (kind == "fixture") {
                    for (const std::string& name : Words(text)) {
                        std::vector<std::string> lines;
                        ASSERT_TRUE(FixtureLines(name, lines)) << FixtureFile(name);
                        for (const std::string& line : lines)
                            ASSERT_EQ(ErrorOf([&] { db->Execute(platform::Utf8ToCp1252(line)); }), "") << name << ": " << line;
                    }
                } else if (kind == "through") {
                    if (&block != &blocks.front()) ADD_FAILURE() << "\"-- through:\" belongs in the file's first block";
                } else {
                    ADD_FAILURE() << "\"-- " << kind << ":\" is not read through the query component";
                }
            }
            continue;
        }
        if (HasDirective(block, "again")) {
            // The same component, still prepared: only its parameters change.
            const auto found = kept.find(block.Statement);
            ASSERT_TRUE(found != kept.end() && found->second->Prepared())
                << "\"-- again:\" follows a block of the same statement";
            q = found->second.get();
            q->Close();
        } else {
            current.reset();
            auto made = std::make_unique<TKORVELQuery>();
            q = made.get();
            if (HasDirective(block, "other")) {
                openOther();
                q->SetSessionName("Outra");
            }
            q->SetDatabaseName("Dados");
            q->SetSQL(platform::Utf8ToCp1252(block.Statement));
            if (runAgainLater(b)) {
                ASSERT_EQ(ErrorOf([&] { q->Prepare(); }), "");
                kept[block.Statement] = std::move(made);
            } else {
                current = std::move(made);
            }
        }
        bool checked = false;
        for (const auto& [kind, text] : block.Directives) {
            if (kind != "params") continue;
            std::vector<std::pair<std::string, std::string>> values;
            std::string problem;
            ASSERT_TRUE(ParseExpectations(text, values, problem)) << problem;
            for (const auto& [name, typed] : values) {
                TKORVELParam* p = q->ParamByName(name);
                ASSERT_NE(p, nullptr) << "no parameter " << name;
                ASSERT_TRUE(AssignParam(*p, typed)) << name << "=" << typed;
            }
        }
        auto failed = [](const std::string& error) { return platform::Cp1252ToUtf8(error); };
        for (const auto& [kind, text] : block.Directives) {
            if (kind == "params" || kind == "again" || kind == "other") continue;
            checked = true;
            if (kind == "error") {
                EXPECT_EQ(failed(ErrorOf([&] { q->Prepare(); })), text);
            } else if (kind == "execute-error") {
                ASSERT_EQ(ErrorOf([&] { q->Prepare(); }), "");
                EXPECT_EQ(failed(ErrorOf([&] { q->ExecSQL(); })), text);
            } else if (kind == "rows") {
                ASSERT_EQ(ErrorOf([&] { q->Open(); }), "");
                const std::vector<std::string> lines = DataSetLines(*q);
                EXPECT_EQ(std::to_string(lines.size() - 1), text.substr(0, text.find('\n')));
                EXPECT_EQ(lines, FollowingLines(text));
            } else if (kind == "affected") {
                ASSERT_EQ(ErrorOf([&] { q->ExecSQL(); }), "");
                EXPECT_EQ(std::to_string(q->RowsAffected()), text);
            } else {
                ADD_FAILURE() << "\"-- " << kind << ":\" is not read through the query component";
            }
        }
        EXPECT_TRUE(checked) << "a statement without an expectation";
    }
}

TEST_P(SqlCaseFile, EveryBlockGivesItsExpectedResult) {
    const std::string fileName = std::string(VERMANA_SQL_CASES) + "/" + GetParam();
    const std::vector<Block> blocks = ReadBlocks(fileName);
    ASSERT_FALSE(blocks.empty()) << fileName;
    bool throughQuery = false;
    for (const auto& [kind, text] : blocks.front().Directives)
        if (kind == "through") {
            ASSERT_EQ(text, "query") << "the only other way is the default, straight to the SQL processor";
            throughQuery = true;
        }
    if (throughQuery) RunThroughQuery(GetParam(), blocks);
    else RunOnProcessor(GetParam(), blocks);
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.rfind('.'));
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, SqlCaseFile, ::testing::ValuesIn(CaseFiles()), CaseName);

INSTANTIATE_TEST_SUITE_P(GroupRowsWrittenBack, SqlCaseFile,
                         ::testing::Values("aggregates.sql", "program_queries.sql"), CaseName);

}  // namespace
}  // namespace korvel::sqltest
