#pragma once
// Per-user folders of the application, following the XDG base-directory rules.
// Each is <base>/<application id>; none is created here.
#include <QString>

namespace StandardPaths {
QString configDirectory(); // $XDG_CONFIG_HOME/<id>, default ~/.config/<id>
QString dataDirectory();   // $XDG_DATA_HOME/<id>, default ~/.local/share/<id>
QString cacheDirectory();  // $XDG_CACHE_HOME/<id>, default ~/.cache/<id>
QString stateDirectory();  // $XDG_STATE_HOME/<id>, default ~/.local/state/<id> (logs)
// $XDG_VIDEOS_DIR (or the user-dirs file's entry), else ~/Videos.
QString videosDirectory();
// Creates the directory with its parents when it is not an existing directory.
bool ensureDirectory(const QString& path);
} // namespace StandardPaths
