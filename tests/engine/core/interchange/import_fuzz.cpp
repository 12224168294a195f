// Fuzz target for delimited text import. Linked into the core tests (bounded run) and, with
// -DVERMANA_LIBFUZZER, into a libFuzzer executable. The first byte chooses the delimiter, the
// header line and the number format; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "engine/core/interchange/delimited_text.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/interchange/fuzz_env.h"

namespace korvel::fuzzing {

bool FuzzImportText(TInterchangeFuzzTable& table, const uint8_t* data, size_t size) {
    if (size < 1) return false;
    const std::string file = table.File("import.txt");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    static const char kDelimiters[4] = {',', ';', '\t', '|'};
    TDelimitedTextFormat format;
    format.Delimiter = kDelimiters[data[0] & 3];
    format.Headers = (data[0] & 4) != 0;
    if ((data[0] & 8) != 0) {
        format.DateFormat = "dd/mm/yyyy";
        format.TimeFormat = "hh:mm:ss";
        format.DecSeparator = ',';
    }
    std::vector<std::optional<TFieldDefinition>> columns;
    TDataCursor& c = table.Cursor();
    for (int32_t pos = 1; pos <= c.FieldCount(); ++pos) columns.emplace_back(*c.GetFieldDefinitionByPos(pos));
    return LoadAndEmpty(table, [&] { ImportTable(c, file, columns, format); });
}

}  // namespace korvel::fuzzing

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvel::fuzzing::TInterchangeFuzzTable table;
    korvel::fuzzing::FuzzImportText(table, data, size);
    return 0;
}
#endif
