// Launch-link schemes for the current user: an XDG desktop entry that names the program as the
// handler of every scheme (entries of other versions kept) and xdg-mime's default per scheme.
#pragma once

#include <QString>
#include <QStringList>

namespace zentrel {
namespace SchemeRegistration {

constexpr const char *desktopFileName = "zentrel-player.desktop";

// $XDG_DATA_HOME/applications/zentrel-player.desktop
QString desktopFilePath();
// The Exec value: the program path quoted by the Desktop Entry rules, then %u (one argument).
QString execValue(const QString &programPath);
// Writes the entry and asks xdg-mime to make it the default; false with the reason in error.
bool registerSchemes(const QString &programPath, const QString &name, const QStringList &schemes, QString &error);

} // namespace SchemeRegistration
} // namespace zentrel
