#pragma once

#include <QString>
#include <QStringList>

// Recovery from earlier starts that died on the way: two starts in a row that
// ended before the application object stood choose software rendering; two
// that ended before the first web view was built delete the web engine's
// profile folder. The markers and counters live in the settings, so every
// step reads and writes them there.
namespace startup {

// Before the application object: the switches "--software-opengl" and
// "--hardware-opengl" among `arguments`, else the count of starts that died.
// Sets "QTWEBENGINE_CHROMIUM_FLAGS" to "--disable-gpu" when software
// rendering is chosen and returns whether it is; then marks the start as
// pending.
bool recoverGpu(const QStringList& arguments);

// The application object stands: the pending start is over, on disk when
// this returns.
void applicationStands();

// A start that will build the web engine: counts the previous start when it
// never built its first web view, deletes the profile folder after the second
// such start in a row, then marks this start as pending. Returns whether the
// folder was deleted.
bool recoverWebEngine();

// "<AppLocalData>/QtWebEngine": the web engine's profile folder.
QString webEngineProfileFolder();

} // namespace startup
