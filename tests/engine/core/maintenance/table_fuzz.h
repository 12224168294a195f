#pragma once
// Fuzz body for verification, repair and upgrade: the files of a good sample table (current, or of
// the older versions 2 and 5) are damaged by the input's patches, then upgraded when old, verified,
// repaired and verified again. Linked into the core tests (bounded run) and, with
// -DVERMANA_LIBFUZZER, into a libFuzzer executable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class TDataSession;

struct TFuzzTableFiles {
    std::vector<uint8_t> Data, Index, Blob;
};
struct TFuzzTables {
    TFuzzTableFiles Current, Version2, Version5;
};

// Creates the sample tables (the current one in the in-memory database) and answers their files'
// bytes. The in-memory database's files are deleted before and after (the fuzz body owns it).
TFuzzTables MakeFuzzTables(TDataSession& session);

// The input's first byte picks the sample (current, version 2, version 5); the rest are patches.
// Writes the damaged files into the in-memory database, upgrades an old sample, and runs
// verification and repair. Engine errors are expected; a crash, a hang or a read past the data is
// the finding. Answers whether the first verification found the table valid.
bool FuzzDamagedTable(TDataSession& session, const TFuzzTables& tables, const uint8_t* data, size_t size);

}  // namespace korvel
