// Saving converted results: names to paths, the save dialog, writes that
// complete or leave nothing, the ZIP archive read back by an independent
// reader, and the PDF list's pass over several files.
#include "pdflistframe.h"
#include "pdfsaving.h"
#include "pdftestkit.h"
#include "settingskeys.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace pdftestkit;

namespace {

// The write limit of the child processes: anything larger fails midway.
constexpr rlim_t kFileSizeLimit = 64 * 1024;

void limitFileSize()
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

} // namespace

// A single result larger than the limit: nothing stays, the warning names
// the file, and no folder is opened.
VELQUOR_CHILD_CASE(singleWriteFails)
{
    const QString folder = qEnvironmentVariable("PDF_SAVE_FOLDER");
    settings::kPdfDownloadsFolder.setValue(folder);
    FakeAsker asker;
    PdfAsker::setCurrent(&asker);
    UrlRecorder urls;
    urls.install();
    limitFileSize();
    const QString path = pdfsaving::saveResult(nullptr, "big.pdf", "docx", bytes(200 * 1024, 'b'));
    if (!path.isEmpty())
        pdfsaving::openFolderOf(path);
    CHILD_VERIFY(path.isEmpty());
    CHILD_COMPARE(asker.texts("box"), QStringList{"Can't access the file " + folder + "/big.docx"});
    CHILD_VERIFY(filesIn(folder).isEmpty());
    CHILD_VERIFY(urls.opened.isEmpty());
    return 0;
}

// Archives whose results do not all fit under the limit.
VELQUOR_CHILD_CASE(archiveEntriesFail)
{
    const QString folder = qEnvironmentVariable("PDF_SAVE_FOLDER");
    const bool allFail = qEnvironmentVariableIsSet("PDF_ALL_FAIL");
    settings::kPdfDownloadsFolder.setValue(folder);
    FakeAsker asker;
    PdfAsker::setCurrent(&asker);
    limitFileSize();
    QList<pdfsaving::ArchiveItem> items;
    items.append({"one.pdf", allFail ? bytes(100 * 1024, '1') : QByteArray("first result"), "docx"});
    items.append({"two.pdf", bytes(100 * 1024, '2'), "docx"});
    items.append({"three.pdf", allFail ? bytes(100 * 1024, '3') : QByteArray("third result"), "docx"});
    const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
    const QStringList boxes = asker.texts("box");
    CHILD_COMPARE(boxes.size(), 1);
    if (allFail) {
        CHILD_VERIFY(path.isEmpty());
        CHILD_VERIFY(filesIn(folder).isEmpty());
        CHILD_COMPARE(boxes.first().count("Unable to write file "), 3);
    } else {
        CHILD_COMPARE(path, folder + "/PDF_Export_05032026.zip");
        CHILD_VERIFY(boxes.first().startsWith("Unable to write file "));
        CHILD_VERIFY(boxes.first().endsWith("/two.docx"));
    }
    return 0;
}

class TestPdfSaving : public QObject
{
    Q_OBJECT

private:
    PdfStandin standin;
    FakeAsker asker;
    UrlRecorder urls;
    std::unique_ptr<QTemporaryDir> folder;

