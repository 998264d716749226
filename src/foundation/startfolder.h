#pragma once

#include <QString>

// Where file dialogs start when the program has no folder of its own to
// offer. A dialog given a folder that does not exist opens in the process's
// working folder, which means nothing to the user.
namespace utils {

// The user's Downloads folder when it exists, else the home folder.
QString startFolder();

// Where an open dialog starts from a remembered folder: the folder while it
// exists, else startFolder().
QString openStartFolder(const QString& remembered);

// A save dialog's proposed path: kept when its folder exists, else the same
// file name in startFolder().
QString proposedSavePath(const QString& path);

} // namespace utils
