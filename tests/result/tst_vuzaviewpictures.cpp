// The vuza view's pictures: the rendered result copied as PNG bytes (also
// with a TIFF preset) or saved and opened (a TIFF that reads back; a save
// that fails says why; a picture too large to be made says so), a text copy
// cancelling a picture on its way, one dropped as the user signs out and one
// going on while its page is hidden, the original picture from the stand-in
// copied and its rows, the "Original" tab, and the delete confirmation.
#include "apihandler.h"
#include "imagecreator.h"
#include "metatypes.h"
#include "preset.h"
#include "provider.h"
#include "rowmemory.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinservice.h"
#include "testmain.h"
#include "urlrecorder.h"
#include "signedinview.h"
#include "vuzalistarea.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "webviewwrapper.h"

#include "pagescript.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWebEngineView>

// Records what the view hands to the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class TestVuzaViewPictures : public QObject
{
    Q_OBJECT

private:
    SignedInView kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    std::unique_ptr<VuzasController>& history = kit.history;
    std::unique_ptr<ViewTestHost>& host = kit.host;
    VuzaViewFrame* view = nullptr;
    Ui_LatexResultDialog* ui = nullptr;
    UrlCatcher catcher;
    QString& accountId = kit.accountId;
    int serial = 0;

    VelquorVuzaPtr addVuza(const QString& latex, const QString& text, bool withImage)
    {
        ++serial;
        const QString id = QStringLiteral("picture-%1").arg(serial);
        auto vuza = std::make_shared<VelquorVuza>(id, 1767225600 + serial, 1767225600 + serial);
        vuza->latex = latex;
        vuza->text = text;
        vuza->confidence = 0.8;
        if (withImage) {
            standin::addListedVuza(state, accountId, QJsonObject{{"id", id}, {"latex", latex}, {"text", text}});
            vuza->imageUrl = standin::originalPictureUrl(service.url().toString(), id);
        }
        history->addVuza(vuza, true);
        return vuza;
    }

    bool show(const VelquorVuzaPtr& vuza)
    {
        view->showVuza(vuza);
        return QTest::qWaitFor(
            [&] {
                return view->currentVuzaId() == vuza->id && view->hasFormatsReceived() &&
                       !view->resultBridge()->isBusy();
            },
            10000);
    }

    void setPreset(ImageFormat format)
    {
        Preset preset;
        preset.format = format;
        settings::kSavedPreset.setValue(QVariant::fromValue(preset));
    }

    // The picture page, loaded by a first picture of a new vuza (the fake
    // page lays every render out 120 x 40); null when it did not come.
    QWebEngineView* loadedPicturePage()
    {
        if (!show(addVuza(QString(), QStringLiteral("A long result"), false)))
            return nullptr;
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        if (!pictureDone())
            return nullptr;
        return view->renderer()->pictureView();
    }

    // The size the fake picture page lays the next renders out at.
    static void setRenderSize(QWebEngineView* page, const QSize& size)
    {
        evaluate(page, QStringLiteral("window.renderSize = {width: %1, height: %2}; true")
                           .arg(size.width())
                           .arg(size.height()));
    }

    // Waits for the picture on its way to end (the spinner page goes).
    bool pictureDone()
    {
        return QTest::qWaitFor([&] { return ui->stackLoading->currentIndex() == 0; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QVERIFY(kit.start(QStringLiteral("pictures@velquor.example")));
        view = host->view;
        ui = view->form();
        view->setCopiedTimeout(60000);
        kit.giveMathMlFormat();
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("http");
        kit.stop();
    }

    void init()
    {
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        settings::kAutocopyVuza.setValue(false);
        catcher.urls.clear();
    }

    void copyPngGivesPngBytes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("key");
        QTest::newRow("png") << int(ImageFormat::Png) << "Copy PNG" << "png_ocr";
        QTest::newRow("tiff preset") << int(ImageFormat::Tiff) << "Copy TIFF" << "tiff_ocr";
    }

    void copyPngGivesPngBytes()
    {
        QFETCH(int, format);
        QFETCH(QString, caption);
        QFETCH(QString, key);
        setPreset(ImageFormat(format));
        QVERIFY(show(addVuza("\\frac{a}{b}", "", false)));
        QCOMPARE(ui->but_webcopyimage->text(), caption);
        BoxAnswerer box;
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        QCOMPARE(ui->stackLoading->currentIndex(), 1);
        QVERIFY(pictureDone());
        QVERIFY(!ui->lb_copied_web_->isHidden());
        QCOMPARE(view->lastCopiedFormat().format, key);
        QCOMPARE(view->lastCopiedFormat().kind, 3);
        QCOMPARE(utils::lastSelectedRows().resultRow, 2);
        QCOMPARE(box.boxes, 0);
        QStringList targets = clipboardTargets();
        targets.removeAll("TARGETS");
        targets.removeAll("MULTIPLE");
        targets.removeAll("TIMESTAMP");
        targets.removeAll("SAVE_TARGETS");
        // The same bytes under both names: other programs here paste "image/png".
        targets.sort();
        QCOMPARE(targets, (QStringList{"PNG", "image/png"}));
        QByteArray bytes = readClipboard("PNG");
        QCOMPARE(readClipboard("image/png"), bytes);
        QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "png");
        const QImage image = reader.read();
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 10 && image.height() > 10);
        setPreset(ImageFormat::Png);
    }

    void rowCopyCancelsThePicture()
    {
        QVERIFY(show(addVuza("c^2", "$c^2$", false)));
        BoxAnswerer box;
        QSignalSpy rendered(view->renderer(), &ImageCreator::imageReady);
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        QTest::mouseClick(view->resultRows().at(1).copyButton, Qt::LeftButton);
        QVERIFY(pictureDone());
        // The render has ended, without a picture: none can come after.
        QCOMPARE(rendered.count(), 1);
        QVERIFY(rendered.first().first().value<QImage>().isNull());
        QCOMPARE(box.boxes, 0);
        QCOMPARE(clipboardTargets().contains("PNG"), false);
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("$c^2$"));
        QVERIFY(ui->lb_copied_web_->isHidden());
    }

    // A picture too large to be made at the preset's resolution (the page
    // lays out 1000 x 600,000 pixels: 2.5 GB of canvas): the view says so,
    // however the message is closed, and nothing is copied.
    void pictureTooLargeSaysSo_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void pictureTooLargeSaysSo()
    {
        QFETCH(int, key);
        QWebEngineView* page = loadedPicturePage();
        QVERIFY(page);
        setRenderSize(page, QSize(1000, 600000));
        const auto usualSize = qScopeGuard([page] { setRenderSize(page, QSize(120, 40)); });

        QApplication::clipboard()->setText(QStringLiteral("before"));
        BoxAnswerer box;
        box.key = Qt::Key(key);
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        QVERIFY(pictureDone());
        QTRY_COMPARE(box.boxes, 1);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(box.text, QStringLiteral("The DPI value is too high for this image so we can't process your request. "
                                          "Please use lower DPI for this image"));
        QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("before"));
        QVERIFY(ui->lb_copied_web_->isHidden());
    }

    // A picture on its way as the view goes. The user signs out (the window
    // closes): dropped at its next step, with no message and nothing of the
    // signed-out user's copied. Another page of the window takes the view's
    // place (the gallery, an edit): drawn and copied all the same, where it
    // used to wait for frames the hidden page no longer gave, and fail
    // twenty seconds later as if its resolution were too high.
    void pictureWhenTheViewGoes_data()
    {
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("signed out") << true;
        QTest::newRow("another page shown") << false;
    }

    void pictureWhenTheViewGoes()
    {
        QFETCH(bool, signedOut);
        QWebEngineView* page = loadedPicturePage();
        QVERIFY(page);
        // Some 60 tiles: drawn over a second or more.
        setRenderSize(page, QSize(1000, 30000));
        QWidget* window = view->window();
        const auto restore = qScopeGuard([this, page, window] {
            setRenderSize(page, QSize(120, 40));
            view->show();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        });

        QApplication::clipboard()->setText(QStringLiteral("before"));
        BoxAnswerer box;
        QSignalSpy rendered(view->renderer(), &ImageCreator::imageReady);
        QTest::mouseClick(ui->but_webcopyimage, Qt::LeftButton);
        QVERIFY(view->renderer()->isDrawing());
        if (signedOut) {
            view->dropPicture();
            window->hide();
        } else {
            view->hide();
            QVERIFY(window->isVisible());
        }
        QVERIFY(rendered.wait(15000));
        QCOMPARE(rendered.first().first().value<QImage>().isNull(), signedOut);
        QCOMPARE(ui->stackLoading->currentIndex(), 0);
        QCOMPARE(box.boxes, 0);
        if (signedOut) {
            QCOMPARE(QString::fromUtf8(readClipboard()), QStringLiteral("before"));
            QVERIFY(ui->lb_copied_web_->isHidden());
        } else {
            QTRY_VERIFY(readClipboard(QStringLiteral("image/png")).startsWith("\x89PNG\r\n"));
        }
    }

    void openPngSavesAndOpens()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        QVERIFY(show(addVuza("e^x", "", false)));
        QTest::mouseClick(ui->but_webopenimage, Qt::LeftButton);
        QVERIFY(pictureDone());
        QTRY_COMPARE(catcher.urls.size(), 1);
        const QString first = catcher.urls.first().toLocalFile();
        QVERIFY(first.startsWith(folder + "/velquor "));
        QVERIFY(first.endsWith(".png"));
        QVERIFY(!QImage(first).isNull());
        // Twice in the same second: the second file gets a free name.
        QTest::mouseClick(ui->but_webopenimage, Qt::LeftButton);
        QVERIFY(pictureDone());
        QTRY_COMPARE(catcher.urls.size(), 2);
        const QString second = catcher.urls.last().toLocalFile();
        QVERIFY(second != first);
        QVERIFY(QFile::exists(first) && QFile::exists(second));
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 2);
        for (const QString& name : files)
            QVERIFY(!name.endsWith(".part"));
    }

    // With the TIFF preset the saved picture is a TIFF that reads back.
    void openTiffSavesATiff()
    {
        const auto pngAgain = qScopeGuard([this] { setPreset(ImageFormat::Png); });
        setPreset(ImageFormat::Tiff);
        QVERIFY(show(addVuza("\\sqrt{2}", "", false)));
        QCOMPARE(ui->but_webopenimage->text(), QStringLiteral("Open TIFF"));
        BoxAnswerer box;
        QTest::mouseClick(ui->but_webopenimage, Qt::LeftButton);
        QVERIFY(pictureDone());
        QTRY_COMPARE(catcher.urls.size(), 1);
        QCOMPARE(box.boxes, 0);
        const QString path = catcher.urls.first().toLocalFile();
        QVERIFY(path.endsWith(".tiff"));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("tiff"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QVERIFY(image.width() > 10 && image.height() > 10);
    }

    // A picture that can't be saved (its folder can't be made: a file has
    // its name, which stops root too) is said so with the reason, and
    // nothing is handed to the desktop.
    void failedSaveSaysWhy()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir(folder).removeRecursively();
        const auto folderAgain = qScopeGuard([folder] { QFile::remove(folder); });
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(show(addVuza("e^y", "", false)));
        BoxAnswerer box;
        QTest::mouseClick(ui->but_webopenimage, Qt::LeftButton);
        QVERIFY(pictureDone());
        QTRY_COMPARE(box.boxes, 1);
        QVERIFY2(box.text.startsWith(QStringLiteral("The picture could not be saved: ")), qPrintable(box.text));
        QVERIFY2(box.text.contains(folder), qPrintable(box.text));
        QVERIFY(catcher.urls.isEmpty());
    }

    void originalPictureAndRows()
    {
        settings::kLastTabName.setValue(QStringLiteral("Original"));
        const auto vuza = addVuza("o", "$o$", true);
        QVERIFY(show(vuza));
        QCOMPARE(ui->tab_scanResult->currentWidget(), ui->tab_original);
        QCOMPARE(view->originalRowList().size(), 3);
        QCOMPARE(view->originalRowList().at(1).text, QStringLiteral("![](%1)").arg(vuza->imageUrl));
        QCOMPARE(view->originalRowList().at(2).text, QStringLiteral("<img src=\"%1\">").arg(vuza->imageUrl));

        // The picture arrives from the stand-in and fills the labels.
        const QString path = [&] {
            QString found;
            (void)QTest::qWaitFor(
                [&] {
                    found = history->imageController()->originalImage(vuza->id, vuza->imageUrl, false).path;
                    return !found.isEmpty();
                },
                10000);
            return found;
        }();
        QVERIFY(!path.isEmpty());
        QTRY_VERIFY(ui->lb_origin_image->pixmap(Qt::ReturnByValue).isNull() == false);

        QTest::mouseClick(ui->but_origincopypng, Qt::LeftButton);
        QVERIFY(!ui->lb_copied_origin_->isHidden());
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("png_original"));
        QCOMPARE(utils::lastSelectedRows().originalRow, 0);
        QByteArray bytes = readClipboard("image/png");
        QImage copied = QImage::fromData(bytes, "PNG");
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), QImage(path).convertToFormat(QImage::Format_RGB32));

        QTest::mouseClick(view->originalRowList().at(0).copyButton, Qt::LeftButton);
        QCOMPARE(QString::fromUtf8(readClipboard()), vuza->imageUrl);
        QCOMPARE(view->lastCopiedFormat().format, QStringLiteral("raw_url"));
        QCOMPARE(view->lastCopiedFormat().kind, 2);
        QCOMPARE(utils::lastSelectedRows().originalRow, 1);

        view->nextRow();
        QCOMPARE(QString::fromUtf8(readClipboard()), view->originalRowList().at(1).text);
        view->nextRow();
        view->nextRow(); // past the last row: on to the next tab
        QVERIFY(ui->tab_scanResult->currentWidget() != ui->tab_original);

        QTest::mouseClick(ui->but_originopenpng, Qt::LeftButton);
        QCOMPARE(catcher.urls.last(), QUrl(vuza->imageUrl));
    }

    // A vuza whose picture the service no longer has (kept from an earlier
    // run): "Show Original" and the "Original" tab say "Not loaded" once the
    // service has said so, not "Loading..." for good. A vuza shown next,
    // whose picture is on its way, says "Loading..." again.
    void missingOriginalIsNotLoaded()
    {
        settings::kLastTabName.setValue(QStringLiteral("OCR"));
        auto missing = addVuza("m", "$m$", false);
        missing->imageUrl = standin::originalPictureUrl(service.url().toString(), missing->id);
        history->imageController()->refreshImages(missing);
        QSignalSpy givenUp(history->imageController(), &VuzasImageController::imageGivenUp);
        QVERIFY(show(missing));
        QVERIFY(givenUp.count() > 0 || givenUp.wait());
        QTRY_COMPARE(ui->lb_originOCR->text(), QStringLiteral("Not loaded"));
        QCOMPARE(ui->lb_origindata->text(), QStringLiteral("Not loaded"));
        QVERIFY(ui->lb_originOCR->pixmap(Qt::ReturnByValue).isNull());
        settings::kLastTabName.setValue(QStringLiteral("Original"));
        ui->tab_scanResult->setCurrentWidget(ui->tab_original);
        QCOMPARE(ui->lb_origin_image->text(), QStringLiteral("Not loaded"));
        ui->tab_scanResult->setCurrentWidget(ui->tab_result);

        // The next one's picture is on its way: "Loading..." until it comes.
        auto present = addVuza("p", "$p$", true);
        QTRY_VERIFY(!view->resultBridge()->isBusy()); // shown at once, not queued
        view->showVuza(present);
        QCOMPARE(view->currentVuzaId(), present->id);
        QCOMPARE(ui->lb_originOCR->text(), QStringLiteral("Loading..."));
        QCOMPARE(ui->lb_origindata->text(), QStringLiteral("Loading..."));
        QVERIFY(history->imageController()->originalImage(present->id, present->imageUrl, false).isEmpty());
    }

    // Only an http or https picture address of the service is handed to the
    // desktop's opener: "Open PNG" opens no other kind.
    void openPngOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("a data address") << "data:text/html,<script>x</script>" << false;
        QTest::newRow("https") << "https://images.example/p.png" << true;
    }
    void openPngOpensOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        settings::kLastTabName.setValue(QStringLiteral("Original"));
        const auto vuza = addVuza("q", "$q$", false);
        vuza->imageUrl = address;
        QVERIFY(show(vuza));
        UrlRecorder recorder;
        recorder.install({"data", "https"});
        const int before = catcher.urls.size();
        QTest::mouseClick(ui->but_originopenpng, Qt::LeftButton);
        recorder.uninstall();
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QCOMPARE(catcher.urls.size() - before + recorder.opened.size(), opened ? 1 : 0);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("removals");
        QTest::newRow("delete") << int(QMessageBox::Yes) << 1;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 0;
    }

    void deleteAsksFirst()
    {
        QFETCH(int, button);
        QFETCH(int, removals);
        const auto vuza = addVuza("del", "", false);
        QVERIFY(show(vuza));
        QSignalSpy wanted(view, &VuzaViewFrame::WantRemoveVuza);
        BoxAnswerer box{QMessageBox::StandardButton(button)};
        QTest::mouseClick(ui->but_delete, Qt::LeftButton);
        QCOMPARE(box.boxes, 1);
        QVERIFY(box.text.contains("Are you sure you want to delete your Dize?"));
        QVERIFY(box.buttonTexts.contains(QStringLiteral("Delete Dize")));
        QCOMPARE(wanted.count(), removals);
        if (removals)
            QCOMPARE(wanted.first().first().toString(), vuza->id);
    }
};

VELQUOR_TEST_MAIN(TestVuzaViewPictures)
#include "tst_vuzaviewpictures.moc"
