#include "latexresultdialog.h"

#include "apihandler.h"
#include "appicons.h"
#include "getuserrequest.h"
#include "mainwindowgeometry.h"
#include "pdfconverterframe.h"
#include "pointerbuttons.h"
#include "pdflistframe.h"
#include "provider.h"
#include "resultwindowowner.h"
#include "returnkeyfilter.h"
#include "screens.h"
#include "settingskeys.h"
#include "signinsession.h"
#include "usersetting.h"
#include "vuzacontrollerswitch.h"
#include "vuzacreateframe.h"
#include "vuzaeditframe.h"
#include "vuzahandwriteframe.h"
#include "vuzalistframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe.h"
#include "windowbackground.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace mainwindow;

namespace {

// Once the user chose to restart, the prompt is not shown again in this
// process.
bool dpiPromptActive = false;

// How often a held left button is asked for during a drag of the frame.
constexpr int kFrameDragPollMs = 50;

// How long a window not on show waits for a new result's layout before it
// comes up anyway: only a page that never answers takes that long (its own
// load gives up after as long), a starved one answers in the end.
constexpr int kPopUpBoundMs = 10000;
// How often the window's first show, put off by an open menu, is tried again.
constexpr int kMenuRetryMs = 500;

// How long a window on show keeps the picture of what it showed while a
// new result is laid out; a page that takes longer is shown as it is.
constexpr int kPictureBoundMs = 3000;

LatexResultDialog::PromptRunner& promptRunner()
{
    static LatexResultDialog::PromptRunner runner;
    return runner;
}

} // namespace

void LatexResultDialog::setPromptRunner(PromptRunner runner)
{
    promptRunner() = std::move(runner);
}

LatexResultDialog::LatexResultDialog(VuzaControllerSwitch* vuzas, QNetworkAccessManager* manager, QWidget* parent)
    : QDialog(parent), networkManager(manager), vuzasSwitch(vuzas)
{
    popUpBoundMs = kPopUpBoundMs;
    // The flags come before the geometry: on X11 a change of flags after it
    // would make the position the frame's, and the window would come back
    // lower by its title bar at every start.
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
                   & ~Qt::WindowContextHelpButtonHint);
    screenRect = utils::screenGeometry(this);

    QRect first;
    if (settings::kLastWinSize.contains()) {
        first = settings::kLastWinSize.value();
        pagesSize = first.size();
    } else {
        first = firstGeometry(screenRect);
        pagesSize = first.size();
    }
    fitToScreen(first);

    installEventFilter(this);

    stackedWidget = new QStackedWidget(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(stackedWidget);

    createGalleryPage();
    createVuzaViewPage();
    connect(vuzasSwitch->mainController(), &VuzasController::showCreatedVuza, this, [this](QString vuzaId) {
        // A text saved before newer work was started goes to the gallery
        // alone.
        if (!endTextSave())
            return;
        setGallerySearchText(QString());
        showVuza(vuzaId);
    });
    connect(vuzasSwitch->mainController(), &VuzasController::failedToCreateTextVuza, this,
            [this] { endTextSave(); });

    vuzaEditFrame = new VuzaEditFrame(vuzas, this);
    stackedWidget->addWidget(vuzaEditFrame);
    vuzaCreateFrame = new VuzaCreateFrame(vuzas, this);
    stackedWidget->addWidget(vuzaCreateFrame);
    handwriteFrame = new VuzaHandwriteFrame(this);
    stackedWidget->addWidget(handwriteFrame);
    createPdfPages();

    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                [this] { QTimer::singleShot(1, this, &LatexResultDialog::showDpiChangedPrompt); });
    }

    connectPages();
    // The pages' fields take Return; no default button of the dialog does,
    // while a focused button is still clicked by it.
    ReturnKeyFilter::install(this);
    setWindowTitle(QCoreApplication::applicationName() + titleSuffix(GalleryPage));
    setWindowIcon(utils::appIcon());

    requestUserInfo();
}

LatexResultDialog::~LatexResultDialog() = default;

void LatexResultDialog::createGalleryPage()
{
    vuzaListFrame = new VuzaListFrame(this, vuzasSwitch);
    stackedWidget->addWidget(vuzaListFrame);
    connect(vuzaListFrame, &VuzaListFrame::showVuza, this, &LatexResultDialog::showVuza);
    connect(vuzaListFrame, &VuzaListFrame::showContextMenu, this, &LatexResultDialog::showContextMenu);
    connect(vuzaListFrame, &VuzaListFrame::upgradeClicked, this, &LatexResultDialog::upgradeClicked);
    connect(vuzaListFrame, &VuzaListFrame::createVuza, this, &LatexResultDialog::showCreatePageKeepMode);
    connect(vuzaListFrame, &VuzaListFrame::convertPDF, this, &LatexResultDialog::showPdfListPage);
    connect(vuzaListFrame, &VuzaListFrame::makeScreenshot, this, &LatexResultDialog::makeScreenshot);
    connect(vuzaListFrame, &VuzaListFrame::uploadVuza, this, &LatexResultDialog::uploadVuza);
    connect(vuzaListFrame, &VuzaListFrame::handwriteVuza, this, &LatexResultDialog::showHandwritePage);
}

