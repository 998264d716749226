// The vuza view's core: its construction, the store it follows, showing a
// vuza and moving between vuzas, and the events the view filters. The rows and
// copies, exports, chat, solver and votes, and the layout live in the
// vuzaviewframe_*.cpp files beside this one.

#include "vuzaviewframe.h"

#include "apihandler.h"
#include "defaultbuttons.h"
#include "equations.h"
#include "formsheets.h"
#include "imagecreator.h"
#include "imageutils.h"
#include "lastrequestinfo.h"
#include "palette.h"
#include "provider.h"
#include "request.h"
#include "screens.h"
#include "settingsaccessors.h"
#include "signinsession.h"
#include "styles.h"
#include "vuzachatitemframe.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "vuzaviewframe_p.h"
#include "vuzaviewrules.h"
#include "webviewwrapper.h"

#include <QDebug>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

namespace vuzaviewframe {

// Shows one vuza at a time and keeps rows, pictures, tabs and index in step with it. showVuza
// copies the vuza into shownVuza, drops what the last one left and calls refreshView, which starts
// the render and builds the rest around it; the pages answer later through queued signals.
// shownVuza is a copy, so methods that need the stored vuza look it up again by id through
// storedShownVuza. Store signals arrive from two stores, and the slots that carry a vuza's id
// compare it with shownVuza before they touch the view.
void emptyLayout(QLayout* layout)
{
    // takeAt hands the item over to the caller and gives null once the layout is empty, so taking
    // the front item again and again ends the loop by itself. The layout object passed in stays
    // alive and can be filled again.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget: deleting the item alone would leave the widget
        // standing in its parent. So the widget goes first, and an inner layout is emptied by the
        // same method before it is deleted.
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            emptyLayout(inner);
        // For an inner layout the item is the layout itself, so this line also frees what the
        // recursion has just emptied.
        delete item;
    }
}

QString downloadLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace vuzaviewframe

using namespace vuzaviewframe;

