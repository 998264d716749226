#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <memory>

class QSettings;
class QTimer;

// The writes of the settings file. A value set is held in the process's
// shared settings cache, seen at once by every reader in the process, and
// the file is written a short while later on a worker thread, with all the
// values set meanwhile: one write for a burst of values, none on the GUI
// thread. The file is replaced whole (written aside, then renamed), so a
// kill leaves the old file or the new one; what is still held is written
// when the application is about to quit and when the store goes.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    static SettingsStore& instance();
    ~SettingsStore() override;

    // A value equal to the one held changes nothing and writes nothing.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Reads without writing the file: through the held values while some
    // wait to be written, otherwise from the file as it is now.
    QVariant value(const QString& key, const QVariant& fallback) const;
    bool contains(const QString& key) const;
    // Whether values set or removed wait to be written.
    bool hasUnwrittenValues() const;

    // Writes what is held now, on the calling thread, and returns once it is
    // on disk.
    void writeNow();

    // How long a value waits before the write; shortened by tests.
    void setWriteDelay(int milliseconds);
    int writeDelay() const { return m_delayMs; }

signals:
    // A write of the file ended (on disk, or failed and logged).
    void written();

private:
    SettingsStore();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The held settings of the current organisation and application names;
    // the caller holds m_mutex.
    QSettings& held();
    // The timer of the delayed writes, made on the application's thread once
    // there is an application; false when there is none (yet) here.
    bool ensureTimer();
    void applicationEnds();
    void changed();
    void scheduleWrite();
    void writeInBackground();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QString m_names;
    quint64 m_generation = 0; // bumped by every change
    quint64 m_writtenGeneration = 0;
    QTimer* m_timer = nullptr;
    bool m_ended = false; // the application went: writes are made at once
    QThreadPool m_pool;
    int m_delayMs;
};