    QString target() const { return folder->path(); }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        PdfAsker::setCurrent(&asker);
        urls.install();
        QVERIFY2(!pythonPath().isEmpty(), "python3 is needed to read the archives");
    }

    void cleanupTestCase()
    {
        PdfAsker::setCurrent(nullptr);
        urls.uninstall();
    }

    void init()
    {
        asker.clear();
        urls.opened.clear();
        folder.reset(new QTemporaryDir);
        QVERIFY(folder->isValid());
        settings::kPdfDownloadsFolder.setValue(target());
        settings::kAskPdfDownloadsFolder.setValue(false);
        settings::kOpenPdfDownloadsFolder.setValue(true);
    }

    void namesToPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plain") << "paper.pdf" << "docx" << QStringList() << "paper.docx";
        QTest::newRow("taken once") << "paper.pdf" << "docx" << QStringList{"paper.docx"} << "paper (1).docx";
        QTest::newRow("taken twice") << "paper.pdf" << "docx" << QStringList{"paper.docx", "paper (1).docx"}
                                     << "paper (2).docx";
        QTest::newRow("last suffix only") << "report.final.pdf" << "md.zip" << QStringList() << "report.final.zip";
        QTest::newRow("vmd is markdown") << "report.pdf" << "vmd" << QStringList() << "report.md";
        QTest::newRow("latex archive") << "report.pdf" << "tex.zip" << QStringList() << "report.zip";
        QTest::newRow("the original") << "report.pdf" << "pdf" << QStringList{"report.pdf"} << "report (1).pdf";
        QTest::newRow("parent folder stays out") << "../x.pdf" << "html" << QStringList() << "x.html";
        QTest::newRow("folder in the name") << "a/b.pdf" << "xlsx" << QStringList() << "b.xlsx";
        QTest::newRow("backslash folder") << "C:\\docs\\c.pdf" << "pptx" << QStringList() << "c.pptx";
        QTest::newRow("only an extension") << ".pdf" << "docx" << QStringList() << ".docx";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Übersicht – 数学.pdf") << "docx" << QStringList()
                                   << QString::fromUtf8("Übersicht – 数学.docx");
    }

    void namesToPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        QFETCH(QStringList, existing);
        QFETCH(QString, saved);
        for (const QString& name : existing)
            QVERIFY(pdfsaving::writeFile(target() + "/" + name, "old"));
        UmaskScope umask(0027);
        const QByteArray data = "result of " + fileName.toUtf8();
        const QString path = pdfsaving::saveResult(nullptr, fileName, format, data);
        QCOMPARE(path, target() + "/" + saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
        // A result in the user's own folder has the mode the umask gives.
        QCOMPARE(UmaskScope::modeOf(path), 0640);
        QCOMPARE(filesIn(target()).size(), existing.size() + 1);
        QVERIFY(asker.asked.isEmpty());
        for (const QString& name : existing) {
            QFile old(target() + "/" + name);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
    }

    void saveDialogWhenAsked()
    {
        settings::kAskPdfDownloadsFolder.setValue(true);
        QVERIFY(pdfsaving::writeFile(target() + "/paper.docx", "old"));
        asker.saveAnswer = [](const QString&) { return QString(); };
        QCOMPARE(pdfsaving::saveResult(nullptr, "paper.pdf", "docx", "new"), QString());
        QCOMPARE(asker.asked.size(), 1);
        QCOMPARE(asker.asked.first().caption, QString("Convert PDF"));
        QCOMPARE(asker.asked.first().text, target() + "/paper (1).docx");
        QCOMPARE(asker.asked.first().filter, QString("DOCX files (*.docx)"));
        QCOMPARE(filesIn(target()), QStringList{"paper.docx"});

        const QString chosen = target() + "/elsewhere/mine.docx";
        asker.saveAnswer = [&](const QString&) { return chosen; };
        QCOMPARE(pdfsaving::saveResult(nullptr, "paper.pdf", "docx", "new"), chosen);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));
    }

    void archiveReadBackIndependently()
    {
        const QString accented = QString::fromUtf8("Übersicht – 数学.pdf");
        QList<pdfsaving::ArchiveItem> items{{"/a/report.pdf", "first report", "docx"},
                                            {"/b/report.pdf", bytes(3 * 1024 * 1024 + 17, 'z'), "docx"},
                                            {accented, "accented", "docx"}};
        QVERIFY(pdfsaving::writeFile(target() + "/PDF_Export_05032026.zip", "taken"));
        const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
        QCOMPARE(path, target() + "/PDF_Export_05032026 (1).zip");
        QVERIFY(asker.asked.isEmpty());

        const ZipListing zip = readZip(path);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.intact);
        QCOMPARE(zip.comment, QString());
        QCOMPARE(zip.names, (QStringList{"report.docx", "report (1).docx", QString::fromUtf8("Übersicht – 数学.docx")}));
        QCOMPARE(zip.data.at(0), items.at(0).data);
        QCOMPARE(zip.data.at(1), items.at(1).data);
        QCOMPARE(zip.data.at(2), items.at(2).data);
        QCOMPARE(zip.utf8Flags, (QList<bool>{true, true, true}));
    }

    // Results that are compressed archives already are stored as they are;
    // the others are deflated.
    void archiveStoresCompressedFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("stored");
        QTest::newRow("docx") << "docx" << true;
        QTest::newRow("pptx") << "pptx" << true;
        QTest::newRow("xlsx") << "xlsx" << true;
        QTest::newRow("tex.zip") << "tex.zip" << true;
        QTest::newRow("md") << "md" << false;
        QTest::newRow("html") << "html" << false;
    }

    void archiveStoresCompressedFormats()
    {
        QFETCH(QString, format);
        QFETCH(bool, stored);
        const QByteArray data = bytes(64 * 1024, 'x');
        const QString path = pdfsaving::saveArchive(nullptr, {{"a.pdf", data, format}, {"b.pdf", "b", format}},
                                                    QDate(2026, 3, 5));
        const ZipListing zip = readZip(path);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.intact);
        QCOMPARE(zip.stored, (QList<bool>{stored, stored}));
        QCOMPARE(zip.data.at(0), data);
    }

    // The archive is packed and copied aside: the GUI thread goes on with
    // its events meanwhile, and the window stays usable.
    void archiveLeavesTheEventLoopRunning()
    {
        bool handled = false;
        QTimer::singleShot(0, [&handled] { handled = true; });
        const QString path =
            pdfsaving::saveArchive(nullptr, {{"a.pdf", bytes(4 * 1024 * 1024, 'a'), "md"}}, QDate(2026, 3, 5));
        QVERIFY(handled);
        QCOMPARE(readZip(path).names, QStringList{"a.md"});
    }

    void archiveSavedWhereTheDialogSays()
    {
        settings::kAskPdfDownloadsFolder.setValue(true);
        const QString chosen = target() + "/chosen.zip";
        asker.saveAnswer = [&](const QString&) { return chosen; };
        QList<pdfsaving::ArchiveItem> items{{"a.pdf", "a", "md"}, {"b.pdf", "b", "md"}};
        QCOMPARE(pdfsaving::saveArchive(nullptr, items, QDate(2026, 12, 31)), chosen);
        QCOMPARE(asker.asked.first().text, target() + "/PDF_Export_31122026.zip");
        QCOMPARE(asker.asked.first().filter, QString("Zip files (*.zip)"));
        QCOMPARE(readZip(chosen).names, (QStringList{"a.md", "b.md"}));

        asker.saveAnswer = [](const QString&) { return QString(); };
        QCOMPARE(pdfsaving::saveArchive(nullptr, items, QDate(2026, 12, 31)), QString());
        QCOMPARE(filesIn(target()), QStringList{"chosen.zip"});
        QCOMPARE(asker.texts("box"), QStringList());
    }

    void writeFailingMidwayLeavesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_SAVE_FOLDER", target());
        const ChildResult child = ChildProcess::run("singleWriteFails", environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    void archiveEntryFailure()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_SAVE_FOLDER", target());
        const ChildResult child = ChildProcess::run("archiveEntriesFail", environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());

        const ZipListing zip = readZip(target() + "/PDF_Export_05032026.zip");
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.intact);
        QCOMPARE(zip.names, (QStringList{"one.docx", "three.docx"}));
        QCOMPARE(zip.data.at(0), QByteArray("first result"));
        QCOMPARE(zip.data.at(1), QByteArray("third result"));
        QVERIFY(zip.comment.startsWith("Unable to write file "));
        QVERIFY(zip.comment.endsWith("/two.docx\n"));
        QCOMPARE(zip.comment.count('\n'), 1);
    }

    void archiveWithoutAnyEntryIsNotWritten()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_SAVE_FOLDER", target());
        environment.insert("PDF_ALL_FAIL", "1");
        const ChildResult child = ChildProcess::run("archiveEntriesFail", environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
        QVERIFY(filesIn(target()).isEmpty());
    }

    void listPassOpensTheFolderOnce_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("opening on") << true;
        QTest::newRow("opening off") << false;
    }

    void listPassOpensTheFolderOnce()
    {
        QFETCH(bool, open);
        settings::kOpenPdfDownloadsFolder.setValue(open);
        PdfListFrame page;
        for (const char* format : {"docx", "pdf", "md"}) {
            QVERIFY(QMetaObject::invokeMethod(&page, "onFileDownloaded",
                                              Q_ARG(DownloadedFileWithFormat,
                                                    (DownloadedFileWithFormat{"report.pdf", format, format}))));
        }
        page.saveDownloadedFiles();
        QCOMPARE(filesIn(target()), (QStringList{"report.docx", "report.md", "report.pdf"}));
        QCOMPARE(urls.opened.size(), open ? 1 : 0);
        if (open)
            QCOMPARE(urls.opened.first(), QUrl::fromLocalFile(target()));
        page.saveDownloadedFiles(); // the list was emptied
        QCOMPARE(filesIn(target()).size(), 3);

        // Every file of a pass cancelled: nothing opened.
        settings::kAskPdfDownloadsFolder.setValue(true);
        urls.opened.clear();
        QVERIFY(QMetaObject::invokeMethod(&page, "onFileDownloaded",
                                          Q_ARG(DownloadedFileWithFormat,
                                                (DownloadedFileWithFormat{"x.pdf", "x", "html"}))));
        page.saveDownloadedFiles();
        QVERIFY(urls.opened.isEmpty());
        QCOMPARE(asker.asked.last().filter, QString("HTML files (*.html)"));
    }
};

VELQUOR_TEST_MAIN(TestPdfSaving)
#include "tst_pdfsaving.moc"
#include "moc_pdftestkit.cpp"
