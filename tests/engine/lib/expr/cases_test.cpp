// Runs the expression texts of cases.txt through the parser and the verifier, the way a table
// filter and an SQL clause do, and compares the rendered tree or the exact error.
//
// Line format: MODE EXPRESSION => RESULT DETAIL
//   MODE    letters of the callers that give the same result: F table filter, S SQL clause,
//           N SQL clause without optional constructs, A SQL clause with all of them
//   RESULT  "ok TYPE/SIZE" with DETAIL the rendered text of the verified tree, or
//           "err LINE:COLUMN" with DETAIL the error message
// "{C}" in an expected message stands for the caller's error context. "\n" in an expression
// stands for a line break. Lines starting with # are comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "platform/runtime/exceptions.h"

namespace korvel {
namespace {

using namespace exprtest;

struct Case {
    int LineNo;
    std::string Modes, Expression, Expected;
};

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<Case> LoadCases() {
    const auto path = std::filesystem::path(VERMANA_SOURCE_DIR) / "tests/engine/lib/expr/cases.txt";
    std::ifstream in(path);
    std::vector<Case> cases;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const size_t arrow = line.find(" => ");
        if (space == std::string::npos || arrow == std::string::npos) {
            ADD_FAILURE() << "cases.txt:" << n << ": malformed line";
            continue;
        }
        Case c{n, line.substr(0, space), Unescape(line.substr(space + 1, arrow - space - 1)), line.substr(arrow + 4)};
        cases.push_back(c);
    }
    return cases;
}

// What happened to one text: "ok TYPE/SIZE RENDERED" or "err LINE:COLUMN MESSAGE".
std::string Outcome(const std::string& text, const Mode& mode) {
    Harness h(mode, &mode != &kFilter);
    try {
        TExpTree tree = h.ParseAndVerify(text, mode);
        // Verifying the same tree a second time must change nothing.
        TExpTree before(CopyExpression(tree.get()));
        h.Verifier.VerifyExpression(tree.get(), mode.TransformBooleans, true);
        if (!CompareExpressions(tree.get(), before.get()) || ExpressionToText(tree.get()) != ExpressionToText(before.get()))
            return "second verification changed the tree";
        return "ok " + std::to_string(tree->DataType) + "/" + std::to_string(tree->DataSize()) + " " +
               ExpressionToText(tree.get());
    } catch (const EEngineError& e) {
        if (e.ErrorCode != mode.ErrorCode) return "wrong error code " + std::to_string(e.ErrorCode);
        return "err " + std::to_string(e.Context.Line) + ":" + std::to_string(e.Context.Column) + " " + e.Context.Message;
    } catch (const platform::EConvertError& e) {
        return std::string("convert ") + e.what();
    }
}

TEST(ExpressionCases, FilterAndSqlTextsGiveTheirTreeOrTheirError) {
    ScopedEngineServices services;
    const std::vector<Case> cases = LoadCases();
    ASSERT_GT(cases.size(), 100u);
    const bool print = std::getenv("VERMANA_PRINT_EXPR_CASES") != nullptr;
    for (const Case& c : cases) {
        for (char m : c.Modes) {
            const Mode& mode = m == 'F' ? kFilter : m == 'N' ? kPlain : m == 'A' ? kAll : kSql;
            std::string expected = c.Expected;
            if (size_t at = expected.find("{C}"); at != std::string::npos) expected.replace(at, 3, mode.Context);
            const std::string actual = Outcome(c.Expression, mode);
            if (print) std::printf("%c %s => %s\n", m, c.Expression.c_str(), actual.c_str());
            EXPECT_EQ(actual, expected) << "cases.txt:" << c.LineNo << " (" << m << ") " << c.Expression;
        }
    }
}

}  // namespace
}  // namespace korvel
