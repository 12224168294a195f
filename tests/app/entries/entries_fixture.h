#pragma once
// A program folder with the data module active on it, one client "ACME", a bank account, and the
// data chain of an entry form (read-only query, provider, client dataset) marked as the form
// templates mark it: every column written, the number column the key.
#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QLineEdit>
#include <QStringList>
#include <memory>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/shell/app_fixture.h"

namespace app::entries::test {

// What a user's typing or choosing leaves behind: the value and the edit notification the field
// bindings follow.
inline void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}
inline void Choose(platform::ui::LookupCombo* combo, qint64 key) {
    combo->SetKey(key);
    emit combo->activated(combo->currentIndex());
}

class EntriesTest : public app::shell::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dm = std::make_unique<app::shell::TDM>();
        dm->Activate(folder);
        Exec("Insert Into T04_CLIE (T04_Cliente, T04_Desativado) Values ('ACME', False)");
        Exec("Insert Into T05_FORN (T05_Fornecedor, T05_Desativado) Values ('FORNECEDOR', False)");
        if (seedBank) Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
        query.SetDatabaseName("Database1");
        query.AfterOpen = [this](platform::TDataSet& q) {
            for (int i = 0; i < q.Fields().Count(); ++i) {
                platform::TField* f = q.Fields()[i];
                f->SetProviderFlags(platform::pfInUpdate | platform::pfInWhere |
                                    (f->FieldName() == key ? platform::pfInKey : 0));
            }
            if (afterOpen) afterOpen(q);
        };
        provider.SetDataSet(&query);
        ds.SetProvider(&provider);
    }
    void TearDown() override {
        // Forms closed by the test are freed now, before the data module their lookups point into.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ds.Close();
        dm.reset();
        AppTest::TearDown();
    }
    // The texts of the messages shown so far.
    QStringList Texts() const {
        QStringList texts;
        for (const auto& m : messages.shown) texts << m.text;
        return texts;
    }
    static platform::TDateTime Day(const QDate& d) {
        platform::TDateTime v = 0;
        platform::ui::ValueOfDate(d, v);
        return v;
    }
    bool Open(const QString& sql, const std::string& keyField) {
        key = keyField;
        return dm->AbreTabela(ds, sql, false);
    }

    bool seedBank = true;
    std::unique_ptr<app::shell::TDM> dm;
    korvel::TKORVELQuery query;
    platform::TDataSetProvider provider;
    platform::TClientDataSet ds;
    std::string key;
    std::function<void(platform::TDataSet&)> afterOpen;
};

}  // namespace app::entries::test
