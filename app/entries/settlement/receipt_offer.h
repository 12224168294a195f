#pragma once
// Where a settled receivable meets the receipt: the settlement form hands over what the receipt
// shows (date, what it refers to, amount, the client's name and the document note) to whatever
// prints receipts. Until a printer is installed, the offer is made but prints nothing.
#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>

namespace app::entries {

struct ReceiptRequest {
    QDate date;         // settlement date
    QString referente;  // the entry's history
    double value = 0;   // amount received
    QString name;       // the party's name as shown
    QString obs1;       // "Documento " + the document, or empty
};

using ReceiptPrinter = std::function<void(const ReceiptRequest& request, QWidget* owner)>;
void SetReceiptPrinter(ReceiptPrinter printer);  // null: none
const ReceiptPrinter& GetReceiptPrinter();

}  // namespace app::entries
