// How long saving a run's results as one archive takes and how long it
// stalls the GUI thread: three results of 50 MB each (one of text-like bytes
// that compress well, two of random-looking bytes that do not), packed and
// copied out in blocks. The stall is the longest gap between the ticks of a
// 5 ms timer on the GUI thread while the archive is saved (target 50 ms).
#include "pdfsaving.h"
#include "settingskeys.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

class BenchPdfSaving : public QObject
{
    Q_OBJECT

private slots:
    void saveAllAsZipOfThreeLargeResults()
    {
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        settings::kPdfDownloadsFolder.setValue(downloads.path());
        settings::kAskPdfDownloadsFolder.setValue(false);
        settings::kOpenPdfDownloadsFolder.setValue(false);

        constexpr int kSize = 50 * 1024 * 1024;
        QByteArray text;
        text.reserve(kSize);
        while (text.size() < kSize)
            text += "\\section{Results} The integral $\\int_0^1 x^2\\,dx = 1/3$ holds.\n";
        text.truncate(kSize);
        QByteArray noise(kSize, Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32*>(noise.data()), kSize / 4);
        QByteArray noise2 = noise;
        std::reverse(noise2.begin(), noise2.end());

        // The results as the downloads leave them: in files.
        QTemporaryDir downloaded;
        QVERIFY(downloaded.isValid());
        const auto fileOf = [&downloaded](const QString& name, const QByteArray& data) {
            QFile file(downloaded.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? file.fileName() : QString();
        };
        const QList<pdfsaving::ArchiveItem> items{{"thesis.pdf", fileOf("thesis", text), "tex.zip"},
                                                  {"scan.pdf", fileOf("scan", noise), "docx"},
                                                  {"slides.pdf", fileOf("slides", noise2), "pptx"}};
        QString saved;
        QElapsedTimer took;
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.restart());
        });
        QBENCHMARK_ONCE {
            took.start();
            sinceTick.start();
            ticks.start();
            saved = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
            longestStall = std::max(longestStall, sinceTick.elapsed());
            ticks.stop();
        }
        qInfo("saving took %lld ms writing %lld MB; the longest GUI stall meanwhile %lld ms (target 50)",
              static_cast<long long>(took.elapsed()), static_cast<long long>(QFileInfo(saved).size() / (1024 * 1024)),
              static_cast<long long>(longestStall));
        QVERIFY(!saved.isEmpty());
    }
};

VELQUOR_TEST_MAIN(BenchPdfSaving)
#include "bench_pdfsaving.moc"
