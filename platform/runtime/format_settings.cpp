/*
 * Holds the one process-wide settings object, created on first use, and a scope that copies it,
 * overwrites it and later puts the copy back.
 */
#include "platform/runtime/format_settings.h"

namespace platform {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

TFormatSettingsScope::TFormatSettingsScope(const TFormatSettings& settings)
    : saved_(FormatSettings()) {
    FormatSettings() = settings;
}

TFormatSettingsScope::~TFormatSettingsScope() { FormatSettings() = saved_; }

}  // namespace platform
