#pragma once
// Helpers shared by the file-layer tests: a scratch folder, running code in a child process and the
// field definitions tables are created from.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// A block write's parameter record, field by field: a value (its flag and width bytes, zeros when
// null) or a BLOB slot (flag, size and the address of bytes, which must outlive the record).
struct TBlockParams {
    std::vector<uint8_t> Bytes;
    void Value(const void* value, size_t width) {
        Bytes.push_back(value ? 1 : 0);
        const size_t at = Bytes.size();
        Bytes.resize(at + width, 0);
        if (value) std::memcpy(Bytes.data() + at, value, width);
    }
    void Blob(const std::string& contents) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(contents.data());
        const int32_t size = static_cast<int32_t>(contents.size());
        Bytes.push_back(1);
        Bytes.insert(Bytes.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
        Bytes.insert(Bytes.end(), reinterpret_cast<const uint8_t*>(&bytes),
                     reinterpret_cast<const uint8_t*>(&bytes) + sizeof bytes);
    }
};

}  // namespace korvel::testutil
