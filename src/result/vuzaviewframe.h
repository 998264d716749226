#pragma once

#include "contentinfo.h"
#include "copiedformatrecord.h"
#include "editorpage.h"
#include "feedbackentry.h"
#include "imagerenderjob.h"
#include "preset.h"
#include "result.h"
#include "resultformat.h"
#include "resultrow.h"
#include "rowmemory.h"
#include "ui_LatexResultDialog.h"
#include "result.h"
#include "velquorvuza.h"

#include <QElapsedTimer>
#include <QHash>
#include <QFrame>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class ImageCreator;
class QLabel;
class QMovie;
class QPushButton;
class QSpacerItem;
class QTimer;
class VelquorConversion;
class VuzaChatItemFrame;
class VuzaControllerSwitch;
class VuzasController;
class WebViewWrapper;

namespace VelquorAPI {
class Request;
class SignInSession;
} // namespace VelquorAPI

namespace vuzaview {
struct ResultButtons;
}

// Page 1 of the main window: the view of one vuza's results. A toolbar, the
// tabs "OCR", "Data", "Original", "Solver" and "VuzaChat" with copyable rows
// of every representation, the confidence strip, the feedback buttons and
// the bar of remaining vuzas. It reaches the vuza store only through the
// switch's current store and looks the shown vuza up again at every use.
class VuzaViewFrame : public QFrame
{
    Q_OBJECT

public:
    // Throws std::runtime_error when `switcher` is null. `page` is the
    // address of the result editor page of the bridges and the renderer.
    VuzaViewFrame(VuzaControllerSwitch* switcher, QWidget* parent = nullptr,
                  const QUrl& page = utils::editorPageUrl());
    ~VuzaViewFrame() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;

public:

    QString currentVuzaId() const;

    // Drops a picture on its way, or one drawn ahead and kept (the user
    // signs out): nothing of it is copied or opened, and no message shows.
    void dropPicture();
    // The account's work under way in the view ends without a word when its
    // sign-in ends: a DOCX export, a chat answer, a solution.
    void endAccountWork();

    // Seams: how long a "COPIED" badge stays; the question for the file the
    // CSV export writes (caption, proposed path, filter; empty: cancelled).
    void setCopiedTimeout(int milliseconds);
    using SaveFileQuestion = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    void setSaveFileQuestion(SaveFileQuestion question);
    // Seam: the DOCX export's wait between two polls and how long a job may
    // stay at work before the export gives up (defaults 1000 ms, 300000 ms).
    void setDocxPolling(int intervalMs, int boundMs);

    // Pure helpers of the view.
    QString delimiterText(int kind) const;
    static QString uniqueFilePath(const QString& path);

    const CopiedFormatRecord& lastCopiedFormat() const { return lastCopied; }
    const QList<ResultRow>& resultRows() const { return ocrRows; }
    const QList<ResultRow>& dataRowList() const { return dataRows; }
    const QList<ResultRow>& originalRowList() const { return originalRows; }
    int selectableResultRows() const { return selectableResultRowCount; }
    bool hasFormatsReceived() const { return formatsReceived; }
    // The current tab's page lays the shown result out and reports its size
    // (UpdateSize).
    bool awaitsResultSize() const;
    // How much taller the window must be for the result area to take the
    // result's height as the tabs are laid out now (less than 0: shorter);
    // 0 when it has that height, and while a render on its way sizes the
    // window itself.
    int windowHeightShortOfResult();
    const QString& solutionText() const { return solution; }
    const QMap<QString, utils::FeedBackEntry>& feedbackList() const { return feedBackList; }
    // The rows of the chat list, top down.
    QList<VuzaChatItemFrame*> chatItems() const;
    bool isChatFollowingEnd() const { return chatFollowsEnd; }
    const QString& pendingFeedbackVuzaId() const { return feedbackVuzaId; }

