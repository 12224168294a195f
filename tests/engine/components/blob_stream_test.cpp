// BLOB fields of a table read and written through the dataset's BLOB stream.
#include <gtest/gtest.h>

#include "engine/components/blobstream/blob_stream.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

// Sets up the table NOTAS with two rows keyed by ID, opened and standing on the first one. Every
// test edits through t and reaches the memo through text.
class BlobStream : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        Create("NOTAS", {Fld(1, "ID", fldINTEGER), Fld(2, "Texto", fldBLOB, 0, fldstMEMO), Fld(3, "Foto", fldBLOB, 0, fldstGRAPHIC)},
               {}, IndexOn("", 1, true));
        // Only the ID is put into the record, so Texto and Foto start out null in both rows. The
        // first test relies on this when it checks that row 2 is untouched.
        for (int32_t i = 1; i <= 2; ++i) AddRow("NOTAS", [&](TDataCursor& c, uint8_t* r) { PutValue(c, 1, r, i); });
        t = Table("NOTAS");
        t->Open();
        text = t->FieldByName("Texto");
    }
    // Sizes the buffer from the stream, rewinds, then shrinks the text to the count really read,
    // so a short read shows up as a shorter string. The position is moved, so callers seek again
    // afterwards.
    std::string ReadAll(TStream& s) {
        std::string out(static_cast<size_t>(s.Size()), '\0');
        s.SetPosition(0);
        out.resize(static_cast<size_t>(s.Read(out.data(), static_cast<int64_t>(out.size()))));
        return out;
    }
    std::unique_ptr<TKORVELTable> t;
    TField* text = nullptr;
};

TEST_F(BlobStream, AValueWrittenThroughTheStreamReadsBackAfterPost) {
    EXPECT_EQ(text->DataType(), TFieldType::ftMemo);
    EXPECT_EQ(t->FieldByName("Foto")->DataType(), TFieldType::ftGraphic);
    EXPECT_TRUE(text->IsNull());
    const std::string big(70000, 'x');
    t->Edit();
    {
        // The inner block ends the write stream before the dataset is asked for its state, while
        // the record is still being edited.
        auto s = t->CreateBlobStream(text, TBlobStreamMode::bmWrite);
        s->WriteBuffer("Primeira linha\n", 15);
        s->WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    }
    EXPECT_TRUE(t->Modified());
    {
        // A second stream on the same field sees the first one's bytes (the BLOB stays open).
        auto s = t->CreateBlobStream(text, TBlobStreamMode::bmRead);
        EXPECT_EQ(s->Size(), 15 + 70000);
    }
    t->Post();
    t->Close();
    t->Open();
    text = t->FieldByName("Texto");  // fields are made anew at each open
    EXPECT_EQ(text->AsString(), "Primeira linha\n" + big);
    t->Next();
    EXPECT_TRUE(text->IsNull());  // the other row is untouched
    std::vector<uint8_t> bytes;
    // Field number 2 is Texto. The call answers the value's length, which is 0 for a null BLOB and
    // 15 + 70000 = 70015 for the first row.
    EXPECT_EQ(t->GetBlobFieldData(2, bytes), 0);
    t->First();
    EXPECT_EQ(t->GetBlobFieldData(2, bytes), 15 + 70000);
}

TEST_F(BlobStream, WriteModeStartsEmptyAndSeekSizeAndTruncateWork) {
    t->Edit();
    text->SetAsString("0123456789");
    t->Post();
    t->Edit();
    {
        auto s = t->CreateBlobStream(text, TBlobStreamMode::bmWrite);
        // Opening with bmWrite has already dropped the ten posted digits, before a byte is
        // written.
        EXPECT_EQ(s->Size(), 0);
        s->WriteBuffer("abc", 3);
        EXPECT_EQ(ReadAll(*s), "abc");
    }
    {
        auto s = t->CreateBlobStream(text, TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(ReadAll(*s), "abc");
        char b[8];
        EXPECT_EQ(s->Seek(10, TSeekOrigin::soBeginning), 10);
        EXPECT_EQ(s->Read(b, 8), 0);  // beyond the end
        // One byte before the end of "abc" is position 2, so a read of 8 bytes gets just the 'c'.
        s->Seek(-1, TSeekOrigin::soEnd);
        EXPECT_EQ(s->Read(b, 8), 1);  // only up to the end
        EXPECT_EQ(b[0], 'c');
        // Emptying the stream first drops "abc", so the growth to 100 must yield zero bytes
        // throughout.
        s->SetSize(0);
        EXPECT_EQ(s->Size(), 0);
        s->SetSize(100);
        EXPECT_EQ(s->Size(), 100);
        EXPECT_EQ(ReadAll(*s), std::string(100, '\0'));
        s->Seek(4, TSeekOrigin::soBeginning);
        // Truncate cuts at the current position, here 4. It is called through the derived class,
        // unlike the other stream operations here.
        static_cast<TKORVELBlobStream&>(*s).Truncate();
        EXPECT_EQ(s->Size(), 4);
    }
    t->Cancel();  // the changes go with the record
    EXPECT_EQ(text->AsString(), "0123456789");
    // Writing an empty text (no bytes written) still replaces the value.
    t->Edit();
    text->SetAsString("");
    t->Post();
    EXPECT_EQ(text->AsString(), "");
    // The Post above ended the edit, so asking for a write stream is refused at once, when the
    // stream is created.
    EXPECT_EQ(ErrorOf([&] { t->CreateBlobStream(text, TBlobStreamMode::bmWrite); }),
              "Dataset is not in edit or insert mode");
    EXPECT_EQ(ErrorOf([&] { t->Locate("Texto", TVariant("x"), 0); }), "Blob field 'Texto' not allowed in locate or lookup");
    text->SetReadOnly(true);
    // The dataset is put into edit mode so that the mode error cannot occur and the read-only
    // field is what refuses the stream.
    t->Edit();
    EXPECT_EQ(ErrorOf([&] { t->CreateBlobStream(text, TBlobStreamMode::bmWrite); }), "Field 'Texto' cannot be modified");
    t->Cancel();
}

TEST_F(BlobStream, AnAppendedRecordTakesItsBlob) {
    t->Append();
    t->FieldByName("ID")->SetAsInteger(3);
    text->SetAsString("novo");
    t->Post();
    EXPECT_EQ(text->AsString(), "novo");
    // Moving to the first row and back makes the dataset read the record again instead of showing
    // what was just posted. ID 3 sorts last in the primary index.
    t->First();
    t->Last();
    EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(text->AsString(), "novo");
}

}  // namespace
