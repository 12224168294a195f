#include "platform/ui/message/standard_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>

namespace platform::ui {
namespace {

struct Pair {
    const char* standard;
    const char* portuguese;
};

const Pair kTexts[] = {
    {"Warning", "Atenção"},     {"Error", "Atenção"},
    {"Information", "Atenção"}, {"Confirm", "Atenção"},
    {"&Yes", "&Sim"},           {"&No", "&Não"},
    {"OK", "OK"},               {"Cancel", "Cancelar"},
    {"&Help", "&Ajuda"},        {"Help", "Ajuda"},
    {"&Abort", "&Abortar"},     {"&Retry", "&Repetir"},
    {"&Ignore", "&Ignorar"},    {"&All", "&Tudo"},
    {"N&o to All", "N&ao para Tudo"}, {"Yes to &All", "Sim para &Tudo"},
    {"&Close", "&Fechar"},
    // The toolkit names these buttons without an accelerator.
    {"Close", "&Fechar"},       {"Abort", "&Abortar"},
    {"Retry", "&Repetir"},      {"Ignore", "&Ignorar"},
};

}  // namespace

QString StandardTexts::translate(const char* context, const char* sourceText, const char*, int) const {
    // Only the toolkit's standard button and title texts; everything else falls through.
    if (!context || !sourceText) return {};
    if (std::strcmp(context, "QPlatformTheme") != 0 && std::strcmp(context, "QMessageBox") != 0 &&
        std::strcmp(context, "QDialogButtonBox") != 0)
        return {};
    for (const Pair& p : kTexts)
        if (std::strcmp(p.standard, sourceText) == 0) return QString::fromUtf8(p.portuguese);
    return {};
}

bool InstallToolkitTranslation() {
    static QTranslator* toolkit = nullptr;
    if (toolkit) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    toolkit = t;
    QCoreApplication::installTranslator(toolkit);
    return true;
}

void InstallStandardTexts() {
    static StandardTexts* installed = nullptr;
    if (installed || !QCoreApplication::instance()) return;
    // The toolkit's own Portuguese (Brazil) texts speak for its print, file and other dialogs; the
    // standard texts installed after them are asked first, so their exact words win.
    InstallToolkitTranslation();
    installed = new StandardTexts(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

}  // namespace platform::ui
