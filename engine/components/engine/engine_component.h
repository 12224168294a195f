#pragma once
// The engine component: a thin front for the one engine instance. The first engine component
// creates the instance, the last one frees it (and with it every session). It also offers the
// locale-independent text forms applications use to write values into SQL text.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/instance/engine_instance.h"
#include "platform/dataset/classes/component.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/number_text.h"

namespace korvel {

class TKORVELSession;

class TKORVELEngine : public platform::TComponent {
public:
    explicit TKORVELEngine(platform::TComponent* owner = nullptr);
    ~TKORVELEngine() override;

    // Every engine component shows the one instance's settings and events.
    TKORVELEngineInstance& Instance() const { return *FInstance; }
    static int EngineComponentCount();

    bool Active() const { return FInstance->Active(); }
    void SetActive(bool value) { FInstance->SetActive(value); }
    std::string EngineVersion() const { return FInstance->EngineVersion(); }
    TEngineType EngineType() const { return FInstance->EngineType(); }
    void SetEngineType(TEngineType v) { FInstance->SetEngineType(v); }
    const std::string& EngineSignature() const { return FInstance->EngineSignature(); }
    void SetEngineSignature(const std::string& v) { FInstance->SetEngineSignature(v); }
    TKORVELFunctions& Functions() const { return FInstance->Functions(); }
    void SetFunctions(const TKORVELFunctions& v) { FInstance->SetFunctions(v); }
    bool LargeFileSupport() const { return FInstance->LargeFileSupport(); }
    void SetLargeFileSupport(bool v) { FInstance->SetLargeFileSupport(v); }
    bool FilterRecordCounts() const { return FInstance->FilterRecordCounts(); }
    void SetFilterRecordCounts(bool v) { FInstance->SetFilterRecordCounts(v); }
    const std::string& LockFileName() const { return FInstance->LockFileName(); }
    void SetLockFileName(const std::string& v) { FInstance->SetLockFileName(v); }
    int32_t MaxTableDataBufferSize() const { return FInstance->MaxTableDataBufferSize(); }
    void SetMaxTableDataBufferSize(int32_t v) { FInstance->SetMaxTableDataBufferSize(v); }
    int32_t MaxTableDataBufferCount() const { return FInstance->MaxTableDataBufferCount(); }
    void SetMaxTableDataBufferCount(int32_t v) { FInstance->SetMaxTableDataBufferCount(v); }
    int32_t MaxTableIndexBufferSize() const { return FInstance->MaxTableIndexBufferSize(); }
    void SetMaxTableIndexBufferSize(int32_t v) { FInstance->SetMaxTableIndexBufferSize(v); }
    int32_t MaxTableIndexBufferCount() const { return FInstance->MaxTableIndexBufferCount(); }
    void SetMaxTableIndexBufferCount(int32_t v) { FInstance->SetMaxTableIndexBufferCount(v); }
    int32_t MaxTableBlobBufferSize() const { return FInstance->MaxTableBlobBufferSize(); }
    void SetMaxTableBlobBufferSize(int32_t v) { FInstance->SetMaxTableBlobBufferSize(v); }
    int32_t MaxTableBlobBufferCount() const { return FInstance->MaxTableBlobBufferCount(); }
    void SetMaxTableBlobBufferCount(int32_t v) { FInstance->SetMaxTableBlobBufferCount(v); }
    const std::string& TableDataExtension() const { return FInstance->TableDataExtension(); }
    void SetTableDataExtension(const std::string& v) { FInstance->SetTableDataExtension(v); }
    const std::string& TableIndexExtension() const { return FInstance->TableIndexExtension(); }
    void SetTableIndexExtension(const std::string& v) { FInstance->SetTableIndexExtension(v); }
    const std::string& TableBlobExtension() const { return FInstance->TableBlobExtension(); }
    void SetTableBlobExtension(const std::string& v) { FInstance->SetTableBlobExtension(v); }
    uint8_t TableFilterIndexThreshhold() const { return FInstance->TableFilterIndexThreshhold(); }
    void SetTableFilterIndexThreshhold(uint8_t v) { FInstance->SetTableFilterIndexThreshhold(v); }
    uint16_t TableMaxReadLockCount() const { return FInstance->TableMaxReadLockCount(); }
    void SetTableMaxReadLockCount(uint16_t v) { FInstance->SetTableMaxReadLockCount(v); }