    // Seams: how long a thumbs-down waits for a report before its feedback
    // goes without details (30000 ms), and how often the votes are saved
    // (300000 ms).
    void setFeedbackDelay(int milliseconds);
    void setFeedbackSaveInterval(int milliseconds);
    // How long the solver waits for its answer before it says it failed
    // (60000 ms).
    void setSolveTimeLimit(int milliseconds) { solveTimeLimitMs = milliseconds; }
    Ui_LatexResultDialog* form() { return &ui; }
    WebViewWrapper* resultBridge() const { return ocrView; }
    WebViewWrapper* dataBridge() const { return dataView; }
    // The remembered row of the "OCR" or "Data" tab waits for the page's
    // formats.
    bool isRestoringRow() const;
    ImageCreator* renderer() const { return imageCreator; }

signals:
    void ButBackClicked();
    void CreateVuza();
    void ConvertPDF();
    void HandwriteVuza();
    void SearchClicked(QString text);
    void WantRemoveVuza(QString vuza_id);
    void MakeScreenshot();
    void UploadVuza();
    void EditVuzaText(QString vuza_id);
    void EditVuzaLatex(QString vuza_id);
    void UpdateSize(QSize, QSize, bool*);
    void ShowContextMenu(QPoint pos);
    void PopupSettings(int tabIndex);
    void SetFixedWindowSize(int width = 0, int height = 0);
    void UpgradeClicked();
    void ChangeWindowSize(int deltaWidth, int deltaHeight);
    // A result's size, known before the result is applied: the result area
    // measured `oldSize` and is laid out for `newSize`.
    void ResultSizeKnown(QSize oldSize, QSize newSize);
    // The result page has met the common kinds of result once (after a
    // start, while nothing was asked of it).
    void pagePrepared();

public slots:
    void deleteVuza();
    void showVuza(VelquorVuzaPtr vuza);
    void firstVuza();
    void lastVuza();
    void nextVuza();
    void prevVuza();
    void onVuzasCountChanged();
    void updateVuzasRemaining();
    void setNonLatexFormats(QList<bool> formats);
    void setResultFormat(utils::ResultFormat format);
    void nextTab(int from, bool remember);
    void prevTab(int from, bool remember);
    void nextRow();
    void prevRow();
    void saveFeedbackList();

    // The chat about the shown vuza and the votes on its recognition.
    void sendChatMessage();
    void clearChat();
    void onThumbsUp();
    void onThumbsDown();
    void sendPendingFeedback();
    void onReportButton();
    // The report dialog for `vuzaId` (empty: the shown vuza), modal.
    void openReportDialog(const QString& vuzaId = QString());

    // Copies and exports.
    void copyTsv();
    void copyMsWordMathml();
    void exportCsv();
    void copyImage();
    void openImage();
    // False when the picture is not there to copy.
    bool copyOriginalImage();
    void openOriginalUrl();
    void selectAndCopyRow(int group, int index, int step);

protected slots:
    void ImageReadyHandler(QImage image);
    void RetrySolve();
    void onChatReply(VelquorAPI::ResultPtr result);
    void onClearChatFinished(VelquorAPI::ResultPtr result);
    void onChatScroll(int value);
    void onChatScroll(int minimum, int maximum);

private:
    // Construction.
    void connectStore(VuzasController* store);
    void buildRemainingBar();
    void buildNewVuzasDot();
    void fitTabHeader();

