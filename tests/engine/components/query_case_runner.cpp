// The runner of the query component's case files under tests/sql/query (one test per file): the
// program's statements run through TKORVELQuery with their parameters.
//
// The files have the blocks of tests/sql (see tests/engine/sql/runner.cpp); a statement may be a
// script of several statements. The directives read here:
//   -- params: NAME=TYPE:VALUE ...  values of the query's parameters before it runs; TYPE is
//                          integer, float, string, date (YYYY-MM-DD), boolean (True/False) or null
//                          (no value: null); NAME="TYPE:VALUE" when the value holds blanks
//   -- rows: N             Open gives N rows: the lines that follow are the column names, then
//                          each row in order, values joined by "|", NULL written <null>
//   -- affected: N         ExecSQL reports N rows affected
//   -- error: text         Open (with "-- rows:") or ExecSQL fails with exactly this text
// Every file starts on a database "Dados" holding the program's tables (program_tables.txt) with
// the rows of program_rows.txt. The files are UTF-8: statements and text values reach the query in
// Windows-1252 and results are read back from it, as the program's data module does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/locale/code_page.h"
#include "platform/runtime/calendar.h"
#include "tests/engine/components/program_fixture.h"
#include "tests/engine/sql/case_file.h"

namespace korvel {
namespace {

using namespace comptest;
using sqltest::Block;

std::vector<std::string> QueryCaseFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(QueryCasesDir()))
        if (entry.path().extension() == ".sql") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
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
        } else if (type == "null") p.Clear();
        else return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<std::string> ResultLines(platform::TDataSet& ds) {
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

class QueryCaseFile : public ProgramTablesTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ProgramTablesTest::SetUp();
        RunStatementLines(*db, QueryCasesDir() + "/program_rows.txt");
    }
};

TEST_P(QueryCaseFile, EveryStatementGivesItsExpectedResult) {
    const std::string fileName = QueryCasesDir() + "/" + GetParam();
    const std::vector<Block> blocks = sqltest::ReadBlocks(fileName);
    ASSERT_FALSE(blocks.empty()) << fileName;
    for (const Block& block : blocks) {
        SCOPED_TRACE(GetParam() + ":" + std::to_string(block.Line) + ": " + block.Statement);
        ASSERT_FALSE(block.Statement.empty());
        auto q = Query(platform::Utf8ToCp1252(block.Statement));
        std::string expectedError;
        bool open = false, checked = false;
        for (const auto& [kind, text] : block.Directives) {
            if (kind == "params") {
                std::vector<std::pair<std::string, std::string>> values;
                std::string problem;
                ASSERT_TRUE(sqltest::ParseExpectations(text, values, problem)) << problem;
                for (const auto& [name, typed] : values) {
                    TKORVELParam* p = q->ParamByName(name);
                    ASSERT_NE(p, nullptr) << "no parameter " << name;
                    ASSERT_TRUE(AssignParam(*p, typed)) << name << "=" << typed;
                }
            } else if (kind == "error") {
                expectedError = text;
            } else if (kind == "rows") {
                open = true;
            }
        }
        for (const auto& [kind, text] : block.Directives) {
            if (kind == "error") {
                const std::string error = ErrorOf([&] { open ? q->Open() : q->ExecSQL(); });
                EXPECT_EQ(platform::Cp1252ToUtf8(error), expectedError);
                checked = true;
            } else if (kind == "rows" && expectedError.empty()) {
                const std::string error = ErrorOf([&] { q->Open(); });
                ASSERT_EQ(error, "");
                std::vector<std::string> expected = sqltest::FollowingLines(text);
                const std::vector<std::string> lines = ResultLines(*q);
                EXPECT_EQ(std::to_string(lines.size() - 1), text.substr(0, text.find('\n')));
                EXPECT_EQ(lines, expected);
                checked = true;
            } else if (kind == "affected") {
                const std::string error = ErrorOf([&] { q->ExecSQL(); });
                ASSERT_EQ(error, "");
                EXPECT_EQ(std::to_string(q->RowsAffected()), text);
                checked = true;
            }
        }
        EXPECT_TRUE(checked) << "a statement without an expectation";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, QueryCaseFile, ::testing::ValuesIn(QueryCaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace korvel
