#pragma once
// A writer of tables in the older formats (versions 2 and 5), byte by byte after their layout
// tables: a 127-byte data header, field definitions of 265 (version 2) or 768 bytes (version 5),
// records with the old field forms, an index header of 2560 or 4096 bytes and a BLOB file whose
// chain pointers are byte offsets (version 2) or block numbers (version 5); and a rewriter of current
// tables as version 5 tables.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/types.h"

namespace korvel::maintest {

struct TOldRow {
    int32_t ID;
    std::string Name;
    std::string Memo;  // empty: NULL
    int32_t Seq;
    int64_t PriceCents;  // Price with two decimals
    std::string Reserved;
    bool Deleted = false;
};

class TOldTableWriter {
public:
    // blockSize: the old BLOB block size (128 by default; the current format rounds others up).
    explicit TOldTableWriter(uint8_t version, int32_t blockSize = 128)
        : V(version), kOldBlockSize(blockSize), kArea(blockSize - 18) {}

    // Writes folder + name + ".dat", ".idx" and ".blb".
    void Write(const std::string& base, const std::vector<TOldRow>& rows) {
        std::vector<uint8_t> data, index, blob;
        Build(rows, data, index, blob);
        WriteFile(base + ".dat", data);
        WriteFile(base + ".idx", index);
        WriteFile(base + ".blb", blob);
    }

    // The three files' bytes.
    void Build(const std::vector<TOldRow>& rows, std::vector<uint8_t>& data, std::vector<uint8_t>& index,
               std::vector<uint8_t>& blob) {
        Layout();
        blob.assign(512, 0);
        std::vector<uint8_t> records;
        for (size_t i = 0; i < rows.size(); ++i) records_append(records, rows[i], static_cast<int32_t>(i + 1), blob);
        // BLOB header: pointers as byte offsets (version 2) or block numbers (version 5).
        const int32_t blocks = static_cast<int32_t>((blob.size() - 512) / kOldBlockSize);
        Put<int32_t>(blob, 0, 7);
        blob[8] = V;
        Put<int32_t>(blob, 9, 0);
        Put<int32_t>(blob, 13, Pointer(blocks + 1));
        // Data file.
        data.assign(127, 0);
        Put<int32_t>(data, 0, 5);
        Put<int32_t>(data, 4, kOldBlockSize);
        data[8] = V;
        Put<int32_t>(data, 9, 0);
        Put<int32_t>(data, 13, static_cast<int32_t>(rows.size()) + 1);
        Put<int32_t>(data, 17, static_cast<int32_t>(rows.size()) + 3);  // last record ID
        Put<uint16_t>(data, 21, RecordLength);
        Put<uint16_t>(data, 23, 6);
        Put<uint16_t>(data, 25, 1);
        String(data, 35, 50, "Tabela antiga");
        Put<uint16_t>(data, 103, 0);
        Put<uint16_t>(data, 105, 0);
        Put<uint16_t>(data, 107, 3);
        Put<uint16_t>(data, 109, 1);
        if (V >= 4) Put<int32_t>(data, 112, static_cast<int32_t>(rows.size()));
        for (size_t i = 0; i < Fields.size(); ++i) data_append_field(data, static_cast<uint16_t>(i));
        data.insert(data.end(), records.begin(), records.end());
        // Index file: the primary index on ID and ByName on Name.
        const size_t headerSize = V >= 3 ? 4096 : 2560, defSize = V >= 3 ? 120 : 76;
        index.assign(headerSize, 0);
        Put<int32_t>(index, 0, 3);
        index[8] = V;
        index[13] = 1;
        IndexDef(index, 14, "", 1, true);
        IndexDef(index, 14 + defSize, "ByName", 2, false);
        if (V == 5) {
            // The full-text parameters: a chain of raw pages from page 1, the next page number at
            // offset 7 of each page.
            const std::vector<std::vector<uint8_t>> bodies = PackTextIndexParams(TextParams(), 4096 - 13);
            Put<int32_t>(index, 3950, 1);
            for (size_t k = 0; k < bodies.size(); ++k) {
                std::vector<uint8_t> page(4096, 0);
                page[0] = 4;
                Put<int32_t>(page, 7, k + 1 < bodies.size() ? static_cast<int32_t>(k + 2) : 0);
                std::memcpy(page.data() + 13, bodies[k].data(), bodies[k].size());
                index.insert(index.end(), page.begin(), page.end());
            }
        }
    }

