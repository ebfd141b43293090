// The pictures of the window's commands and of the project's items: the
// desktop's freedesktop icon theme, else the small set the program brings
// for names the theme lacks.
#pragma once

#include <QIcon>

#include <string>

namespace orvel {

// Chooses an installed theme (Breeze, else Adwaita) when the platform names
// none, as on a bare X server or offscreen. Called once before the first icon.
void UseIconTheme();
// The theme's picture of the name, else the bundled one, else a plain
// command picture; null for an empty name.
QIcon ThemeIcon(const std::string& name);
// The picture with a small link arrow in its corner: an item kept in a file
// of its own.
QIcon ExternalIcon(const QIcon& icon);

} // namespace orvel
