/*
 * Checks the SQL text and parameters that UpdateStatement builds from a delta record. Each test
 * record lists fields with old and new values, a changed mark and provider flags; the kind of the
 * record selects update, insert or delete. Placeholders are numbered in order of appearance, and
 * the parameter list receives the matching values. The where clause holds the key fields and the
 * old values of changed fields, so a row altered in the meantime no longer matches.
 */
#include <gtest/gtest.h>

#include "platform/dataset/provider/dataset_provider.h"

namespace platform {
namespace {

TDeltaField Field(const std::string& name, TVariant oldValue, TVariant newValue, bool changed, bool key = false) {
    TDeltaField f;
    f.Name = name;
    f.DataType = TFieldType::ftString;
    // Each field may be written and compared; only a key field also gets pfInKey.
    f.ProviderFlags = pfInUpdate | pfInWhere | (key ? pfInKey : 0);
    f.OldValue = oldValue;
    f.NewValue = newValue;
    f.Changed = changed;
    return f;
}

TEST(DataSetProvider, StatementsAreKeyedOnTheKeyFieldsAndTheChangedFieldsReadValues) {
    TParams params;
    TDeltaRecord modify;
    modify.Kind = TUpdateKind::ukModify;
    modify.Fields = {Field("N", TVariant(7), TVariant(7), false, true), Field("A", TVariant("x"), TVariant("y"), true),
                     Field("B", TVariant("b"), TVariant("b"), false)};
    // P0 is the new value of A, P1 the key and P2 the old value of A. B is unchanged, so it
    // appears in neither clause despite its pfInWhere flag.
    EXPECT_EQ(TDataSetProvider::UpdateStatement(modify, "T", params), "update T set A = :P0 where N = :P1 and A = :P2");
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params.ParamByName("P1")->Value().AsString(), "7");
    EXPECT_EQ(params.ParamByName("P2")->Value().AsString(), "x");  // the value read, not the new one

    // A changed field read as null is asked for null; a changed memo is not compared.
    TDeltaRecord fill = modify;
    // A comparison with "=" never matches null in SQL, so the condition becomes "is null" and uses
    // up no placeholder.
    fill.Fields[1].OldValue = TVariant::Null();
    fill.Fields[2].DataType = TFieldType::ftMemo;
    fill.Fields[2].NewValue = TVariant("long text");
    fill.Fields[2].Changed = true;
    EXPECT_EQ(TDataSetProvider::UpdateStatement(fill, "T", params),
              "update T set A = :P0, B = :P1 where N = :P2 and A is null");

    TDeltaRecord insert;
    insert.Kind = TUpdateKind::ukInsert;
    insert.Fields = {Field("A", TVariant(), TVariant("y"), true), Field("B", TVariant(), TVariant(), false)};
    // B was not changed, so it is left out of the column list.
    EXPECT_EQ(TDataSetProvider::UpdateStatement(insert, "T", params), "insert into T (A) values (:P0)");

    TDeltaRecord remove;
    remove.Kind = TUpdateKind::ukDelete;
    remove.Fields = {Field("N", TVariant(3), TVariant(), false, true), Field("A", TVariant("x"), TVariant(), false)};
    EXPECT_EQ(TDataSetProvider::UpdateStatement(remove, "T", params), "delete from T where N = :P0");

    // Nothing changed: no statement. No key: refused rather than touching every row.
    modify.Fields[1].Changed = false;
    EXPECT_EQ(TDataSetProvider::UpdateStatement(modify, "T", params), "");
    // This removes pfInKey as well as pfInWhere, leaving the delete without a key condition.
    remove.Fields[0].ProviderFlags = pfInUpdate;
    EXPECT_THROW(TDataSetProvider::UpdateStatement(remove, "T", params), EDatabaseError);
}

}  // namespace
}  // namespace platform
