#pragma once
// Whole-file copies, byte for byte (level 0) or in the engine's compressed form:
//   16 bytes  MD5 of "KORVEL_COMP" (the signature)
//    1 byte   compression level (1..9)
//   chunks    [int32 n > 0, little-endian][n bytes: one zlib-compressed read of at most 65536 source bytes]
// No terminator: a copy ends with its file, or inside a larger file when its known uncompressed
// length has been produced. Results are 0, or the negated engine error code of opening or creating
// the named file; damaged copies raise 15002, failed compression 15001, failed I/O 9217 / 9218.
#include <array>
#include <cstdint>
#include <string>

#include "engine/core/files/base_file.h"

namespace korvel {

class TFileRegistry;

// Progress: called with 0 first, then whenever the percentage grew by the step, and 100 at the end.
// The result is ignored.
using pCopyFileCallback = bool (*)(void* clientData, const std::string& fileName, uint16_t percentDone);

extern const std::array<uint8_t, 16> CompressedCopySignature;
constexpr int32_t CopyBlockSize = 65536;
constexpr int32_t CopyReaderBufferSize = 131072;

int32_t CopyToFile(TFileRegistry& registry, TBaseFile* fromFile, int32_t fromHandle, bool toIsMemory,
                   const std::string& toName, uint8_t compression, void* clientData,
                   pCopyFileCallback copyFileCallback, uint16_t progressPercent);
int32_t CopyFromFile(TFileRegistry& registry, TBaseFile* toFile, int32_t toHandle, bool fromIsMemory,
                     const std::string& fromName, void* clientData, pCopyFileCallback copyFileCallback,
                     uint16_t progressPercent);
int32_t CopyToHandle(TBaseFile* fromFile, int32_t fromHandle, TBaseFile* toFile, int32_t toHandle,
                     uint8_t compression, void* clientData, pCopyFileCallback copyFileCallback,
                     uint16_t progressPercent);
int32_t CopyFromHandle(TBaseFile* toFile, int32_t toHandle, TBaseFile* fromFile, int32_t fromHandle,
                       int64_t totalBytes, void* clientData, pCopyFileCallback copyFileCallback,
                       uint16_t progressPercent);
int32_t SkipFromHandle(TBaseFile* fromFile, int32_t fromHandle, int64_t totalBytes);

}  // namespace korvel