    // The full-text parameters of a version 5 table: stop words enough for two pages.
    static TTextIndexParams TextParams() {
        TTextIndexParams p;
        for (int i = 0; i < 600; ++i) p.StopWords.push_back("palavra" + std::to_string(i));
        p.SpaceChars.set(' ');
        p.SpaceChars.set('-');
        for (int c = 'a'; c <= 'z'; ++c) p.IncludeChars.set(static_cast<size_t>(c));
        return p;
    }

    // Block number of a version 2 byte offset and back.
    int32_t Pointer(int32_t block) const { return V <= 4 && block > 0 ? 512 + (block - 1) * kOldBlockSize : block; }

private:
    struct TField {
        const char* Name;
        uint8_t Type, Sub, Length, Decimals;
        uint16_t Offset, Width;
    };
    template <class T>
    static void Put(std::vector<uint8_t>& b, size_t at, T v) {
        if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T), 0);
        std::memcpy(b.data() + at, &v, sizeof(T));
    }
    static void String(std::vector<uint8_t>& b, size_t at, size_t n, const std::string& s) {
        if (b.size() < at + 1 + n) b.resize(at + 1 + n, 0);
        b[at] = static_cast<uint8_t>(std::min(s.size(), n));
        std::memcpy(b.data() + at + 1, s.data(), b[at]);
    }
    static void WriteFile(const std::string& name, const std::vector<uint8_t>& b) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    void Layout() {
        // Old value widths: integer flag + 4; string flag + length + 1; BLOB flag + offset (version
        // 2) or flag + block + signature (version 5); auto-increment 4 bytes without flag; BCD flag + 8
        // (version 2) or flag + 34 (version 5).
        Fields = {{"ID", fldINTEGER, 0, 0, 0, 0, 5},
                  {"Name", fldSTRING, 0, 20, 0, 0, 22},
                  {"Memo", fldBLOB, fldstMEMO, 0, 0, 0, static_cast<uint16_t>(V <= 3 ? 5 : 9)},
                  {"Seq", fldINTEGER, fldstAUTOINC, 0, 0, 0, 4},
                  {"Price", fldBCD, 0, 0, 2, 0, static_cast<uint16_t>(V <= 4 ? 9 : 35)},
                  {"recordid", fldSTRING, 0, 10, 0, 0, 12}};
        uint16_t at = 9;
        for (TField& f : Fields) {
            f.Offset = at;
            at = static_cast<uint16_t>(at + f.Width);
        }
        RecordLength = at;
    }

    void data_append_field(std::vector<uint8_t>& data, uint16_t i) {
        const TField& f = Fields[i];
        const size_t size = V >= 3 ? 768 : 265;
        std::vector<uint8_t> d(size, 0);
        Put<uint16_t>(d, 0, static_cast<uint16_t>(i + 1));
        String(d, 2, 30, f.Name);
        d[84] = f.Type;
        d[85] = f.Sub;
        d[86] = f.Length;
        d[87] = f.Decimals;
        if (V >= 3) {
            d[89] = f.Decimals;
            Put<uint16_t>(d, 90, f.Offset);
        } else {
            Put<uint16_t>(d, 88, f.Offset);
        }
        data.insert(data.end(), d.begin(), d.end());
    }

    void IndexDef(std::vector<uint8_t>& index, size_t at, const std::string& name, uint16_t field, bool unique) {
        String(index, at, 30, name);
        if (V >= 3) {
            Put<uint16_t>(index, at + 31, 0);
            index[at + 35] = unique;
            index[at + 37] = 1;
            Put<uint16_t>(index, at + 54, field);
        } else {
            index[at + 34] = unique;
            index[at + 35] = 1;
            Put<uint16_t>(index, at + 36, field);
        }
    }

    void records_append(std::vector<uint8_t>& records, const TOldRow& row, int32_t n, std::vector<uint8_t>& blob) {
        std::vector<uint8_t> r(RecordLength, 0);
        r[0] = row.Deleted ? 1 : 0;
        Put<int32_t>(r, 5, row.ID);
        auto flagged = [&](const TField& f) { r[f.Offset] = 1; };
        flagged(Fields[0]);
        Put<int32_t>(r, Fields[0].Offset + 1u, row.ID);
        flagged(Fields[1]);
        std::memcpy(r.data() + Fields[1].Offset + 1, row.Name.data(), std::min<size_t>(row.Name.size(), 20));
        if (!row.Memo.empty()) {
            // A chain of blocks at the end of the BLOB file.
            const int32_t first = static_cast<int32_t>((blob.size() - 512) / kOldBlockSize) + 1;
            const int32_t count = static_cast<int32_t>((row.Memo.size() + kArea - 1) / kArea);
            for (int32_t b = 0; b < count; ++b) {
                std::vector<uint8_t> block(kOldBlockSize, 0);
                const int32_t length = static_cast<int32_t>(std::min<size_t>(kArea, row.Memo.size() - size_t(b) * kArea));
                TBlockHeader h;
                h.PrevNumber = b == 0 ? 0 : Pointer(first + b - 1);
                h.NextNumber = b + 1 < count ? Pointer(first + b + 1) : 0;
                h.Length = static_cast<uint16_t>(length);
                h.Signature = V >= 4 ? n : 0;
                h.TotalLength = b == 0 ? static_cast<int32_t>(row.Memo.size()) : 0;
                PackBlockHeader(h, block.data());
                std::memcpy(block.data() + 18, row.Memo.data() + size_t(b) * kArea, static_cast<size_t>(length));
                blob.insert(blob.end(), block.begin(), block.end());
            }
            flagged(Fields[2]);
            Put<int32_t>(r, Fields[2].Offset + 1u, Pointer(first));
            if (V >= 4) Put<int32_t>(r, Fields[2].Offset + 5u, n);
        }
        Put<int32_t>(r, Fields[3].Offset, row.Seq);
        flagged(Fields[4]);
        if (V <= 4) {
            // The last decimal digit counts the decimals (two), the sign goes on the whole.
            const int64_t magnitude = (row.PriceCents < 0 ? -row.PriceCents : row.PriceCents) * 10 + 2;
            Put<int64_t>(r, Fields[4].Offset + 1u, row.PriceCents < 0 ? -magnitude : magnitude);
        } else {
            TBcd bcd;
            CurrencyToBcd(2, bcd, Currency{row.PriceCents * 100});
            std::memcpy(r.data() + Fields[4].Offset + 1, &bcd, sizeof bcd);
        }
        flagged(Fields[5]);
        std::memcpy(r.data() + Fields[5].Offset + 1, row.Reserved.data(), std::min<size_t>(row.Reserved.size(), 10));
        records.insert(records.end(), r.begin(), r.end());
    }

    uint8_t V;
    int32_t kOldBlockSize, kArea;
    std::vector<TField> Fields;
    uint16_t RecordLength = 0;
};