namespace {

// The question asked unless setSaveFileQuestion puts another in its place. Qt gives an empty
// string when the user cancels the dialog.
QString defaultSaveFileQuestion(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

} // namespace
// The order of the steps matters: the form's widgets have to exist before they are styled, given
// to the web views or connected, and the views and the image creator before their signals are
// connected. The last steps put the finished widgets into their starting state.
VuzaViewFrame::VuzaViewFrame(VuzaControllerSwitch* switcher_, QWidget* parent, const QUrl& page)
    : QFrame(parent), switcher(switcher_), saveFileQuestion(defaultSaveFileQuestion)
{
    // A throw here leaves the object unbuilt, so the destructor, which saves the votes and deletes
    // the views, does not run for it.
    if (!switcher)
        throw std::runtime_error("VuzaViewFrame: switcher is null");

    // Both stores are followed from the start, whichever is current, so a switch between them
    // needs no connecting or disconnecting here.
    connectStore(switcher->mainController());
    connectStore(switcher->searchController());

    downloadFolder = downloadLocation();

    styles::setupForm(ui, this, {{QStringLiteral("edit_query"), {styles::SEPARATOR.name()}}});
    for (QPushButton* button : {ui.but_copy_tsv, ui.but_export_csv, ui.but_copy_mathml_word, ui.openDocxButton,
                                ui.but_webcopyimage, ui.but_webopenimage, ui.but_origincopypng, ui.but_originopenpng})
        button->setStyleSheet(styles::textButtonStyle());
    ui.tab_scanResult->setStyleSheet(styles::tabWidgetStyle());
    for (QPushButton* button : {ui.but_create_vuza, ui.but_delete, ui.but_handwrite_vuza, ui.but_settings,
                                ui.but_show_list, ui.but_show_pdf_converter, ui.but_take_vuza, ui.but_upload_vuza})
        button->setStyleSheet(styles::toolButtonStyle());
    ui.but_first->setStyleSheet(styles::segmentButtonStyle(true));
    ui.but_next->setStyleSheet(styles::segmentButtonStyle(true));
    ui.but_last->setStyleSheet(styles::segmentButtonStyle(false));
    ui.but_prev->setStyleSheet(styles::segmentButtonStyle(false));
    ui.but_clear_chat->setStyleSheet(styles::whiteFlatButtonStyle());
    ui.but_send_message->setStyleSheet(styles::whiteFlatButtonStyle());

    // The titles are read while all five tabs are still in the tab widget: once a tab is taken
    // out, indexOf gives -1 for it and its title can no longer be asked for.
    for (QWidget* tab : {ui.tab_result, ui.tab_data, ui.tab_original, ui.tab_solver, ui.tab_vuzachat})
        tabTitles.insert(tab, ui.tab_scanResult->tabText(ui.tab_scanResult->indexOf(tab)));
    for (QWidget* tab : {ui.tab_vuzachat, ui.tab_solver}) {
        // The index is looked up anew in each round, because removing a tab shifts those after it.
        // removeTab does not delete the page, so the chat and solver widgets live on and can be
        // inserted again under the title kept in tabTitles.
        const int index = ui.tab_scanResult->indexOf(tab);
        if (index >= 0)
            ui.tab_scanResult->removeTab(index);
    }

    imageCreator = new ImageCreator(page, this);
    // The first structure of a run shows its result and rows at once, its
    // drawing once the chemistry module is ready.
    const int allFlags = WebViewWrapper::Selectable | WebViewWrapper::ScrollBars |
                         WebViewWrapper::DeferResult | WebViewWrapper::CoverWhileBusy |
                         WebViewWrapper::CopyButton | WebViewWrapper::DrawingsLater;
    // No page reads the chemistry module ahead: a page holds the module it
    // read for as long as it lives, much more than the rest of the page, and
    // most never show a structure. The first structure has it read.
    ocrView = new WebViewWrapper(ui.web, page, allFlags);
    // The other tabs' pages load when their tab first shows.
    const int onShow = allFlags | WebViewWrapper::LoadWhenShown;
    solverView = new WebViewWrapper(ui.result_view, page, onShow);
    solutionView = new WebViewWrapper(ui.markdown_view, page, onShow);
    dataView = new WebViewWrapper(ui.data_result_view, page, onShow);

    screenRect = utils::screenGeometry(this);
    // Half the screen less 20 pixels: a screen 1920 wide gives 1920 / 2 - 20 = 940.
    fallbackViewWidth = screenRect.width() / 2 - 20;

    connect(ocrView, &WebViewWrapper::loadFinished, this, &VuzaViewFrame::onOcrViewLoaded);
    // The picture page loads once the result page has been left alone (warm,
    // or its result shown) for a while, or at the first picture: the two
    // pages share one renderer, and a first result that comes soon after the
    // start would otherwise wait for the picture page's load.
    connect(ocrView, &WebViewWrapper::leftAlone, imageCreator, &ImageCreator::loadPage);
    connect(ocrView, &WebViewWrapper::warmedUp, this, &VuzaViewFrame::pagePrepared);
    // Queued, as are the other answers from the pages: the slot runs from the event loop after the
    // wrapper's emitting code has returned, so a new render started by the slot does not run
    // inside the signal of the last one.
    connect(ocrView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onResultApplied, Qt::QueuedConnection);
    connect(ocrView, &WebViewWrapper::resultKnown, this, &VuzaViewFrame::onResultKnown, Qt::QueuedConnection);
    connect(ocrView, &WebViewWrapper::getNonLatexFormats, this, &VuzaViewFrame::onNonLatexFormats,
            Qt::QueuedConnection);
    connect(ocrView, &WebViewWrapper::structuresDrawn, this, &VuzaViewFrame::onStructuresDrawn,
            Qt::QueuedConnection);
    connect(solutionView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onSolutionApplied,
            Qt::QueuedConnection);
    connect(imageCreator, &ImageCreator::imageReady, this, &VuzaViewFrame::ImageReadyHandler);
    connect(dataView, &WebViewWrapper::getNonLatexFormats, this, &VuzaViewFrame::onNonLatexFormats,
            Qt::QueuedConnection);
    connect(dataView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onResultApplied, Qt::QueuedConnection);
    connect(dataView, &WebViewWrapper::resultKnown, this, &VuzaViewFrame::onResultKnown, Qt::QueuedConnection);
    connect(dataView, &WebViewWrapper::structuresDrawn, this, &VuzaViewFrame::onStructuresDrawn,
            Qt::QueuedConnection);
    connect(solverView, &WebViewWrapper::getNonLatexFormats, this, &VuzaViewFrame::onNonLatexFormats,
            Qt::QueuedConnection);
    connect(solverView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onResultApplied,
            Qt::QueuedConnection);

    connect(ui.but_first, &QPushButton::clicked, this, &VuzaViewFrame::firstVuza);
    connect(ui.but_prev, &QPushButton::clicked, this, &VuzaViewFrame::prevVuza);
    connect(ui.but_next, &QPushButton::clicked, this, &VuzaViewFrame::nextVuza);
    connect(ui.but_last, &QPushButton::clicked, this, &VuzaViewFrame::lastVuza);
    connect(ui.but_ocr_doc_help, &QPushButton::clicked, this, [this] {
        showToolTipPopup(ui.but_ocr_doc_help,
                         QStringLiteral("DOCX is compatible with all versions of \nMS Word, copying the MS Word "
                                        "format may not \nbe compatible with all versions of MS Word."),
                         QSize(305, 75));
    });

    tellUsWhyButton = new QPushButton(QStringLiteral("Tell us why!"), ui.ocrShowOriginalFrame);
    tellUsWhyButton->setFocusPolicy(Qt::NoFocus);
    tellUsWhyButton->setCursor(Qt::PointingHandCursor);
    // Inserting at the index of the thumbs-up button moves that button one place on, so the new
    // button stands directly before it. It is hidden just below, until something shows it.
    ui.horizontalLayout_3->insertWidget(ui.horizontalLayout_3->indexOf(ui.but_thumbs_up), tellUsWhyButton);
    tellUsWhyButton->hide();
    buildRemainingBar();
    connect(upgradeButton, &QPushButton::clicked, this, &VuzaViewFrame::UpgradeClicked);

    connect(ui.but_settings, &QPushButton::clicked, this, [this] {
        const QPoint point(ui.but_settings->x(), ui.but_settings->y() + ui.but_settings->height() + 2);
        emit ShowContextMenu(mapToGlobal(point));
        ui.but_settings->setFocus(Qt::ActiveWindowFocusReason);
    });
    connect(ui.but_image_option, &QPushButton::clicked, this, [this] { emit PopupSettings(2); });
    connect(ui.but_delete, &QPushButton::clicked, this, &VuzaViewFrame::deleteVuza);
    connect(ui.but_show_list, &QPushButton::clicked, this, &VuzaViewFrame::ButBackClicked);
    connect(ui.tab_scanResult, &QTabWidget::currentChanged, this, &VuzaViewFrame::onTabChanged);
    connect(ui.but_create_vuza, &QPushButton::clicked, this, &VuzaViewFrame::CreateVuza);
    connect(ui.but_show_pdf_converter, &QPushButton::clicked, this, &VuzaViewFrame::ConvertPDF);
    connect(ui.but_handwrite_vuza, &QPushButton::clicked, this, &VuzaViewFrame::HandwriteVuza);
    connect(ui.tab_scanResult, &QTabWidget::tabBarClicked, this, &VuzaViewFrame::onTabBarClicked);
    connect(ui.but_take_vuza, &QPushButton::clicked, this, &VuzaViewFrame::MakeScreenshot);
    connect(ui.but_recog_again, &QPushButton::clicked, this, &VuzaViewFrame::MakeScreenshot);
    connect(ui.but_upload_vuza, &QPushButton::clicked, this, &VuzaViewFrame::UploadVuza);
    connect(ui.showOriginal, &QPushButton::clicked, this, [this] { onShowOriginalToggled(QStringLiteral("OCR")); });
    connect(ui.but_datashoworiginal, &QPushButton::clicked, this,
            [this] { onShowOriginalToggled(QStringLiteral("Data")); });
    connect(ui.but_copy_tsv, &QPushButton::clicked, this, &VuzaViewFrame::copyTsv);
    connect(ui.but_export_csv, &QPushButton::clicked, this, &VuzaViewFrame::exportCsv);
    connect(ui.but_copy_mathml_word, &QPushButton::clicked, this, &VuzaViewFrame::copyMsWordMathml);
    connect(ui.but_origincopypng, &QPushButton::clicked, this, &VuzaViewFrame::copyOriginalImage);
    connect(ui.but_originopenpng, &QPushButton::clicked, this, &VuzaViewFrame::openOriginalUrl);
    connect(ui.but_help, &QPushButton::clicked, this, &VuzaViewFrame::showSolverHelp);
    connect(ui.but_retry, &QPushButton::clicked, this, &VuzaViewFrame::RetrySolve);
    connect(ui.but_copySolution, &QPushButton::clicked, this, &VuzaViewFrame::copySolution);
    connect(ui.but_webcopyimage, &QPushButton::clicked, this, &VuzaViewFrame::copyImage);
    connect(ui.but_webopenimage, &QPushButton::clicked, this, &VuzaViewFrame::openImage);
    connect(ui.openDocxButton, &QPushButton::clicked, this, &VuzaViewFrame::openDocx);
    conversionPollTimer = new QTimer(this);
    // Single shot: one start gives one poll a second later, and a further poll needs a new start.
    // endAccountWork reads isActive as the sign that a poll is still due.
    conversionPollTimer->setSingleShot(true);
    conversionPollTimer->setInterval(1000);
    connect(conversionPollTimer, &QTimer::timeout, this, &VuzaViewFrame::pollConversion);

    tellUsWhyButton->setStyleSheet(QStringLiteral("QPushButton{color: %1; border:none; font-size: 13px; "
                                                  "font-style:italic; font-weight:500; background:white;}")
                                       .arg(styles::BRAND_REGULAR.name()));


    loadingMovie = new QMovie(QStringLiteral(":/images/loading_spinner.gif"), QByteArray("gif"), this);
    ui.loading->setMovie(loadingMovie);

    // The pictures follow their labels' size, never the other way round.
    for (QLabel* label : {ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The room the window has beyond the rows goes to the rendered result;
    // the button row under it keeps its own height (its badges would
    // otherwise take the room and leave the result cut off).
    ui.copywebbtn_frame->setSizePolicy(ui.copywebbtn_frame->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    ui.verticalLayout_6->setStretchFactor(ui.frame_web, 1);
    // So on the "Data" tab, above its rows.
    ui.verticalLayout_13->setStretchFactor(ui.horizontalLayout_5, 1);
    // The frame filters its own events too, which is how eventFilter gets to see the window being
    // deactivated. The list's type is written out because the pointers are of different classes
    // and no common type could be deduced from them.
    for (QObject* watched : std::initializer_list<QObject*>{this, ui.lb_origin_image, ui.lb_originOCR,
                                                            ui.lb_origindata, ui.web, ui.markdown_view,
                                                            ui.result_view})
        watched->installEventFilter(this);

    ui.but_thumbs_down->setToolTip(QStringLiteral("Inaccurate OCR"));
    ui.but_thumbs_up->setToolTip(QStringLiteral("Accurate OCR"));

    copiedTimer = new QTimer(this);
    copiedTimer->setSingleShot(true);
    copiedTimer->setInterval(copiedTimeout);
    connect(copiedTimer, &QTimer::timeout, this, &VuzaViewFrame::hideCopiedBadges);

    buildNewVuzasDot();
    ui.but_copy_tsv->hide();
    ui.but_export_csv->hide();
    ui.but_copy_mathml_word->hide();

    resultFormat = utils::resultFormat();
    feedBackList = utils::feedBackList();

    feedbackTimer = new QTimer(this);
    feedbackTimer->setSingleShot(true);
    feedbackSaveTimer = new QTimer(this);
    connect(feedbackSaveTimer, &QTimer::timeout, this, &VuzaViewFrame::saveFeedbackList);
    // 300000 ms is five minutes. The timer repeats, and the destructor saves once more, so votes
    // given between two ticks are kept as well.
    feedbackSaveTimer->start(300000);
    connectChatAndVotes();

    ui.stackLoading->setCurrentIndex(0);
    hideCopiedBadges();
    refreshImagePreset();
    updateVuzasRemaining();
    // Return in the chat field sends the question; no button takes it.
    widgets::clearDefaultButtons(this);
}

VuzaViewFrame::~VuzaViewFrame()
{
    // Votes of the last minutes are not lost on a way out that did not save them.
    saveFeedbackList();
    // Deleted by hand, while this class's members still exist. imageCreator is a child of the
    // frame and would otherwise go only in the base class's destructor, after those members are
    // gone. A deleted QObject leaves its parent's list, so nothing is deleted twice.
    delete imageCreator;
    delete dataView;
    delete solutionView;
    delete solverView;
    delete ocrView;
}

// To be called once for each store: a second call for the same store would double the connections,
// and each slot would then run twice for one signal. Signals of the store that is not current
// arrive as well, while the slots look vuzas up in the current one.
void VuzaViewFrame::connectStore(VuzasController* store)
{
    connect(store, &VuzasController::vuzaRemoved, this, &VuzaViewFrame::onVuzaRemoved);
    connect(store, &VuzasController::remainingVuzasUpdated, this, &VuzaViewFrame::updateVuzasRemaining);
    connect(store, &VuzasController::vuzaUpdated, this, &VuzaViewFrame::onVuzaUpdated);
    connect(store->imageController(), &VuzasImageController::imageOriginDownloaded, this,
            &VuzaViewFrame::onImageOriginDownloaded);
    connect(store->imageController(), &VuzasImageController::imageForListDownloaded, this,
            &VuzaViewFrame::onImageForListDownloaded);
    connect(store->imageController(), &VuzasImageController::imageGivenUp, this, &VuzaViewFrame::onImageGivenUp);
}

QString VuzaViewFrame::currentVuzaId() const
{
    return shownVuza.id;
}

// An empty function brings the file dialog back, so saveFileQuestion can be called without a
// check.
void VuzaViewFrame::setSaveFileQuestion(SaveFileQuestion question)
{
    saveFileQuestion = question ? std::move(question) : SaveFileQuestion(defaultSaveFileQuestion);
}

// Asked of the switcher at each use and not kept, because the current store can change between two
// calls. A pointer held across such a change would look the shown vuza up in the wrong store.
VuzasController* VuzaViewFrame::store() const
{
    return switcher->current();
}

// Null when no vuza is shown, and callers also allow for the current store not finding the id. So
// they test the pointer before use.
VelquorVuzaPtr VuzaViewFrame::storedShownVuza() const
{
    if (shownVuza.id.isEmpty())
        return VelquorVuzaPtr();
    return store()->findVuza(shownVuza.id);
}

// Either text or LaTeX is enough, and a null vuza has no content. Both are asked of the store, as
// renderVuza does, so the answer fits what would be rendered.
bool VuzaViewFrame::hasContent(const VelquorVuzaPtr& vuza) const
{
    return vuza && (!store()->vuzaText(vuza).isEmpty() || !store()->vuzaLatex(vuza).isEmpty());
}

// A call ends in one of four ways: null is ignored, a busy page has the vuza wait, an unchanged
// vuza only has the window fitted again, and otherwise the view is built anew. To redraw a vuza
// that has not itself changed, as after a change of settings, refreshView has to be called
// directly, since this method would return early.
void VuzaViewFrame::showVuza(VelquorVuzaPtr vuza)
{
    if (!vuza)
        return;
    // Only the latest request waits: asking for A, then B, then C during one render leaves C in
    // pendingVuza. shownVuza stays as it is meanwhile, so it still names the vuza being rendered.
    if (ocrView->isLoaded() && ocrView->isBusy()) {
        qInfo().noquote() << kTag << "Wait prev vuza: " + shownVuza.id;
        pendingVuza = vuza;
        resizeAsked = true;
        return;
    }
    // The copy takes its LaTeX and text from the store, the source renderVuza reads too. The
    // comparison below then tells whether the rendered content would differ, not just whether the
    // vuza's own fields do.
    VelquorVuza copy = *vuza;
    copy.latex = store()->vuzaLatex(vuza);
    copy.text = store()->vuzaText(vuza);
    if (copy.id == shownVuza.id && copy.latex == shownVuza.latex && copy.text == shownVuza.text &&
        copy.imageUrl == shownVuza.imageUrl && vuzaview::sameConfidence(copy.confidence, shownVuza.confidence)) {
        // Back on the vuza it showed, from a page of another height: nothing
        // is rendered again, the window takes the result's height again.
        resizeAsked = fitWindowToResult();
        return;
    }
    resizeAsked = true;

    // Set before the steps below, because they read it: the placeholder for the captured picture,
    // for one, asks by shownVuza's id and address whether the picture was given up. Set later, it
    // would answer for the vuza shown before.
    shownVuza = copy;
    // What the last vuza left goes before refreshView builds the new rows: its rows, row counts,
    // formats and result size. The three copy and export buttons are hidden with them, so they do
    // not offer the old vuza's data.
    clearRows();
    originalRowCount = -1;
    resultRowCount = -1;
    selectableResultRowCount = 3;
    formatsReceived = false;
    lastResultSize = QSize();
    ui.but_copy_tsv->hide();
    ui.but_export_csv->hide();
    ui.but_copy_mathml_word->hide();
    ui.frame_resultview->setMinimumHeight(50);
    ui.stackLoading->setCurrentIndex(0);

    updateVuzasRemaining();
    hideCopiedBadges();
    refreshFeedbackButtons();
    refreshView(vuza);
    drawPictureAhead();
    sendCreateVuzaEvent();
}

// Sends the times of the last request together with the moment showVuza got through refreshView.
// The page may still be rendering then, since its answer comes by a later signal.
void VuzaViewFrame::sendCreateVuzaEvent()
{
    using VelquorAPI::lastRequestInfo;
    lastRequestInfo.renderDoneClock = VelquorAPI::clockMs();
    APIHandler::sendCreateVuzaEvent(lastRequestInfo.requestId, lastRequestInfo.vuzaId, lastRequestInfo.statusCode,
                                    lastRequestInfo.inputType, lastRequestInfo.sendClock, lastRequestInfo.replyClock,
                                    lastRequestInfo.renderStartClock, lastRequestInfo.renderDoneClock,
                                    lastRequestInfo.serverReadRequestBodyMs, lastRequestInfo.serverOcrApiResponseMs);
    // Emptied once sent, so the times of one request go out with one vuza. Stepping on to a stored
    // vuza afterwards hands over default values and not that request's times again.
    lastRequestInfo = VelquorAPI::LastRequestInfo();
}

// Builds the view around a vuza that must not be null and that the caller has already put into
// shownVuza. The render is asked for first and the pictures, chat, rows, tabs, index and
// confidence follow. It does not compare old and new, so a call for the same vuza builds
// everything again.
void VuzaViewFrame::refreshView(const VelquorVuzaPtr& vuza)
{
    // Rows and tabs are built anew: the tab on show takes its row once,
    // when they are done.
    ++restoreHolds;
    // The guard gives the hold back on every way out, an exception included, so the count raised
    // above is matched by exactly one release.
    const auto restoreOnce = qScopeGuard([this] { releaseRestoreHold(); });
    restoredRows = utils::ROW_MEMORY{-1, -1, -1};
    structuresComing = false;
    restoreAfterStructures = false;
    const bool content = hasContent(vuza);
    const QString text = store()->vuzaText(vuza);
    // The page renders while the pictures are read here. As the tab will
    // render it: a result view asked for the same render again renders
    // once, so the result comes up in one step.
    if (content)
        renderVuza(ocrView, vuza, measuresWidth(vuza));

    VuzasImageController* images = store()->imageController();
    const ImageRecord original = images->originalImage(vuza->id, vuza->imageUrl, true);
    capturedPixmap = QPixmap::fromImage(images->picture(original));
    // No picture yet: the labels get a text for now. onImageOriginDownloaded replaces it when the
    // file arrives, and onImageGivenUp when it will not.
    if (capturedPixmap.isNull())
        showOriginalPlaceholder();
    // The service's rendered picture is fetched for the gallery; the chat
    // shows it only where there is no captured picture to show.
    const ImageRecord rendered = images->renderedImage(vuza->id, vuza->renderedImageUrl, true);
    // The file is read only if the chat will need it. Otherwise the pixmap is set empty, so the
    // picture of the vuza shown before does not stay behind.
    renderedPixmap = capturedPixmap.isNull() ? utils::pixmapFromFile(rendered.path) : QPixmap();

    // A new chat starts from the picture as it now is.
    if (vuza->id != chatVuzaId)
        resetChat(vuza->id);
    else
        refreshChatPicture();
    refreshImagePreset();

    // Chemistry and text with a tabular environment get no result rows at this point, even with
    // content; other content gets them at once, without waiting for the page. The test is made on
    // the text, so LaTeX beside it does not change the choice.
    if (content && !isChemistryText(text) && !hasTabularEnvironment(text))
        buildResultRows();
    const bool image = !vuza->imageUrl.isEmpty();
    // These rows belong to the captured picture, so a vuza without a picture address has none.
    if (image)
        buildOriginalRows();
    updateTabs(image, content);
    updateVuzaIndex(vuza);

    if (content) {
        // Page 0 of the stack holds the confidence bar, and page 1 stands in its place for a vuza
        // without text or LaTeX, where there is nothing to be confident about.
        ui.conf_stack->setCurrentIndex(0);
        // The second argument fills both places marked %2, border and background, so the unfilled
        // part of the bar is one even grey. Only the filled chunk takes its colour from the
        // confidence.
        ui.confidence_progress->setStyleSheet(
            QStringLiteral("QProgressBar {  border: 1px solid %2;  border-radius: 5px;  background: "
                           "%2;}QProgressBar::chunk {  background-color: %1;  width: 10px;}")
                .arg(utils::confidenceColor(vuza->confidence).name(), QStringLiteral("#e1e0e5")));
        ui.confidence_progress->setValue(vuzaview::confidencePercent(vuza->confidence));
    } else {
        ui.conf_stack->setCurrentIndex(1);
    }
}

bool VuzaViewFrame::measuresWidth(const VelquorVuzaPtr& vuza) const
{
    // Text without LaTeX is laid out at the width the page measures with.
    return store()->vuzaLatex(vuza).isEmpty();
}

// Text wins over LaTeX when it holds a table, a list or chemistry, even if the vuza has LaTeX too.
// So LaTeX x^2 beside plain text goes to setLatex, while the same LaTeX beside a text with a list
// goes to setText. Without LaTeX the text is used in any case.
void VuzaViewFrame::renderVuza(WebViewWrapper* bridge, const VelquorVuzaPtr& vuza, bool measureWidth)
{
    const QString text = store()->vuzaText(vuza);
    const QString latex = store()->vuzaLatex(vuza);
    const bool chemistry = isChemistryText(text);
    // Noted before the page is asked, so the entry is in place when an answer comes. A later
    // render through the same view replaces it, so a view stands for one vuza at a time.
    vuzaRenderedBy.insert(bridge, vuza->id);
    if (latex.isEmpty() || hasTabularEnvironment(text) || chemistry || hasListEnvironment(text))
        bridge->setText(text, measureWidth, false, chemistry);
    else
        bridge->setLatex(latex, measureWidth);
}

// Runs when the result page has loaded. A vuza chosen before that comes first, and the return
// keeps the warm-up from getting in its way.
void VuzaViewFrame::onOcrViewLoaded()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (vuza) {
        showVuza(vuza);
        return;
    }
    // Nothing asked of the page yet (start-up is done by now): it meets the
    // common kinds of result once, so that the first result after a start
    // is rendered as quickly as any other.
    ocrView->prepare(vuzaview::pageWarmUpTexts());
}

// The store gives a zero-based position and the count. Position 0 of 5 shows "1 / 5" with the two
// backward buttons off; position 4 of 5 shows "5 / 5" with the two forward ones off. A single vuza
// is first and last at once, so all four are off.
void VuzaViewFrame::updateVuzaIndex(const VelquorVuzaPtr& vuza)
{
    if (!vuza)
        return;
    const QPair<int, int> position = store()->vuzaPosition(vuza);
    ui.lb_index->setText(QStringLiteral("%1 / %2").arg(position.first + 1).arg(position.second));
    const bool last = position.first >= position.second - 1;
    const bool first = position.first <= 0;
    ui.but_next->setEnabled(!last);
    ui.but_last->setEnabled(!last);
    ui.but_first->setEnabled(!first);
    ui.but_prev->setEnabled(!first);
    // At the last vuza there is nothing further on to point to. onVuzasCountChanged shows the dot
    // before it calls this method, so a user already at the end does not keep it.
    if (last)
        newVuzasDot->hide();
}

// The id is compared first, so a click when the first vuza is already on show does nothing, not
// even the fitting of the window that showVuza does for an unchanged vuza.
void VuzaViewFrame::firstVuza()
{
    const VelquorVuzaPtr vuza = store()->firstVuza();
    if (vuza && vuza->id != shownVuza.id)
        showVuza(vuza);
}

void VuzaViewFrame::lastVuza()
{
    const VelquorVuzaPtr vuza = store()->lastVuza();
    if (vuza && vuza->id != shownVuza.id)
        showVuza(vuza);
}

// The step is taken from the stored vuza in the current store. If that store does not have the one
// shown, there is no place to step from and nothing happens; the same holds when the store gives
// no neighbour.
void VuzaViewFrame::nextVuza()
{
    const VelquorVuzaPtr current = storedShownVuza();
    if (!current)
        return;
    const VelquorVuzaPtr vuza = store()->nextVuza(current);
    if (vuza && vuza->id != shownVuza.id)
        showVuza(vuza);
}

void VuzaViewFrame::prevVuza()
{
    const VelquorVuzaPtr current = storedShownVuza();
    if (!current)
        return;
    const VelquorVuzaPtr vuza = store()->previousVuza(current);
    if (vuza && vuza->id != shownVuza.id)
        showVuza(vuza);
}

// Removals of other vuzas are ignored. The store names the one to show next by id, and an empty id
// means there is none. The next one goes straight to refreshView and so does not wait in
// pendingVuza for a render of the removed vuza to end.
void VuzaViewFrame::onVuzaRemoved(QString vuzaId, QString nextVuza)
{
    if (vuzaId.isEmpty() || vuzaId != shownVuza.id)
        return;
    if (nextVuza.isEmpty()) {
        // With an empty id, later store signals no longer match the view, and storedShownVuza
        // gives null.
        shownVuza = VelquorVuza();
        return;
    }
    const VelquorVuzaPtr next = store()->findVuza(nextVuza);
    if (!next)
        return;
    shownVuza = *next;
    // As in showVuza, the store's LaTeX and text replace the vuza's own, so a later showVuza of
    // the same vuza compares like with like.
    shownVuza.latex = store()->vuzaLatex(next);
    shownVuza.text = store()->vuzaText(next);
    clearRows();
    formatsReceived = false;
    refreshFeedbackButtons();
    refreshView(next);
}

void VuzaViewFrame::onVuzaUpdated(QString vuzaId)
{
    if (vuzaId.isEmpty() || vuzaId != shownVuza.id)
        return;
    // A solution belongs to the content it was asked for, so the mark goes before the changed vuza
    // is shown. Whether anything is rendered again is left to showVuza's comparison.
    solvedVuzaId.clear();
    const VelquorVuzaPtr vuza = store()->findVuza(vuzaId);
    if (vuza)
        showVuza(vuza);
}

void VuzaViewFrame::onImageOriginDownloaded(QString vuzaId, QString url, QString fileName)
{
    // Both id and address have to match: a download may end after the user has moved on, or after
    // the vuza got another picture.
    if (vuzaId != shownVuza.id || url != shownVuza.imageUrl)
        return;
    const QPixmap picture = utils::pixmapFromFile(fileName);
    const QList<QLabel*> labels{ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata};
    // A file that cannot be read puts a text on the labels but leaves capturedPixmap as it was.
    if (picture.isNull()) {
        for (QLabel* label : labels)
            label->setText(QStringLiteral("Not loaded"));
        return;
    }
    capturedPixmap = picture;
    // The text has to come before the pictures: a QLabel holds either text or a pixmap, and
    // setting the text afterwards would wipe the picture just placed.
    for (QLabel* label : labels)
        label->setText(QStringLiteral("Loading..."));
    setOriginalPictures();
    refreshChatPicture();
}

void VuzaViewFrame::onImageGivenUp(QString vuzaId, QString url)
{
    // A picture already on show is not replaced by the placeholder, even if a later attempt to
    // fetch it is given up.
    if (vuzaId == shownVuza.id && url == shownVuza.imageUrl && capturedPixmap.isNull())
        showOriginalPlaceholder();
}

// Asked afresh each time, so coming back to a vuza whose picture was given up says "Not loaded" at
// once and does not promise a download.
QString VuzaViewFrame::originalPlaceholder() const
{
    return store()->imageController()->isGivenUp(shownVuza.id, shownVuza.imageUrl) ? QStringLiteral("Not loaded")
                                                                                   : QStringLiteral("Loading...");
}

void VuzaViewFrame::showOriginalPlaceholder()
{
    const QString text = originalPlaceholder();
    for (QLabel* label : {ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata})
        label->setText(text);
}

void VuzaViewFrame::onImageForListDownloaded(QString vuzaId)
{
    // Wanted only while the chat has no captured picture to show; it comes
    // as a result is being shown, whose answer would wait for the work.
    if (vuzaId != shownVuza.id || shownVuza.renderedImageUrl.isEmpty() || !capturedPixmap.isNull())
        return;
    const ImageRecord record =
        store()->imageController()->renderedImage(vuzaId, shownVuza.renderedImageUrl, false);
    const QPixmap picture = utils::pixmapFromFile(record.path);
    if (picture.isNull())
        return;
    renderedPixmap = picture;
    refreshChatPicture();
}

// A previous count of -1 means none is known yet, so the first count does not raise the dot. From
// -1 to 12 nothing shows, from 12 to 13 the dot appears, from 13 to 12 it is not raised. At 0
// there is nothing left to show, and the view asks to go back.
void VuzaViewFrame::onVuzasCountChanged()
{
    const int count = store()->vuzasCount();
    if (count == 0) {
        previousVuzasCount = 0;
        emit ButBackClicked();
        return;
    }
    if (previousVuzasCount != -1 && count > previousVuzasCount)
        newVuzasDot->show();
    previousVuzasCount = count;
    updateVuzaIndex(storedShownVuza());
}

// The list is read by position, in the order of the names below, so the caller must keep that
// order. Given {true, false}, mathmlword is shown, mathml is hidden and the other three keep their
// setting; entries past the fifth are ignored.
void VuzaViewFrame::setNonLatexFormats(QList<bool> formats)
{
    static const char* const names[] = {"mathmlword", "mathml", "asciimath", "tsv", "csv"};
    for (int i = 0; i < 5 && i < formats.size(); ++i)
        utils::setFormatShown(QString::fromLatin1(names[i]), formats[i]);
    // The formats count as not received, and the view is built again through refreshView: showVuza
    // would find the vuza unchanged and return early.
    formatsReceived = false;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (vuza)
        refreshView(vuza);
}

// Redraws at once only while the view is visible. Otherwise resultFormatPending keeps the change
// for showEvent, and several changes made while hidden cost one redraw, with the last format.
void VuzaViewFrame::setResultFormat(utils::ResultFormat format)
{
    resultFormat = format;
    const VelquorVuzaPtr vuza = storedShownVuza();
    // Hidden (the window closed to the tray, another page shown), the view
    // would otherwise show and copy the old delimiters when it comes back
    // on the same vuza.
    resultFormatPending = !isVisible();
    if (isVisible() && vuza)
        refreshView(vuza);
}

void VuzaViewFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!resultFormatPending)
        return;
    // Cleared before the redraw, so the next show does not repeat it, even when there is no stored
    // vuza to redraw now.
    resultFormatPending = false;
    if (const VelquorVuzaPtr vuza = storedShownVuza())
        refreshView(vuza);
}

void VuzaViewFrame::dropPicture()
{
    imageCreator->cancel();
}

// Work done for an account should take its session from here, since this is where its end gets
// watched. The session object is remembered, so repeated calls connect once; without that,
// endAccountWork would run as many times for one sign-out as the session had been asked for.
VelquorAPI::SignInSession* VuzaViewFrame::accountSession()
{
    VelquorAPI::SignInSession* session = VelquorAPI::Provider::instance()->session();
    if (session != watchedSession) {
        watchedSession = session;
        connect(session, &VelquorAPI::SignInSession::ended, this, &VuzaViewFrame::endAccountWork);
    }
    return session;
}

void VuzaViewFrame::endAccountWork()
{
    // Tested before the timer is stopped, because isActive is false afterwards and an export
    // waiting between two polls would go unreported.
    if (conversionRequest || conversionPollTimer->isActive())
        qInfo() << "[VuzaViewFrame] DOCX export of a signed-out account dropped";
    conversionPollTimer->stop();
    // deleteLater puts the deletion off to the event loop, so a request whose own signal led here
    // is not destroyed while its code still runs. The pointer is cleared at once, and from then on
    // no export counts as running.
    if (conversionRequest)
        conversionRequest->deleteLater();
    conversionRequest = nullptr;
    conversionSession = nullptr;
    conversion.reset();
    ui.openDocxButton->setEnabled(true);
    // Only when an answer was awaited: with the request gone no answer will come to open the chat
    // field again, so it is opened here.
    if (chatRequest) {
        chatRequest->deleteLater();
        chatRequest = nullptr;
        chatAnswerItem = nullptr;
        setChatInputEnabled(true);
    }
    // A solution still on its way answers no one now.
    ++solveSerial;
    solvedVuzaId.clear();
    // A thumbs-down still waiting for its report goes now, to the account
    // that gave it.
    sendPendingFeedback();
}

// Only asks and emits; the view itself moves on in onVuzaRemoved, once the store reports the vuza
// gone.
void VuzaViewFrame::deleteVuza()
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    QStringLiteral("<p>Are you sure you want to delete your Dize?</p><p>This action is not "
                                   "reversible. You won't be able to restore it.</p>"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    // Only the caption changes. The button remains the Yes button, so the test below still holds,
    // and closing the box or pressing Escape counts as Cancel.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Delete Dize"));
    if (box.exec() == QMessageBox::Yes)
        emit WantRemoveVuza(shownVuza.id);
}

// Sorts first by the object watched, then by the kind of event. Most branches act and then fall
// through to the base class, whose answer of false lets the widget receive the event as well. Only
// the false Tab focus is held back by returning true.
bool VuzaViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.lb_origin_image || watched == ui.lb_originOCR || watched == ui.lb_origindata) {
        // The picture is scaled again to the label's new size. The labels' Ignored size policy
        // keeps the new pixmap from resizing the label, which would bring the next resize event
        // and so on.
        if (event->type() == QEvent::Resize)
            scaleOriginalInto(static_cast<QLabel*>(watched));
    } else if (watched == this) {
        if (event->type() == QEvent::WindowDeactivate)
            reportCopyEvent();
    } else if (event->type() == QEvent::FocusIn) {
        // A dialog being shown hands the widget that last had its focus a Tab
        // focus event while the window does not have the focus yet: a row
        // would take it for a Tab press, select its text and scroll to its
        // end. The row gets the focus as the window is activated.
        const auto* row = qobject_cast<QLineEdit*>(watched);
        if (row && static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason && !row->hasFocus())
            return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            event->accept();
            // The number passed on is not the index in the list. The first argument names the
            // group, and each group counts from its own start: the first of ocrRows goes as 3, the
            // first of dataRows as 0 and the first of originalRows as 1. selectAndCopyRow has to
            // count the same way.
            for (int i = 0; i < ocrRows.size(); ++i)
                if (ocrRows[i].lineEdit == watched)
                    selectAndCopyRow(0, i + 3, 1);
            for (int i = 0; i < dataRows.size(); ++i)
                if (dataRows[i].lineEdit == watched)
                    selectAndCopyRow(1, i, 1);
            for (int i = 0; i < originalRows.size(); ++i)
                if (originalRows[i].lineEdit == watched)
                    selectAndCopyRow(2, i + 1, 1);
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            event->accept();
            for (const ResultRow& row : qAsConst(dataRows))
                if (row.lineEdit == watched) {
                    // Qt sends a press before the double click, so the row has already been
                    // selected and copied by the branch above when its action runs. The break ends
                    // the walk over dataRows right after the action.
                    runDataAction(row.kind);
                    break;
                }
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them
        // apart, so both are tested.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (const ResultRow& row : qAsConst(ocrRows)) {
                // Here the row with the focus counts, not the object watched, and flagA decides
                // whether the LaTeX or the text is opened for editing. The data rows below go by
                // the object watched, like the mouse branches.
                if (row.lineEdit->hasFocus()) {
                    if (row.flagA)
                        emit EditVuzaLatex(shownVuza.id);
                    else
                        emit EditVuzaText(shownVuza.id);
                    break;
                }
            }
            for (const ResultRow& row : qAsConst(dataRows))
                if (row.lineEdit == watched) {
                    runDataAction(row.kind);
                    break;
                }
        }
    }
    return QFrame::eventFilter(watched, event);
}
