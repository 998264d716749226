// Where file dialogs start: a remembered folder while it exists, else the
// user's Downloads folder when there is one, the home folder otherwise, never
// a folder that does not exist.
#include "testmain.h"

#include "startfolder.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestStartFolder : public QObject
{
    Q_OBJECT

private slots:
    void startFolder_data()
    {
        QTest::addColumn<bool>("downloadsExists");
        QTest::newRow("Downloads there") << true;
        QTest::newRow("no Downloads") << false;
    }

    void startFolder()
    {
        QFETCH(bool, downloadsExists);
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(downloads.startsWith(QDir::homePath()));
        const auto restore = qScopeGuard([downloads] { QDir(downloads).removeRecursively(); });
        if (downloadsExists)
            QVERIFY(QDir().mkpath(downloads));
        else
            QVERIFY(!QFileInfo::exists(downloads));
        const QString expected = downloadsExists ? downloads : QDir::homePath();
        QCOMPARE(utils::startFolder(), expected);

        // A proposed file keeps its name and moves only when its folder is missing.
        QTemporaryDir own;
        QCOMPARE(utils::proposedSavePath(own.filePath("Doc.csv")), own.filePath("Doc.csv"));
        QCOMPARE(utils::proposedSavePath(downloads + "/Doc.csv"), expected + "/Doc.csv");
        QCOMPARE(utils::proposedSavePath(own.filePath("gone/PDF_Export.zip")), expected + "/PDF_Export.zip");

        // An open dialog's remembered folder is kept only while it exists.
        QCOMPARE(utils::openStartFolder(own.path()), own.path());
        QCOMPARE(utils::openStartFolder(own.filePath("gone")), expected);
        QCOMPARE(utils::openStartFolder(QString()), expected);
    }
};

VELQUOR_TEST_MAIN(TestStartFolder)
#include "tst_startfolder.moc"
