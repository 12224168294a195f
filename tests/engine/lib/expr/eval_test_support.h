/*
 * Lets expression tests evaluate parsed trees against in-memory records and compare the outcome as
 * text. EvalFixture installs its fake services, keeps records under one-letter keys and hands Load
 * to EvaluateExpression as the source of column values. The result stays in the root node, where
 * Render reads it. The fakes point back to the fixture through Owner, so a sub-query can evaluate
 * its argument against the record that Run made current; evaluating without Run leaves Current on
 * an earlier record. Counters and Last fields keep what the evaluator passed in, for tests to
 * check.
 */
#pragma once
// Evaluation test doubles: a fake record of typed columns behind a column loader, a fake cursor
// (full-text search, auto-increment), a fake sub-query and a fake custom-function host, and a
// renderer of a node's value as "TYPE:VALUE".
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/types.h"
#include "test_support.h"
#include "platform/runtime/calendar.h"

namespace korvel::exprtest {

// A default cell is null, so the fixture's constructor fills in only the columns that hold
// something. Load reads either Text or Bytes, depending on the token's type.
struct Cell {
    bool Null = true;
    std::string Text;            // strings and memos
    std::vector<uint8_t> Bytes;  // every other type, in its stored form
};

// Copies the raw bytes of the value, so T must be trivially copyable and as wide as the column's
// stored form: Fixed<int16_t>(30000) gives two bytes, a plain Fixed(30000) would give the width of
// int.
template <typename T>
Cell Fixed(T value) {
    Cell c;
    c.Null = false;
    c.Bytes.resize(sizeof(T));
    std::memcpy(c.Bytes.data(), &value, sizeof(T));
    return c;
}
// An empty string becomes a null cell, so a non-null empty text cannot be made this way.
inline Cell TextCell(const std::string& text) {
    Cell c;
    c.Null = text.empty();
    c.Text = text;
    return c;
}
inline int32_t Day(int y, int m, int d) {
    int32_t day = 0;
    platform::TryEncodeDate(y, m, d, day);
    return day;
}
// Currency counts ten-thousandths: 123400 with 2 decimals is 12.34.
inline Cell BcdCell(Currency value, uint8_t decimals) {
    TBcd bcd;
    CurrencyToBcd(decimals, bcd, value);
    return Fixed(bcd);
}

struct FakeCursor : IExprCursor {
    int32_t LastValueSize = -1;
    bool TextSearch(uint16_t, const std::string&, const char* search, int32_t searchSize, const char* value,
                    int32_t valueSize) override {
        LastValueSize = valueSize;
        // A case-sensitive substring test. An empty value fails even for an empty search text,
        // which find would otherwise report as present.
        return valueSize > 0 &&
               std::string(value, static_cast<size_t>(valueSize)).find(std::string(search, static_cast<size_t>(searchSize))) !=
                   std::string::npos;
    }
    int32_t TextOccurs(uint16_t n, const std::string& f, const char* search, int32_t searchSize, const char* value,
                       int32_t valueSize) override {
        // Answers 1 for a hit however often the text occurs.
        return TextSearch(n, f, search, searchSize, value, valueSize) ? 1 : 0;
    }
    int32_t LastAutoIncID() override { return 42; }
    int32_t RecordCount() override { return 0; }
};

struct EvalFixture;

struct FakeSubQuery : IExprSubQuery {
    EvalFixture* Owner = nullptr;
    int Calls = 0;
    int32_t Count = 0;
    void BuildSubSelectFilter(TExpToken* token) override;
    int32_t ResultRecordCount() override { return Count; }
};

struct FakeEvalServices : IExprEvalServices {
    EvalFixture* Owner = nullptr;
    int Calls = 0;
    std::string LastName;
    std::vector<TCustomFunctionParam> LastParams;
    std::vector<int> LastFlags;
    TExprDataSourceKind DataSourceKind(void* dataSource) override;
    IExprCursor* CursorOfDataSource(void* dataSource) override;
    std::string TableNameOfDataSource(void*) override { return "Orders"; }
    IExprSubQuery* SubQueryOf(void* sourceObject) override;
    // Discount(Price, N) = Price - N; N = 0 answers nothing, N = 99 raises.
    void CustomFunction(const std::string& name, const std::vector<TCustomFunctionParam>& params,
                        const uint8_t* record, uint8_t, uint8_t, int32_t& resultSize,
                        std::unique_ptr<uint8_t[]>& resultBuffer) override {
        ++Calls;
        LastName = name;
        LastParams = params;
        LastFlags.clear();
        // A parameter takes a flag byte at its offset with the value right behind it, hence the +
        // 1 in the reads below. The flags are copied for every function name, before the name is
        // looked at.
        for (const auto& p : params) LastFlags.push_back(record[p.Offset]);
        if (name != "DISCOUNT") return;
        const double price = ReadValue<double>(record + params[0].Offset + 1);
        const int32_t n = ReadValue<int32_t>(record + params[1].Offset + 1);
        // Raised before the outputs are touched, so the caller sees the exception with no partial
        // result.
        if (n == 99) throw std::runtime_error("refused");
        // Returns with the size and the buffer as the caller passed them in.
        if (n == 0) return;
        resultSize = 8;
        resultBuffer.reset(new uint8_t[8]);
        // Price 2.5 and N 1 store 1.5 as an eight-byte double.
        WriteValue(resultBuffer.get(), price - n);
    }
};

struct EvalFixture {
    // Declared first, so it is constructed before the harness and the fakes and destroyed after
    // them.
    ScopedEngineServices EngineServices;
    Harness H{kSql};
    FakeCursor Cursor;
    FakeSubQuery SubQuery;
    FakeEvalServices Services;
    std::map<char, std::vector<Cell>> Records;
    // Field names in the order Load was asked for them during the last Run; a field that is read
    // twice appears twice.
    std::vector<std::string> Loaded;
    // When false, Load leaves the token's DataSource null instead of pointing it at Cursor.
    bool SetDataSource = true;
    char Current = 'F';

