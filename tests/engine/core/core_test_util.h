#pragma once
// Helpers shared by the file-layer tests: a scratch folder, running code in a child process and the
// field definitions tables are created from.
#include <cstdint>
#include <string>

#include "engine/core/tables/data_file.h"
#include "tests/support/scratch.h"

namespace korvel::testutil {

using vermana_test::InChild;
using vermana_test::TempFolder;

// A field of a table to create; length for strings, subType for memos, autoincrements and the like.
inline TFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type, uint16_t length = 0,
                              uint8_t subType = 0) {
    TFieldDefinition f;
    f.FieldNum = num;
    f.FieldName = name;
    f.DataType = type;
    f.SubType = subType;
    f.Length = length;
    return f;
}

}  // namespace korvel::testutil
