// The vuza container: creation order with tied times, neighbours and
// positions, and the vuzas file (round trip, damaged files, safe writes).
#include "filesizelimit.h"
#include "testmain.h"
#include "vuzaids.h"
#include "vuzascontainer.h"
#include "vuzasimagecontroller.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Without a modification time the vuza gets createdAt + 5, so vuza("d", 300) is modified at 305.
// Both times are then nonzero, which the file reader requires, and differ, so swapped fields would
// show.
VelquorVuzaPtr vuza(const QString& id, qint64 createdAt, qint64 modifiedAt = 0)
{
    auto v = std::make_shared<VelquorVuza>(id, modifiedAt ? modifiedAt : createdAt + 5, createdAt);
    v->latex = QStringLiteral("x_{%1}").arg(id);
    return v;
}

// Gives a missing vuza a printable name, so a failed comparison reports it instead of
// dereferencing null.
QString idOf(const VelquorVuzaPtr& v)
{
    return v ? v->id : QStringLiteral("<null>");
}

// Writes the file layout by hand: version, then records.
QByteArray fileBytes(qint32 version, const QList<VelquorVuza>& records)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, so version 2 becomes 00 00 00 02. No record count
    // follows: the list ends where the file ends. The status is not part of a record.
    out << version;
    for (const VelquorVuza& v : records)
        out << v.id << v.latex << v.text << v.confidence << qint64(v.modifiedAt) << qint64(v.createdAt) << v.imageUrl
            << v.renderedImageUrl;
    return bytes;
}

// Opening with WriteOnly empties an existing file, so data rows can share one path. The bytes are
// flushed when the QFile goes out of scope, before the caller loads the file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Run by failedWriteKeepsOldFile as a process of its own, so that the size limit does not reach
// the other tests. It returns 0 even if the save fails; the parent finds the failure in the
// output.
VELQUOR_CHILD_CASE(saveLargeListUnderFileSizeLimit)
{
    VuzasContainer container(nullptr);
    // Leaving confidence aside, a record takes at least 48 bytes, so 500 of them need over 24000
    // bytes, far above the limit of 4096. Creation times start at 1 because 0 is refused on
    // reading.
    for (int i = 0; i < 500; ++i)
        container.insert(vuza(QString::number(i), i + 1), false);
    CHILD_VERIFY(limitFileSize(4096));
    container.saveToFile(qEnvironmentVariable("VUZAS_FILE"));
    return 0;
}

// Checks the container in memory first and then its file. Damaged and duplicate files are built by
// fileBytes and not by saveToFile, so the reader is tested apart from the writer; fileLayout ties
// the two together by comparing their bytes. The tests build their own containers and share only
// the temporary folder.
class TestVuzasContainer : public QObject
{
    Q_OBJECT

private:
    // The tests that use this folder take different file names in it, so none reads what another
    // left.
    QTemporaryDir dir;