    // Showing a vuza.
    VuzasController* store() const;
    VelquorVuzaPtr storedShownVuza() const;
    bool hasContent(const VelquorVuzaPtr& vuza) const;
    void refreshView(const VelquorVuzaPtr& vuza);
    bool measuresWidth(const VelquorVuzaPtr& vuza) const;
    void renderVuza(WebViewWrapper* bridge, const VelquorVuzaPtr& vuza, bool measureWidth);
    void buildResultRows();
    void clearRows();
    void clearFormatValues();
    void buildOriginalRows();
    void styleRun(const QList<ResultRow*>& run);
    QWidget* sectionWidget(QWidget* parent, const QString& heading, const QList<ResultRow*>& rows,
                           const QMargins& margins, QPushButton* help = nullptr);
    void connectRow(int group, int listIndex);
    void onNonLatexFormats(QJsonObject formats);
    // The rows and buttons of the formats a bridge rendered for the vuza on
    // show.
    void applyFormats(const QObject* bridge, const QJsonObject& formats);
    // The shown vuza's structures, shown being drawn, are drawn: its rows
    // are built again with the chemistry module's formats (MOL, InChI).
    void onStructuresDrawn(QJsonObject formats);
    void onResultApplied(ContentInfo info);
    void onResultKnown(ContentInfo info, QJsonObject formats);
    // Lets go of the hold on the remembered row that rows built ahead of
    // their result put on it.
    void releaseRowsAhead();
    // Ends one of the holds on restoring the remembered row (restoreHolds);
    // the tab on show takes its row when the last one ends.
    void releaseRestoreHold();
    // The OCR or Data tab laid out for a result of that size (the
    // original's label and the margins around the result); what the result
    // area measured before.
    QSize layOutResult(const QString& tab, const ContentInfo& info);
    // The window's height follows what the tab shows: the result area (the
    // result view and its margins) as the layouts give it now, after every
    // change still waiting to be laid out.
    QSize resultAreaSize(const QString& tab);
    // The Data tab's rows take their own height, at most the frame's bound.
    void fitDataFrame();
    // Once the changes asked for so far have reached the window: asks it
    // for the height that gives the result area the result's height.
    void scheduleWindowFit();
    // Whether a size for the window is on its way: asked for now, or by a
    // render still going on.
    bool fitWindowToResult();
    // Whether the tab shows a result the window's height follows, and
    // whether a render of it still on its way sizes the window itself.
    static bool isResultTab(const QString& tab);
    bool renderSizesWindow(const QString& tab) const;
    void onSolutionApplied(ContentInfo info);
    void onOcrViewLoaded();
    void onTabChanged(int index);
    void onTabBarClicked(int index);
    void updateTabs(bool hasImage, bool hasContent);
    void updateExtraTabs(bool hasContent);
    void insertTabIfMissing(QWidget* tab, int index);
    void removeTabIfPresent(QWidget* tab);
    void updateVuzaIndex(const VelquorVuzaPtr& vuza);
    void onVuzaRemoved(QString vuzaId, QString nextVuza);
    void onVuzaUpdated(QString vuzaId);
    void onImageOriginDownloaded(QString vuzaId, QString url, QString fileName);
    void onImageForListDownloaded(QString vuzaId);
    void onImageGivenUp(QString vuzaId, QString url);
    // While the shown vuza's original is not here: "Loading..." on its
    // labels, or "Not loaded" once it will not come in this run.
    QString originalPlaceholder() const;
    void showOriginalPlaceholder();
    void setOriginalPictures();
    void scaleOriginalInto(QLabel* label);
    void refreshChatPicture();
    // What the chat's first row shows: the vuza's own picture, or else the
    // service's rendered one.
    QPixmap chatPicture() const;
    void sendCreateVuzaEvent();

    // Copies.
    void copyText(const QString& text);
    bool copyResultImage();
    // The picture job of the vuza's result, with the view's image preset.
    ImageRenderJob resultImageJob(const VelquorVuzaPtr& vuza) const;
    // Auto-copy is to copy the picture of a result with this text: the
    // picture is drawn beside the result's render, not after its rows.
    bool autoCopyTakesPicture(const QString& text) const;
    void drawPictureAhead();
    // The OCR tab's button rows as they show now.
    vuzaview::ResultButtons shownResultButtons() const;
    void hideCopiedBadges();
    void showBadge(QLabel* badge);
    void refreshImagePreset();
    void askImproveConsent();
    void pulseButton(QWidget* button);
    QString SaveImage(const QImage& image, ImageFormat format);
    void noteSelectedRow(int tab, int index);
    void noteCopiedRow(int group, const ResultRow& row);
    void reportCopyEvent();
    void runDataAction(int kind);

