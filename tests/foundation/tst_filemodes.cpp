// The one rule for file modes: the program's private data is 0600 in 0700
// folders whatever the umask; a file the user saves or exports gets the mode
// the user's umask gives, as any program's would.
#include "filemodes.h"
#include "testmain.h"
#include "umaskscope.h"

#include <QSaveFile>
#include <QTemporaryDir>

class TestFileModes : public QObject
{
    Q_OBJECT

private slots:
    void modes_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("userFile");
        QTest::addColumn<int>("userFolder");
        QTest::newRow("022") << 0022 << 0644 << 0755;
        QTest::newRow("027") << 0027 << 0640 << 0750;
        QTest::newRow("002") << 0002 << 0664 << 0775;
        QTest::newRow("077") << 0077 << 0600 << 0700;
    }

    void modes()
    {
        QFETCH(int, mask);
        QFETCH(int, userFile);
        QFETCH(int, userFolder);
        UmaskScope umask(mask);
        QCOMPARE(int(utils::currentUmask()), mask);
        QTemporaryDir dir;

        // A document written through a temporary file (born 0600) and one
        // through a save file; a private file, however the umask is set.
        QTemporaryFile temporary(dir.filePath("XXXXXX.part"));
        QVERIFY(temporary.open());
        QVERIFY(utils::applyFileMode(temporary, utils::FileUse::UserDocument));
        QCOMPARE(UmaskScope::modeOf(temporary.fileName()), userFile);

        const QString document = dir.filePath("export.txt");
        QSaveFile save(document);
        QVERIFY(save.open(QIODevice::WriteOnly));
        QVERIFY(utils::applyFileMode(save, utils::FileUse::UserDocument));
        QVERIFY(save.commit());
        QCOMPARE(UmaskScope::modeOf(document), userFile);

        const QString secret = dir.filePath("codes.txt");
        QSaveFile codes(secret);
        QVERIFY(codes.open(QIODevice::WriteOnly));
        QVERIFY(utils::applyFileMode(codes, utils::FileUse::Private));
        QVERIFY(codes.commit());
        QCOMPARE(UmaskScope::modeOf(secret) & 0077, 0);
        QVERIFY(QFile::setPermissions(secret, QFile::permissions(secret) | QFile::ReadOther | QFile::ReadGroup));
        QVERIFY(utils::applyFileMode(secret, utils::FileUse::Private));
        QCOMPARE(UmaskScope::modeOf(secret) & 0077, 0);

        QVERIFY(utils::makeFolderFor(dir.filePath("mine/deeper"), utils::FileUse::UserDocument));
        QCOMPARE(UmaskScope::modeOf(dir.filePath("mine/deeper")), userFolder);
        QVERIFY(utils::makeFolderFor(dir.filePath("private/deeper"), utils::FileUse::Private));
        QCOMPARE(UmaskScope::modeOf(dir.filePath("private")), 0700);
        QCOMPARE(UmaskScope::modeOf(dir.filePath("private/deeper")), 0700);
    }
};

VELQUOR_TEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
