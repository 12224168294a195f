// libFuzzer target for the packed form of expression trees, as a database server receives it in a
// client's add-filter request. The first input byte chooses the sender's kind numbering; the rest
// is the packed tree. A refused string (engine error) is an expected outcome; a tree that reads
// is packed again, copied, rendered and evaluated without a record. A crash, a leak, a hang or a
// sanitizer report is a finding.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/pack.h"
#include "platform/runtime/exceptions.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool oldNumbering = (data[0] & 1) != 0;
    // A private copy, so that a read past the received bytes is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    TExpToken* token = nullptr;
    try {
        const int32_t end = UnpackExpression(bytes.empty() ? nullptr : bytes.data(), bytes.size(), token, oldNumbering);
        if (end < 0 || static_cast<size_t>(end) > bytes.size()) __builtin_trap();
    } catch (const EEngineError&) {
        if (token) __builtin_trap();  // a refused string hands out no tree
        return 0;
    }
    if (!token) return 0;
    TExpTree tree(token);
    std::vector<uint8_t> again;
    PackExpression(tree.get(), again);
    TExpTree copy(CopyExpression(tree.get()));
    if (!CompareExpressions(tree.get(), copy.get())) __builtin_trap();
    ExpressionToText(tree.get());
    try {
        EvaluateExpression(copy.get(), nullptr, nullptr, nullptr, 0);
    } catch (const EEngineError&) {
    } catch (const platform::Exception&) {
    }
    return 0;
}
