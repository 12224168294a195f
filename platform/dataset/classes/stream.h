#pragma once
// Byte streams: the abstract stream, a growable memory stream and a file stream.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/runtime/exceptions.h"

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class TStream {
public:
    virtual ~TStream() = default;
    // Bytes actually read or written.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // Whole transfers; "Stream read error" / "Stream write error" when short.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes (0: the whole source from its start); returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// An object that writes itself to a stream and reads itself back (a picture, a document).
class IStreamPersist {
public:
    virtual ~IStreamPersist() = default;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;
    void Clear() {
        FData.clear();
        FPosition = 0;
    }
    const std::vector<uint8_t>& Data() const { return FData; }
    uint8_t* Memory() { return FData.data(); }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

enum class TFileStreamMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
public:
    // fmOpenRead denies writers; fmCreate makes the file anew. "Cannot open file "%s"" /
    // "Cannot create file "%s"" when it fails.
    TFileStream(const std::string& fileName, TFileStreamMode mode);
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

private:
    File FFile;
};

}  // namespace platform
