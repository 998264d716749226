/*
 * Checks LogWriter from outside, by logging and then reading the log folder back. init empties
 * that folder and notes the day before each test, so a test knows which names and numbers to
 * expect. Messages reach a writer either through the static write helper, which chooses level and
 * location, or through qInfo and qWarning, which go by the installed message handler. The file
 * helpers turn names dated the next day into today's and back, so a run over midnight still
 * compares equal. A state folder that cannot be made stops the process and is therefore tried in a
 * child.
 */
#include "testmain.h"

#include "appdirs.h"
#include "logwriter.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <memory>
#include <unistd.h>

// The state folder where it cannot be made: the process stops.
VELQUOR_CHILD_CASE(stateDirCannotBeMade)
{
    utils::stateDir();
    // Reached only when stateDir returns; the child then ends normally and the parent's check for
    // a crash fails.
    return 0;
}

class TestLogWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void logsDirAndStateDir();
    void stateDirThatCannotBeMadeStops();
    void disablingVariable_data();
    void disablingVariable();
    void lineFormat();
    void levelLetters_data();
    void levelLetters();
    void bodyLimit_data();
    void bodyLimit();
    void utf8AndLineEnds();
    void noFileWithoutMessages();
    void cleanUpKeepsNewest();
    void numberingContinuesAcrossDays();
    void numberingWithoutNumber();
    void numberingSkipsExistingNames();
    void rotationAtSizeLimit();
    void restoresPreviousHandler();
    void linesFromSeveralThreads();
    void writerRemovedWhileThreadsLog();

private:
    QDir logs() const { return QDir(utils::logsDir()); }
    // The day is read once, before a test writes; a file the writer names
    // after midnight carries the next day and counts as written "today".
    QStringList logFiles() const
    {
        // Order by name is order by date and then by the zero-padded number, so last() is the
        // newest name.
        QStringList names = logs().entryList({"velquor-*.log"}, QDir::Files, QDir::Name);
        const QString next = m_day.addDays(1).toString("yyyy-MM-dd");
        for (QString& name : names)
            name.replace(next, today());
        return names;
    }
    // The way back from the names logFiles gives. With 2024-06-10 as the day,
    // velquor-2024-06-10-0000001.log is returned if it exists, otherwise
    // velquor-2024-06-11-0000001.log, whether or not that exists.
    QString onDisk(const QString& name) const
    {
        if (logs().exists(name))
            return name;
        return QString(name).replace(today(), m_day.addDays(1).toString("yyyy-MM-dd"));
    }
    bool hasLog(const QString& name) const { return logs().exists(onDisk(name)); }
    QByteArray readLog(const QString& name) const
    {
        QFile file(logs().filePath(onDisk(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void touch(const QString& name) const
    {
        QDir().mkpath(utils::logsDir());
        QFile file(logs().filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString today() const { return m_day.toString("yyyy-MM-dd"); }
    QDate m_day;
    // Calls the writer directly, past Qt's message handler, so that the test picks the level and
    // the source location; a null file stands for no location.
    static void write(LogWriter& writer, const QString& message, QtMsgType type = QtInfoMsg,
                      const char* file = nullptr, int line = 0)
    {
        QMessageLogContext context(file, line, nullptr, nullptr);
        writer.write(type, context, message);
    }
};

void TestLogWriter::init()
{
    // Numbering goes on from the files already there, so leftovers from an earlier test would
    // shift the names expected here.
    QDir(utils::logsDir()).removeRecursively();
    qunsetenv("VELQUOR_LOGWRITER_DISABLED");
    m_day = QDate::currentDate();
}

void TestLogWriter::cleanup()
{
    qunsetenv("VELQUOR_LOGWRITER_DISABLED");
}

void TestLogWriter::logsDirAndStateDir()
{
    const QString base = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first();
    QCOMPARE(utils::logsDir(), base + "/logs");
    QVERIFY(!QDir(utils::logsDir()).exists()); // not created by asking
    QDir(base + "/state").removeRecursively();
    QCOMPARE(utils::stateDir(), base + "/state");
    QVERIFY(QDir(base + "/state").exists());
}

void TestLogWriter::stateDirThatCannotBeMadeStops()
{
    // A file where the state folder's parent should be.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    // In its test mode Qt keeps the data folder below .qttest in the home folder. A plain file of
    // that name makes it impossible to create a folder there, whatever the user's permissions.
    QFile blocker(home.path() + "/.qttest");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ChildResult result = ChildProcess::run("stateDirCannotBeMade", env);
    QVERIFY2(result.crashed, result.output.constData());
    QVERIFY2(result.output.contains("Failed to create path for state"), result.output.constData());
}

void TestLogWriter::disablingVariable_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("installed");
    QTest::newRow("1") << QByteArray("1") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("0") << QByteArray("0") << true;
    QTest::newRow("empty") << QByteArray("") << true;
}

void TestLogWriter::disablingVariable()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, installed);
    qputenv("VELQUOR_LOGWRITER_DISABLED", value);
    {
        LogWriter writer("velquor", 14);
        QCOMPARE(writer.isInstalled(), installed);
        // Sent through Qt rather than the write helper, because only this route shows whether the
        // handler was really installed.
        qInfo() << "[TestLogWriter] hello";
    }
    QCOMPARE(logFiles().size(), installed ? 1 : 0);
    if (installed)
        QVERIFY(readLog(logFiles().first()).contains("[TestLogWriter] hello"));
}

void TestLogWriter::lineFormat()
{
    LogWriter writer("velquor", 14);
    write(writer, "[VuzasController] without location");
    write(writer, "[VuzasController] with location", QtWarningMsg, "vuzascontroller.cpp", 42);
    QCOMPARE(logFiles(), QStringList{"velquor-" + today() + "-0000001.log"});
    const QList<QByteArray> lines = readLog(logFiles().first()).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().isEmpty());

    const QRegularExpression head(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\]\[(\d+)\]\[([DIWCF_])\] )");
    const auto first = head.match(QString::fromUtf8(lines.at(0)));
    QVERIFY2(first.hasMatch(), lines.at(0).constData());
    QCOMPARE(first.captured(2).toLongLong(), static_cast<qint64>(::gettid()));
    QCOMPARE(first.captured(3), QString("I"));
    // The text carries no zone and is therefore read as local time, so the comparison with the
    // current time holds only if the writer stamps local time.
    const QDateTime stamp = QDateTime::fromString(first.captured(1), Qt::ISODate);
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(lines.at(0).endsWith(" [VuzasController] without location\r"));
    QVERIFY(lines.at(1).endsWith("][W] [VuzasController] with location (vuzascontroller.cpp:42)\r"));
}

