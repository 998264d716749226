#pragma once

#include "getuserresult.h"
#include "resultformat.h"
#include "velquorvuza.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class PdfConverterFrame;
class QLabel;
class PdfListFrame;
class QMessageBox;
class QNetworkAccessManager;
class QStackedWidget;
class QTimer;
class ResultWindowOwner;
class VuzaControllerSwitch;
class VuzaCreateFrame;
class VuzaEditFrame;
class VuzaHandwriteFrame;
class VuzaListFrame;
class VuzaViewFrame;

// The application's one main window: a stack of seven pages at fixed
// indices (gallery, vuza view, edit, text, handwriting, PDF list, PDF
// converter). It alone switches pages, sets the title and decides the
// window's size; pages ask through signals, which it turns into page
// switches or passes on to the application.
class LatexResultDialog : public QDialog
{
    Q_OBJECT

public:
    // Runs the display-scaling prompt and returns when it is closed; tests
    // answer it themselves. An empty function restores exec().
    using PromptRunner = std::function<void(QMessageBox& box)>;
    static void setPromptRunner(PromptRunner runner);

    LatexResultDialog(VuzaControllerSwitch* vuzas, QNetworkAccessManager* manager, QWidget* parent = nullptr);
    ~LatexResultDialog() override;

    // Every show or hide, also the program's own, ends a layout unseen
    // first: the window then comes up or goes as asked.
    void setVisible(bool visible) override;
    // How long a window not on show waits for a new result's layout before
    // it comes up anyway.
    void setPopUpBound(int milliseconds) { popUpBoundMs = milliseconds; }

    int currentPage() const;
    QWidget* page(int index) const;
    VuzaCreateFrame* createPage() const { return vuzaCreateFrame; }
    VuzaEditFrame* editPage() const { return vuzaEditFrame; }
    VuzaHandwriteFrame* handwritePage() const { return handwriteFrame; }
    QSize rememberedPagesSize() const { return pagesSize; }
    QSize rememberedVuzaViewSize() const { return vuzaViewSize; }

    // Keeps a rectangle on the window's screen and makes it the geometry.
    void fitToScreen(QRect rect);
    // The window keeps the place and width the user gave it; pages and
    // results change its height only, within the screen.
    // Takes the height of the size and remembers the size.
    void resizeForPage(QSize size);
    // Returns to the remembered height of the pages.
    void restorePageSize();

    void showRecognizedVuza(VelquorVuzaPtr vuza);
    // Empties the gallery's search text and leaves search mode.
    void clearSearch();
    void showCreatePage(bool markdown);
    void showCreatePageKeepMode();
    void requestUserInfo();
    void saveRowMemory();
    void updateShortcutHint(QString text);
    void setRecognitionOverlayVisible(bool visible);
    QWidget* recognitionCover() const { return recognitionOverlay; }
    // Who the window is kept for (the application's; not owned): a text
    // saved on the text page claims the window as it is sent, and its vuza
    // is shown only while the save still holds it. Without one every saved
    // text is shown.
    void setResultWindowOwner(ResultWindowOwner* owner) { resultWindowOwner = owner; }

signals:
    void sendFeedback();
    void showContextMenu(QPoint pos);
    void popupSettings(int tabIndex);
    void wantRemoveVuza(QString vuza_id);
    void makeScreenshot();
    void uploadVuza();
    void upgradeClicked();
    void restartApp();
    void shown();
    void scanError(QString errorText);
    void maxLimitError(QString errorId);
    void rateLimitError(QString errorMessage);
    void vuzaRecognized(VelquorVuzaPtr vuza, int remainingVuzas);
    void dialogActivated();

public slots:
    void onFormattingChanged(utils::ResultFormat rf);
    void onNonLatexFormatsChanged(QList<bool> format);
    // Signed out: the conversions dropped, the gallery's search and the
    // edit page cleared, the gallery the current page.
    void onLoggedOut();
    // A user has signed in: the account is read, and the PDF list is
    // loaded afresh for the user.
    void onLoggedIn();

    // Page switches.
    void showGallery();
    void showGalleryWithSearch(QString text);
    void showVuza(QString vuzaId);
    void showEditPageText(QString vuza_id);
    void showEditPageLatex(QString vuza_id);
    void backToVuzaView();
    void onEditedVuzaRemoved(const QString& typedText);
    void showHandwritePage();
    void returnFromHandwriting();
    void showPdfListPage();
    void showPdfConverterPage();