// Rewrites a table of the current format (its data and index file) as the version 5 ("3.00") table
// an older engine wrote with the same fields and records: the 127-byte header, 768-byte definitions
// with each field at its current offset, auto-increment values without their flag byte, and an
// index file with the automatic primary index only. Tables with BLOB fields are not handled.
inline void RewriteAsVersion5(const std::string& dataFile, const std::string& indexFile) {
    auto read = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    auto put = [](std::vector<uint8_t>& b, size_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); };
    auto text = [](std::vector<uint8_t>& b, size_t at, size_t n, const std::string& s) {
        b[at] = static_cast<uint8_t>(std::min(s.size(), n));
        std::memcpy(b.data() + at + 1, s.data(), b[at]);
    };
    const std::vector<uint8_t> current = read(dataFile);
    if (current.size() < static_cast<size_t>(kTableHeaderSize)) throw std::runtime_error("not a table: " + dataFile);
    const TDataHeader h = UnpackDataHeader(current.data());
    if (h.BlobFieldCount != 0 || h.Encrypted) throw std::runtime_error("BLOB fields or encryption: " + dataFile);
    std::vector<uint8_t> old(127, 0);
    put(old, 0, &h.Common.UpdateStamp, 4);
    put(old, 4, &h.BlobBlockSize, 4);
    old[8] = 5;
    put(old, 9, &h.NextFreeRecord, 4);
    put(old, 13, &h.NextEndingRecord, 4);
    put(old, 17, &h.LastRecordID, 4);
    put(old, 21, &h.RecordLength, 2);
    put(old, 23, &h.FieldCount, 2);
    const double lastUpdated = h.LastUpdated + kLastUpdatedBias;
    put(old, 27, &lastUpdated, 8);
    text(old, 35, 50, h.Description);
    const uint16_t language = static_cast<uint16_t>(h.LocaleID & 0xFFFF), sort = static_cast<uint16_t>(h.LocaleID >> 16);
    put(old, 103, &language, 2);
    put(old, 105, &sort, 2);
    put(old, 107, &h.UserMajorVersion, 2);
    put(old, 109, &h.UserMinorVersion, 2);
    std::vector<uint16_t> autoIncs;
    for (uint16_t i = 0; i < h.FieldCount; ++i) {
        const TFieldDefinition f =
            UnpackFieldDefinition(current.data() + kTableHeaderSize + size_t{i} * kFieldDefinitionSize, true);
        std::vector<uint8_t> d(768, 0);
        put(d, 0, &f.FieldNum, 2);
        text(d, 2, 30, f.FieldName);
        text(d, 33, 50, f.Description);
        d[84] = f.DataType;
        d[85] = f.SubType;
        d[86] = static_cast<uint8_t>(f.Length);
        d[87] = f.Decimals;
        d[89] = f.Decimals;
        put(d, 90, &f.Offset, 2);
        d[92] = f.Required;
        d[93] = f.CharCase;
        text(d, 94, 50, f.Minimum);
        text(d, 145, 50, f.Maximum);
        text(d, 196, 50, f.Default);
        old.insert(old.end(), d.begin(), d.end());
        if (f.DataType == fldINTEGER && f.SubType == fldstAUTOINC) autoIncs.push_back(f.Offset);
    }
    const size_t records = kTableHeaderSize + size_t{h.FieldCount} * kFieldDefinitionSize;
    for (int32_t n = 1; n < h.NextEndingRecord; ++n) {
        const size_t at = records + size_t(n - 1) * h.RecordLength;
        if (at + h.RecordLength > current.size()) throw std::runtime_error("short table: " + dataFile);
        std::vector<uint8_t> r(current.begin() + static_cast<ptrdiff_t>(at),
                               current.begin() + static_cast<ptrdiff_t>(at + h.RecordLength));
        std::fill(r.begin() + 9, r.begin() + 25, 0);  // no record hash then
        for (uint16_t offset : autoIncs) std::memmove(r.data() + offset, r.data() + offset + 1, 4);
        old.insert(old.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> index(4096, 0);
    index[8] = 5;
    index[3978] = 1;  // the automatic primary index
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
}

}  // namespace korvel::maintest
