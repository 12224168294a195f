#pragma once
// The program's visual styles: nine named looks over the Fusion style, in a frozen order. The
// configuration stores a position in this list, so the order never changes between versions.
#include <QPalette>
#include <QString>
#include <QStringList>

namespace platform::ui {

// The style names in their stored order.
const QStringList& StyleNames();
// The style applied first at every start.
inline const char* const kStartStyle = "Cyan Night";
// The position stored by default (a fresh configuration row).
constexpr int kDefaultStylePosition = 4;

// The palette of a named style; false for an unknown name. "Windows" is Fusion's own palette.
bool StylePalette(const QString& name, QPalette& palette);
// Applies the named style to the whole application; false (and nothing changes) for an unknown name.
bool ApplyStyle(const QString& name);
// The name of the style applied last ("Windows" before any).
QString CurrentStyle();

}  // namespace platform::ui
