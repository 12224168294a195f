#pragma once
// Brazilian taxpayer numbers: CPF (persons, 11 digits) and CNPJ (companies, 14 digits).
// Used by the register forms when focus leaves the number's edit.
#include <QString>

namespace platform::ui {

// True for an empty text. Otherwise the text may hold only digits, blanks and "-", ".", "/", "_";
// its digits must number 11, not all the same, with both check digits right (modulo 11).
bool IsValidCpf(const QString& text);
// As IsValidCpf with 14 digits and the CNPJ check-digit weights.
bool IsValidCnpj(const QString& text);

}  // namespace platform::ui