    // Row selection.
    void selectFirstRowOfTab();
    void selectLastRowOfTab();
    void restoreRowSelection(int tab);
    void restoreCurrentTabSelection();
    void selectRestoredRow(int tab);
    void copyFirstResultRow();
    void onRestoreRowTick();
    utils::ROW_MEMORY currentRows() const;
    void scrollDataTo(int row);
    QString currentTabName() const;

    // Feedback, solver, chat and the original picture.
    void refreshFeedbackButtons();
    void updateOriginalVisibility(const QString& tabName);
    void onShowOriginalToggled(const QString& tabName);
    void showToolTipPopup(QWidget* button, const QString& text, const QSize& size);
    void showSolverHelp();
    void solveIfNeeded(const VelquorVuzaPtr& vuza, bool force);
    void solveVuza(const VelquorVuzaPtr& vuza);
    // Empty reason: the network is down.
    void showSolveFailure(const QString& reason);
    void copySolution();

    // DOCX export.
    void openDocx();
    QString nextFreeDocxPath() const;
    void onCreateConversionFinished(VelquorAPI::ResultPtr result);
    void onPollConversionFinished(VelquorAPI::ResultPtr result);
    void onDownloadOutputFormatFinished(VelquorAPI::ResultPtr result);
    void pollConversion();
    void downloadConversionOutput();
    // The failure box of the DOCX export, saying what failed.
    void showDocxExportError(const QString& text);
    // The box for a document that could not be written where it goes.
    void showCannotAccessFile(const QString& path);
    bool isCurrentConversionReply();

