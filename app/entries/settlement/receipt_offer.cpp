/*
 * Keeps one receipt printer for the whole program in a function-local static, empty until
 * SetReceiptPrinter fills it.
 */
#include "app/entries/settlement/receipt_offer.h"

namespace app::entries {
namespace {
ReceiptPrinter& Printer() {
    static ReceiptPrinter printer;
    return printer;
}
}  // namespace

void SetReceiptPrinter(ReceiptPrinter printer) { Printer() = std::move(printer); }
const ReceiptPrinter& GetReceiptPrinter() { return Printer(); }

}  // namespace app::entries