void LatexResultDialog::createVuzaViewPage()
{
    auto* view = new VuzaViewFrame(vuzasSwitch, this);
    vuzaViewFrame = view;
    stackedWidget->addWidget(view);
    connect(view, &VuzaViewFrame::ButBackClicked, this, &LatexResultDialog::showGallery);
    connect(view, &VuzaViewFrame::SearchClicked, this, &LatexResultDialog::showGalleryWithSearch);
    connect(view, &VuzaViewFrame::WantRemoveVuza, this, &LatexResultDialog::wantRemoveVuza);
    // The two size requests arrive through the event loop, once the view's
    // own handling has returned; the pending flag is the view's member.
    connect(view, &VuzaViewFrame::ChangeWindowSize, this,
            [this](int deltaWidth, int deltaHeight) {
                QMetaObject::invokeMethod(
                    this, [this, deltaWidth, deltaHeight] { changeWindowSize(deltaWidth, deltaHeight); },
                    Qt::QueuedConnection);
            });
    connect(view, &VuzaViewFrame::UpdateSize, this, [this](QSize oldSize, QSize newSize, bool* pending) {
        QMetaObject::invokeMethod(
            this, [this, oldSize, newSize, pending] { onUpdateSize(oldSize, newSize, pending); },
            Qt::QueuedConnection);
    });
    connect(view, &VuzaViewFrame::ResultSizeKnown, this, &LatexResultDialog::onResultSizeKnown,
            Qt::QueuedConnection);
    connect(view, &VuzaViewFrame::MakeScreenshot, this, &LatexResultDialog::makeScreenshot);
    connect(view, &VuzaViewFrame::SetFixedWindowSize, this,
            [this](int width, int height) { resizeForPage(fixedWindowSize(width, height, pagesSize)); });
    connect(view, &VuzaViewFrame::EditVuzaText, this, &LatexResultDialog::showEditPageText);
    connect(view, &VuzaViewFrame::EditVuzaLatex, this, &LatexResultDialog::showEditPageLatex);
    connect(view, &VuzaViewFrame::ShowContextMenu, this, &LatexResultDialog::showContextMenu);
    connect(view, &VuzaViewFrame::PopupSettings, this, &LatexResultDialog::popupSettings);
    connect(view, &VuzaViewFrame::UploadVuza, this, &LatexResultDialog::uploadVuza);
    connect(view, &VuzaViewFrame::UpgradeClicked, this, &LatexResultDialog::upgradeClicked);
    connect(view, &VuzaViewFrame::CreateVuza, this, &LatexResultDialog::showCreatePageKeepMode);
    connect(view, &VuzaViewFrame::ConvertPDF, this, &LatexResultDialog::showPdfListPage);
    connect(view, &VuzaViewFrame::HandwriteVuza, this, &LatexResultDialog::showHandwritePage);
    connect(view, &VuzaViewFrame::pagePrepared, this, &LatexResultDialog::prepareFirstShow);
}

void LatexResultDialog::createPdfPages()
{
    pdfListFrame = new PdfListFrame(this);
    stackedWidget->addWidget(pdfListFrame);
    pdfConverterFrame = new PdfConverterFrame(this);
    stackedWidget->addWidget(pdfConverterFrame);
}

