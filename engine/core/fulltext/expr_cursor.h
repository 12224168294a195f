#pragma once
// A cursor as the expression evaluator reaches it through its cursor seam: TEXTSEARCH and
// TEXTOCCURS decided on the current value, the last auto-increment value and the record count.
// Whoever installs the evaluator's services hands out one of these for a column whose data source
// is a cursor.
#include "engine/core/cursor/cursor.h"
#include "engine/lib/expr/eval_seams.h"

namespace korvel {

class TDataCursorExprAdapter final : public IExprCursor {
public:
    explicit TDataCursorExprAdapter(TDataCursor& cursor) : FCursor(cursor) {}
    TDataCursor& Cursor() const { return FCursor; }

    bool TextSearch(uint16_t fieldNum, const std::string& fieldName, const char* searchWords, int32_t searchWordsSize,
                    const char* valueWords, int32_t valueWordsSize) override {
        return FCursor.TextSearch(fieldNum, fieldName, searchWords, searchWordsSize, valueWords, valueWordsSize);
    }
    int32_t TextOccurs(uint16_t fieldNum, const std::string& fieldName, const char* searchWords,
                       int32_t searchWordsSize, const char* valueWords, int32_t valueWordsSize) override {
        return FCursor.TextOccurs(fieldNum, fieldName, searchWords, searchWordsSize, valueWords, valueWordsSize);
    }
    int32_t LastAutoIncID() override { return FCursor.LastAutoIncID(); }
    int32_t RecordCount() override { return FCursor.RecordCount(); }

private:
    TDataCursor& FCursor;
};

}  // namespace korvel