    // Four vuzas, two of them created in the same second: creation order
    // is time, then id.
    void fill(VuzasContainer& container)
    {
        // Inserted out of order, so the expected a, b, c, d can only come from the container's own
        // ordering.
        container.insert(vuza("d", 300), false);
        container.insert(vuza("b", 200), false);
        container.insert(vuza("c", 200), false);
        container.insert(vuza("a", 100), false);
    }

private slots:
    void orderWithTiedTimes()
    {
        VuzasContainer container(nullptr);
        fill(container);
        QCOMPARE(vuzaIds(container.vuzas()), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(container.size(), 4);
        QCOMPARE(idOf(container.first()), QStringLiteral("a"));
        QCOMPARE(idOf(container.last()), QStringLiteral("d"));
        // A position is the index from zero paired with the total: "b" is second of four, hence
        // (1, 4).
        QCOMPARE(container.position("b", 200), qMakePair(1, 4));
        QCOMPARE(container.position("c", 200), qMakePair(2, 4));
        QCOMPARE(container.position("d", 300), qMakePair(3, 4));
        // Not held (the right id with another time is not held either).
        QCOMPARE(container.position("c", 999), qMakePair(0, 4));
        QCOMPARE(container.position("zz", 200), qMakePair(0, 4));
    }

    void positionOfEveryRecord()
    {
        for (int size : {1, 2, 7, 8}) {
            VuzasContainer container(nullptr);
            // Integer division gives pairs of equal times: for size 7 they are 100, 100, 101, 101,
            // 102, 102, 103, so ties and a single last record are both covered.
            for (int i = 0; i < size; ++i)
                container.insert(vuza(QStringLiteral("v%1").arg(i), 100 + i / 2), false);
            const QVector<VelquorVuzaPtr> all = container.vuzas();
            for (int i = 0; i < size; ++i)
                QCOMPARE(container.position(all[i]->id, all[i]->createdAt), qMakePair(i, size));
        }
    }

    // At either end the argument itself comes back instead of null, so a caller stepping past the
    // end stays where it is. Null leads to the oldest vuza in both directions, and a record that
    // is not held is returned unchanged.
    void neighbours_data()
    {
        QTest::addColumn<QString>("argument"); // "" null, "x" a record that is not held
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        QTest::newRow("null") << "" << "a" << "a";
        QTest::newRow("not held") << "x" << "x" << "x";
        QTest::newRow("oldest") << "a" << "b" << "a";
        QTest::newRow("tied first") << "b" << "c" << "a";
        QTest::newRow("tied second") << "c" << "d" << "b";
        QTest::newRow("newest") << "d" << "d" << "c";
    }

    void neighbours()
    {
        QFETCH(QString, argument);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        VuzasContainer container(nullptr);
        fill(container);
        VelquorVuzaPtr arg;
        // Its time equals that of "b" and "c", so it would have a place in the order, yet it must
        // come back as it is because it is not held.
        if (argument == QLatin1String("x"))
            arg = vuza("x", 200);
        else if (!argument.isEmpty())
            arg = container.find(argument);
        QCOMPARE(idOf(container.next(arg)), next);
        QCOMPARE(idOf(container.previous(arg)), previous);
    }

    void emptyContainer()
    {
        VuzasContainer container(nullptr);
        QVERIFY(!container.first());
        QVERIFY(!container.last());
        // With nothing held, a vuza that is not held gives null, unlike in a filled container,
        // where it is returned itself.
        QVERIFY(!container.next(vuza("a", 1)));
        QVERIFY(!container.previous(VelquorVuzaPtr()));
        QCOMPARE(container.position("a", 1), qMakePair(0, 0));
        container.insert(vuza("a", 1), false);
        // Asked after an insert, so the null comes from the empty id and not from an empty
        // container.
        QVERIFY(!container.find(QString()));
    }

    void insertKeepsHeldRecord()
    {
        VuzasContainer container(nullptr);
        const VelquorVuzaPtr first = vuza("a", 100);
        container.insert(first, false);
        container.insert(vuza("a", 100), false);
        QCOMPARE(container.size(), 1);
        // Compares pointers: the second insert with the same id is ignored, and the first object
        // stays. Changing a held vuza takes replace().
        QCOMPARE(container.find("a"), first);
    }

    void replaceAndRemove()
    {
        VuzasContainer container(nullptr);
        fill(container);
        // Same id and creation time as the held one, so the replacement keeps its place in the
        // order; only the contents and the modification time differ.
        const VelquorVuzaPtr fresh = vuza("b", 200, 999);
        fresh->text = QStringLiteral("fresh");
        container.replace(container.find("b"), fresh);
        QCOMPARE(container.find("b"), fresh);
        QCOMPARE(container.size(), 4);
        QCOMPARE(vuzaIds(container.vuzas()), QStringList({"a", "b", "c", "d"}));

        // An id that is not held changes nothing, even with a held time.
        container.remove("zz", 200, true);
        QCOMPARE(container.size(), 4);
        // "b" has the same time and must stay, so the time alone does not choose what is removed.
        container.remove("c", 200, true);
        QCOMPARE(vuzaIds(container.vuzas()), QStringList({"a", "b", "d"}));
        QVERIFY(!container.find("c"));
        container.clear();
        QCOMPARE(container.size(), 0);
    }

    // The flag of insert() decides whether the image controller hears of the vuza: "a" goes in
    // with true and is known there, "b" with false and is not. Removing with true takes the entry
    // out again.
    void imagesAreTold()
    {
        // Declared before the container, so it is destroyed after the container that was given its
        // address.
        VuzasImageController images;
        VuzasContainer container(&images);
        const VelquorVuzaPtr a = vuza("a", 100);
        a->imageUrl = QStringLiteral("http://127.0.0.1:1/a.png");
        container.insert(a, true);
        QVERIFY(images.contains("a"));
        QCOMPARE(images.entry("a").imageUrl, a->imageUrl);
        container.insert(vuza("b", 100), false);
        QVERIFY(!images.contains("b"));
        container.remove("a", 100, true);
        QVERIFY(!images.contains("a"));
    }

    void fileRoundTrip()
    {
        VuzasContainer container(nullptr);
        // The constructor takes the modification time before the creation time.
        auto full = std::make_shared<VelquorVuza>(QStringLiteral("5f2c"), 1700000100, 1700000000);
        full->latex = QStringLiteral("\\frac{a}{b}");
        full->text = QStringLiteral("Text with ünïcödé and $x$");
        // Set although the file does not store it; the loaded copy is expected to have an empty
        // status.
        full->status = QStringLiteral("completed");
        full->confidence = 0.8765;
        full->imageUrl = QStringLiteral("https://example.org/original.png");
        full->renderedImageUrl = QStringLiteral("https://example.org/rendered.png");
        container.insert(full, false);
        container.insert(vuza("a", 100), false);
        const QString path = dir.filePath("roundtrip.dat");
        container.saveToFile(path);

        VuzasContainer loaded(nullptr);
        QVERIFY(loaded.loadFromFile(path));
        QCOMPARE(loaded.size(), 2);
        const VelquorVuzaPtr back = loaded.find("5f2c");
        QVERIFY(back);
        QCOMPARE(back->id, full->id);
        QCOMPARE(back->latex, full->latex);
        QCOMPARE(back->text, full->text);
        QCOMPARE(back->confidence, full->confidence);
        QCOMPARE(back->modifiedAt, full->modifiedAt);
        QCOMPARE(back->createdAt, full->createdAt);
        QCOMPARE(back->imageUrl, full->imageUrl);
        QCOMPARE(back->renderedImageUrl, full->renderedImageUrl);
        QVERIFY(back->status.isEmpty());
        // By id "5f2c" would come before "a"; the earlier creation time puts "a" first, so the
        // order by date is rebuilt on loading.
        QCOMPARE(vuzaIds(loaded.vuzas()), QStringList({"a", "5f2c"}));
        // Each string read takes the memory of its size, no room to grow.
        for (const QString* read :
             {&back->id, &back->latex, &back->text, &back->imageUrl, &back->renderedImageUrl})
            QCOMPARE(read->capacity(), read->size());
        // QDataStream marks a null string differently from an empty one, and the difference has to
        // survive the file.
        QVERIFY(loaded.find("a")->imageUrl.isNull());
    }

    void fileLayout()
    {
        VuzasContainer container(nullptr);
        const QString path = dir.filePath("empty.dat");
        container.saveToFile(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An empty list is the version alone, four bytes, and such a file loads successfully as an
        // empty list.
        QCOMPARE(file.readAll(), QByteArray::fromHex("00000002"));
        // An open QFile cannot be opened again, and reopening by name also reads the new file if
        // the save replaced the old one.
        file.close();
        QVERIFY(container.loadFromFile(path));
        QCOMPARE(container.size(), 0);

        // A record as the layout gives it, byte for byte.
        const VelquorVuzaPtr one = vuza("a", 100, 150);
        container.insert(one, false);
        container.saveToFile(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBytes(2, {*one}));
    }

    // Rows of files that must be refused as a whole. Several put a good record before the bad
    // part, so that keeping what was readable up to there would be noticed.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        VelquorVuza good = *vuza("good", 100);
        VelquorVuza second = *vuza("second", 200);
        second.imageUrl = QStringLiteral("http://x/y.png");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("short version") << QByteArray::fromHex("0000");
        QTest::newRow("version 1") << fileBytes(1, {good});
        QTest::newRow("version 3") << fileBytes(3, {good});
        VelquorVuza emptyId = good;
        emptyId.id.clear();
        QTest::newRow("empty id") << fileBytes(2, {good, emptyId});
        VelquorVuza noCreated = good;
        noCreated.id = QStringLiteral("nc");
        noCreated.createdAt = 0;
        QTest::newRow("zero createdAt") << fileBytes(2, {noCreated});
        VelquorVuza noModified = good;
        noModified.id = QStringLiteral("nm");
        noModified.modifiedAt = 0;
        QTest::newRow("zero modifiedAt") << fileBytes(2, {good, noModified});
        QByteArray oddLength = fileBytes(2, {good});
        // A length of 3 followed by its three bytes. QString data is UTF-16, two bytes a
        // character, so an odd length cannot be valid even though the bytes are there.
        oddLength.append(QByteArray::fromHex("00000003616263"));
        QTest::newRow("odd string length") << oddLength;
        QByteArray huge = fileBytes(2, {good});
        // The length is even but claims about 2 GB with nothing behind it, so it has to be refused
        // for exceeding the rest of the file.
        huge.append(QByteArray::fromHex("7ffffff0"));
        QTest::newRow("string longer than the file") << huge;

        // Every cut of a two-record file that is not at a record boundary.
        const QByteArray whole = fileBytes(2, {good, second});
        const int firstEnd = fileBytes(2, {good}).size();
        for (int cut = 0; cut < whole.size(); ++cut) {
            // These two cuts leave valid files: four bytes are an empty list, and firstEnd is a
            // list of one record. cutsAtRecordBoundaries covers the second.
            if (cut == 4 || cut == firstEnd)
                continue;
            QTest::addRow("cut at %d", cut) << whole.left(cut);
        }
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        const QString path = dir.filePath("damaged.dat");
        writeFile(path, bytes);
        VuzasContainer container(nullptr);
        // Held before the load, so the size of 0 below shows that a failed load empties the
        // container instead of keeping the old list.
        container.insert(vuza("before", 1), false);
        QVERIFY(!container.loadFromFile(path));
        QCOMPARE(container.size(), 0);
        QVERIFY(!container.find("good"));
    }

    // A file holding one id twice keeps one record, the newest by
    // modification, whichever comes first; lookups and the date order agree,
    // and a save writes the id once.
    void oneRecordPerId_data()
    {
        QTest::addColumn<bool>("newestFirst");
        QTest::newRow("newest last") << false;
        QTest::newRow("newest first") << true;
    }

    void oneRecordPerId()
    {
        QFETCH(bool, newestFirst);
        // The two copies differ in creation time as well. With "other" at 200, keeping the older
        // would give twice, other; keeping the newer moves the id to 300 and gives other, twice.
        VelquorVuzaPtr older = vuza("twice", 100, 150);
        VelquorVuzaPtr newer = vuza("twice", 300, 400);
        newer->latex = QStringLiteral("newest");
        const QList<VelquorVuza> records = newestFirst
                                               ? QList<VelquorVuza>{*newer, *vuza("other", 200), *older}
                                               : QList<VelquorVuza>{*older, *vuza("other", 200), *newer};
        const QString path = dir.filePath("twice.dat");
        writeFile(path, fileBytes(2, records));
        VuzasContainer container(nullptr);
        // Also a check: the test fails if this warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds the id .*twice.* more than once"));
        QVERIFY(container.loadFromFile(path));
        QCOMPARE(container.size(), 2);
        QCOMPARE(vuzaIds(container.vuzas()), QStringList({"other", "twice"}));
        QCOMPARE(container.find("twice")->latex, QStringLiteral("newest"));
        for (const VelquorVuzaPtr& v : container.vuzas())
            QCOMPARE(container.find(v->id), v);

        container.saveToFile(path);
        VuzasContainer again(nullptr);
        QVERIFY(again.loadFromFile(path)); // no warning: written once
        QCOMPARE(again.size(), 2);
    }

    // Without a record count in the file, a cut exactly between records cannot be told from a
    // shorter list, so it loads successfully with the records that are left.
    void cutsAtRecordBoundaries()
    {
        const QByteArray whole = fileBytes(2, {*vuza("good", 100), *vuza("second", 200)});
        const QString path = dir.filePath("boundary.dat");
        writeFile(path, whole.left(fileBytes(2, {*vuza("good", 100)}).size()));
        VuzasContainer container(nullptr);
        QVERIFY(container.loadFromFile(path));
        QCOMPARE(vuzaIds(container.vuzas()), QStringList({"good"}));
    }

    void missingFile()
    {
        VuzasContainer container(nullptr);
        container.insert(vuza("a", 1), false);
        // Has to be registered before the call that logs the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Can't read vuzas list from disk"));
        QVERIFY(!container.loadFromFile(dir.filePath("missing.dat")));
        QCOMPARE(container.size(), 0);
    }

    void failedWriteKeepsOldFile()
    {
        // The first save is small; the second, from a child process whose
        // files may not grow past 4 KiB, fails midway (a full disk).
        QTemporaryDir folder;
        const QString path = folder.filePath("kept.dat");
        VuzasContainer container(nullptr);
        container.insert(vuza("a", 1), false);
        container.saveToFile(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // The first file must fit under the child's limit, so that the limit is met by the large
        // list alone.
        QVERIFY(before.size() < 4096);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VUZAS_FILE", path);
        const ChildResult result = ChildProcess::run("saveLargeListUnderFileSizeLimit", environment);
        // The child is expected to end normally: a failed save is reported by a warning and does
        // not end the process.
        QVERIFY2(result.exitCode == 0, result.output.constData());
        // Shows that the write really failed; without this an unchanged file could also mean that
        // nothing was attempted.
        QVERIFY(result.output.contains("Can't write vuzas list to disk"));

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // The folder belongs to this test alone, so the listing can be exact: no partly written
        // file may stay behind, hidden ones included.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.dat"});
    }

    // A save into a folder that does not exist warns and returns; it does not create the folder.
    void unopenableFile()
    {
        VuzasContainer container(nullptr);
        container.insert(vuza("a", 1), false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Can't write vuzas list to disk"));
        container.saveToFile(dir.filePath("no/such/folder/v.dat"));
        QVERIFY(!QFile::exists(dir.filePath("no/such/folder/v.dat")));
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
VELQUOR_TEST_MAIN(TestVuzasContainer)
#include "tst_vuzascontainer.moc"
