// Fuzz target for loading table streams. Linked into the core tests (bounded run) and, with
// -DVERMANA_LIBFUZZER, into a libFuzzer executable. The first byte chooses the mode and whether
// the rest follows a valid header of the table (to reach the record reader more often).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/interchange/table_stream.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/interchange/fuzz_env.h"

namespace korvel::fuzzing {

bool FuzzLoadStream(TInterchangeFuzzTable& table, const uint8_t* data, size_t size) {
    if (size < 1) return false;
    TDataCursor& c = table.Cursor();
    const auto mode = static_cast<uint8_t>(std::min((data[0] >> 1) & 3, 2));
    std::vector<uint8_t> stream;
    if ((data[0] & 1) != 0) {
        table.Empty();
        stream = SaveToStream(c, mode);
    }
    stream.insert(stream.end(), data + 1, data + size);
    return LoadAndEmpty(table, [&] { LoadFromStream(c, stream.data(), stream.size(), mode); });
}

}  // namespace korvel::fuzzing

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvel::fuzzing::TInterchangeFuzzTable table;
    korvel::fuzzing::FuzzLoadStream(table, data, size);
    return 0;
}
#endif
