#pragma once

#include <QString>

#include <atomic>

// The private half of the rule in filemodes.h. The application's folders and
// files hold the sign-in token and the user's content: on a machine shared
// by several users they are the user's alone, folders 0700 and files 0600.
// Modes are only ever tightened: the bits of the group and of others are
// taken away, nothing is added to what the user set.
namespace utils {

// Creates the folder with its missing parents; the folder itself is
// tightened (new: 0700). False when it cannot be made.
bool makePrivateFolder(const QString& path);

// Takes the group's and others' bits from a file or folder that exists.
void makePrivate(const QString& path);

// The settings file and the folder it lies in (which the settings store
// makes itself), after a write.
void makePrivateSettingsFile(const QString& path);

// The application's folders that exist (local data with its logs, state,
// pictures and crash reports, configuration with the settings file, cache)
// tightened, and the settings file; the settings folder is made when
// missing, so the settings file is born inside a private folder. What lies
// in the folders is then out of others' reach; tightenApplicationTrees
// tightens it too. Once at start.
void tightenApplicationFolders();

// All that lies in the application's folders tightened, until `stop` is
// set: long with a large store of pictures, so it runs on a thread of its
// own (ApplicationFilesTightening).
void tightenApplicationTrees(const std::atomic<bool>& stop);

} // namespace utils
