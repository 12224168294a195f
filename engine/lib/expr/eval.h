#pragma once
// Evaluation of a verified expression tree for one record: every node receives its value in its
// own buffer with its IsNull flag, and the root holds the value of the whole expression. Columns
// are loaded through the caller's column loader; operators and functions live in
// operators.h and functions.h.
#include <cstdint>

#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/token.h"

namespace korvel {

// What every evaluation of a tree is given besides the tree.
struct TEvalContext {
    void* RecordData = nullptr;  // handed on to the column loader only
    void* ClientData = nullptr;  // handed on to the column loader only
    pEvaluateFieldCallback FieldCallback = nullptr;
    uint32_t LocaleID = 0;  // of string comparisons, LIKE and case mapping (0: bytewise)
    // The cursor behind the columns whose DataSource is CursorSource: a storage cursor evaluating
    // its own records reaches TEXTSEARCH and TEXTOCCURS through it, with or without installed
    // services. Other sources are asked of the installed services.
    void* CursorSource = nullptr;
    IExprCursor* Cursor = nullptr;
};

// Evaluates Token and its subtrees. A column met without a column loader raises engine error
// 11949. Errors of the loader, the operators and the functions pass through.
void EvaluateExpression(TExpToken* token, void* recordData, void* clientData, pEvaluateFieldCallback fieldCallback,
                        uint32_t localeID);
void EvaluateExpression(TExpToken* token, const TEvalContext& context);

}  // namespace korvel
