#include "app/shell/data/data_module.h"

#include <QFileInfo>
#include <QMessageBox>

#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "engine/components/table/table.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/locale/code_page.h"
#include "platform/ui/ini/ini_file.h"
#include "platform/ui/seams/seams.h"

namespace app::shell {
namespace {
TDM* gInstance = nullptr;
}

QString FromTable(const std::string& text) { return QString::fromStdU16String(platform::Cp1252ToUtf16(text)); }

std::string ToTable(const QString& text) { return platform::Utf16ToCp1252(text.toStdU16String()); }

TDM::TDM()
    : scope_(std::make_unique<korvel::TComponentLayerScope>()),
      database_(std::make_unique<korvel::TKORVELDatabase>()),
      config_(std::make_unique<korvel::TKORVELTable>()) {
    database_->SetDatabaseName("Database1");
    config_->SetDatabaseName("Database1");
    config_->SetTableName("T03_CONF");
    const QString ini = IniPath();
    if (!QFileInfo::exists(ini) && !platform::ui::WriteIniInteger(ini, "INDICE", "Local", 9))
        MyMessage("Não foi possível gravar o arquivo " + ini + ".", "OK", platform::ui::DialogType::Error);
    gInstance = this;
}

TDM::~TDM() {
    try {
        Deactivate();
    } catch (...) {
    }
    config_.reset();
    database_.reset();
    if (gInstance == this) gInstance = nullptr;
}

TDM* TDM::Instance() { return gInstance; }

QString TDM::IniPath() { return platform::ui::ProgramFolder() + "Vermana10.ini"; }

void TDM::Activate(const QString& folder) {
    database_->Close();
    database_->SetDirectory(folder.toStdString());
    database_->Open();
}

void TDM::Deactivate() {
    if (config_->Active()) config_->Close();
    database_->Close();
}

bool TDM::Active() { return database_->Connected(); }

int TDM::MyMessage(const QString& vMsg, const QString& vBotao, platform::ui::DialogType vIcone, QWidget* vForm) {
    return platform::ui::MessageService::Show(vMsg, vBotao, vIcone, vForm);
}

bool TDM::AbreTabela(platform::TClientDataSet& vClientDS, const QString& vSQL, bool /*vPosicionaPonteiro*/) {
    try {
        vClientDS.Close();
        vClientDS.SetIndexName("");
        vClientDS.SetCommandText(ToTable(vSQL));
        vClientDS.Open();
        return true;
    } catch (...) {
        try {
            vClientDS.Close();
        } catch (...) {
        }
        return false;
    }
}

void TDM::AtualizaFlagBancoDados(const QString& vOpcao, bool vFlag) {
    static const char* const kOptions[] = {"AtualizaGrupo", "AtualizaPlano", "AtualizaBanco", "AtualizaCliente",
                                           "AtualizaFornec"};
    std::string column;
    for (const char* option : kOptions)
        if (vOpcao == QLatin1String(option)) column = std::string("T03_") + option;
    if (column.empty() || !Active()) return;
    // Both configuration rows change together, in one transaction flushed at commit.
    korvel::TKORVELTable table;
    try {
        database_->StartTransaction();
        table.SetDatabaseName("Database1");
        table.SetTableName("T03_CONF");
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            table.Edit();
            table.FieldByName(column)->SetAsBoolean(vFlag);
            table.Post();
        }
        table.Close();
        database_->Commit(true);
    } catch (...) {
        try {
            if (table.Active()) {
                table.Cancel();
                table.Close();
            }
            if (database_->InTransaction()) database_->Rollback();
        } catch (...) {
        }
    }
}

}  // namespace app::shell
