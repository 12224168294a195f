/*
 * Paints a laid-out report to a PDF file, a printer or a preview window. PaintPage turns one
 * page's draw items, measured in millimetres, into QPainter calls at the device's resolution, and
 * PaintPages runs it over the list and starts the new pages; PDF writing, printing and the
 * preview's repaint handler share that path. The page layout is set on the device before its
 * painter begins, because the painting code itself never looks at the paper size. The installed
 * ReportUi and the print folder are process-wide state without a lock.
 */
#include "platform/report/output/output.h"

#include <QDialog>
#include <QGraphicsView>
#include <QScrollBar>
#include <QTimer>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QCoreApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/report/engine/fonts.h"

namespace platform::report {
namespace {

// Not owned: whoever installs a ReportUi keeps it alive until another one, or nullptr, is set.
ReportUi* installedUi = nullptr;

// Qt describes a page size upright and takes the orientation separately, so the sides are sorted
// first: a 297 x 210 list gives A4 here and its direction comes from Orientation. Half a
// millimetre of tolerance lets rounded measures still count as A4; other sizes are passed on
// exactly, without matching them to a named format.
QPageSize PaperSize(const DisplayList& list) {
    const double shortSide = std::min(list.paperWidth, list.paperHeight);
    const double longSide = std::max(list.paperWidth, list.paperHeight);
    if (std::abs(shortSide - 210) < 0.5 && std::abs(longSide - 297) < 0.5) return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(shortSide, longSide), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

QPageLayout::Orientation Orientation(const DisplayList& list) {
    return list.Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

// Scales from the device's own resolution, so the same list comes out at the same physical size on
// each device: 10 mm is about 472 dots at 1200 dpi. A page index past the end paints nothing.
void PaintPage(const DisplayList& list, size_t page, QPainter& painter) {
    if (page >= list.pages.size()) return;
    QPaintDevice* device = painter.device();
    const double dotsX = device->logicalDpiX() / 25.4, dotsY = device->logicalDpiY() / 25.4;
    auto rect = [&](const DrawItem& i) { return QRectF(i.x * dotsX, i.y * dotsY, i.width * dotsX, i.height * dotsY); };
    auto pen = [&](const DrawItem& i, double points) {
        QPen p(Qt::black);
        // Weights are in points, 72 to the inch, so 1 point is about 16.7 dots at 1200 dpi. The
        // floor of 0.1 point matters because Qt draws a pen of width 0 as a one-pixel line
        // whatever the scale.
        p.setWidthF(std::max(0.1, points) / 72.0 * device->logicalDpiX());
        p.setStyle(i.lineStyle == LineStyle::Dashed ? Qt::DashLine : Qt::SolidLine);
        p.setCapStyle(Qt::FlatCap);
        return p;
    };
    // Pen, brush and font change from item to item; save and restore hand the painter back to the
    // caller as it was.
    painter.save();
    for (const DrawItem& item : list.pages[page].items) {
        switch (item.kind) {
            case DrawItem::Kind::Text: {
                if (item.text.empty()) break;
                painter.setPen(Qt::black);
                painter.setFont(ToQFont(item.font));
                // The text stays on one line and is not clipped, so a text wider than its item
                // runs over the edge instead of losing characters.
                const int align = (item.align == Align::Left    ? Qt::AlignLeft
                                   : item.align == Align::Right ? Qt::AlignRight
                                                                : Qt::AlignHCenter) |
                                  Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
                painter.drawText(rect(item), align, QString::fromStdString(item.text));
                break;
            }
            case DrawItem::Kind::Line: {
                // The longer side of the item gives the direction and the shorter one is ignored.
                // Equal sides count as horizontal.
                const bool horizontal = item.width >= item.height;
                const QLineF line = horizontal ? QLineF(item.x * dotsX, item.y * dotsY, (item.x + item.width) * dotsX, item.y * dotsY)
                                               : QLineF(item.x * dotsX, item.y * dotsY, item.x * dotsX, (item.y + item.height) * dotsY);
                if (item.lineStyle == LineStyle::Double) {
                    // Two thin rules, one weight apart, centred on the line's place.
                    painter.setPen(pen(item, item.weight / 3));
                    // Half the weight, turned from points into millimetres. A weight of 3 points
                    // gives two 1-point rules whose centres lie 1.5 points to either side, leaving
                    // 2 points clear between them.
                    const double gap = item.weight / 72.0 * 25.4 / 2;
                    const QPointF offset = horizontal ? QPointF(0, gap * dotsY) : QPointF(gap * dotsX, 0);
                    painter.drawLine(line.translated(-offset));
                    painter.drawLine(line.translated(offset));
                } else {
                    painter.setPen(pen(item, item.weight));
                    painter.drawLine(line);
                }
                break;
            }
            case DrawItem::Kind::Box:
                painter.setPen(pen(item, item.weight));
                // drawRect also fills with the current brush, which would cover what was painted
                // below the box.
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect(item));
                break;
            case DrawItem::Kind::Fill: {
                const QRectF r = rect(item);
                // Written as a negated test so that a NaN size is skipped too, along with empty
                // and negative ones.
                if (!(r.width() > 0 && r.height() > 0)) break;
                const QColor colour = QColor::fromRgb(item.color & 0xFFFFFF);
                if (item.gradient) {
                    // The shade runs from left to right, from gradientFrom to the item's own
                    // colour.
                    QLinearGradient shade(r.topLeft(), r.topRight());
                    shade.setColorAt(0, QColor::fromRgb(item.gradientFrom & 0xFFFFFF));
                    shade.setColorAt(1, colour);
                    painter.fillRect(r, QBrush(shade));
                } else {
                    painter.fillRect(r, colour);
                }
                break;
            }
            case DrawItem::Kind::CheckBox: {
                // The pen takes its dash style from the item, so a copy forced to solid keeps the
                // frame and the tick unbroken.
                DrawItem frame = item;
                frame.lineStyle = LineStyle::Solid;
                painter.setPen(pen(frame, 0.75));
                painter.setBrush(Qt::NoBrush);
                const QRectF r = rect(item);
                painter.drawRect(r);
                if (item.checked) {
                    painter.setPen(pen(frame, 1.5));
                    // The tick is two strokes placed by fractions of the box, so it scales with
                    // it: in a 10 x 10 box it goes from (2, 5.5) down to (4.2, 8) and up to (8.2,
                    // 2).
                    painter.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.55),
                                     QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.8));
                    painter.drawLine(QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.8),
                                     QPointF(r.left() + r.width() * 0.82, r.top() + r.height() * 0.2));
                }
                break;
            }
        }
    }
    painter.restore();
}