void LatexResultDialog::connectPages()
{
    connect(vuzaEditFrame, &VuzaEditFrame::WantBack, this, &LatexResultDialog::backToVuzaView);
    connect(vuzaEditFrame, &VuzaEditFrame::ShowContextMenu, this, &LatexResultDialog::showContextMenu);
    connect(vuzaEditFrame, &VuzaEditFrame::editedVuzaRemoved, this, &LatexResultDialog::onEditedVuzaRemoved);

    connect(vuzaCreateFrame, &VuzaCreateFrame::showContextMenu, this, &LatexResultDialog::showContextMenu);
    connect(vuzaCreateFrame, &VuzaCreateFrame::showVuzaList, this, &LatexResultDialog::showGallery);
    connect(vuzaCreateFrame, &VuzaCreateFrame::makeScreenshot, this, &LatexResultDialog::makeScreenshot);
    connect(vuzaCreateFrame, &VuzaCreateFrame::uploadVuza, this, &LatexResultDialog::uploadVuza);
    connect(vuzaCreateFrame, &VuzaCreateFrame::convertPDF, this, &LatexResultDialog::showPdfListPage);
    connect(vuzaCreateFrame, &VuzaCreateFrame::handwriteVuza, this, &LatexResultDialog::showHandwritePage);
    connect(vuzaCreateFrame, &VuzaCreateFrame::saveStarted, this, &LatexResultDialog::startTextSave);

    connect(pdfListFrame, &PdfListFrame::takeVuza, this, &LatexResultDialog::makeScreenshot);
    connect(pdfListFrame, &PdfListFrame::uploadVuza, this, &LatexResultDialog::uploadVuza);
    connect(pdfListFrame, &PdfListFrame::drawVuza, this, &LatexResultDialog::showHandwritePage);
    connect(pdfListFrame, &PdfListFrame::createTextVuza, this, &LatexResultDialog::showCreatePageKeepMode);
    connect(pdfListFrame, &PdfListFrame::showVuzaList, this, &LatexResultDialog::showGallery);
    connect(pdfListFrame, &PdfListFrame::uploadPdf, this, &LatexResultDialog::showPdfConverterPage);
    connect(pdfListFrame, &PdfListFrame::showSettingsMenu, this, &LatexResultDialog::showContextMenu);

    connect(pdfConverterFrame, &PdfConverterFrame::takeVuza, this, &LatexResultDialog::makeScreenshot);
    connect(pdfConverterFrame, &PdfConverterFrame::uploadVuza, this, &LatexResultDialog::uploadVuza);
    connect(pdfConverterFrame, &PdfConverterFrame::drawVuza, this, &LatexResultDialog::showHandwritePage);
    connect(pdfConverterFrame, &PdfConverterFrame::createTextVuza, this, &LatexResultDialog::showCreatePageKeepMode);
    connect(pdfConverterFrame, &PdfConverterFrame::showVuzaList, this, &LatexResultDialog::showGallery);
    connect(pdfConverterFrame, &PdfConverterFrame::showSettingsMenu, this, &LatexResultDialog::showContextMenu);
    connect(pdfConverterFrame, &PdfConverterFrame::maxLimitError, this, &LatexResultDialog::maxLimitError);
    connect(pdfConverterFrame, &PdfConverterFrame::convertPDF, this, &LatexResultDialog::showPdfListPage);

    connect(handwriteFrame, &VuzaHandwriteFrame::exit, this, &LatexResultDialog::returnFromHandwriting);
    // One failure, one message, where the person is looking: the page's
    // banner says it while the page is in sight; the application's message
    // only when it is not.
    connect(handwriteFrame, &VuzaHandwriteFrame::scanError, this, [this](QString text) {
        if (!isVisible() || isMinimized() || currentPage() != HandwritePage)
            emit scanError(text);
    });
    connect(handwriteFrame, &VuzaHandwriteFrame::maxLimitError, this, &LatexResultDialog::maxLimitError);
    connect(handwriteFrame, &VuzaHandwriteFrame::rateLimitError, this, &LatexResultDialog::rateLimitError);
    connect(handwriteFrame, &VuzaHandwriteFrame::vuzaRecognized, this, &LatexResultDialog::vuzaRecognized);
    connect(handwriteFrame, &VuzaHandwriteFrame::sendFeedback, this, &LatexResultDialog::sendFeedback);
    // A scan makes a vuza, as a capture does: the search is left first.
    connect(handwriteFrame, &VuzaHandwriteFrame::scanStarted, this, &LatexResultDialog::clearSearch);
}

// -- what the later pages offer ------------------------------------------

void LatexResultDialog::refreshGalleryRemaining()
{
    vuzaListFrame->updateRemainingVuzas();
}

void LatexResultDialog::rerunGallerySearch()
{
    vuzaListFrame->refreshSearch();
}

void LatexResultDialog::setGallerySearchText(const QString& text)
{
    vuzaListFrame->setSearchText(text);
}

void LatexResultDialog::startTextSave()
{
    if (!resultWindowOwner)
        return;
    textSave = resultWindowOwner->addPicture(true);
    // The cover of a slow capture went with the window.
    QTimer::singleShot(0, this, [this] {
        if (recognitionOverlay && recognitionOverlay->isVisible() && !resultWindowOwner->wantsCover())
            setRecognitionOverlayVisible(false);
    });
}

bool LatexResultDialog::endTextSave()
{
    if (!resultWindowOwner)
        return true;
    const quint64 save = std::exchange(textSave, 0);
    const bool keepsWindow = resultWindowOwner->owns(save);
    resultWindowOwner->finish(save);
    return keepsWindow;
}