void TestLogWriter::levelLetters_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("letter");
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("[D]");
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("[I]");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("[W]");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("[C]");
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("[F]");
    // A value without a name that the type can still hold (0 to 7): a
    // larger one would be undefined behaviour.
    QTest::newRow("other") << 7 << QByteArray("[_]");
}

void TestLogWriter::levelLetters()
{
    QFETCH(int, type);
    QFETCH(QByteArray, letter);
    LogWriter writer("velquor", 14);
    // Even the fatal level comes back from this direct call; qFatal would end the test process
    // instead.
    write(writer, "x", QtMsgType(type));
    QVERIFY(readLog(logFiles().first()).contains(letter + " x\r\n"));
}

void TestLogWriter::bodyLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    // 500 is the longest body kept whole. 501 is cut to 500 characters plus three dots, which
    // makes 503, longer than the message was.
    QTest::newRow("500") << 500 << false;
    QTest::newRow("501") << 501 << true;
    QTest::newRow("5000") << 5000 << true;
}

void TestLogWriter::bodyLimit()
{
    QFETCH(int, length);
    QFETCH(bool, cut);
    LogWriter writer("velquor", 14);
    write(writer, QString(length, 'x'));
    const QByteArray log = readLog(logFiles().first());
    const QByteArray expected = "] " + QByteArray(500, 'x') + (cut ? "..." : "") + "\r\n";
    QVERIFY(log.endsWith(expected));
    QVERIFY(!log.contains(QByteArray(501, 'x')));
}

void TestLogWriter::utf8AndLineEnds()
{
    LogWriter writer("velquor", 14);
    // The first break is a bare line feed and must gain a carriage return; the second has one
    // already and must not get another.
    write(writer, QString::fromUtf8("Größe: ∑ x² — ok\nsecond line\r\nthird"));
    const QByteArray log = readLog(logFiles().first());
    QVERIFY(log.contains(QString::fromUtf8("Größe: ∑ x² — ok\r\nsecond line\r\nthird\r\n").toUtf8()));
    QVERIFY(!log.contains("\r\r"));
}

void TestLogWriter::noFileWithoutMessages()
{
    {
        LogWriter writer("velquor", 14);
    }
    QVERIFY(logFiles().isEmpty());
}

void TestLogWriter::cleanUpKeepsNewest()
{
    for (int i = 1; i <= 20; ++i)
        touch(QString("velquor-2024-06-%1-%2.log").arg(i, 2, 10, QChar('0')).arg(i, 7, 10, QChar('0')));
    touch("other-2024-06-01-0000001.log"); // another prefix is not touched
    LogWriter writer("velquor", 14);
    write(writer, "first");
    const QStringList files = logFiles();
    // The limit counts the new file too. 20 old files and number 21 make 21, so the seven lowest,
    // 1 to 7, go and 8 to 21 remain; index 12 is number 20.
    QCOMPARE(files.size(), 14);
    QCOMPARE(files.first(), QString("velquor-2024-06-08-0000008.log"));
    QCOMPARE(files.at(12), QString("velquor-2024-06-20-0000020.log"));
    QCOMPARE(files.last(), "velquor-" + today() + "-0000021.log");
    QVERIFY(logs().exists("other-2024-06-01-0000001.log"));
}

void TestLogWriter::numberingContinuesAcrossDays()
{
    touch("velquor-" + m_day.addDays(-1).toString("yyyy-MM-dd") + "-0000012.log");
    LogWriter writer("velquor", 14);
    write(writer, "x");
    QCOMPARE(logFiles().last(), "velquor-" + today() + "-0000013.log");
}

