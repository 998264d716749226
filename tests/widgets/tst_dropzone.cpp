// The drop zone: which dragged files it takes, how it looks while a drag is
// over it, and the browse dialog with its start folder.
#include "dialogfunctions.h"
#include "qdropzone.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "testmain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The filter is what the browse dialog is given, while the extension list below decides which
// dragged files are taken; setFilters() receives both.
const QString kImageFilter = QStringLiteral("Image files (*.png *.jfif *.pjpeg *.jpeg *.pjp *.jpg)");
const QStringList kImageExtensions{".png", ".jfif", ".pjpeg", ".jpeg", ".pjp", ".jpg"};

} // namespace

// Drives the zone with drag events built by hand and with a replaced file dialog, so neither a
// real drag nor a real dialog is needed.
class TestDropZone : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and removed with the test object. The files named in it are not
    // created; only the "pictures" folder is, in browse().
    QTemporaryDir folder;

    QString path(const QString& name) const { return folder.filePath(name); }

    // The caller owns the result; here dragAndDrop() takes it over and deletes it.
    static QMimeData* urls(const QList<QUrl>& list)
    {
        auto* data = new QMimeData;
        data->setUrls(list);
        return data;
    }

    // Sends a drag enter and, when it was accepted, a drop; returns whether
    // the enter was accepted.
    static bool dragAndDrop(QDropZone& zone, QMimeData* data, bool drop, QString* styleWhileOver = nullptr)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        // Read between the enter and the drop or leave, the one moment at which the drag-over look
        // can show.
        if (styleWhileOver)
            *styleWhileOver = zone.styleSheet();
        // A drop follows only an accepted enter, as in a real drag. In the other cases a leave
        // ends the drag, so the zone has a chance to restore its look.
        if (drop && enter.isAccepted()) {
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&zone, &dropped);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&zone, &leave);
        }
        // The events hold only a pointer to the data, so it has to outlive the last one sent.
        delete data;
        return enter.isAccepted();
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }

    // Runs after each test, a failed one too. The function set in browse() refers to that test's
    // local variables and must not stay installed once they are gone.
    void cleanup() { dialogs::setOpenFileNamesFunction({}); }

    void looks()
    {
        QDropZone zone;
        QVERIFY(zone.acceptDrops());
        QCOMPARE(zone.styleSheet(), QString("QDropZone { border: 1px dashed gray; }QDropZone:hover { border-color: blue; }"));
        QStringList texts;
        // A label without text has to show a picture, so an image that failed to load is caught
        // here.
        for (QLabel* label : zone.findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
            else
                QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
        }
        QCOMPARE(texts, (QStringList{"Drag and drop images or browse", "Accepts .jpg and .png. File size maximum 50MB."}));
        zone.resize(600, 120);
        // Leaves a picture of the zone in the working directory for viewing; no check depends on
        // it.
        zone.grab().save("dropzone.png");
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QList<QUrl>>("dragged");
        QTest::addColumn<QStringList>("expected");

        const QUrl a = QUrl::fromLocalFile(path("a.png"));
        const QUrl b = QUrl::fromLocalFile(path("b.jpeg"));
        const QUrl text = QUrl::fromLocalFile(path("notes.txt"));
        const QUrl upper = QUrl::fromLocalFile(path("PHOTO.JPG"));
        const QUrl web("https://example.example/picture.png");

        // The text file is dropped from the middle, and the two pictures keep their order.
        QTest::newRow("pictures and a text file") << kImageExtensions << QList<QUrl>{a, text, b}
                                                  << QStringList{a.toLocalFile(), b.toLocalFile()};
        // ".JPG" has to match ".jpg" in the list, so the case of the suffix does not count.
        QTest::newRow("upper-case suffix") << kImageExtensions << QList<QUrl>{upper}
                                           << QStringList{upper.toLocalFile()};
        QTest::newRow("only other types") << kImageExtensions << QList<QUrl>{text} << QStringList{};
        // The address ends in .png, so it is refused for not being a local file, not for its
        // suffix.
        QTest::newRow("web address") << kImageExtensions << QList<QUrl>{web} << QStringList{};
        // An empty list turns off the suffix check but not the local-file check: the text file and
        // a.png pass, the web address does not.
        QTest::newRow("no list takes every local file") << QStringList{} << QList<QUrl>{text, web, a}
                                                        << QStringList{text.toLocalFile(), a.toLocalFile()};
    }

    void drops()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QList<QUrl>, dragged);
        QFETCH(QStringList, expected);

        QDropZone zone;
        zone.setFilters(kImageFilter, extensions);
        const QString normal = zone.styleSheet();
        QSignalSpy added(&zone, &QDropZone::filesAdded);
        QString whileOver;
        const bool accepted = dragAndDrop(zone, urls(dragged), true, &whileOver);

        // One usable file is enough for the enter to be accepted; with none, the drag is refused
        // before a drop can happen.
        QCOMPARE(accepted, !expected.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(whileOver, normal);
            QCOMPARE(added.count(), 0);
        } else {
            QVERIFY(whileOver.contains("background: aliceblue;"));
            QCOMPARE(added.count(), 1);
            // The first argument of the single emission: all files arrive together in one list,
            // not in one signal each.
            QCOMPARE(added.at(0).at(0).toStringList(), expected);
        }
        QCOMPARE(zone.styleSheet(), normal);
    }

    void dragLeaveRestoresTheBorder()
    {
        QDropZone zone;
        zone.setFilters(kImageFilter, kImageExtensions);
        QString whileOver;
        // With drop set to false the accepted enter is followed by a leave, so the style has to be
        // restored without a drop.
        QVERIFY(dragAndDrop(zone, urls({QUrl::fromLocalFile(path("a.png"))}), false, &whileOver));
        QVERIFY(whileOver.contains("aliceblue"));
        QVERIFY(!zone.styleSheet().contains("aliceblue"));
    }

    void browse()
    {
        const QString pictures = path("pictures");
        QVERIFY(QDir().mkpath(pictures));
        settings::kLastOpenedFolder.setValue(folder.path());

        // These grow by one entry for each dialog opened, so their length also tells how many
        // there were.
        QStringList captions, startFolders, filters;
        QStringList answer;
        // Captures by reference, so a later change to answer decides what the next dialog returns.
        // It starts empty, which stands for a cancelled dialog.
        dialogs::setOpenFileNamesFunction([&](QWidget* parent, const QString& caption, const QString& start,
                                              const QString& filter) {
            Q_UNUSED(parent)
            captions << caption;
            startFolders << start;
            filters << filter;
            return answer;
        });

        QDropZone zone;
        zone.setFilters(kImageFilter, kImageExtensions);
        zone.resize(300, 100);
        QSignalSpy added(&zone, &QDropZone::filesAdded);

        // Cancelled: nothing changes.
        QTest::mouseClick(&zone, Qt::LeftButton);
        QCOMPARE(added.count(), 0);
        QCOMPARE(settings::kLastOpenedFolder.value(), folder.path());

        // The extension list does not apply to picked files.
        answer = QStringList{pictures + "/one.gif", path("two.png")};
        QTest::mouseClick(&zone, Qt::LeftButton);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toStringList(), answer);
        // The folder of the first picked file is remembered: "pictures" from one.gif, not the
        // folder of two.png.
        QCOMPARE(settings::kLastOpenedFolder.value(), pictures);

        // Another button does not browse; the next dialog starts in the new folder.
        QTest::mouseClick(&zone, Qt::RightButton);
        // Still two, from the cancelled dialog and the answered one; the right click added none.
        QCOMPARE(captions.count(), 2);
        QTest::mouseClick(&zone, Qt::LeftButton);
        QCOMPARE(captions, (QStringList{"Select files", "Select files", "Select files"}));
        // The second dialog still starts in the old folder, because the new one is stored only
        // after files have been picked in it.
        QCOMPARE(startFolders, (QStringList{folder.path(), folder.path(), pictures}));
        QCOMPARE(filters.last(), kImageFilter);

        // A remembered folder that has gone since: the dialog starts in Downloads or home.
        QVERIFY(QDir(pictures).removeRecursively());
        QTest::mouseClick(&zone, Qt::LeftButton);
        // The setting still names the deleted folder, so the zone has to notice that it is gone
        // and fall back.
        QCOMPARE(startFolders.last(), utils::startFolder());
    }
};

VELQUOR_TEST_MAIN(TestDropZone)
#include "tst_dropzone.moc"