void LatexResultDialog::refreshViewRemaining()
{
    if (vuzaViewFrame)
        vuzaViewFrame->updateVuzasRemaining();
}

void LatexResultDialog::resetPdfList()
{
    pdfListFrame->reset();
}

void LatexResultDialog::emptyConverter()
{
    pdfConverterFrame->onRemoveAllClicked();
}

// -- pages -----------------------------------------------------------------

int LatexResultDialog::currentPage() const
{
    return stackedWidget ? stackedWidget->currentIndex() : int(GalleryPage);
}

QWidget* LatexResultDialog::page(int index) const
{
    return stackedWidget->widget(index);
}

void LatexResultDialog::setPage(int index)
{
    if (index != VuzaViewPage)
        releasePicture();
    stackedWidget->setCurrentIndex(index);
    setWindowTitle(QCoreApplication::applicationName() + titleSuffix(index));
}

void LatexResultDialog::releaseMinimumHeights()
{
    vuzaEditFrame->releaseMinimumHeight();
    vuzaCreateFrame->releaseMinimumHeight();
}

void LatexResultDialog::bringUp()
{
    if (isHidden())
        showNormal();
    activateWindow();
}

void LatexResultDialog::popUpShown()
{
    if (isMaximized())
        show();
    else
        showNormal();
}

void LatexResultDialog::showGallery()
{
    releaseMinimumHeights();
    refreshGalleryRemaining();
    if (vuzasSwitch->isSearchMode())
        rerunGallerySearch();
    setPage(GalleryPage);
    if (isVisible()) {
        popUpShown();
        restorePageSize();
        activateWindow();
    }
}

void LatexResultDialog::showGalleryWithSearch(QString text)
{
    showGallery();
    setGallerySearchText(text);
}

void LatexResultDialog::clearSearch()
{
    setGallerySearchText(QString());
    vuzasSwitch->setSearchMode(false);
}

void LatexResultDialog::showVuza(QString vuzaId)
{
    const VelquorVuzaPtr vuza = vuzasSwitch->current()->findVuza(vuzaId);
    if (!vuza)
        return;
    showRecognizedVuza(vuza);
}

void LatexResultDialog::showRecognizedVuza(VelquorVuzaPtr vuza)
{
    if (!vuza)
        return;
    const bool onShow = isVisible() && !isMinimized() && !unseen;
    const QPixmap before = onShow ? grab() : QPixmap();
    releaseMinimumHeights();
    setPage(VuzaViewPage);
    refreshViewRemaining();
    if (vuzaViewFrame)
        vuzaViewFrame->showVuza(vuza);
    const bool awaitsSize = vuzaViewFrame && vuzaViewFrame->awaitsResultSize();
    // A window on show takes the new result in place, once it is laid out
    // (the recognition cover, or the page it showed, stays until then).
    if (onShow && awaitsSize)
        holdPicture(before);
    if (!settings::kPopupConfidenceWindow.value())
        return;
    // One that is not on show comes up once the result has been laid out at
    // its height: a window mapped before it is painted shows the screen
    // behind it until then.
    if (onShow || !awaitsSize)
        popUpResult();
    else
        popUpWhenLaidOut();
}

void LatexResultDialog::holdPicture(const QPixmap& picture)
{
    if (!heldPicture) {
        heldPicture = new QLabel(this);
        heldPicture->setObjectName(QStringLiteral("heldPicture"));
        heldPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pictureBound = new QTimer(this);
        pictureBound->setSingleShot(true);
        connect(pictureBound, &QTimer::timeout, this, &LatexResultDialog::releasePicture);
    }
    heldPicture->setPixmap(picture);
    heldPicture->setGeometry(0, 0, width(), height());
    heldPicture->show();
    heldPicture->raise();
    pictureBound->start(kPictureBoundMs);
}

void LatexResultDialog::releasePicture()
{
    if (!heldPicture || heldPicture->isHidden())
        return;
    pictureBound->stop();
    heldPicture->hide();
    heldPicture->setPixmap(QPixmap());
}

void LatexResultDialog::popUpWhenLaidOut()
{
    if (!popUpBound) {
        popUpBound = new QTimer(this);
        popUpBound->setSingleShot(true);
        connect(popUpBound, &QTimer::timeout, this, &LatexResultDialog::popUpResult);
    }
    popUpBound->start(popUpBoundMs);
    layOutUnseen();
}

