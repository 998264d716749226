// The feedback dialog: which rows the form shows for each choice, the
// attachments it takes, and what reaches the stand-in service.
#include "../api/requesttestkit.h"
#include "claimedpicture.h"
#include "feedbackdialog.h"
#include "messageboxanswerer.h"
#include "provider.h"
#include "qdropzone.h"
#include "serveraddresses.h"
#include "testmain.h"
#include "windowfocus.h"

#include "appdirs.h"
#include "dialogfunctions.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QSignalSpy>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace requesttestkit;

// Catches what the dialog opens in the desktop's handlers.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Addresses in the order they were opened; init() empties the list before each test.
    QList<QUrl> opened;

public slots:
    // Has to be a slot taking a QUrl, because QDesktopServices finds the handler by the name given
    // to setUrlHandler().
    void open(const QUrl& url) { opened.append(url); }
};

// The tests share one service, one folder of files and one URL catcher. init() puts the service,
// catcher and token back to a known state, open() gives each test its own dialog, and cleanup()
// deletes any dialog a test leaves behind.
class TestFeedbackDialog : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    QTemporaryDir files;
    UrlCatcher catcher;

    // The plain pointers are widgets inside the dialog and die with it, so none may be used once
    // the dialog is gone. The QPointer turns null at that moment, which is what tests wait for
    // after a send or a cancel.
    struct Form
    {
        QPointer<FeedbackDialog> dialog;
        QComboBox* type = nullptr;
        QComboBox* bug = nullptr;
        QComboBox* account = nullptr;
        QComboBox* feature = nullptr;
        QLabel* descriptionLabel = nullptr;
        QPlainTextEdit* description = nullptr;
        QDropZone* dropZone = nullptr;
        QScrollArea* strip = nullptr;
        QPushButton* send = nullptr;
        QPushButton* cancel = nullptr;
    };

    // The dialog is created on the heap because it deletes itself on close. Widgets are looked up
    // by object name, so a renamed one arrives here as a null pointer. A window that isn't exposed
    // gives just a warning: QVERIFY returns without a value and can't be used in a function that
    // returns a Form.
    static Form open()
    {
        Form form;
        form.dialog = new FeedbackDialog(nullptr);
        form.dialog->show();
        if (!QTest::qWaitForWindowExposed(form.dialog))
            qWarning() << "feedback dialog not exposed";
        form.type = form.dialog->findChild<QComboBox*>("supportTypeCombo");
        form.bug = form.dialog->findChild<QComboBox*>("bugCategoryCombo");
        form.account = form.dialog->findChild<QComboBox*>("accountSupportTypeCombo");
        form.feature = form.dialog->findChild<QComboBox*>("featureCategoryCombo");
        form.descriptionLabel = form.dialog->findChild<QLabel*>("descriptionLabel");
        form.description = form.dialog->findChild<QPlainTextEdit*>("descriptionEdit");
        form.dropZone = form.dialog->findChild<QDropZone*>("attachmentsFrame");
        form.strip = form.dialog->findChild<QScrollArea*>("attachmentsScrollArea");
        form.send = form.dialog->findChild<QPushButton*>("sendButton");
        form.cancel = form.dialog->findChild<QPushButton*>("cancelButton");
        return form;
    }

    // Sends real key events instead of setting the text, so the dialog reacts as it does to a
    // person. The tests first choose the type, and the category if there is one, that makes the
    // field visible.
    static void type(Form& form, const QString& text)
    {
        form.description->setFocus();
        QTest::keyClicks(form.description, text);
    }

    // Returns an empty path if the file can't be opened. The file is closed on leaving, so the
    // data is on disk when the caller gets the path.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(data);
        return file.fileName();
    }

    // A file of that size without writing it out (sparse).
    QString sizedFile(const QString& name, qint64 size)
    {
        // The content reads as zeros, so a file named ".png" from here doesn't decode as a
        // picture; fileBatches() depends on its size and name alone.
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return QString();
        return file.fileName();
    }

    // save() picks the format from the suffix, so "second.jpg" becomes a JPEG and "small.png" a
    // PNG. The 40 x 30 size is what the preview check in pictureOfTooManyPixelsIsRefused() builds
    // on.
    QString picture(const QString& name, const QColor& colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.filePath(name);
        image.save(path);
        return path;
    }

    // Plays a drag from a file manager by sending the enter event and then the drop event straight
    // to the zone. sendEvent() returns after the event has been handled, so the mime data on the
    // stack lives long enough for both.
    static void drop(QDropZone* zone, const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropped);
    }

    // A tile is recognised by a button with a non-empty "file_path" property; a button without
    // that property reads as an empty string. Tests poll this count after a removal, since a tile
    // may stay in the widget tree until the event loop deletes it.
    static int tileCount(const Form& form)
    {
        int count = 0;
        for (QPushButton* button : form.strip->findChildren<QPushButton*>()) {
            if (!button->property("file_path").toString().isEmpty())
                ++count;
        }
        return count;
    }

    // The path must equal the one the file was added with. Without such a tile the result is null.
    static QPushButton* removeButton(const Form& form, const QString& path)
    {
        for (QPushButton* button : form.strip->findChildren<QPushButton*>()) {
            if (button->property("file_path").toString() == path)
                return button;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
        VelquorAPI::Provider::instance()->setToken(standin.token);
        // From here on, opening a file or https address calls the catcher, so no file manager or
        // browser starts during the tests.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
    }

    void init()
    {
        // A test may leave recorded requests, a set fault or an empty token behind; without this
        // reset they would reach the next one.
        standin.reset();
        catcher.opened.clear();
        VelquorAPI::Provider::instance()->setToken(standin.token);
    }

    void cleanup()
    {
        // Also runs after a test that a failed check has ended early. The dialogs are gathered
        // first and deleted afterwards; a QPointer whose dialog has already gone is null, and
        // deleting null does nothing.
        QList<QPointer<FeedbackDialog>> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<FeedbackDialog*>(widget))
                open << dialog;
        }
        qDeleteAll(open);
    }

    void freshDialog()
    {
        Form form = open();
        QCOMPARE(form.dialog->windowTitle(), QCoreApplication::applicationName());
        QVERIFY(form.dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!(form.dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        // Index -1 means that nothing is chosen, which lets a box show its placeholder.
        for (QComboBox* box : {form.type, form.bug, form.account, form.feature})
            QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(form.type->placeholderText(), QString("Choose a support type"));
        QStringList keys;
        // Joins what a person reads with the key stored behind it. sendsToTheService() finds the
        // same key, "report_a_bug", in the request as support_type.
        for (int i = 0; i < form.type->count(); ++i)
            keys << form.type->itemText(i) + "=" + form.type->itemData(i).toString();
        QCOMPARE(keys, (QStringList{"Report a bug=report_a_bug", "Account support=account_support",
                                    "New feature request=new_feature_request", "General=general"}));
        QVERIFY(!form.send->isEnabled());
        QCOMPARE(form.send->text(), QString("Send"));
        QVERIFY(form.dialog->findChild<QLabel*>("label_4")->text().contains(utils::userGuideUrl()));
        QTRY_VERIFY(form.dialog->height() < 400); // shrinks to the rows it shows
        // Nothing is squeezed: every row gets the height it asks for.
        for (QLabel* label : form.dialog->findChildren<QLabel*>()) {
            // The height a wrapped text needs depends on its width, so it is asked for at the
            // width the label really got. Hidden labels are left out because the layout gives them
            // no room.
            if (label->isVisible() && label->parentWidget() == form.dialog)
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
        }
        form.dialog->grab().save("feedbackdialog-fresh.png");
    }

    // The support type is an index: 0 bug, 1 account, 2 feature, 3 general, -1 nothing chosen. The
    // category is an index into the box belonging to that type. The rows pin down two rules: the
    // description shows once a type is chosen and, for 0 to 2, a category too; Send also needs
    // text. So type 2 with category 1 and no text shows "Feature description *" while Send stays
    // off.
    void formStates_data()
    {
        QTest::addColumn<int>("supportType");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("categoryShown"); // "bug", "account", "feature" or ""
        QTest::addColumn<QString>("label");         // empty: description hidden
        QTest::addColumn<bool>("send");

        QTest::newRow("nothing chosen") << -1 << -1 << "" << "" << "" << false;
        QTest::newRow("general at once") << 3 << -1 << "" << "" << "General description *" << false;
        QTest::newRow("general with text") << 3 << -1 << "Hello" << "" << "General description *" << true;
        QTest::newRow("spaces count") << 3 << -1 << "   " << "" << "General description *" << true;
        QTest::newRow("bug without category") << 0 << -1 << "" << "bug" << "" << false;
        QTest::newRow("bug with category") << 0 << 2 << "Wrong" << "bug" << "Bug description *" << true;
        QTest::newRow("account support") << 1 << 0 << "x" << "account" << "Account support description *" << true;
        QTest::newRow("feature") << 2 << 1 << "" << "feature" << "Feature description *" << false;
    }

    void formStates()
    {
        QFETCH(int, supportType);
        QFETCH(int, category);
        QFETCH(QString, text);
        QFETCH(QString, categoryShown);
        QFETCH(QString, label);
        QFETCH(bool, send);

        Form form = open();
        form.type->setCurrentIndex(supportType);
        // The order follows the indexes of the first three support types, so supportType picks its
        // own box. Type 3, general, has no category box, which is why the index is limited to
        // below 3.
        QComboBox* boxes[] = {form.bug, form.account, form.feature};
        if (category >= 0 && supportType >= 0 && supportType < 3)
            boxes[supportType]->setCurrentIndex(category);
        if (!text.isEmpty())
            type(form, text);

        QCOMPARE(form.bug->isVisible(), categoryShown == "bug");
        QCOMPARE(form.account->isVisible(), categoryShown == "account");
        QCOMPARE(form.feature->isVisible(), categoryShown == "feature");
        QCOMPARE(form.dialog->findChild<QLabel*>("bugCategoryLabel")->isVisible(), categoryShown == "bug");
        QCOMPARE(form.description->isVisible(), !label.isEmpty());
        QCOMPARE(form.descriptionLabel->isVisible(), !label.isEmpty());
        QCOMPARE(form.dropZone->isVisible(), !label.isEmpty());
        QCOMPARE(form.dialog->findChild<QLabel*>("attachmentsLabel")->isVisible(), !label.isEmpty());
        // No row adds an attachment, so the strip stays hidden even where the drop zone shows.
        QVERIFY(!form.strip->isVisible());
        // An empty label in the row stands for a hidden description, and the text of a hidden
        // label isn't compared.
        if (!label.isEmpty())
            QCOMPARE(form.descriptionLabel->text(), label);
        QCOMPARE(form.send->isEnabled(), send);
    }

    void typeChangeClearsTheCategory()
    {
        Form form = open();
        form.type->setCurrentIndex(0);
        form.bug->setCurrentIndex(1);
        type(form, "Text");
        QVERIFY(form.send->isEnabled());

        // Going from bug to account support drops the bug category and hides the description until
        // an account category is chosen. The typed text survives, which the check of toPlainText()
        // below shows.
        form.type->setCurrentIndex(1);
        QCOMPARE(form.bug->currentIndex(), -1);
        QVERIFY(!form.bug->isVisible());
        QVERIFY(!form.description->isVisible());
        QVERIFY(!form.send->isEnabled());

        form.account->setCurrentIndex(2);
        QVERIFY(form.description->isVisible());
        QCOMPARE(form.description->toPlainText(), QString("Text"));
        QVERIFY(form.send->isEnabled());

        MessageBoxAnswerer boxes;
        QTest::mouseClick(form.send, Qt::LeftButton);
        // A null dialog means that the feedback went out and the dialog closed and deleted itself.
        // form.send and the other widgets are invalid from here on.
        QTRY_VERIFY(form.dialog.isNull());
        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.path, QString("/v1/user/feedback"));
        QMap<QString, QByteArray> parts;
        for (const standin::RecordedPart& part : sent.parts)
            parts.insert(part.name, part.data);
        // The category has to belong to the type chosen last. The third account entry, index 2,
        // goes out as "billing_account_support", with nothing left of the bug category chosen
        // before.
        QCOMPARE(parts.value("support_type"), QByteArray("account_support"));
        QCOMPARE(parts.value("category"), QByteArray("billing_account_support"));
    }

    void fileBatches()
    {
        Form form = open();
        form.type->setCurrentIndex(3);
        // 50 MB is counted as 50 x 1024 x 1024 = 52428800 bytes. The first file lies exactly on
        // the limit and is taken; the next, one byte larger, is the smallest that is refused.
        const QString limit = sizedFile("limit.png", 52428800);
        const QString above = sizedFile("above.png", 52428801);
        const QString farAbove = sizedFile("farabove.jpg", 60000000);
        const QString small = picture("small.png", Qt::red);
        QVERIFY(!limit.isEmpty() && !above.isEmpty() && !farAbove.isEmpty());

        // The batch is emitted as the zone's own signal, which tests the dialog without the zone's
        // drop handling. The accepted file stands between the two refused ones, so a refusal must
        // not end the handling of the rest.
        MessageBoxAnswerer boxes;
        // Two refused in one batch: one box; exactly 50 MB is taken.
        emit form.dropZone->filesAdded({above, limit, farAbove});
        QCOMPARE(boxes.texts(), QStringList{"File size shouldn't exceed 50MB"});
        QCOMPARE(boxes.boxes().first().title, QCoreApplication::applicationName());
        // The refusal belongs to the open dialog, unlike the success message in
        // sendsToTheService(), which has no parent.
        QCOMPARE(boxes.boxes().first().parent.data(), static_cast<QWidget*>(form.dialog.data()));
        QCOMPARE(tileCount(form), 1);
        QVERIFY(form.strip->isVisible());

        // The same file again gives no second tile; a drop of mixed files
        // takes the pictures only.
        const QString notes = writeFile("notes.txt", "text");
        // The strip already holds limit. Of the four paths notes isn't a picture, limit is a
        // repeat and small comes twice, so one tile is added and the count is 2. None of this
        // brings up another box.
        drop(form.dropZone, {small, notes, limit, small});
        QCOMPARE(boxes.texts().count(), 1);
        QCOMPARE(tileCount(form), 2);
        QCoreApplication::processEvents(); // the new tile's layout
        form.dialog->grab().save("feedbackdialog-attachments.png");

        // Removing one leaves the strip; removing the last hides it.
        QTest::mouseClick(removeButton(form, limit), Qt::LeftButton);
        QTRY_COMPARE(tileCount(form), 1);
        QVERIFY(form.strip->isVisible());
        QTest::mouseClick(removeButton(form, small), Qt::LeftButton);
        QTRY_COMPARE(tileCount(form), 0);
        QVERIFY(!form.strip->isVisible());
        // Without attachments the strip goes, but the zone stays so that files can be added again.
        QVERIFY(form.dropZone->isVisible());
    }

    // A dropped picture that claims 40000 x 40000 pixels is refused with a
    // box that says why, read no further than its header; the rest of the
    // drop is taken, each with its preview.
    void pictureOfTooManyPixelsIsRefused()
    {
        Form form = open();
        form.type->setCurrentIndex(3);
        const QString huge = files.filePath("huge.png");
        // The picture claims 40000 x 40000 = 1600 million pixels, 32 times the limit of 50
        // million. It comes first in the drop, so the small one after it shows that a refusal
        // doesn't stop the batch.
        QVERIFY(claimedpicture::writePng(huge, 40000));
        const QString small = picture("preview.png", Qt::red);
        MessageBoxAnswerer boxes;
        drop(form.dropZone, {huge, small});
        QCOMPARE(boxes.texts(),
                 QStringList{huge + " is refused: it is 40000 x 40000 pixels, more than the 50 "
                                    "million pixels a picture may have."});
        QCOMPARE(tileCount(form), 1);
        QVERIFY(removeButton(form, small));
        // The remove button and the preview label share a parent, the tile, so the button leads to
        // the preview of the same file.
        const QLabel* preview = removeButton(form, small)->parentWidget()->findChild<QLabel*>();
        QVERIFY(preview && preview->pixmap() && !preview->pixmap()->isNull());
        // The 40 x 30 picture is enlarged to twice its size and keeps its 4:3 shape.
        QCOMPARE(preview->pixmap()->size(), QSize(80, 60));
    }

    // "browse" on the drop zone: the file dialog, given the dialog's
    // filter, lists the pictures of a folder and nothing else.
    void browseListsThePictures()
    {
        QTemporaryDir folder;
        // The names are in alphabetical order, because the list found is sorted before the
        // comparison. The files can stay empty since the filter goes by name. Of the extra names,
        // "png" has the letters but no dot, so it shows that the filter looks for a real suffix.
        const QStringList pictures{"a.png", "b.jfif", "c.pjpeg", "d.jpeg", "e.pjp", "f.jpg"};
        for (const QString& name : pictures + QStringList{"notes.txt", "drawing.gif", "png"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList listed;
        int browsed = 0;
        // Puts a real Qt file dialog in place of the usual call, with the caption and filter that
        // the feedback dialog passes. The native dialog is switched off because its list can't be
        // reached through Qt widgets. An empty result is returned, so browsing adds no attachment.
        dialogs::setOpenFileNamesFunction(
            [&](QWidget* parent, const QString& caption, const QString&, const QString& filter) {
                ++browsed;
                QFileDialog dialog(parent, caption, folder.path(), filter);
                dialog.setOption(QFileDialog::DontUseNativeDialog);
                auto* model = dialog.findChild<QFileSystemModel*>();
                auto* view = dialog.findChild<QListView*>("listView");
                if (!model || !view)
                    return QStringList();
                // The file system model reads the folder in the background. The spy is in place
                // before the dialog is shown, and without the wait the view could still have no
                // rows.
                QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
                dialog.show();
                if (!loaded.wait(10000))
                    qWarning() << "the folder was not loaded";
                // Reads the rows below the view's root index, that is, what a person would see in
                // the list, so that the name filter has its effect.
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
                return QStringList();
            });
        // The replaced function refers to local variables of this test. The guard is declared
        // after them and so runs before they go, also when a check fails and the test returns
        // early.
        const auto restore = qScopeGuard([] { dialogs::setOpenFileNamesFunction({}); });

        Form form = open();
        form.type->setCurrentIndex(3); // "General" shows the attachments
        QTRY_VERIFY(form.dropZone->isVisible());
        QTest::mouseClick(form.dropZone, Qt::LeftButton);
        // One click must open the file dialog exactly once.
        QCOMPARE(browsed, 1);
        listed.sort();
        QCOMPARE(listed, pictures);
    }

    void sendsToTheService()
    {
        Form form = open();
        form.type->setCurrentIndex(0);
        form.bug->setCurrentIndex(0);
        // The fraction sign is outside ASCII, so the text check below also shows that the text
        // part travels as UTF-8.
        type(form, QString::fromUtf8("The fraction is wrong: ½"));
        const QString first = picture("first.png", Qt::blue);
        const QString second = picture("second.jpg", Qt::green);
        emit form.dropZone->filesAdded({first, second});
        // Opened to compare the uploads with the bytes on disk: pictures must arrive unchanged,
        // not encoded anew.
        QFile firstFile(first), secondFile(second);
        QVERIFY(firstFile.open(QIODevice::ReadOnly) && secondFile.open(QIODevice::ReadOnly));

        MessageBoxAnswerer boxes;
        QTest::mouseClick(form.send, Qt::LeftButton);
        // Read straight after the click, before the polling below lets the answer in. While a
        // request is under way the button stays disabled, so a second click can't send the same
        // feedback twice.
        QCOMPARE(form.send->text(), QString("Sending..."));
        QVERIFY(!form.send->isEnabled());
        QTRY_VERIFY(form.dialog.isNull());
        QCOMPARE(boxes.texts(), QStringList{"Feedback has been sent"});
        QVERIFY(!boxes.boxes().first().hadParent);

        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.header("authorization"), "Bearer " + standin.token.toUtf8());
        // The list keeps the order of the parts, which a QMap would lose by sorting its keys; the
        // map serves to look up the contents.
        QStringList names;
        QMap<QString, QByteArray> parts;
        for (const standin::RecordedPart& part : sent.parts) {
            names << part.name;
            parts.insert(part.name, part.data);
        }
        // The comparison is strict about order: the text fields come first, then the files,
        // numbered from 0 in the order they were added.
        QCOMPARE(names, (QStringList{"platform", "version", "source", "text", "support_type", "category", "file0",
                                     "file1"}));
        QCOMPARE(QString::fromUtf8(parts.value("text")), QString::fromUtf8("The fraction is wrong: ½"));
        QCOMPARE(parts.value("support_type"), QByteArray("report_a_bug"));
        QCOMPARE(parts.value("category"), QByteArray("ocr/conversion_bug"));
        QCOMPARE(parts.value("file0"), firstFile.readAll());
        QCOMPARE(parts.value("file1"), secondFile.readAll());
    }

    void failureKeepsTheForm()
    {
        // The service answers the feedback request with status 500 until clearFaults() is called
        // below.
        standin.answerErrors("POST", "/v1/user/feedback", 500, {"internal"});
        Form form = open();
        form.type->setCurrentIndex(3);
        type(form, "Please help");

        MessageBoxAnswerer boxes;
        QTest::mouseClick(form.send, Qt::LeftButton);
        // Polled because the failure is known once the answer has come back. The checks after it
        // show that the form is as it was: still open, text and type kept, and Send ready for
        // another try.
        QTRY_COMPARE(boxes.texts(), QStringList{"Failed to send feedback"});
        QVERIFY(LogCapture::has("Failed to send feedback"));
        QVERIFY(!form.dialog.isNull());
        QVERIFY(form.dialog->isVisible());
        QCOMPARE(form.send->text(), QString("Send"));
        QVERIFY(form.send->isEnabled());
        QCOMPARE(form.description->toPlainText(), QString("Please help"));
        QCOMPARE(form.type->currentIndex(), 3);

        // Sending again works.
        standin.service.clearFaults();
        QTest::mouseClick(form.send, Qt::LeftButton);
        QTRY_VERIFY(form.dialog.isNull());
        // The box from the first attempt is still in the list, so the last one is compared.
        QCOMPARE(boxes.texts().last(), QString("Feedback has been sent"));
    }

    void withoutTokenNothingIsSent()
    {
        // Taken away after init() has set it; the next init() puts it back.
        VelquorAPI::Provider::instance()->setToken(QString());
        Form form = open();
        form.type->setCurrentIndex(3);
        type(form, "x");
        MessageBoxAnswerer boxes;
        QTest::mouseClick(form.send, Qt::LeftButton);
        // Compared without polling: with no token the dialog fails during the click itself and no
        // request leaves the program.
        QCOMPARE(boxes.texts(), QStringList{"Failed to send feedback"});
        QVERIFY(LogCapture::has("Failed to send feedback: token is empty"));
        QVERIFY(standin.service.requests().isEmpty());
        QCOMPARE(form.send->text(), QString("Send"));
    }

    void cancelWhileSending()
    {
        // The delay of 300 ms keeps the request open long enough for the click on Cancel to land
        // before the answer.
        standin::Fault slow;
        slow.delayMs = 300;
        standin.service.setFault("POST", "/v1/user/feedback", slow);
        Form form = open();
        form.type->setCurrentIndex(3);
        type(form, "x");

        MessageBoxAnswerer boxes;
        // Watches the provider's shared network manager, which outlives the dialog, so the end of
        // the request can be seen after the dialog has gone.
        QSignalSpy answered(VelquorAPI::Provider::instance()->networkAccessManager(), &QNetworkAccessManager::finished);
        QTest::mouseClick(form.send, Qt::LeftButton);
        QTest::mouseClick(form.cancel, Qt::LeftButton);
        QTRY_VERIFY(form.dialog.isNull());
        // Cancelling closes the dialog but doesn't keep the request from reaching the service.
        QTRY_COMPARE(standin.service.requests().count(), 1);
        // The answer comes and goes unheard.
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        // Means something only after the wait for the answer: checked earlier, the list would be
        // empty even if a late answer opened a box.
        QVERIFY(boxes.texts().isEmpty());
    }

    void logFolderShortcut()
    {
        Form form = open();
        // Shortcuts go to the active window, so the dialog has to be active before the key is
        // sent.
        QVERIFY(activateWindowForKeys(form.dialog));
        MessageBoxAnswerer boxes;
        const QString logs = utils::logsDir();
        // Removed so that the first key press finds no folder, whatever earlier tests have logged.
        QDir(logs).removeRecursively();

        QTest::keyClick(form.dialog, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(boxes.texts(), QStringList{"Log folder does not exist"});
        QCOMPARE(boxes.boxes().first().title, QString("Velquor logs"));
        QVERIFY(catcher.opened.isEmpty());

        QVERIFY(QDir().mkpath(logs));
        form.type->setCurrentIndex(3);
        // The message box has come and gone since the first press, so the dialog is made active
        // again.
        QVERIFY(activateWindowForKeys(form.dialog));
        QTest::keyClick(form.dialog, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        // Exactly one address, from the second press; the first one opened nothing.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(logs)});
    }
};

VELQUOR_TEST_MAIN(TestFeedbackDialog)
#include "tst_feedbackdialog.moc"
