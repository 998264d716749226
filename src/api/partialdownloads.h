#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

// The program's partial downloads: a kept download is written as it
// arrives to a hidden ".velquor-download-XXXXXX.part" in the folder it goes
// to, and the process writing it holds a lock on it (flock) for as long as
// it has it open. A partial file whose lock is free was left by a download
// that ended without cleaning up (a kill, a crash, a power cut) and is
// removed; one that is locked belongs to a download running now, in this
// process or another instance, and is left alone. A finished download that
// waits to be saved keeps its lock too: a QTemporaryFile that is closed
// keeps its file open underneath until it is removed.
//
//   removeLeftovers(folder);                   // when a download starts there
//   auto file = createPartialDownload(folder); // locked before it has a name
namespace partialdownloads {

// The name filter of the partial files in a folder.
QString nameFilter();

// A new partial file in `folder`, open for reading and writing and locked;
// it has its name once it is locked (see QTemporaryFile's unnamed files), so
// no sweep finds it unlocked. Null, with the reason in `error`, when it
// can't be made.
std::unique_ptr<QTemporaryFile> createPartialDownload(const QString& folder, QString* error);

// Removes the partial files in `folder` that no running download holds;
// returns how many were removed. Safe on any thread.
int removeLeftovers(const QString& folder);

// The same for each folder, on a thread of the global pool (at start: a
// folder on a slow disk keeps nobody waiting).
void removeLeftoversAside(const QStringList& folders);

} // namespace partialdownloads