// Widgets of a window never shown, or of a page first shown while the
// window is hidden, have no sizes of their own yet, and a web view holds no
// page until it shows: the result would be measured against sizes the
// window does not have, and corrected once it is up. Each such change of
// height on screen leaves the window's bottom unpainted for a moment (the
// composed web view draws only the height the widgets have, not the one the
// window system still has), showing what was on the screen there.
void LatexResultDialog::layOutUnseen()
{
    if (isVisible())
        return;
    setAttribute(Qt::WA_DontShowOnScreen, true);
    QDialog::setVisible(true);
    unseen = true;
}

// A window's first show builds what each later one reuses: its native
// window, every widget's polish by the style sheets, the layouts, the
// glyphs its text is painted with, and the memory its pixels are painted
// into (the window system's shared image, whose every page is first
// touched by the first paint: some 10 ms for a result window). The result
// page is laid out and painted once, unseen, while the program is idle
// after a start, so that the first result does not wait for that. Showing a
// window, even unseen, closes an open menu: with one open (the tray's, a
// list's), it waits until it closes.
void LatexResultDialog::prepareFirstShow()
{
    if (isVisible() || testAttribute(Qt::WA_WState_Created))
        return;
    if (QApplication::activePopupWidget()) {
        QTimer::singleShot(kMenuRetryMs, this, &LatexResultDialog::prepareFirstShow);
        return;
    }
    const int shownPage = currentPage();
    setPage(VuzaViewPage);
    layOutUnseen();
    repaint();
    setVisible(false);
    setPage(shownPage);
}

void LatexResultDialog::setVisible(bool visible)
{
    if (unseen) {
        unseen = false;
        QDialog::setVisible(false);
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    QDialog::setVisible(visible);
}

void LatexResultDialog::popUpResult()
{
    if (popUpBound)
        popUpBound->stop();
    popUpShown();
    activateWindow();
    // The row auto-copy took for the result keeps the focus it was given
    // while the window waited, as it does in a window already up.
    if (!focusWidget())
        setFocus();
}

void LatexResultDialog::showEditPageText(QString vuza_id)
{
    setPage(EditPage);
    vuzaEditFrame->editText(vuza_id);
}

void LatexResultDialog::showEditPageLatex(QString vuza_id)
{
    setPage(EditPage);
    vuzaEditFrame->editLatex(vuza_id);
}

// The vuza on the edit page was deleted on another device: the page
// closes, on the vuza the view went on to or the gallery, and says why; the
// text typed, which cannot be saved now, stays in the note to be copied.
void LatexResultDialog::onEditedVuzaRemoved(const QString& typedText)
{
    if (currentPage() != EditPage)
        return;
    const QString shown = vuzaViewFrame ? vuzaViewFrame->currentVuzaId() : QString();
    if (!shown.isEmpty() && vuzasSwitch->current()->findVuza(shown))
        backToVuzaView();
    else
        showGallery();
    auto* note = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                 tr("The vuza you were editing was deleted on another device, so the edit page was "
                                    "closed and your change could not be saved."),
                                 QMessageBox::Ok, this);
    note->setObjectName(QStringLiteral("editedVuzaRemovedNote"));
    note->setAttribute(Qt::WA_DeleteOnClose);
    if (!typedText.isEmpty()) {
        note->setInformativeText(tr("What you typed is under \"Show Details...\"."));
        note->setDetailedText(typedText);
    }
    note->open();
}

void LatexResultDialog::backToVuzaView()
{
    vuzaEditFrame->clear();
    refreshViewRemaining();
    setPage(VuzaViewPage);
}

void LatexResultDialog::showCreatePage(bool markdown)
{
    resizeForPage(pagesSize);
    setPage(CreatePage);
    vuzaCreateFrame->enter(markdown);
    bringUp();
}

void LatexResultDialog::showCreatePageKeepMode()
{
    showCreatePage(vuzaCreateFrame->isMarkdown());
}

void LatexResultDialog::showHandwritePage()
{
    resizeForPage(pagesSize);
    previousPageIndex = currentPage();
    if (!handwriteFrame->isScanning()) {
        handwriteFrame->clearCanvas();
        handwriteFrame->hideError();
        handwriteFrame->setDrawMode();
    }
    setPage(HandwritePage);
    bringUp();
}

void LatexResultDialog::returnFromHandwriting()
{
    switch (mainwindow::returnFromHandwriting(previousPageIndex)) {
    case VuzaViewPage: {
        // The vuza the view shows; when it has gone meanwhile, the gallery,
        // so that Back never stays on this page.
        const QString id = vuzaViewFrame ? vuzaViewFrame->currentVuzaId() : QString();
        if (!id.isEmpty() && vuzasSwitch->current()->findVuza(id))
            showVuza(id);
        else
            showGallery();
        break;
    }
    case CreatePage:
        showCreatePageKeepMode();
        break;
    case PdfListPage:
        showPdfListPage();
        break;
    case PdfConverterPage:
        showPdfConverterPage();
        break;
    default:
        showGallery();
        break;
    }
}