// The painter must already be active on the device. Beginning it opens the first page, so a new
// page is asked for only from the second one on; otherwise the output would start with a blank
// page.
void PaintPages(const DisplayList& list, QPagedPaintDevice& device, QPainter& painter) {
    for (size_t p = 0; p < list.pages.size(); ++p) {
        if (p > 0) device.newPage();
        PaintPage(list, p, painter);
    }
}

// An empty list is refused before the writer is created, so no file is touched for it. Failure can
// show at either end of the painting, when the painter begins or when it ends, and both give the
// same message.
bool WritePdf(const DisplayList& list, const QString& path, QString* error) {
    if (list.pages.empty()) {
        if (error) *error = QStringLiteral("The report has no pages");
        return false;
    }
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setTitle(QString::fromStdString(list.documentName));
    writer.setCreator(QStringLiteral("Vermana"));
    // Zero margins put the painter's origin at the corner of the paper, which is where the item
    // coordinates start.
    writer.setPageLayout(QPageLayout(PaperSize(list), Orientation(list), QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error) *error = QStringLiteral("Could not write the file %1").arg(path);
        return false;
    }
    PaintPages(list, writer, painter);
    if (!painter.end()) {
        if (error) *error = QStringLiteral("Could not write the file %1").arg(path);
        return false;
    }
    return true;
}

// The dialog works on the caller's printer, so the user's choices are already in it when this
// returns true.
bool ReportUi::ExecPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Blocks in the dialog's own event loop. PreviewReport depends on that, since its window is a
// local variable that goes away once this returns.
void ReportUi::ShowPreview(QDialog& window) { window.exec(); }

ReportUi& CurrentReportUi() {
    static ReportUi real;
    return installedUi ? *installedUi : real;
}

void SetReportUi(ReportUi* ui) { installedUi = ui; }

QString& PrintFolder() {
    static QString folder;
    return folder;
}

void SetPrintFolder(const QString& folder) { PrintFolder() = folder; }

