#pragma once
// Portuguese texts for the toolkit's standard dialog titles and buttons, installed at start
// before any dialog is shown.
#include <QTranslator>

namespace platform::ui {

class StandardTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs the toolkit's Portuguese (Brazil) translation (Debian's qt6-translations-l10n), once;
// false when it is not installed.
bool InstallToolkitTranslation();
// Installs the toolkit's translation, then one StandardTexts over it (once; later calls do nothing).
void InstallStandardTexts();

}  // namespace platform::ui
