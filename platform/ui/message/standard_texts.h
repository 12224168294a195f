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

// Installs one StandardTexts on the application (once; later calls do nothing).
void InstallStandardTexts();

}  // namespace platform::ui