// Replaces control characters and those in the list by "-", then trims blanks and drops trailing
// dots: "Sales 01/02/2024." becomes "Sales 01-02-2024.pdf". A name with nothing left, such as
// "...", falls back to a fixed one.
QString ProposedFileName(const QString& documentName, const QString& folder) {
    QString name;
    for (QChar c : documentName) {
        const bool bad = c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c);
        name += bad ? QChar('-') : c;
    }
    name = name.trimmed();
    while (name.endsWith('.')) name.chop(1);
    if (name.isEmpty()) name = QStringLiteral("Relatorio");
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

void SetUpPrinter(const DisplayList& list, QPrinter& printer) {
    printer.setFullPage(true);
    const QString name = QString::fromStdString(list.documentName);
    printer.setDocName(name);
    printer.setPageLayout(QPageLayout(PaperSize(list), Orientation(list), QMarginsF(0, 0, 0, 0)));
    // The print dialog proposes this file when printing to a file; the printer itself stays the
    // system's default when there is one.
    const QString folder = PrintFolder().isEmpty() ? QCoreApplication::applicationDirPath() : PrintFolder();
    // Setting a file name that ends in .pdf switches QPrinter to PDF output. The format is
    // therefore read before and the native one put back after, or the job would go to the file
    // instead of the printer. A printer that was already in PDF format stays there.
    const QPrinter::OutputFormat format = printer.outputFormat();
    printer.setOutputFileName(ProposedFileName(name, folder));
    if (format == QPrinter::NativeFormat) printer.setOutputFormat(QPrinter::NativeFormat);
}

// The printer is set up before the dialog, so the dialog opens with the list's paper, and the
// painter begins after it, so the user's choices take effect. False also covers a painter that
// cannot begin or end.
bool PrintReport(const DisplayList& list, QWidget* parent) {
    if (list.pages.empty()) return false;
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(list, printer);
    if (!CurrentReportUi().ExecPrintDialog(printer, parent)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    PaintPages(list, printer, painter);
    return painter.end();
}

// The list is captured by reference in the handlers below, so it must stay valid until the preview
// closes.
void PreviewReport(const DisplayList& list, const PreviewOptions& options) {
    QDialog window(options.parent);
    window.setObjectName(QStringLiteral("reportPreview"));
    window.setWindowTitle(QString::fromStdString(list.documentName));
    window.setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint);
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(list, printer);
    auto* preview = new QPrintPreviewWidget(&printer, &window);
    preview->setObjectName(QStringLiteral("pages"));
    preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    // Runs whenever the preview needs its pages again, and paints the whole list each time.
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, preview, [&list](QPrinter* target) {
        QPainter painter;
        if (!painter.begin(target)) return;
        PaintPages(list, *target, painter);
        painter.end();
    });
    auto* print = new QPushButton(QStringLiteral("Imprimir"), &window);
    print->setObjectName(QStringLiteral("print"));
    // Printing sets up a printer of its own; the preview's printer is not reused, and the preview
    // stays open behind the dialog.
    QObject::connect(print, &QPushButton::clicked, &window, [&list, &window] { PrintReport(list, &window); });
    auto* close = new QPushButton(QStringLiteral("Fechar"), &window);
    close->setObjectName(QStringLiteral("close"));
    QObject::connect(close, &QPushButton::clicked, &window, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(print);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(buttons);
    layout->addWidget(preview, 1);
    preview->updatePreview();
    preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    preview->setZoomFactor(1.0);
    // The view centres on the first page; the preview opens at that page's top instead, also after
    // the window takes its final size.
    auto toTop = [preview] {
        // The scrolling view is an inner child of the preview widget, so it is looked up by type;
        // if there is none, the position is left alone.
        if (auto* view = preview->findChild<QGraphicsView*>())
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    };
    QObject::connect(preview, &QPrintPreviewWidget::previewChanged, preview, toTop);
    // A zero timer fires once the event loop runs, that is, after ShowPreview has started showing
    // the window.
    QTimer::singleShot(0, preview, toTop);
    if (options.over) {
        // A maximised state would override the geometry, so it is cleared first.
        window.setWindowState(Qt::WindowNoState);
        window.setGeometry(options.over->geometry());
    } else {
        window.setWindowState(Qt::WindowMaximized);
    }
    CurrentReportUi().ShowPreview(window);
}

}  // namespace platform::report