void TestLogWriter::numberingWithoutNumber()
{
    touch("velquor-notanumber.log");
    LogWriter writer("velquor", 14);
    write(writer, "x");
    // Looked up with contains because a letter sorts after the digits of a date, which leaves the
    // unnumbered file last in the list.
    QVERIFY(logFiles().contains("velquor-" + today() + "-0000001.log"));
}

void TestLogWriter::numberingSkipsExistingNames()
{
    // The last name in order is number 3 (a later date), so counting starts
    // at 4; today's 4 and 5 exist already, so 6 is used.
    touch("velquor-" + today() + "-0000004.log");
    touch("velquor-" + today() + "-0000005.log");
    // The highest number in the folder, but on the earliest date. Counting from the highest would
    // give 10 instead of 6.
    touch("velquor-1999-01-01-0000009.log");
    touch("velquor-2999-01-01-0000003.log");
    LogWriter writer("velquor", 14);
    write(writer, "x");
    QVERIFY(hasLog("velquor-" + today() + "-0000006.log"));
    QCOMPARE(readLog("velquor-" + today() + "-0000004.log"), QByteArray());
}

void TestLogWriter::rotationAtSizeLimit()
{
    LogWriter writer("velquor", 14);
    writer.setMaxFileSize(200);
    write(writer, QString(100, 'a')); // ~130 bytes: below the limit
    write(writer, QString(100, 'b')); // crosses it: completed in this file
    // With about 130 bytes a line the file holds about 260 by now, so this message opens number 2.
    // A line is not split over two files, so the first one ends above its limit of 200.
    write(writer, QString(10, 'c'));  // a new file
    const QString first = "velquor-" + today() + "-0000001.log";
    const QString second = "velquor-" + today() + "-0000002.log";
    QCOMPARE(logFiles(), (QStringList{first, second}));
    const QByteArray one = readLog(first);
    QVERIFY(one.size() >= 200);
    QVERIFY(one.contains(QByteArray(100, 'a') + "\r\n"));
    QVERIFY(one.endsWith(QByteArray(100, 'b') + "\r\n"));
    QVERIFY(readLog(second).endsWith(QByteArray(10, 'c') + "\r\n"));
    QCOMPARE(LogWriter::kDefaultMaxFileSize, qint64(10485760));
}

namespace {
QStringList forwarded;
void collectingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    forwarded << message;
}
} // namespace

void TestLogWriter::restoresPreviousHandler()
{
    forwarded.clear();
    // Installed before the writer, so that this is the handler the writer finds and has to put
    // back.
    const QtMessageHandler original = qInstallMessageHandler(collectingHandler);
    {
        LogWriter writer("velquor", 14);
        qWarning("to the file only");
    }
    qWarning("after the writer");
    // Put back before the checks, because a failing one leaves the function at once and Qt Test's
    // own handler would stay replaced.
    qInstallMessageHandler(original);
    QCOMPARE(forwarded, QStringList{"after the writer"});
    QVERIFY(readLog(logFiles().first()).contains("to the file only"));
}

void TestLogWriter::linesFromSeveralThreads()
{
    LogWriter writer("velquor", 14);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < 200; ++i)
                qInfo("[Worker%d] message %d with some text to make the line longer", t, i);
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(30000));
    const QList<QByteArray> lines = readLog(logFiles().first()).split('\n');
    // 4 threads times 200 messages are 800 lines, and the empty part after the last line end makes
    // 801. Together they stay far below the default size limit.
    QCOMPARE(lines.size(), 801);
    // The location is optional since Qt records file and line by default only in debug builds. Two
    // lines mixed into each other would not match; the order between threads is left open.
    const QRegularExpression pattern(R"(^\[[^\]]+\]\[\d+\]\[I\] \[Worker\d\] message \d+ with some text to make the line longer( \(.*:\d+\))?\r$)");
    for (int i = 0; i < 800; ++i)
        QVERIFY2(pattern.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
}

void TestLogWriter::writerRemovedWhileThreadsLog()
{
    // Worker threads go on logging while start-up and shutdown install and
    // remove writers: a removed writer must never be written to.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&stop, &sent, t] {
            while (!stop.load()) {
                qInfo("[Worker%d] still running", t);
                ++sent;
            }
        }));
        threads.back()->start();
    }
    for (int round = 0; round < 100; ++round) {
        auto writer = std::make_unique<LogWriter>("velquor", 14);
        const int before = sent.load();
        // Waits until the threads are logging into this round's writer before it is destroyed at
        // the end of the loop body. Of the 11 further counts needed, at most 4 can belong to calls
        // begun before the reading, one a thread, so at least 7 messages were sent with this
        // writer in place.
        QTRY_VERIFY(sent.load() > before + 10);
    }
    stop = true;
    for (auto& thread : threads)
        QVERIFY(thread->wait(30000));
    QVERIFY(!logFiles().isEmpty());
}

VELQUOR_TEST_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
