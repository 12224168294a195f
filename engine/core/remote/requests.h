#pragma once
// The items of the requests and replies that the engine's remote client and the database server
// both read and write: one struct per layout, with the one encoder and the one decoder both sides
// use, so that a layout is written down once. Items follow each other in the order of the fields
// below; "if" marks an item that only a peer of that version or later sends.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/remote/message.h"

namespace korvel {

// Engine versions (version x 10000) that add items to the connection requests and replies.
inline constexpr int64_t kVersionBuildNumber = 42300;
inline constexpr int64_t kVersionUniqueID = 43800;
// The largest bookmark or key either side sends.
inline constexpr int32_t kMaxBookmarkSize = 4106;
// Records one block request may ask for and one block reply may carry; the server cuts a larger
// count to it.
inline constexpr int32_t kMaxBlockRecords = 4096;

// A key or bookmark item as read: the bytes sent (at most kMaxBookmarkSize; 15002 beyond).
std::vector<uint8_t> UnpackKey(TMessage& m);
// The bytes of a key padded with zeros to kMaxBookmarkSize, as the engine reads a key of any size
// it expects from them.
std::vector<uint8_t> PaddedKey(std::vector<uint8_t> key);

// Connect request: version i64, encrypted u8, process text, thread i32.
struct TConnectRequest {
    int64_t Version = 0;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Connect reply: session handle i32, engine version i64, build number i32 (if the client is 4.23
// or later), edition text, the session's unique ID (if the client is 4.38 or later). The client
// reads the optional items by the server's version, which the reply itself carries.
struct TConnectReply {
    int32_t Handle = 0;
    int64_t EngineVersion = 0;
    int32_t BuildNumber = 0;
    std::string Edition;
    std::string UniqueID;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m);
};

// Re-connect request: version i64, session handle i32, encrypted u8, process text, thread i32,
// the session's unique ID (if WithUniqueID: the client sends it to a server of 4.38 or later, and
// the server reads it from a client of 4.38 or later).
struct TReconnectRequest {
    int64_t Version = 0;
    int32_t Handle = 0;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;
    bool WithUniqueID = false;
    std::string UniqueID;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Where the client's cursor stands, sent ahead of most cursor requests so that the server's
// cursor is brought back there: bookmark (at most kMaxBookmarkSize bytes), BOF u8, EOF u8.
struct TCursorPosition {
    std::vector<uint8_t> Bookmark;
    bool AtBOF = false;
    bool AtEOF = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The cursor information that closes most cursor replies: record number, physical record number,
// record count, physical records used, last auto-increment ID (i32 each), last updated (f64),
// total record count (i32), then the position.
struct TCursorInfo {
    int32_t RecordNumber = 0;
    int32_t PhysicalRecordNumber = 0;
    int32_t RecordCount = 0;
    int32_t RecordsUsed = 0;
    int32_t LastAutoIncID = 0;
    double LastUpdated = 0;
    int32_t TotalRecordCount = 0;
    TCursorPosition Position;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Record-step request (next or prior record), after the cursor handle: the position, then how
// many records to step through (i32; the server answers each with its status, the cursor
// information and the record, and stops at the first that fails).
struct TStepRequest {
    TCursorPosition Position;
    int32_t Count = 1;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Block-read request, after the cursor handle; its items depend on the request code: offset i32
// (absolute and bookmark reads), bookmark and reset position u8 (bookmark reads), then the count
// of records asked for (i32).
struct TReadBlockRequest {
    int32_t Offset = 0;
    std::vector<uint8_t> Bookmark;
    bool ResetPosition = false;
    int32_t Count = 0;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// Set-range request, after the cursor handle and the position: begin key, its field count (i32),
// end key, its field count (i32); keys of at most kMaxBookmarkSize bytes.
struct TSetRangeRequest {
    std::vector<uint8_t> BeginKey;
    int32_t BeginFieldCount = 0;
    std::vector<uint8_t> EndKey;
    int32_t EndFieldCount = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Find request, after the cursor handle and the position: key (at most kMaxBookmarkSize bytes),
// field count i32, soft seek u8, partial length u16, with record u8.
struct TFindRequest {
    std::vector<uint8_t> Key;
    int32_t FieldCount = 0;
    bool SoftSeek = false;
    uint16_t PartialLength = 0;
    bool WithRecord = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Set-to-bookmark request, after the cursor handle: bookmark (at most kMaxBookmarkSize bytes),
// near set u8, suppress change detection u8.
struct TSetToBookmarkRequest {
    std::vector<uint8_t> Bookmark;
    bool NearSet = false;
    bool SuppressChangeDetection = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

}  // namespace korvel
