// Saving converted results: names to paths, the save dialog, writes that
// complete or leave nothing, the ZIP archive read back by an independent
// reader, and the PDF list's pass over several files.
#include "pdflistframe.h"
#include "pdfsaving.h"
#include "pdftestkit.h"
#include "peakresident.h"
#include "settingskeys.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <tuple>
#include <sys/resource.h>

using namespace pdftestkit;

namespace {

// Downloaded results of these bytes, kept for the test's case.
struct Outputs
{
    // An ArchiveItem carries only a path, while the downloaded file lives as long as its record.
    // The records are held here, so an Outputs object must outlive the saveArchive() call that
    // reads its items.
    QList<VelquorConversionOutputPtr> held;

    // Archive items of (file name, bytes, format) in downloaded files.
    QList<pdfsaving::ArchiveItem> items(const QList<std::tuple<QString, QByteArray, QString>>& results)
    {
        QList<pdfsaving::ArchiveItem> list;
        for (const auto& result : results) {
            held.append(outputOf(std::get<1>(result)));
            // If the download could not be made, the record is null and the item gets an empty
            // path; nothing is dereferenced.
            list.append({std::get<0>(result), held.last() ? held.last()->path() : QString(), std::get<2>(result)});
        }
        return list;
    }
};

// The write limit of the child processes: anything larger fails midway.
constexpr rlim_t kFileSizeLimit = 64 * 1024;

// Makes large writes fail as on a full disk. Soft and hard limit are both lowered, which an
// ordinary process cannot undo, so this is called only in child processes and only after their
// test data is written.
void limitFileSize()
{
    // By default SIGXFSZ ends the process. Ignored, it lets the write return the error EFBIG,
    // "File too large", which the saving code can then handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

// A file already there.
bool putFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // WriteOnly truncates a file that exists already. A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// A result copied over a file chosen in the save dialog that does not fit
// on the disk: the file there stays as it was, nothing else stays, the
// warning names the file, and no folder is opened.
VELQUOR_CHILD_CASE(singleWriteFails)
{
    // Set by writeFailingMidwayLeavesNothing(), which starts this case and owns the folder.
    const QString folder = qEnvironmentVariable("PDF_SAVE_FOLDER");
    settings::kPdfDownloadsFolder.setValue(folder);
    settings::kAskPdfDownloadsFolder.setValue(true);
    const QString chosen = folder + "/big.docx";
    CHILD_VERIFY(putFile(chosen, "old"));
    FakeAsker asker;
    asker.saveAnswer = [&](const QString&) { return chosen; };
    PdfAsker::setCurrent(&asker);
    UrlRecorder urls;
    urls.install();
    QTemporaryDir downloaded;
    // 200 KiB is 204800 bytes against a limit of 65536, so the copy breaks off partway. The source
    // itself is written in full, before the limit applies.
    const VelquorConversionOutputPtr output = outputOf(bytes(200 * 1024, 'b'), downloaded.path());
    CHILD_VERIFY(output);
    limitFileSize();
    const QString path = pdfsaving::saveResult(nullptr, "big.pdf", "docx", *output);
    // The folder is opened only for a path that is not empty, so the empty path of a failed save
    // must leave urls without an entry.
    if (!path.isEmpty())
        pdfsaving::openFolderOf(path);
    CHILD_VERIFY(path.isEmpty());
    CHILD_COMPARE(asker.texts("box"), QStringList{"Can't access the file " + chosen});
    // The listing also shows that no partly written file stays beside the old one.
    CHILD_COMPARE(filesIn(folder), QStringList{"big.docx"});
    QFile old(chosen);
    CHILD_VERIFY(old.open(QIODevice::ReadOnly));
    CHILD_COMPARE(old.readAll(), QByteArray("old"));
    CHILD_VERIFY(urls.opened.isEmpty());
    // The download stays whole, removed with its record.
    CHILD_COMPARE(output->size(), qint64(200 * 1024));
    return 0;
}

// An archive that does not fit on the disk: one warning that says so, and
// nothing in the downloads folder (no archive cut short).
VELQUOR_CHILD_CASE(archiveFails)
{
    const QString folder = qEnvironmentVariable("PDF_SAVE_FOLDER");
    settings::kPdfDownloadsFolder.setValue(folder);
    FakeAsker asker;
    PdfAsker::setCurrent(&asker);
    const VelquorConversionOutputPtr one = outputOf("first result");
    // 100 KiB is above the 64 KiB limit, and "docx" entries are stored without compression. As
    // "md" these equal bytes would deflate to almost nothing and the archive would fit.
    const VelquorConversionOutputPtr two = outputOf(bytes(100 * 1024, '2'));
    const VelquorConversionOutputPtr three = outputOf("third result");
    CHILD_VERIFY(one && two && three);
    limitFileSize();
    const QList<pdfsaving::ArchiveItem> items{
        {"one.pdf", one->path(), "docx"}, {"two.pdf", two->path(), "docx"}, {"three.pdf", three->path(), "docx"}};
    const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
    CHILD_VERIFY(path.isEmpty());
    const QStringList boxes = asker.texts("box");
    CHILD_COMPARE(boxes.size(), 1);
    // The failure is reported when the archive is closed, and once for the whole archive, not for
    // each entry.
    CHILD_VERIFY(boxes.first().startsWith("Failed to close zip file \""));
    // The name carries the date as day, month, year: 5 March 2026 becomes 05032026. The ending is
    // the system's text for EFBIG.
    CHILD_VERIFY(boxes.first().endsWith("PDF_Export_05032026.zip\": File too large"));
    CHILD_VERIFY(filesIn(folder).isEmpty());
    return 0;
}

// Calls the saving functions on real files in a fresh folder per test and compares what lies there
// afterwards, down to the bytes. The asker stands in for the save dialog and the warnings, urls
// records opened folders, and archives are read back through Python. Write failures need a limit
// on the whole process and so run in the two child cases above.
class TestPdfSaving : public QObject
{
    Q_OBJECT

private:
    PdfStandin standin;
    FakeAsker asker;
    UrlRecorder urls;
    // Replaced in init(), which deletes the previous folder with its contents, so counts and
    // listings see only the files of the current data row.
    std::unique_ptr<QTemporaryDir> folder;

    QString target() const { return folder->path(); }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        PdfAsker::setCurrent(&asker);
        urls.install();
        // Checked once at the start, so a machine without Python gives one clear message in place
        // of a failure in each archive test.
        QVERIFY2(!pythonPath().isEmpty(), "python3 is needed to read the archives");
    }

    void cleanupTestCase()
    {
        // The asker is a member of this object, so the global pointer to it must be cleared before
        // the object goes.
        PdfAsker::setCurrent(nullptr);
        urls.uninstall();
    }

    void init()
    {
        asker.clear();
        urls.opened.clear();
        folder.reset(new QTemporaryDir);
        QVERIFY(folder->isValid());
        // The settings outlast a test, so all three are set again each time: save without asking,
        // into this test's folder, and open it afterwards. Tests that need the dialog turn it on
        // themselves.
        settings::kPdfDownloadsFolder.setValue(target());
        settings::kAskPdfDownloadsFolder.setValue(false);
        settings::kOpenPdfDownloadsFolder.setValue(true);
    }

    // The saved name is the last part of the path, without its last suffix, plus the suffix of the
    // format, where "md.zip" and "tex.zip" give .zip and "vmd" gives .md. If that name is taken,
    // the first free number is added: with paper.docx and paper (1).docx present, the result is
    // paper (2).docx.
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
        // Folders in the name are dropped, so the result cannot land outside the downloads folder.
        QTest::newRow("parent folder stays out") << "../x.pdf" << "html" << QStringList() << "x.html";
        QTest::newRow("folder in the name") << "a/b.pdf" << "xlsx" << QStringList() << "b.xlsx";
        // A backslash also counts as a separator, although it is an ordinary character in file
        // names on this platform.
        QTest::newRow("backslash folder") << "C:\\docs\\c.pdf" << "pptx" << QStringList() << "c.pptx";
        // Nothing is left in front of the suffix, and the result is the bare ".docx".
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
            QVERIFY(putFile(target() + "/" + name, "old"));
        // New files ask for mode 0666; with 0027 masked out, 0640 remains. A file that kept the
        // private mode usual for temporary files would show 0600 and fail the check below.
        UmaskScope umask(0027);
        const QByteArray data = "result of " + fileName.toUtf8();
        const VelquorConversionOutputPtr output = outputOf(data);
        QVERIFY(output);
        const QString path = pdfsaving::saveResult(nullptr, fileName, format, *output);
        QCOMPARE(path, target() + "/" + saved);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
        // A result in the user's own folder has the mode the umask gives.
        QCOMPARE(UmaskScope::modeOf(path), 0640);
        // Exactly one new file: no temporary file may stay in the folder.
        QCOMPARE(filesIn(target()).size(), existing.size() + 1);
        QVERIFY(asker.asked.isEmpty());
        // Saving without the dialog must not overwrite, so each earlier file still has its old
        // bytes.
        for (const QString& name : existing) {
            QFile old(target() + "/" + name);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old"));
        }
    }

