#pragma once

// Records the warnings logged, from any thread, while it stands; every
// message still goes on to the handler before it (QtTest's, so that
// QTest::ignoreMessage keeps working). One at a time.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class WarningRecorder
{
public:
    // With `withDebug`, debug messages too: Qt reports some faults, a style
    // sheet's unknown property for one, only at that level.
    explicit WarningRecorder(bool withDebug = false) : m_withDebug(withDebug)
    {
        current() = this;
        m_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    ~WarningRecorder()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    // How many recorded warnings hold the text.
    int count(const QString& text) const
    {
        QMutexLocker lock(&m_mutex);
        int found = 0;
        for (const QString& line : m_warnings)
            found += line.contains(text) ? 1 : 0;
        return found;
    }

private:
    static WarningRecorder*& current()
    {
        static WarningRecorder* recorder = nullptr;
        return recorder;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WarningRecorder* recorder = current();
        if (!recorder)
            return;
        if (type == QtWarningMsg || (type == QtDebugMsg && recorder->m_withDebug)) {
            QMutexLocker lock(&recorder->m_mutex);
            recorder->m_warnings.append(message);
        }
        if (recorder->m_previous)
            recorder->m_previous(type, context, message);
    }

    const bool m_withDebug;
    mutable QMutex m_mutex;
    QStringList m_warnings;
    QtMessageHandler m_previous = nullptr;
};
