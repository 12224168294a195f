#pragma once
// A seeded program folder with the data module active on it, and SQL helpers to write fixture
// rows and read back what the forms stored.
#include <QApplication>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "tests/app/shell/app_fixture.h"

// Readable texts in failure messages.

namespace app::registers::test {

class RegisterTest : public app::shell::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dm = std::make_unique<app::shell::TDM>();
        dm->Activate(folder);
        dm->vProgramaAberto = true;
    }
    void TearDown() override {
        dm.reset();
        AppTest::TearDown();
    }
    // The rows of a query, each value as text ("" for null), joined by "|".
    std::vector<QString> Rows(const QString& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(app::shell::ToTable(sql));
        q.Open();
        std::vector<QString> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList values;
            for (int i = 0; i < q.Fields().Count(); ++i) values << app::shell::FromTable(q.Fields()[i]->AsString());
            rows.push_back(values.join('|'));
        }
        q.Close();
        return rows;
    }
    QString Texts() const {
        QStringList texts;
        for (const auto& m : messages.shown) texts << m.text;
        return texts.join(" / ");
    }
    std::unique_ptr<app::shell::TDM> dm;
};

}  // namespace app::registers::test