    void saveDialogWhenAsked()
    {
        settings::kAskPdfDownloadsFolder.setValue(true);
        QVERIFY(putFile(target() + "/paper.docx", "old"));
        // An empty answer is a cancelled dialog. saveResult() passes it on as an empty path and
        // writes nothing.
        asker.saveAnswer = [](const QString&) { return QString(); };
        const VelquorConversionOutputPtr output = outputOf("new");
        QVERIFY(output);
        QCOMPARE(pdfsaving::saveResult(nullptr, "paper.pdf", "docx", *output), QString());
        QCOMPARE(asker.asked.size(), 1);
        QCOMPARE(asker.asked.first().caption, QString("Convert PDF"));
        // The name proposed is already a free one: paper.docx exists, so the dialog starts with
        // paper (1).docx.
        QCOMPARE(asker.asked.first().text, target() + "/paper (1).docx");
        QCOMPARE(asker.asked.first().filter, QString("DOCX files (*.docx)"));
        QCOMPARE(filesIn(target()), QStringList{"paper.docx"});

        // Nothing in the test makes the folder "elsewhere", so saving has to create it.
        const QString chosen = target() + "/elsewhere/mine.docx";
        asker.saveAnswer = [&](const QString&) { return chosen; };
        QCOMPARE(pdfsaving::saveResult(nullptr, "paper.pdf", "docx", *output), chosen);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new"));

        // A file chosen over an existing one replaces it.
        const VelquorConversionOutputPtr newer = outputOf("newer");
        QVERIFY(newer);
        // A path from the dialog is used as it is. Numbering applies to names the program picks,
        // not to a file the user chose to replace.
        QCOMPARE(pdfsaving::saveResult(nullptr, "paper.pdf", "docx", *newer), chosen);
        QFile replaced(chosen);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("newer"));
    }

    void archiveReadBackIndependently()
    {
        const QString accented = QString::fromUtf8("Übersicht – 数学.pdf");
        // The middle entry is 3 MiB plus 17 bytes, so a copy in blocks also has to get a short
        // last block right.
        const QList<QByteArray> data{"first report", bytes(3 * 1024 * 1024 + 17, 'z'), "accented"};
        Outputs outputs;
        const QList<pdfsaving::ArchiveItem> items = outputs.items(
            {{"/a/report.pdf", data.at(0), "docx"}, {"/b/report.pdf", data.at(1), "docx"}, {accented, data.at(2), "docx"}});
        // The archive's own name is taken as well, which must lead to a numbered archive and leave
        // this file alone.
        QVERIFY(putFile(target() + "/PDF_Export_05032026.zip", "taken"));
        const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
        QCOMPARE(path, target() + "/PDF_Export_05032026 (1).zip");
        QVERIFY(asker.asked.isEmpty());

        const ZipListing zip = readZip(path);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.intact);
        // The comment lists entries that were left out, so here it has to be empty.
        QCOMPARE(zip.comment, QString());
        QCOMPARE(zip.names, (QStringList{"report.docx", "report (1).docx", QString::fromUtf8("Übersicht – 数学.docx")}));
        QCOMPARE(zip.data, data);
        // The downloads stay theirs.
        for (const VelquorConversionOutputPtr& output : outputs.held)
            QVERIFY(QFile::exists(output->path()));
        // The flag tells a reader that the name is UTF-8; without it, readers may assume an older
        // code page. It is set for the plain ASCII names too.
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
        // 64 KiB of one letter would shrink to very little, so a stored entry shows that the
        // format decided and not the gain in size.
        const QByteArray data = bytes(64 * 1024, 'x');
        Outputs outputs;
        const QString path = pdfsaving::saveArchive(
            nullptr, outputs.items({{"a.pdf", data, format}, {"b.pdf", "b", format}}), QDate(2026, 3, 5));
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
        // A zero timer fires only from a running event loop. If saveArchive() simply blocked the
        // thread, the flag would still be false at the check.
        QTimer::singleShot(0, [&handled] { handled = true; });
        Outputs outputs;
        const QString path = pdfsaving::saveArchive(nullptr, outputs.items({{"a.pdf", bytes(4 * 1024 * 1024, 'a'), "md"}}),
                                                    QDate(2026, 3, 5));
        QVERIFY(handled);
        QCOMPARE(readZip(path).names, QStringList{"a.md"});
    }

    // Two large results, one stored and one deflated: packing and saving
    // the archive holds a block of them at a time, never a whole result.
    void archiveHoldsABlockAtATime()
    {
        // Each result is three times the 16 MB allowed below, so holding even one of them whole
        // would fail the test.
        constexpr int kResult = 48 * 1024 * 1024;
        Outputs outputs;
        const QList<pdfsaving::ArchiveItem> items =
            outputs.items({{"a.pdf", bytes(kResult, 'a'), "docx"}, {"b.pdf", bytes(kResult, 'b'), "md"}});
        // The peak is reset after the inputs are written to disk, so memory used to make them does
        // not count. The baseline is read next, and the difference is what saving adds.
        QVERIFY(peakresident::reset());
        const double before = peakresident::residentMb();
        const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
        const double held = peakresident::peakMb() - before;
        QCOMPARE(path, target() + "/PDF_Export_05032026.zip");
        // The stored "docx" entry alone takes 48 MiB, so a larger archive shows that its data
        // really went in. The deflated one adds little.
        QVERIFY(QFileInfo(path).size() > kResult);
        QVERIFY2(held < 16, qPrintable(QString("%1 MB held at once").arg(held)));
    }

    void archiveSavedWhereTheDialogSays()
    {
        settings::kAskPdfDownloadsFolder.setValue(true);
        const QString chosen = target() + "/chosen.zip";
        // Both calls below go through this dialog. The first answer is a path, the later one is
        // empty and cancels.
        asker.saveAnswer = [&](const QString&) { return chosen; };
        Outputs outputs;
        const QList<pdfsaving::ArchiveItem> items = outputs.items({{"a.pdf", "a", "md"}, {"b.pdf", "b", "md"}});
        QCOMPARE(pdfsaving::saveArchive(nullptr, items, QDate(2026, 12, 31)), chosen);
        QCOMPARE(asker.asked.first().text, target() + "/PDF_Export_31122026.zip");
        QCOMPARE(asker.asked.first().filter, QString("Zip files (*.zip)"));
        QCOMPARE(readZip(chosen).names, (QStringList{"a.md", "b.md"}));

        asker.saveAnswer = [](const QString&) { return QString(); };
        // Cancelling is not an error: the path is empty, no second archive appears, and no warning
        // is shown.
        QCOMPARE(pdfsaving::saveArchive(nullptr, items, QDate(2026, 12, 31)), QString());
        QCOMPARE(filesIn(target()), QStringList{"chosen.zip"});
        // Joined into one string so that a failing check prints the text of any box that did
        // appear.
        QCOMPARE(asker.texts("box").join(QLatin1Char('\n')), QString());
    }

    void writeFailingMidwayLeavesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_SAVE_FOLDER", target());
        // The name must be that of the VELQUOR_CHILD_CASE above. The lowered limit and the ignored
        // signal hold for a whole process and would spoil the later tests if set here.
        const ChildResult child = ChildProcess::run("singleWriteFails", environment);
        // A crash is checked apart from the exit code. On failure the child's output is shown, as
        // its failed checks are only visible there.
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    void archiveFailingMidwayLeavesNothing()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PDF_SAVE_FOLDER", target());
        // The child saves into this test's folder, passed through the environment, and checks for
        // itself that nothing was left in it.
        const ChildResult child = ChildProcess::run("archiveFails", environment);
        QVERIFY2(child.exitCode == 0 && !child.crashed, child.output.constData());
    }

    // A result whose file is gone: the others are packed, and the archive's
    // comment and one warning say what was left out.
    void archiveEntryFailure()
    {
        Outputs outputs;
        const QList<pdfsaving::ArchiveItem> items = outputs.items(
            {{"one.pdf", "first result", "docx"}, {"two.pdf", "second", "docx"}, {"three.pdf", "third result", "docx"}});
        // Removed only after items() has filled in the path, so the item looks normal and the
        // failure comes when the archive opens the file.
        QVERIFY(QFile::remove(items.at(1).path));
        const QString path = pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5));
        QCOMPARE(path, target() + "/PDF_Export_05032026.zip");
        const ZipListing zip = readZip(path);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.intact);
        QCOMPARE(zip.names, (QStringList{"one.docx", "three.docx"}));
        QCOMPARE(zip.data.at(0), QByteArray("first result"));
        QCOMPARE(zip.data.at(1), QByteArray("third result"));
        // The text uses the entry's name in the archive, two.docx, not that of the source PDF.
        QVERIFY2(zip.comment.startsWith("Failed to open file \"two.docx\": "), qPrintable(zip.comment));
        // Each entry left out adds one line that ends in a newline. The box shows the same text
        // with that last newline trimmed.
        QCOMPARE(zip.comment.count('\n'), 1);
        QCOMPARE(asker.texts("box"), QStringList{zip.comment.trimmed()});
    }

    void archiveWithoutAnyEntryIsNotWritten()
    {
        Outputs outputs;
        const QList<pdfsaving::ArchiveItem> items =
            outputs.items({{"one.pdf", "1", "docx"}, {"two.pdf", "2", "docx"}});
        for (const pdfsaving::ArchiveItem& item : items)
            QVERIFY(QFile::remove(item.path));
        // With every entry lost there is nothing to pack, so the call returns an empty path and
        // writes no empty archive.
        QCOMPARE(pdfsaving::saveArchive(nullptr, items, QDate(2026, 3, 5)), QString());
        QVERIFY(filesIn(target()).isEmpty());
        QCOMPARE(asker.texts("box").size(), 1);
        // Both failures are told in a single box, one after the other.
        QCOMPARE(asker.texts("box").first().count("Failed to open file "), 2);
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
            // The slot is called by name through the meta-object system. A renamed slot or changed
            // argument type still compiles, and only the false return, caught by QVERIFY, shows
            // it.
            QVERIFY(QMetaObject::invokeMethod(
                &page, "onFileDownloaded",
                Q_ARG(DownloadedFileWithFormat, (DownloadedFileWithFormat{"report.pdf", outputOf(format), format}))));
        }
        page.saveDownloadedFiles();
        QCOMPARE(filesIn(target()), (QStringList{"report.docx", "report.md", "report.pdf"}));
        // One opening for three saved files: the folder is opened per pass, not per file.
        QCOMPARE(urls.opened.size(), open ? 1 : 0);
        if (open)
            QCOMPARE(urls.opened.first(), QUrl::fromLocalFile(target()));
        page.saveDownloadedFiles(); // the list was emptied
        // Saving the same files again would add numbered copies, such as report (1).docx, and
        // raise the count to six.
        QCOMPARE(filesIn(target()).size(), 3);

        // Every file of a pass cancelled: nothing opened.
        settings::kAskPdfDownloadsFolder.setValue(true);
        // Forgets the folder opened by the first pass, so the check below concerns only the
        // cancelled one.
        urls.opened.clear();
        QVERIFY(QMetaObject::invokeMethod(
            &page, "onFileDownloaded",
            Q_ARG(DownloadedFileWithFormat, (DownloadedFileWithFormat{"x.pdf", outputOf("x"), "html"}))));
        page.saveDownloadedFiles();
        QVERIFY(urls.opened.isEmpty());
        // Shows that the dialog did come up for the file, so it was the cancelled choice that kept
        // the folder closed.
        QCOMPARE(asker.asked.last().filter, QString("HTML files (*.html)"));
    }
};

VELQUOR_TEST_MAIN(TestPdfSaving)
#include "tst_pdfsaving.moc"
#include "moc_pdftestkit.cpp"