    // Forwarded to the vuza view while it is shown (the navigation keys).
    void onFirstVuza();
    void onLastVuza();
    void onNextVuza();
    void onPrevVuza();
    void onNextTab();
    void onPrevTab();
    void onNextRow();
    void onPrevRow();
    void onDeleteVuza();
    void onVuzasCountChanged();

    void onGetUserFinished(VelquorAPI::GetUserResultPtr result);
    void changeWindowSize(int deltaWidth, int deltaHeight);
    void onUpdateSize(QSize oldSize, QSize newSize, void* pending);
    void onResultSizeKnown(QSize oldSize, QSize newSize);
    void showDpiChangedPrompt();
    // Escape and every other way of dismissing the dialog close it by the
    // rules of closing the window.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPage(int index);
    // Makes the rectangle (a new height) the geometry, ending at the free
    // area's bottom at the latest, and remembers its size for the view.
    void setHeightOnScreen(const QRect& rect);
    // The screen's available area below a title bar.
    QRect freeScreenArea();
    // The vuza view while it is the page shown, else null.
    VuzaViewFrame* shownView() const;
    void popUpShown();
    // Shows a hidden window and activates it, once its page is ready: a
    // window mapped before it is painted shows the screen behind it.
    void bringUp();
    // Brings the window up with the result the view shows.
    void popUpResult();
    // Brings the window up once the view's result has its height; a page
    // that never answers is given up after a bound.
    void popUpWhenLaidOut();
    // Lays the result page out and paints it once, unseen, in a window never
    // shown yet: the first result then comes up as quickly as any other.
    void prepareFirstShow();
    // A window not on show is shown to its widgets alone, not to the window
    // system, so that its pages load and lay a new result out at their real
    // sizes before the window comes up at the result's height.
    void layOutUnseen();
    // A window on show keeps showing what it showed, as a picture over its
    // pages, until the vuza view has laid a new result out and the window
    // has its height: never the result's area blank at the old height.
    void holdPicture(const QPixmap& picture);
    void releasePicture();
    void releaseMinimumHeights();
    void createGalleryPage();
    void createVuzaViewPage();
    void createPdfPages();
    void connectPages();
    // What the pages of later work offer; each does nothing while its page
    // is a plain one.
    void refreshGalleryRemaining();
    void rerunGallerySearch();
    void setGallerySearchText(const QString& text);
    // The text on its way claims the window as it is sent.
    void startTextSave();
    // The text's answer has landed: whether its vuza is to be shown.
    bool endTextSave();
    void refreshViewRemaining();
    void resetPdfList();
    void emptyConverter();
    // The end of a drag of the window or its frame: what the left button's
    // release leaves remembered (the gallery's geometry, a new screen's
    // scale).
    void frameReleased();
    // A window manager of X11 moves and resizes the window in a drag of its
    // frame without handing the program the release: a move or resize while
    // the left button is held is watched until the button comes up; one the
    // window system made with the button up ends such a drag at once.
    void watchFrameDrag(bool byWindowSystem);

    QNetworkAccessManager* networkManager;
    QStackedWidget* stackedWidget = nullptr;
    int previousPageIndex = 0;
    QSize pagesSize;
    QSize vuzaViewSize;
    VuzaControllerSwitch* vuzasSwitch;
    VuzaListFrame* vuzaListFrame = nullptr;
    VuzaCreateFrame* vuzaCreateFrame = nullptr;
    PdfListFrame* pdfListFrame = nullptr;
    PdfConverterFrame* pdfConverterFrame = nullptr;
    VuzaHandwriteFrame* handwriteFrame = nullptr;
    QPointer<VuzaViewFrame> vuzaViewFrame;
    VuzaEditFrame* vuzaEditFrame = nullptr;
    bool wasResized = false;
    bool wasMoved = false;
    QTimer* frameDragWatch = nullptr;
    QRect screenRect;
    QWidget* recognitionOverlay = nullptr;
    QTimer* popUpBound = nullptr;
    int popUpBoundMs = 0;
    QLabel* heldPicture = nullptr;
    QTimer* pictureBound = nullptr;
    // Shown to the widgets, not to the window system (layOutUnseen).
    bool unseen = false;
    ResultWindowOwner* resultWindowOwner = nullptr;
    quint64 textSave = 0; // the text on its way, as the owner numbers it
};
