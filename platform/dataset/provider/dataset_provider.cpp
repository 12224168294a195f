/*
 * Reads a dataset into a packet of field descriptions and rows, and writes changed records back as
 * SQL run through the same dataset. GetRecords remembers the table name it read, and ApplyRecord
 * uses that name, asking the dataset only when none is remembered. UpdateStatement turns one delta
 * record into an insert, update or delete with its values passed as parameters. Calls that need
 * the dataset go through CheckDataSet, which throws when none is assigned.
 */
#include "platform/dataset/provider/dataset_provider.h"

#include "platform/dataset/fields/fields.h"

namespace platform {

TDataSet& TDataSetProvider::CheckDataSet() const {
    if (!FDataSet) throw EDatabaseError("Missing data provider or data packet");
    return *FDataSet;
}

TDataPacket TDataSetProvider::GetRecords(const std::string& commandText, TParams* params) {
    TDataSet& ds = CheckDataSet();
    // The command text and parameters are set on a closed dataset, so Open runs with the new ones;
    // an empty text or null params keeps what the dataset already has.
    ds.Close();
    if (!commandText.empty()) ds.PSSetCommandText(commandText);
    if (params) ds.PSSetParams(params);
    ds.Open();
    TDataPacket packet;
    try {
        const TFields& fields = ds.Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TField* f = fields[i];
            packet.Fields.push_back(
                TPacketField{f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ReadOnly(), f->ProviderFlags()});
        }
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::vector<TVariant> row;
            row.reserve(packet.Fields.size());
            // Values follow the field list's order, so row[i] belongs to packet.Fields[i].
            for (int i = 0; i < fields.Count(); ++i) row.push_back(fields[i]->Value());
            packet.Rows.push_back(std::move(row));
        }
        packet.TableName = ds.PSGetTableName();
    } catch (...) {
        ds.Close();
        throw;
    }
    // Reached only after a complete read; a failed one leaves the earlier table name in place.
    FTableName = packet.TableName;
    ds.Close();
    return packet;
}

namespace {
bool IsTextField(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftMemo;
}
}  // namespace

// Builds the text and fills params together. With NAME changed and ID as key, table T gives
// "update T set NAME = :P0 where ID = :P1".
std::string TDataSetProvider::UpdateStatement(const TDeltaRecord& record, const std::string& tableName, TParams& params) {
    params.Clear();
    auto add = [&](const TDeltaField& f, const TVariant& value) {
        // The name comes from the count before the parameter is added, so numbering starts at P0.
        // Setting the type here keeps SetValue from turning an AnsiString text value into ftBlob.
        TParam* p = params.CreateParam(f.DataType, "P" + std::to_string(params.Count()), TParamType::ptInput);
        // A text field holds the table's 8-bit characters: its value goes on as those bytes, never
        // read as native (UTF-8) text.
        if (value.Type() == TVarType::String && IsTextField(f.DataType))
            p->SetValue(TVariant::FromAnsiString(value.AsString()));
        else
            p->SetValue(value);
        return ":" + p->Name();
    };
    std::string where;
    auto keyed = [&] {
        for (const TDeltaField& f : record.Fields) {
            if (!(f.ProviderFlags & pfInKey)) continue;
            where += where.empty() ? " where " : " and ";
            // Old values locate the row, since the table still holds them even when the key itself
            // was edited. In SQL "= null" matches nothing, so a null key needs "is null" and takes
            // no parameter.
            if (f.OldValue.IsEmptyOrNull())
                where += f.Name + " is null";
            else
                where += f.Name + " = " + add(f, f.OldValue);
        }
        if (where.empty()) throw EDatabaseError("Unable to find record. No key specified");
    };
    std::string sql;
    switch (record.Kind) {
        case TUpdateKind::ukInsert: {
            std::string names, values;
            for (const TDeltaField& f : record.Fields) {
                // An empty value is left out of the column list, while Null is not empty and is
                // inserted explicitly.
                if (!(f.ProviderFlags & pfInUpdate) || f.NewValue.IsEmpty()) continue;
                names += (names.empty() ? "" : ", ") + f.Name;
                values += (values.empty() ? "" : ", ") + add(f, f.NewValue);
            }
            if (names.empty()) throw EDatabaseError("No fields to insert");
            sql = "insert into " + tableName + " (" + names + ") values (" + values + ")";
            break;
        }
        case TUpdateKind::ukModify: {
            std::string sets;
            for (const TDeltaField& f : record.Fields) {
                if (!(f.ProviderFlags & pfInUpdate) || !f.Changed) continue;
                sets += (sets.empty() ? "" : ", ") + f.Name + " = " + add(f, f.NewValue);
            }
            // Empty text tells ApplyRecord there is nothing to run; this comes before the key
            // check, so an unchanged record needs no key.
            if (sets.empty()) return {};
            sql = "update " + tableName + " set " + sets;
            keyed();
            sql += where;
            break;
        }
        case TUpdateKind::ukDelete:
            sql = "delete from " + tableName;
            keyed();
            sql += where;
            break;
    }
    return sql;
}

void TDataSetProvider::ApplyRecord(const TDeltaRecord& record) {
    TDataSet& ds = CheckDataSet();
    std::string table = FTableName.empty() ? ds.PSGetTableName() : FTableName;
    if (table.empty()) throw EDatabaseError("Unable to resolve records. Table name not found.");
    TParams params;
    const std::string sql = UpdateStatement(record, table, params);
    if (sql.empty()) return;  // nothing changed
    // A count below one means the key matched no row, which is reported as an update conflict.
    if (ds.PSExecuteStatement(sql, &params) < 1)
        throw EUpdateError("Record not found or changed by another user", 0, "");
}

bool TDataSetProvider::InTransaction() { return CheckDataSet().PSInTransaction(); }
void TDataSetProvider::StartTransaction() { CheckDataSet().PSStartTransaction(); }
void TDataSetProvider::EndTransaction(bool commit) { CheckDataSet().PSEndTransaction(commit); }

}  // namespace platform