    EvalFixture() {
        SubQuery.Owner = this;
        Services.Owner = this;
        InstallExprEvalServices(&Services);
        const size_t n = Columns().size();
        // Cells are indexed by field number minus one. Indexes not assigned below stay null, and
        // blank is null throughout.
        std::vector<Cell> full(n), blank(n), huge(n);
        full[0] = Fixed<int32_t>(10);
        full[1] = Fixed<int16_t>(30000);
        full[2] = Fixed<uint16_t>(65535);
        full[3] = Fixed<int64_t>(INT64_MIN);
        full[4] = Fixed<double>(2.5);
        full[5] = Fixed<double>(1.25);
        full[6] = BcdCell(123400, 2);
        full[7] = TextCell("Smith");
        full[8] = TextCell("AB");
        full[11] = Fixed<int32_t>(Day(2000, 3, 1));
        // Milliseconds since midnight: 36000000 + 300000 + 250 = 36300250, which is 10:05:00.250.
        full[12] = Fixed<int32_t>(10 * 3600000 + 5 * 60000 + 250);
        // Midnight of the same day as cell 11, as milliseconds, so the date and the timestamp can
        // be compared as equal.
        full[13] = Fixed<double>(static_cast<double>(Day(2000, 3, 1)) * MSecsPerDay);
        full[14] = Fixed<uint16_t>(1);
        full[15] = TextCell("memo text");
        full[18] = Fixed<uint64_t>(0x0807060504030201ull);
        full[19] = Fixed<int32_t>(7);
        full[21] = Fixed<int32_t>(2);
        // Fits int32_t, but twice this value does not, which gives integer arithmetic something to
        // overflow on.
        huge[0] = Fixed<int32_t>(2000000000);
        huge[7] = TextCell("Smith");
        Records['F'] = full;
        Records['B'] = blank;
        Records['H'] = huge;
    }
    // Uninstalls before the members are destroyed; otherwise the installed pointer would outlive
    // Services.
    ~EvalFixture() { InstallExprEvalServices(nullptr); }

    // The column loader: client is the fixture and record a vector of cells, exactly as Run passes
    // them. Another caller must pass the same two types, because the casts are unchecked.
    static bool Load(void* client, void* record, TExpToken* t) {
        auto* fx = static_cast<EvalFixture*>(client);
        const auto& cells = *static_cast<const std::vector<Cell>*>(record);
        fx->Loaded.push_back(t->FieldName);
        t->DataSource = fx->SetDataSource ? &fx->Cursor : nullptr;
        // Field numbers start at 1; at() throws for a number beyond the record.
        const Cell& c = cells.at(static_cast<size_t>(t->FieldNumber) - 1);
        t->IsNull = c.Null;
        if (t->DataType == fldSTRING || t->DataType == fldBLOB) {
            SetExprText(*t, c.Text.data(), c.Text.size());
            return true;
        }
        // Clears the whole buffer first, so a null cell does not leave the previous record's value
        // behind when a tree is run again.
        std::memset(t->Value(), 0, static_cast<size_t>(t->ValueBufferSize()));
        if (!c.Bytes.empty()) std::memcpy(t->Value(), c.Bytes.data(), c.Bytes.size());
        return true;
    }