    // Session registry.
    int SessionCount() const { return FInstance->SessionCount(); }
    TKORVELSession* GetSession(int index) const { return FInstance->GetSession(index); }
    TKORVELSession* FindSession(const std::string& name) const { return FInstance->FindSession(name); }
    TKORVELSession* GetSessionByName(const std::string& name) const { return FInstance->GetSessionByName(name); }
    void GetSessionNames(platform::TStringList& list) const { FInstance->GetSessionNames(list); }
    TKORVELSession* OpenSession(const std::string& name) const { return FInstance->OpenSession(name); }

    // Text indexes and locales.
    void BuildWordList(const std::string& tableName, const std::string& fieldName, const std::string& wordBuffer,
                       TKORVELStringList& wordList, const std::string& spaceChars, const std::string& includeChars,
                       bool occurrences, bool partialWords) const {
        FInstance->BuildWordList(tableName, fieldName, wordBuffer, wordList, spaceChars, includeChars, occurrences,
                                 partialWords);
    }
    void GetDefaultTextIndexParams(platform::TStringList& stopWords, std::string& spaceChars,
                                   std::string& includeChars) const {
        FInstance->GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    }
    bool IsValidLocale(int32_t id) const { return FInstance->IsValidLocale(id); }
    bool IsValidLocaleConstant(const std::string& name) const { return FInstance->IsValidLocaleConstant(name); }
    int32_t ConvertLocaleConstantToID(const std::string& name) const {
        return FInstance->ConvertLocaleConstantToID(name);
    }
    std::string ConvertIDToLocaleConstant(int32_t id) const { return FInstance->ConvertIDToLocaleConstant(id); }
    void GetLocaleNames(platform::TStringList& list) const { FInstance->GetLocaleNames(list); }

    // SQL text forms, independent of the user's regional settings. Readers raise
    // platform::EConvertError ("'%s' is not a valid date", "... time", "... date and time",
    // "... boolean", "... floating point value").
    static std::string QuotedSQLStr(const std::string& value);
    static std::string DateToAnsiStr(platform::TDateTime value);
    static std::string TimeToAnsiStr(platform::TDateTime value, bool militaryTime);
    static std::string DateTimeToAnsiStr(platform::TDateTime value, bool militaryTime);
    static platform::TDateTime AnsiStrToDate(const std::string& value);
    static platform::TDateTime AnsiStrToTime(const std::string& value);
    static platform::TDateTime AnsiStrToDateTime(const std::string& value);
    static std::string BooleanToAnsiStr(bool value);
    static bool AnsiStrToBoolean(const std::string& value);
    static std::string FloatToAnsiStr(double value);
    static double AnsiStrToFloat(const std::string& value);
    static std::string CurrToAnsiStr(platform::Currency value);
    static platform::Currency AnsiStrToCurr(const std::string& value);

private:
    TKORVELEngineInstance* FInstance;
};

// The engine component the component-layer scope creates; nullptr outside one.
TKORVELEngine* GetDefaultEngine();

// The component layer's lifetime, held by main() and by test fixtures: creates the default engine
// and the default session "Default", and frees the default engine at the end (the last engine
// component frees the instance and every session with it).
class TComponentLayerScope {
public:
    TComponentLayerScope();
    ~TComponentLayerScope();
    TComponentLayerScope(const TComponentLayerScope&) = delete;
    TComponentLayerScope& operator=(const TComponentLayerScope&) = delete;

private:
    TKORVELEngine* FEngine = nullptr;
};

}  // namespace korvel