void LatexResultDialog::showPdfListPage()
{
    resizeForPage(pagesSize);
    pdfListFrame->refreshUnlessBusy();
    setPage(PdfListPage);
    bringUp();
}

void LatexResultDialog::showPdfConverterPage()
{
    resizeForPage(pagesSize);
    pdfConverterFrame->emptyUnlessRunning();
    setPage(PdfConverterPage);
    bringUp();
}

// -- forwarding to the vuza view -------------------------------------------

VuzaViewFrame* LatexResultDialog::shownView() const
{
    return currentPage() == VuzaViewPage ? vuzaViewFrame.data() : nullptr;
}

void LatexResultDialog::onFirstVuza()
{
    if (VuzaViewFrame* view = shownView())
        view->firstVuza();
}

void LatexResultDialog::onLastVuza()
{
    if (VuzaViewFrame* view = shownView())
        view->lastVuza();
}

void LatexResultDialog::onNextVuza()
{
    if (VuzaViewFrame* view = shownView())
        view->nextVuza();
}

void LatexResultDialog::onPrevVuza()
{
    if (VuzaViewFrame* view = shownView())
        view->prevVuza();
}

void LatexResultDialog::onNextTab()
{
    if (VuzaViewFrame* view = shownView())
        view->nextTab(-1, true);
}

void LatexResultDialog::onPrevTab()
{
    if (VuzaViewFrame* view = shownView())
        view->prevTab(-1, true);
}

void LatexResultDialog::onNextRow()
{
    if (VuzaViewFrame* view = shownView())
        view->nextRow();
}

void LatexResultDialog::onPrevRow()
{
    if (VuzaViewFrame* view = shownView())
        view->prevRow();
}

void LatexResultDialog::onDeleteVuza()
{
    if (VuzaViewFrame* view = shownView())
        view->deleteVuza();
}

void LatexResultDialog::onVuzasCountChanged()
{
    if (vuzaViewFrame)
        vuzaViewFrame->onVuzasCountChanged();
}

void LatexResultDialog::saveRowMemory()
{
    if (vuzaViewFrame)
        vuzaViewFrame->saveFeedbackList();
}

void LatexResultDialog::onFormattingChanged(utils::ResultFormat rf)
{
    if (vuzaViewFrame)
        vuzaViewFrame->setResultFormat(rf);
}

void LatexResultDialog::onNonLatexFormatsChanged(QList<bool> format)
{
    if (vuzaViewFrame)
        vuzaViewFrame->setNonLatexFormats(format);
}

void LatexResultDialog::onLoggedOut()
{
    // The list is loaded again when the next user signs in: loaded now, it
    // would be asked for without a token.
    emptyConverter();
    // Nothing the signed-out user searched for or was editing is left for
    // whoever signs in next: the window opens on the whole gallery again.
    clearSearch();
    vuzaEditFrame->clear();
    vuzaEditFrame->forgetDrafts();
    vuzaCreateFrame->clearDraft();
    // Nor what they drew, or a scan of theirs still on its way.
    handwriteFrame->clearForNextPerson();
    // A picture of the signed-out user's result still being drawn is
    // dropped: nothing of theirs is copied or opened once they have left.
    if (vuzaViewFrame)
        vuzaViewFrame->dropPicture();
    releaseMinimumHeights();
    setPage(GalleryPage);
}

void LatexResultDialog::updateShortcutHint(QString text)
{
    vuzaListFrame->setShortcutHint(text);
}

// -- the user ----------------------------------------------------------------

void LatexResultDialog::onLoggedIn()
{
    resetPdfList();
    requestUserInfo();
}

void LatexResultDialog::requestUserInfo()
{
    // Nobody to ask about while signed out.
    if (!VelquorAPI::Provider::instance()->hasToken())
        return;
    // The account's own: an answer after it signed out is no one's.
    VelquorAPI::Provider* provider = VelquorAPI::Provider::instance();
    VelquorAPI::GetUserRequest* request = provider->createGetUserRequest(provider->session());
    request->setParent(this);
    connect(provider->session(), &VelquorAPI::SignInSession::ended, request, &QObject::deleteLater);
    connect(request, &VelquorAPI::GetUserRequest::resultReady, this, &LatexResultDialog::onGetUserFinished);
    request->exec();
}

