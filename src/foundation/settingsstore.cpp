#include "settingsstore.h"

#include "privatefiles.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// Within a second on disk, however busy the disk.
constexpr int kDefaultWriteDelayMs = 500;

QString currentNames()
{
    return QCoreApplication::organizationName() + QLatin1Char('\n') + QCoreApplication::applicationName();
}

// A writer of the settings file holds the lock file beside it while it
// writes. One killed after it made that file and before it wrote into it
// leaves it empty, which the next writer takes for held until it is half a
// minute old: every settings access waits that long behind it. A lock file
// that no live process holds (the holder's native lock went with it) is
// removed before writing.
void removeAbandonedLock(const QString& settingsFile)
{
    QLockFile lock(settingsFile + QStringLiteral(".lock"));
    if (QFileInfo::exists(settingsFile + QStringLiteral(".lock")) && lock.removeStaleLockFile())
        qInfo().noquote() << "[SettingsStore] Removed the lock file a killed writer left:" << settingsFile + ".lock";
}

// Writes whatever the process's shared cache of the settings file holds
// beyond the file: a settings object writes it when it is made.
void writeFile(const QString& settingsFile)
{
    removeAbandonedLock(settingsFile);
    QSettings settings;
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning().noquote() << "[SettingsStore] Writing" << settings.fileName() << "failed:" << settings.status();
    // The settings file holds the sign-in token: the user's alone from its
    // first write on.
    utils::makePrivateSettingsFile(settings.fileName());
}

// The file holds the sign-in token: it is born the user's alone. Every
// settings object of the process shares one cache and may be the one that
// writes it first; a rewrite keeps the mode of the file it replaces.
void createPrivateFile(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    utils::makePrivateFolder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The value's content as the settings file would keep it; nothing for a
// type with no stream operators, whose contents cannot be compared.
std::optional<QByteArray> streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    if (!QMetaType::save(stream, value.userType(), value.constData()))
        return std::nullopt;
    return bytes;
}

// Whether a value set is the one held already: of the same type and with the
// same content as the settings file keeps it. The file gives plain numbers
// and switches back as text, which a value set later is compared with as
// text, and it keeps no null text apart from an empty one; whatever else
// differs counts as a change.
bool sameAsHeld(const QVariant& held, const QVariant& value)
{
    if (held.userType() != QMetaType::QString) {
        if (held.userType() != value.userType())
            return false;
        if (!held.isValid())
            return true;
        const std::optional<QByteArray> heldBytes = streamed(held);
        return heldBytes && heldBytes == streamed(value);
    }
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return held.toString() == value.toString();
    default:
        return false;
    }
}

} // namespace

SettingsStore& SettingsStore::instance()
{
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() : m_delayMs(kDefaultWriteDelayMs)
{
    m_pool.setMaxThreadCount(1);
}

bool SettingsStore::ensureTimer()
{
    if (m_timer)
        return true;
    if (m_ended)
        return false;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return false;
    moveToThread(application->thread());
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SettingsStore::writeInBackground);
    connect(application, &QCoreApplication::aboutToQuit, this, &SettingsStore::writeNow, Qt::DirectConnection);
    // Also when the application goes without quitting its event loop: the
    // timer goes with its thread's event dispatcher, the values are written.
    qAddPostRoutine([] { instance().applicationEnds(); });
    return true;
}

SettingsStore::~SettingsStore()
{
    m_pool.waitForDone();
    QMutexLocker locker(&m_mutex);
    // Made with the names of its time: writes the right file even when the
    // application object is gone.
    if (m_settings)
        m_settings->sync();
}

QSettings& SettingsStore::held()
{
    const QString names = currentNames();
    if (!m_settings || names != m_names) {
        if (m_settings)
            m_settings->sync();
        m_settings = std::make_unique<QSettings>();
        createPrivateFile(m_settings->fileName());
        // Before the first write of this process, which would wait behind it.
        removeAbandonedLock(m_settings->fileName());
        if (m_settings->thread() != thread())
            m_settings->moveToThread(thread());
        // Its own writes (on the next turn of the event loop) are the
        // store's to make.
        m_settings->installEventFilter(this);
        m_names = names;
    }
    return *m_settings;
}

bool SettingsStore::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest && m_settings && watched == m_settings.get())
        return true;
    return QObject::eventFilter(watched, event);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    {
        QMutexLocker locker(&m_mutex);
        QSettings& settings = held();
        // The same value again (the service's answer to every sync, a window
        // put back where it was) leaves the file as it is.
        if (settings.contains(key) && sameAsHeld(settings.value(key), value))
            return;
        settings.setValue(key, value);
        ++m_generation;
    }
    changed();
}

void SettingsStore::remove(const QString& key)
{
    {
        QMutexLocker locker(&m_mutex);
        QSettings& settings = held();
        if (!settings.contains(key))
            return;
        settings.remove(key);
        ++m_generation;
    }
    changed();
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_settings && m_generation != m_writtenGeneration)
            return m_settings->value(key, fallback);
    }
    // Nothing held: a fresh object reads the file again, so a change made by
    // another process is seen.
    return QSettings().value(key, fallback);
}

bool SettingsStore::hasUnwrittenValues() const
{
    QMutexLocker locker(&m_mutex);
    return m_generation != m_writtenGeneration;
}

bool SettingsStore::contains(const QString& key) const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_settings && m_generation != m_writtenGeneration)
            return m_settings->contains(key);
    }
    return QSettings().contains(key);
}

void SettingsStore::changed()
{
    if (ensureTimer()) {
        scheduleWrite();
    } else if (m_timer) {
        QMetaObject::invokeMethod(this, &SettingsStore::scheduleWrite, Qt::QueuedConnection);
    } else {
        // No event loop to write from later: written at once.
        writeNow();
    }
}

void SettingsStore::scheduleWrite()
{
    if (!m_timer->isActive())
        m_timer->start(m_delayMs);
}

void SettingsStore::writeInBackground()
{
    quint64 generation = 0;
    QString file;
    {
        QMutexLocker locker(&m_mutex);
        generation = m_generation;
        file = held().fileName();
    }
    m_pool.start([this, generation, file] {
        writeFile(file);
        {
            QMutexLocker locker(&m_mutex);
            if (generation > m_writtenGeneration)
                m_writtenGeneration = generation;
        }
        emit written();
    });
}

void SettingsStore::writeNow()
{
    if (m_timer && QThread::currentThread() == thread())
        m_timer->stop();
    m_pool.waitForDone();
    quint64 generation = 0;
    QString file;
    {
        QMutexLocker locker(&m_mutex);
        generation = m_generation;
        if (generation == m_writtenGeneration)
            return;
        file = held().fileName();
    }
    writeFile(file);
    {
        QMutexLocker locker(&m_mutex);
        if (generation > m_writtenGeneration)
            m_writtenGeneration = generation;
    }
    emit written();
}

void SettingsStore::applicationEnds()
{
    m_ended = true;
    delete m_timer;
    m_timer = nullptr;
    // Whoever took the messages may have gone before the application: what
    // this write says goes to the standard error.
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    writeNow();
    qInstallMessageHandler(handler);
}

void SettingsStore::setWriteDelay(int milliseconds)
{
    m_delayMs = milliseconds;
}
