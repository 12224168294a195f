#pragma once
// Texts of the tests are written in UTF-8; the engine and the locale layer take Windows-1252.
#include <string>

#include "platform/locale/code_page.h"

namespace vermana_test {

inline std::string W(const char* utf8) { return platform::Utf8ToCp1252(utf8); }

}  // namespace vermana_test
