/*
 * Turns a case file into blocks and a directive's text into values. ReadBlocks splits the file at
 * empty lines, gathering statement lines first and then directives, each kept as raw text in file
 * order. Its callers can pass that text on to ParseExpectations for key=value pairs, or to
 * FollowingLines for the lines below the first.
 */
#pragma once
// The case files of SQL statements (tests/sql): blocks of a statement and its directives, as the
// runner (runner.cpp) reads them.
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korvel::sqltest {

// key=value pairs; a value may be double-quoted to hold blanks.
inline bool ParseExpectations(const std::string& text, std::vector<std::pair<std::string, std::string>>& out,
                              std::string& problem) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        // The key is everything up to the next '=', blanks included, so a stray word joins the key
        // after it.
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            problem = "no '=' after " + text.substr(i);
            return false;
        }
        const std::string key = text.substr(i, eq - i);
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                problem = "unclosed quote for " + key;
                return false;
            }
            value = text.substr(i + 1, close - i - 1);
            // A backslash followed by n becomes a line break, since a directive's first line
            // cannot hold a real one.
            for (size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 1))
                value.replace(at, 2, "\n");
            i = close + 1;
        } else {
            const size_t end = text.find(' ', i);
            // An unquoted value ends at the next blank and may be empty: n=3 text="a b" gives n as
            // 3, then text as a b.
            value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? text.size() : end;
        }
        // Pairs are appended without clearing out, so those read before a failure stay in it.
        out.emplace_back(key, value);
    }
    return true;
}

struct Block {
    int Line = 0;  // of the statement's first line in the file
    std::string Statement;
    // ReadBlocks leaves both at 1; an offset directive stays as text in Directives.
    int32_t LineOffset = 1, ColumnOffset = 1;
    std::vector<std::pair<std::string, std::string>> Directives;  // kind, text
};

inline const std::vector<std::string>& SqlCaseKinds() {
    static const std::vector<std::string> kinds = {"offset", "parse", "error", "execute-error", "rows", "affected",
                                                   "log",    "table", "file",  "write",         "damage", "fresh",
                                                   "params", "fixture", "through", "again"};
    return kinds;
}

inline std::vector<Block> ReadBlocks(const std::string& fileName) {
    std::ifstream in(fileName);
    std::vector<Block> blocks;
    Block current;
    bool inBlock = false;
    std::string line;
    int number = 0;
    auto finish = [&] {
        if (inBlock) blocks.push_back(current);
        current = Block();
        inBlock = false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Without this, a blank line in a CRLF file would not end its block.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            finish();
            continue;
        }
        // Skipped before anything else, so such a line neither ends a block nor reaches its
        // statement or rows.
        if (line == "#" || line.rfind("# ", 0) == 0) continue;
        bool directive = false;
        // An unlisted kind matches nothing here, and its line joins the statement or the preceding
        // directive.
        for (const std::string& kind : SqlCaseKinds()) {
            const std::string head = "-- " + kind + ":";
            if (line.rfind(head, 0) != 0) continue;
            std::string rest = line.substr(head.size());
            if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
            current.Directives.emplace_back(kind, rest);
            if (!inBlock) current.Line = number;
            inBlock = true;  // a block may have an empty statement
            directive = true;
            break;
        }
        if (directive) continue;
        if (!inBlock) {
            inBlock = true;
            // Once a directive has been read, further plain lines go to the last one, so the
            // statement must come first.
            current.Line = number;
        } else if (!current.Directives.empty()) {
            // A row line of a "-- rows:" directive.
            current.Directives.back().second += "\n" + line;
            continue;
        } else {
            current.Statement += "\n";
        }
        current.Statement += line;
    }
    // The last block may end at the end of the file with no empty line after it.
    finish();
    return blocks;
}

// The lines after a directive's first line.
inline std::vector<std::string> FollowingLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace korvel::sqltest
