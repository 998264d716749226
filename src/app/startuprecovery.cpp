/*
 * Turns pending markers in the settings into counts of failed starts: a marker still set when a
 * recover function runs means an earlier start never reached the point that clears it. recoverGpu
 * must run before applicationStands, which clears the graphics marker and its count.
 */
#include "startuprecovery.h"

#include "settingskeys.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

namespace startup {

bool recoverGpu(const QStringList& arguments)
{
    // The software switch wins when both are given. Either switch also skips the count below, so a
    // marker left pending is not held against the chosen mode.
    if (arguments.contains(QStringLiteral("--software-opengl"))) {
        settings::kUseSoftwareOpenGL.setValue(true);
        settings::kGpuCrashCount.setValue(0);
    } else if (arguments.contains(QStringLiteral("--hardware-opengl"))) {
        settings::kUseSoftwareOpenGL.setValue(false);
        settings::kGpuCrashCount.setValue(0);
    } else if (settings::kGpuInitPending.value()) {
        // From a count of 0, one pending start gives 1 and changes nothing; a second gives 2 and
        // stores software rendering, which applicationStands does not undo.
        const int count = settings::kGpuCrashCount.value() + 1;
        settings::kGpuCrashCount.setValue(count);
        if (count >= 2)
            settings::kUseSoftwareOpenGL.setValue(true);
    }
    const bool software = settings::kUseSoftwareOpenGL.value();
    if (software) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        qInfo() << "[main] Software rendering: QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu";
    }
    // Set only after the check above, which needs the marker as the previous start left it.
    settings::kGpuInitPending.setValueNow(true);
    return software;
}

void applicationStands()
{
    // On disk before anything else runs: a start that ends from here on
    // (killed, or crashed later) is not counted as one whose graphics
    // failed, however long the deferred write of the settings would wait.
    settings::kGpuCrashCount.setValue(0);
    settings::kGpuInitPending.setValueNow(false);
}

bool recoverWebEngine()
{
    bool deleted = false;
    if (settings::kWebEngineInitPending.value()) {
        const int count = settings::kWebEngineCrashCount.value() + 1;
        settings::kWebEngineCrashCount.setValue(count);
        if (count >= 2) {
            qInfo() << "[main] The web engine did not start twice in a row; deleting its profile"
                    << webEngineProfileFolder();
            QDir(webEngineProfileFolder()).removeRecursively();
            // The new profile again gets two failed starts before it is deleted.
            settings::kWebEngineCrashCount.setValue(0);
            deleted = true;
        }
    }
    settings::kWebEngineInitPending.setValueNow(true);
    return deleted;
}

QString webEngineProfileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/QtWebEngine");
}

} // namespace startup
