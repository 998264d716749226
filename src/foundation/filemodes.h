#pragma once

#include <QFileDevice>
#include <QString>

#include <sys/types.h>

// The one rule for the modes of what the program writes, which every writer
// follows:
// - The program's private data (settings with the sign-in token, caches,
//   logs, crash files, backup codes, the downloaded installer) is the user's
//   alone: files 0600 (0700 for a program), in folders 0700 (privatefiles.h
//   makes and tightens them).
// - A file the user saves or exports into a folder of their own (Downloads,
//   a folder chosen in a save dialog) gets the mode the user's umask gives,
//   as any program's would: 0666 & ~umask, and a folder made for it
//   0777 & ~umask.
namespace utils {

enum class FileUse {
    Private,      // the program's own data
    UserDocument, // saved or exported by the user into a folder of their own
};

// The process's umask, read without changing it.
mode_t currentUmask();

// The mode a file of this use has once written.
QFileDevice::Permissions fileMode(FileUse use);

// Gives a file being written (a temporary file or a QSaveFile before its
// commit) or just written the mode of its use. False when it can't be set.
bool applyFileMode(QFileDevice& file, FileUse use);
bool applyFileMode(const QString& path, FileUse use);

// Makes the folder, with its missing parents, for files of this use.
bool makeFolderFor(const QString& path, FileUse use);

} // namespace utils
