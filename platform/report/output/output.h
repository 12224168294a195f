#pragma once
// Devices for a laid-out report: a PDF file, a printer after the print dialog, and a preview
// window. All paint the same display list. Dialogs and the preview window go through ReportUi, a
// seam that tests replace so that nothing waits for a user.
#include <QString>
#include <functional>

#include "platform/report/engine/display_list.h"

class QDialog;
class QPainter;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace platform::report {

// Paints one page; the painter's device must have the list's paper size (no margins).
void PaintPage(const DisplayList& list, size_t page, QPainter& painter);
// Paints every page onto a paged device (PDF writer or printer), starting a new page between them.
void PaintPages(const DisplayList& list, QPagedPaintDevice& device, QPainter& painter);

// Writes the report as a PDF file whose title is the document name. False with a message in
// *error when the file cannot be written.
bool WritePdf(const DisplayList& list, const QString& path, QString* error = nullptr);

class ReportUi {
public:
    virtual ~ReportUi() = default;
    // Shows the print dialog for the printer; true when the user chose to print.
    virtual bool ExecPrintDialog(QPrinter& printer, QWidget* parent);
    // Shows the ready preview window and returns when it is closed.
    virtual void ShowPreview(QDialog& window);
};
// The seam in force; tests install their own (nullptr restores the real dialogs).
ReportUi& CurrentReportUi();
void SetReportUi(ReportUi* ui);

// The file name the print dialog proposes for printing to a file: the document name made a valid
// file name (no "/" of its dates, nor other characters a file name cannot hold), with ".pdf", in
// the given folder.
QString ProposedFileName(const QString& documentName, const QString& folder);
// The folder of the proposed file (the program's folder unless set; empty restores that).
void SetPrintFolder(const QString& folder);

// Sets the printer up for the list: paper size and orientation, full page, document name, and the
// proposed file for printing to a file (PDF).
void SetUpPrinter(const DisplayList& list, QPrinter& printer);

// Prints after the print dialog; false when the dialog was cancelled or the list is empty.
bool PrintReport(const DisplayList& list, QWidget* parent = nullptr);

// Where the preview window appears: maximised, or over a given window (the main window) with its
// position and size.
struct PreviewOptions {
    QWidget* over = nullptr;   // nullptr: maximised
    QWidget* parent = nullptr; // owner of the window
};
// Shows the report in a preview window at 100 % zoom; its print button goes through PrintReport.
void PreviewReport(const DisplayList& list, const PreviewOptions& options = {});

}  // namespace platform::report