    // Chat and votes.
    void connectChatAndVotes();
    void resetChat(const QString& vuzaId);
    void setChatInputEnabled(bool enabled);
    // `what` says what failed ("Send message failed"); an answer cut short
    // (`partialAnswer`) is shown with what arrived of it.
    void showChatFailure(VuzaChatItemFrame* row, const VelquorAPI::Result& result, const QString& what,
                         const QString& partialAnswer = QString());
    // After a vote made in `session`; once that sign-in has ended the vote
    // goes to its account and nothing is asked of the next person.
    void thumbsUpFollowUp(const QString& vuzaId, VelquorAPI::SignInSession* session);
    void thumbsDownFollowUp(const QString& vuzaId, VelquorAPI::SignInSession* session);

public:
    // The members keep the names the rest of the system knows them by.
    int copiedTimeout = 3000;

private:
    Ui_LatexResultDialog ui;
    QPixmap capturedPixmap;
    QPixmap renderedPixmap;
    QMovie* loadingMovie = nullptr;
    QPushButton* tellUsWhyButton = nullptr;
    QPushButton* upgradeButton = nullptr;
    QFrame* remainingBar = nullptr;
    QLabel* remainingLabel = nullptr;
    QSpacerItem* remainingSpacerV = nullptr;
    QSpacerItem* remainingSpacerH = nullptr;
    QSpacerItem* tabHeaderSpacer = nullptr;
    QTimer* feedbackTimer = nullptr;
    QTimer* feedbackSaveTimer = nullptr;
    int feedbackDelay = 30000;
    QTimer* copiedTimer = nullptr;
    QTimer* rowRestoreTimer = nullptr;
    int rowRestoreIdleTicks = 0; // ticks the restore waited with the result view idle
    QLabel* newVuzasDot = nullptr;
    QPointer<VuzaChatItemFrame> chatAnswerItem;
    VuzaControllerSwitch* switcher = nullptr;
    ImageCreator* imageCreator = nullptr;
    WebViewWrapper* ocrView = nullptr;
    WebViewWrapper* solverView = nullptr;
    WebViewWrapper* solutionView = nullptr;
    WebViewWrapper* dataView = nullptr;
    QList<ResultRow> ocrRows;
    QList<ResultRow> dataRows;
    QList<ResultRow> originalRows;
    QPointer<VelquorAPI::Request> chatRequest;
    QPointer<VelquorAPI::Request> conversionRequest;
    // The sign-in the DOCX export runs for: each of its requests carries it.
    QPointer<VelquorAPI::SignInSession> conversionSession;
    // The sign-in of now, its end ending the view's work (connected once).
    VelquorAPI::SignInSession* accountSession();
    QPointer<VelquorAPI::SignInSession> watchedSession;
    QTimer* conversionPollTimer = nullptr;
    QElapsedTimer conversionClock;
    int conversionPollBoundMs = 300000;
    CopiedFormatRecord lastCopied;
    utils::ResultFormat resultFormat;
    utils::ROW_MEMORY rowMemory; // the stored record as last read or written
    // The rows auto-copy selected in the shown vuza, -1 where none: only
    // the user's choices are remembered, and the keys step on from what is
    // selected. A choice of the user in a tab clears that tab's.
    utils::ROW_MEMORY restoredRows{-1, -1, -1};
    bool restoringRow = false; // auto-copy, not the user, selects
    int rowRestoreTab = 0;     // the tab whose row the restore timer waits for
    // Rebuilds of the shown vuza's rows and tabs under way: the tab on show
    // restores its row once, when the last one ends.
    int restoreHolds = 0;
    // The rows of a result were built while the window waits unseen for it:
    // the remembered row is still taken (copied, its badge shown) once the
    // result is applied and the window comes up.
    bool rowsAheadOfResult = false;
    QString solution;
    QString downloadFolder;
    VelquorVuza shownVuza;
    // The vuza each bridge was last asked to render: formats that come from
    // a bridge still busy with another vuza are not the shown vuza's.
    QHash<const QObject*, QString> vuzaRenderedBy;
    VelquorVuzaPtr pendingVuza;
    QSize lastResultSize;
    QList<QStringList> dataGroups;
    Preset imagePreset;
    QStringList htmlValues, tsvValues, csvValues, svgValues, smilesValues, cxsmilesValues, molValues, inchiValues,
        inchiKeyValues, tableMarkdownValues, mathmlValues, mathmlWordValues, asciimathValues;
    bool ocrSizePending = false;
    bool solutionSizePending = false;
    bool dataSizePending = false;
    bool fitSizePending = false;
    bool fitScheduled = false;
    // The vuza last shown sends the window a size: a render of its own, or
    // a fit when it was shown again as it was.
    bool resizeAsked = false;
    QMap<QString, utils::FeedBackEntry> feedBackList;
    int previousVuzasCount = -1;
    int fallbackViewWidth = 0;
    QRect screenRect;
    int resultRowCount = -1;
    int selectableResultRowCount = 3;
    int originalRowCount = -1;
    bool improveRequestPending = false;
    bool formatsReceived = false;
    // The formats received came before the chemistry module was ready: the
    // structures are being drawn, and the module's own formats (MOL, InChI)
    // are still to come; the remembered row is one of theirs (its restore
    // waits for them).
    bool structuresComing = false;
    bool restoreAfterStructures = false;
    // A result format came while the view was hidden: the shown vuza's rows
    // are built again when the view shows.
    bool resultFormatPending = false;
    bool copyImagePending = false;
    bool openImagePending = false;
    bool chatFollowsEnd = true;
    std::shared_ptr<VelquorConversion> conversion;

    // The vuza whose solution was asked for, while the question is out or
    // answered; a failure forgets it, so that the tab asks again.
    QString solvedVuzaId;
    int solveSerial = 0; // counts the questions: only the last one's answer counts
    int solveTimeLimitMs = 60000;
    QString feedbackVuzaId;
    VelquorAPI::SignInSession* feedbackSession = nullptr; // the sign-in of feedbackVuzaId's vote
    QString chatVuzaId; // whose conversation the chat list holds
    QMap<QWidget*, QString> tabTitles;
    SaveFileQuestion saveFileQuestion;
};
