/*
 * Reads and writes single ini keys by working on the text as a list of lines. Both readers share
 * one search, over a file or over text in memory. A write loads the lines afresh, changes or
 * inserts one entry and then replaces the whole file, so nothing is cached between calls. Line
 * ends are written as CRLF whatever they were before.
 */
#include "platform/ui/ini/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform::ui {
namespace {

QStringList SplitLines(QString text) {
    text.replace("\r\n", "\n");
    QStringList lines = text.split('\n');
    // Text ending in a line break splits into one extra empty piece; dropping it keeps repeated
    // writes from adding a blank line at the end each time.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// The file's lines (without their line ends), or an empty list when it cannot be read.
QStringList ReadLines(const QString& path, bool* existed) {
    QFile file(path);
    *existed = file.exists();
    if (!file.open(QIODevice::ReadOnly)) return {};
    return SplitLines(QString::fromUtf8(file.readAll()));
}


// The section name of a "[name]" line, or a null string for any other line.
QString SectionOf(const QString& line) {
    QString t = line.trimmed();
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.mid(1, t.size() - 2).trimmed();
    return {};
}

// The key of a "key=value" line, or a null string.
QString KeyOf(const QString& line) {
    int eq = line.indexOf('=');
    if (eq <= 0) return {};
    return line.left(eq).trimmed();
}

QString FindValue(const QStringList& lines, const QString& section, const QString& key, const QString& fallback) {
    bool inSection = false;
    for (const QString& line : lines) {
        QString name = SectionOf(line);
        // A section name that occurs twice is searched in both places, and the first matching key
        // wins.
        if (!name.isNull()) { inSection = name.compare(section, Qt::CaseInsensitive) == 0; continue; }
        if (!inSection) continue;
        // Only the first '=' separates, so "a=b=c" gives the value "b=c".
        if (KeyOf(line).compare(key, Qt::CaseInsensitive) == 0) return line.mid(line.indexOf('=') + 1).trimmed();
    }
    return fallback;
}

}  // namespace

bool WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value) {
    bool existed = false;
    QStringList lines = ReadLines(path, &existed);
    const QString entry = key + '=' + value;
    int sectionStart = -1;
    int sectionEnd = lines.size();  // first line after the section
    for (int i = 0; i < lines.size(); ++i) {
        QString name = SectionOf(lines[i]);
        if (name.isNull()) continue;
        // Tested before the name is compared, so the next header ends the section even if it
        // repeats the same name.
        if (sectionStart >= 0) { sectionEnd = i; break; }
        if (name.compare(section, Qt::CaseInsensitive) == 0) sectionStart = i;
    }
    if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines.append(QString());
        lines.append('[' + section + ']');
        lines.append(entry);
    } else {
        int replaced = -1;
        for (int i = sectionStart + 1; i < sectionEnd; ++i)
            if (KeyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0) { replaced = i; break; }
        if (replaced >= 0) {
            lines[replaced] = entry;
        } else {
            // After the section's last non-blank line.
            int at = sectionEnd;
            while (at > sectionStart + 1 && lines[at - 1].trimmed().isEmpty()) --at;
            // With the header at 0, a key at 1, blanks at 2 and 3 and the next header at 4, at
            // moves from 4 to 2, and the blanks still separate the sections.
            lines.insert(at, entry);
        }
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes = lines.join("\r\n").toUtf8() + "\r\n";
    // Returning before commit() makes QSaveFile discard its temporary file, so the old file stays
    // in place.
    if (out.write(bytes) != bytes.size()) return false;
    return out.commit();
}

bool WriteIniInteger(const QString& path, const QString& section, const QString& key, int value) {
    return WriteIniString(path, section, key, QString::number(value));
}

QString ReadIniString(const QString& path, const QString& section, const QString& key, const QString& fallback) {
    bool existed = false;
    return FindValue(ReadLines(path, &existed), section, key, fallback);
}

QString ReadIniText(const QString& text, const QString& section, const QString& key, const QString& fallback) {
    return FindValue(SplitLines(text), section, key, fallback);
}

}  // namespace platform::ui