void LatexResultDialog::onGetUserFinished(VelquorAPI::GetUserResultPtr result)
{
    if (QObject* request = sender())
        request->deleteLater();
    if (!result || result->isError())
        return;
    utils::UserSetting setting;
    setting.limited = result->hasRemainingVuzas ? 1 : 0;
    setting.remainingVuzas = result->hasRemainingVuzas ? result->remainingVuzas : 0;
    utils::setUserSetting(setting);
    settings::kUserName.setValue(result->username);
    refreshGalleryRemaining();
    refreshViewRemaining();
}

// -- size ----------------------------------------------------------------------

void LatexResultDialog::fitToScreen(QRect rect)
{
    const QRect area = freeScreenArea();
    const Fit fit = fitInto(rect, area);
    setGeometry(fit.rect);
    if (fit.tooLarge) {
        APIHandler::sendLog(QStringLiteral("Latex Window size is bigger than the screen resolution. Window size: "
                                           "%1x%2, Screen resolution: %3x%4")
                                .arg(fit.rect.width())
                                .arg(fit.rect.height())
                                .arg(area.width())
                                .arg(area.height()),
                            QStringLiteral("warn"), QString());
        qWarning() << "[LatexResultDialog] Latex Window size is bigger than screen resolution";
    }
}

void LatexResultDialog::resizeForPage(QSize size)
{
    setHeightOnScreen(withHeight(geometry(), size.height()));
}

void LatexResultDialog::restorePageSize()
{
    if (!isMaximized())
        setGeometry(fitHeightInto(withHeight(geometry(), pagesSize.height()), freeScreenArea()));
}

void LatexResultDialog::changeWindowSize(int deltaWidth, int deltaHeight)
{
    Q_UNUSED(deltaWidth);
    setHeightOnScreen(changedBy(geometry(), deltaHeight));
}

void LatexResultDialog::onUpdateSize(QSize oldSize, QSize newSize, void* pending)
{
    QRect rect;
    if (currentPage() == VuzaViewPage && followContent(geometry(), oldSize, newSize, &rect))
        setHeightOnScreen(rect);
    if (pending)
        *static_cast<bool*>(pending) = false;
    if (currentPage() == VuzaViewPage)
        releasePicture();
    if (currentPage() == VuzaViewPage && popUpBound && popUpBound->isActive())
        popUpResult();
}

// A window laid out unseen while it waits for its result takes the
// result's height as soon as it is known, so that the view has drawn the
// result at its size when the window comes up.
void LatexResultDialog::onResultSizeKnown(QSize oldSize, QSize newSize)
{
    QRect rect;
    if (unseen && currentPage() == VuzaViewPage && popUpBound && popUpBound->isActive() &&
        followContent(geometry(), oldSize, newSize, &rect))
        setHeightOnScreen(rect);
}

void LatexResultDialog::setHeightOnScreen(const QRect& rect)
{
    vuzaViewSize = rect.size();
    if (!isMaximized())
        setGeometry(fitHeightInto(rect, freeScreenArea()));
}

QRect LatexResultDialog::freeScreenArea()
{
    return freeArea(utils::availableScreenGeometry(this), style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

void LatexResultDialog::resizeEvent(QResizeEvent* event)
{
    if (!wasMoved)
        wasResized = true;
    if (currentPage() == VuzaViewPage)
        vuzaViewSize = event->size();
    else
        pagesSize = event->size();
    if (recognitionOverlay)
        recognitionOverlay->setGeometry(0, 0, width(), height());
    QDialog::resizeEvent(event);
    watchFrameDrag(event->spontaneous());
}

void LatexResultDialog::moveEvent(QMoveEvent* event)
{
    wasMoved = true;
    QDialog::moveEvent(event);
    watchFrameDrag(event->spontaneous());
}

bool LatexResultDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        const bool release = event->type() == QEvent::MouseButtonRelease ||
                             event->type() == QEvent::NonClientAreaMouseButtonRelease;
        if (release && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            frameReleased();
        } else if (event->type() == QEvent::WindowActivate) {
            emit dialogActivated();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LatexResultDialog::frameReleased()
{
    if (wasResized) {
        if (currentPage() == GalleryPage)
            settings::kLastWinSize.setValue(geometry());
        wasResized = false;
    }
    if (wasMoved) {
        const QRect screen = utils::screenGeometry(this);
        if (screen.size() != screenRect.size()) {
            pagesSize = scaledToScreen(pagesSize, screenRect.size(), screen.size());
            screenRect = screen;
            if (currentPage() != VuzaViewPage)
                restorePageSize();
            else if (!isMaximized())
                resize(vuzaViewSize);
        }
        if (currentPage() == GalleryPage)
            settings::kLastWinSize.setValue(geometry());
        wasMoved = false;
    }
}

void LatexResultDialog::watchFrameDrag(bool byWindowSystem)
{
    if (!frameDragWatch) {
        frameDragWatch = new QTimer(this);
        frameDragWatch->setInterval(kFrameDragPollMs);
        connect(frameDragWatch, &QTimer::timeout, this, [this] {
            if (pointerbuttons::leftButtonDown())
                return;
            frameDragWatch->stop();
            frameReleased();
        });
    }
    // A change the window system made when the button is already up is the
    // end of a drag too: the window manager may apply the drag's last step
    // after the release, or the program may see it only then when it was
    // busy. The watch's first round ends it, once the move and the resize of
    // one change have both arrived.
    if (!frameDragWatch->isActive() && isVisible() && (byWindowSystem || pointerbuttons::leftButtonDown()))
        frameDragWatch->start();
}

void LatexResultDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && stackedWidget) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMaximized) && windowState() == Qt::WindowNoState) {
            QRect rect = geometry();
            if (currentPage() == GalleryPage && !pagesSize.isEmpty())
                rect.setSize(pagesSize);
            else if (currentPage() == VuzaViewPage && !vuzaViewSize.isEmpty())
                rect.setSize(vuzaViewSize);
            fitToScreen(rect);
        }
        event->accept();
        return;
    }
    QDialog::changeEvent(event);
}

void LatexResultDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LatexResultDialog::reject()
{
    close();
}

// With a tray the program lives on in it; without one the window is the
// only way back to the program, so it is minimised, never hidden.
void LatexResultDialog::closeEvent(QCloseEvent* event)
{
    if (settings::kSystemTrayAvailable.value()) {
        event->accept();
        hide();
    } else {
        event->ignore();
        showMinimized();
    }
}

void LatexResultDialog::showEvent(QShowEvent* event)
{
    // The pages' own white until they are painted, rather than the screen
    // behind the window.
    windowbackground::fillBeforePainting(this, Qt::white);
    // A result shown while the window was closed (left in the tray) was
    // fitted against the layout the window had when it was last on screen:
    // a hidden window's layouts do not follow what it holds, and a result
    // with more or fewer rows than the last came up squeezed to a strip or
    // over a blank band. Laid out now, before the window system shows it,
    // the window takes the result's height.
    if (!testAttribute(Qt::WA_DontShowOnScreen) && currentPage() == VuzaViewPage && vuzaViewFrame) {
        if (const int shortBy = vuzaViewFrame->windowHeightShortOfResult())
            setHeightOnScreen(changedBy(geometry(), shortBy));
    }
    event->accept();
    emit shown();
}

// -- the display-scaling prompt and the recognition cover ------------------------

void LatexResultDialog::showDpiChangedPrompt()
{
    if (dpiPromptActive || !settings::kShowDPIMsgBox.value() || !isVisible())
        return;
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                    tr("Please restart your app in order to update to your display settings. If you have unsaved "
                       "written LaTeX or Markdown, please save it before restarting or your work will be lost."),
                    QMessageBox::NoButton, nullptr);
    QPushButton* restartNow = box.addButton(tr("  Restart Now  "), QMessageBox::ActionRole);
    box.addButton(tr("  Restart Later  "), QMessageBox::RejectRole);
    auto* dontShow = new QCheckBox(QStringLiteral("Don't show this again."), &box);
    box.setCheckBox(dontShow);
    connect(dontShow, &QCheckBox::toggled, &box, [](bool checked) { settings::kShowDPIMsgBox.setValue(!checked); });

    dpiPromptActive = true;
    if (promptRunner())
        promptRunner()(box);
    else
        box.exec();
    if (box.clickedButton() == restartNow)
        emit restartApp();
    else
        dpiPromptActive = false;
}

void LatexResultDialog::setRecognitionOverlayVisible(bool visible)
{
    if (!recognitionOverlay) {
        recognitionOverlay = new QWidget(this);
        recognitionOverlay->setObjectName(QStringLiteral("recognitionOverlay"));
        recognitionOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 200);"));
        auto* layout = new QVBoxLayout(recognitionOverlay);
        auto* label = new QLabel(QStringLiteral("Dize recognition is in progress..."), recognitionOverlay);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel {   color: white;   background-color: transparent;   font-size: "
                                            "16px;   font-weight: bold;   padding: 20px;   border-radius: 10px;}"));
        layout->addWidget(label, 0, Qt::AlignCenter);
        recognitionOverlay->setGeometry(0, 0, width(), height());
        recognitionOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        recognitionOverlay->raise();
    }
    recognitionOverlay->setVisible(visible);
    if (visible)
        recognitionOverlay->raise();
    QCoreApplication::processEvents();
}