    void Run(TExpToken* tree, char record) {
        // Set before evaluation, because a sub-query met on the way looks up its record through
        // Current.
        Current = record;
        Loaded.clear();
        EvaluateExpression(tree, &Records.at(record), this, &Load, 0);
    }

    std::string Evaluate(const std::string& text, char record) {
        TExpTree tree = H.ParseAndVerify(text, kSql);
        Run(tree.get(), record);
        return Render(*tree);
    }

    static std::string Render(TExpToken& t) {
        std::string out = std::to_string(t.DataType) + ":";
        // Tested before the value is read, since a null node's buffer carries no result.
        if (t.IsNull) return out + "NULL";
        const uint8_t* v = t.Value();
        switch (t.DataType) {
            case fldSTRING:
            case fldBLOB: return out + "'" + ExprText(t) + "'";
            case fldBOOLEAN: {
                const uint16_t w = ReadValue<uint16_t>(v);
                // Any word other than 0 or 1 is shown as a number, so a truth value stored in an
                // unusual form fails a text comparison instead of passing as TRUE.
                return out + (w == 1 ? "TRUE" : w == 0 ? "FALSE" : "word " + std::to_string(w));
            }
            case fldSMALLINT: return out + std::to_string(ReadValue<int16_t>(v));
            case fldWORD: return out + std::to_string(ReadValue<uint16_t>(v));
            case fldINTEGER: return out + std::to_string(ReadValue<int32_t>(v));
            case fldLARGEINT: return out + std::to_string(ReadValue<int64_t>(v));
            case fldFLOAT: return out + FloatToSqlText(ReadValue<double>(v));
            case fldBCD: return out + CurrencyToSqlText(ExprBcdValue(t)) + "/" + std::to_string(t.DataDecimals);
            case fldDATE: return out + DateToSqlText(platform::DayNumberToDateTime(ReadValue<int32_t>(v)));
            // The stored milliseconds are turned into a fraction of a day, the form the formatter
            // takes.
            case fldTIME: return out + TimeToSqlText(ReadValue<int32_t>(v) / static_cast<double>(MSecsPerDay), true);
            case fldTIMESTAMP: return out + TimeStampToSqlText(TimeStampValueToDateTime(ReadValue<double>(v)), true);
            default: {
                static const char* hex = "0123456789abcdef";
                // Other types appear as two hex digits per byte in memory order, so cell 18 reads
                // 0102030405060708 on a little-endian machine.
                for (int32_t i = 0; i < t.DataSize(); ++i) {
                    out += hex[v[i] >> 4];
                    out += hex[v[i] & 15];
                }
                return out;
            }
        }
    }
};

// Defined after EvalFixture because it needs the complete type. It evaluates the first argument
// against the current record and reports one result record when the value is 10, none otherwise.
inline void FakeSubQuery::BuildSubSelectFilter(TExpToken* token) {
    ++Calls;
    TExpToken* value = token->GetArgumentExpToken(0);
    EvaluateExpression(value, &Owner->Records.at(Owner->Current), Owner, &EvalFixture::Load, 0);
    // The null test comes first, so a null argument counts no records and is never read as an
    // integer.
    Count = !value->IsNull && ExprIntegerValue(*value) == 10 ? 1 : 0;
}

inline TExprDataSourceKind FakeEvalServices::DataSourceKind(void* dataSource) {
    if (dataSource == &Owner->Cursor) return TExprDataSourceKind::Cursor;
    if (dataSource == &Owner->H.Host.ExtraTables) return TExprDataSourceKind::QuerySourceTable;
    return TExprDataSourceKind::Other;
}

inline IExprCursor* FakeEvalServices::CursorOfDataSource(void* dataSource) {
    // A cursor and a query source table both lead to the same fake cursor; an unknown or null
    // source gives none.
    return DataSourceKind(dataSource) == TExprDataSourceKind::Other ? nullptr : &Owner->Cursor;
}

inline IExprSubQuery* FakeEvalServices::SubQueryOf(void* sourceObject) {
    // Each sub-query known to the harness is answered by the one shared fake, so its Calls adds up
    // over all of them.
    for (const auto& q : Owner->H.Host.SubQueries)
        if (q.get() == sourceObject) return &Owner->SubQuery;
    return nullptr;
}

}  // namespace korvel::exprtest
