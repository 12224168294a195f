#pragma once
// Free functions the forms share: proper-casing of names, dates as sortable text, positions of a
// character, file helpers of the program folder, the desktop shortcut, and amounts in Portuguese
// words justified into fixed-width lines (receipts and cheque copies).
#include <QDate>
#include <QString>
#include <QStringList>

namespace app::shell {

// Trimmed, lower-cased, every word of three letters or more capitalised except "das", "dos",
// "para" and "por". Two blanks in a row stay two blanks.
QString FormataNomeProprio(const QString& text);

// The text without the blanks and control characters (codes up to 32) at both ends.
QString Trim(const QString& text);

// Replaces every occurrence of the one-character text find by replacement.
QString SubstituiCaractere(const QString& text, const QString& find, const QString& replacement);

// yyyy<sep>MM<sep>dd.
QString DataParaTexto(const QString& separator, const QDate& date);

// 1-based position of the last occurrence of the one-character text ch in text; 0 when absent.
int UltimaPosicao(const QString& ch, const QString& text);

// Copies file into folder (which ends with "/"; created, one level, when missing), over an existing
// file of that name. Returns the copy's path, or empty after telling the user why it failed. A
// file already in the folder is not copied.
QString CopiaArquivoParaPasta(const QString& file, const QString& folder);

// Deletes the ordinary files of the program folder whose names match the mask ("*", "?"; case
// ignored). Failures are ignored.
void ExcluiArquivos(const QString& mask);

// Opens a file through the system: started when it is an executable, else handed to the desktop.
// The result is not examined.
void ExecutaArquivo(const QString& file, const QString& parameters);

// Writes the desktop shortcut named name that starts this program in its folder; failures ignored.
void CriaAtalho(const QString& name);

// Cuts text at fixed positions into lineCount lines of width characters, widens each line from the
// right by doubling blanks until it fills the width (not when more than 20 blanks are missing, the
// line ends with "." or it has no blank to widen), and fills the rest with the fill character.
// Returns lineCount * width characters.
QString AjustaLinhas(const QString& text, int lineCount, int width, QChar fill);

// Writes amount (0,00 to 999.999.999,99; a negative amount is written as its absolute value) in
// Portuguese words between prefix and suffix, justified into lineCount lines of width characters
// with the fill character; lines receives lineCount texts. Currency 1 Cruzeiro, 2 Dolar, 3 or 0
// Real. Returns false, leaving lines filled with the fill character only, for an amount out of range.
bool ValorPorExtenso(QStringList& lines, const QString& prefix, double amount, const QString& suffix,
                     int lineCount, int width, QChar fill, int currency);

// The words of amount before justification (prefix and suffix included); empty when out of range.
QString ValorPorExtensoTexto(const QString& prefix, double amount, const QString& suffix, int currency);

}  // namespace app::shell
