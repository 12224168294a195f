#pragma once
// A small ini file writer with the semantics the program's settings file needs: find the section,
// replace or append the key, keep every other line of the file as it stands.
#include <QString>

namespace platform::ui {

// Writes key=value into [section] of the file at path, creating the file or the section when
// missing. Section and key names match without regard to ASCII case. The file is written to a
// temporary name and renamed over the old one. Returns false when the file cannot be written.
bool WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value);
bool WriteIniInteger(const QString& path, const QString& section, const QString& key, int value);

// The value of key in [section], or fallback when the file, section or key is missing.
QString ReadIniString(const QString& path, const QString& section, const QString& key, const QString& fallback = {});
// The same over the text of an ini file held in memory.
QString ReadIniText(const QString& text, const QString& section, const QString& key, const QString& fallback = {});

}  // namespace platform::ui
