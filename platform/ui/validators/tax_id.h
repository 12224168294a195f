#pragma once
// Brazilian taxpayer numbers: CPF (persons, 11 digits) and CNPJ (companies, 14 digits).
// Used by the register forms when focus leaves the number's edit.
#include <QLineEdit>
#include <QString>

namespace platform::ui {

// True for an empty text. Otherwise the text may hold only digits, blanks and "-", ".", "/", "_";
// its digits must number 11, not all the same, with both check digits right (modulo 11).
bool IsValidCpf(const QString& text);
// As IsValidCpf with 14 digits and the CNPJ check-digit weights.
bool IsValidCnpj(const QString& text);

// Makes a CPF or CNPJ edit take the number in its written form ("529.982.247-25",
// "11.222.333/0001-81", typed or pasted): the punctuation "." "-" "/" is dropped as it comes in,
// so the edit holds at most length characters, the width of the column it is stored in.
void SetTaxIdInput(QLineEdit& edit, int length);

}  // namespace platform::ui
