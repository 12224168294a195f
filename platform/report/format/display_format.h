#pragma once
// Display masks of report fields: number masks in the style "##,###,##0.00" and date patterns,
// written with the separators of the process's format settings (decimal "," and thousands "."
// in the application).
#include <string>
#include <string_view>

#include "platform/runtime/format_settings.h"

namespace platform::report {

// Formats `value` with a number mask. A mask holds up to three sections separated by ";": for
// positive values, for negative values (written without a minus sign) and for zero. In a section
// "0" is a digit always written, "#" a digit written only when significant, "." the place of the
// decimal separator and "," (anywhere among the integer digits) asks for thousands separators.
// Text in single or double quotes, and any other character before the first or after the last
// digit placeholder, is copied as it stands. The value is rounded half away from zero at the shown
// decimals (from its 15 significant digits). An empty mask gives the general float text. A mask
// of "#" only writes nothing for zero ("########" leaves a zero blank).
std::string FormatFloatMask(std::string_view mask, double value,
                            const TFormatSettings& settings = FormatSettings());

}  // namespace platform::report
