#include "vuzaviewframe.h"
#include "startfolder.h"

#include "apihandler.h"
#include "clearchathistoryrequest.h"
#include "conversionoutputresult.h"
#include "conversionresult.h"
#include "createconversionrequest.h"
#include "docxexport.h"
#include "equations.h"
#include "getconversionoutputrequest.h"
#include "getconversionrequest.h"
#include "imagecreator.h"
#include "imageutils.h"
#include "lastrequestinfo.h"
#include "logwriter.h"
#include "palette.h"
#include "provider.h"
#include "reportdialog.h"
#include "screens.h"
#include "sendmessagerequest.h"
#include "sendmessageresult.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "styles.h"
#include "ui_HelpTip.h"
#include "ui_ToolTip.h"
#include "usersetting.h"
#include "vuzachatitemframe.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "vuzasimagecontroller.h"
#include "vuzaviewrules.h"
#include "webaddress.h"
#include "webviewwrapper.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMovie>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

const char kTag[] = "[VuzaViewFrame]";
const QString kDpiMessage = QStringLiteral(
    "The DPI value is too high for this image so we can't process your request. Please use lower DPI for this image");

QString defaultSaveFileQuestion(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

// Empties a layout: its widgets are deleted, nested layouts emptied and deleted.
void emptyLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            emptyLayout(inner);
        delete item;
    }
}

QString downloadLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace

VuzaViewFrame::VuzaViewFrame(VuzaControllerSwitch* switcher_, QWidget* parent, const QUrl& page)
    : QFrame(parent), switcher(switcher_), saveFileQuestion(defaultSaveFileQuestion), pageUrl(page)
{
    if (!switcher)
        throw std::runtime_error("VuzaViewFrame: switcher is null");

    connectStore(switcher->mainController());
    connectStore(switcher->searchController());

    downloadFolder = downloadLocation();

    ui.setupUi(this);
    styles::applyBrandColors(this);
    for (QPushButton* button : {ui.but_copy_tsv, ui.but_export_csv, ui.but_copy_mathml_word, ui.openDocxButton,
                                ui.but_webcopyimage, ui.but_webopenimage, ui.but_origincopypng, ui.but_originopenpng})
        button->setStyleSheet(styles::textButtonStyle());
    ui.edit_query->setStyleSheet(ui.edit_query->styleSheet().arg(styles::SEPARATOR.name()));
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

    for (QWidget* tab : {ui.tab_result, ui.tab_data, ui.tab_original, ui.tab_solver, ui.tab_vuzachat})
        tabTitles.insert(tab, ui.tab_scanResult->tabText(ui.tab_scanResult->indexOf(tab)));
    for (QWidget* tab : {ui.tab_vuzachat, ui.tab_solver}) {
        const int index = ui.tab_scanResult->indexOf(tab);
        if (index >= 0)
            ui.tab_scanResult->removeTab(index);
    }

    imageCreator = new ImageCreator(page, this);
    const int allFlags = WebViewWrapper::Selectable | WebViewWrapper::ScrollBars | WebViewWrapper::DeferResult |
                         WebViewWrapper::CoverWhileBusy | WebViewWrapper::CopyButton;
    ocrView = new WebViewWrapper(ui.web, page, allFlags);
    solverView = new WebViewWrapper(ui.result_view, page, allFlags);
    solutionView = new WebViewWrapper(ui.markdown_view, page, allFlags);
    dataView = new WebViewWrapper(ui.data_result_view, page, allFlags);

    screenRect = utils::screenGeometry(this);
    fallbackViewWidth = screenRect.width() / 2 - 20;

    connect(ocrView, &WebViewWrapper::loadFinished, this, &VuzaViewFrame::onOcrViewLoaded);
    connect(ocrView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onResultApplied, Qt::QueuedConnection);
    connect(ocrView, &WebViewWrapper::getNonLatexFormats, this, &VuzaViewFrame::onNonLatexFormats,
            Qt::QueuedConnection);
    connect(solutionView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onSolutionApplied,
            Qt::QueuedConnection);
    connect(imageCreator, &ImageCreator::imageReady, this, &VuzaViewFrame::ImageReadyHandler);
    connect(dataView, &WebViewWrapper::getNonLatexFormats, this, &VuzaViewFrame::onNonLatexFormats,
            Qt::QueuedConnection);
    connect(dataView, &WebViewWrapper::resultApplied, this, &VuzaViewFrame::onResultApplied, Qt::QueuedConnection);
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
    conversionPollTimer->setSingleShot(true);
    conversionPollTimer->setInterval(1000);
    connect(conversionPollTimer, &QTimer::timeout, this, &VuzaViewFrame::pollConversion);

    tellUsWhyButton->setStyleSheet(QStringLiteral("QPushButton{color: %1; border:none; font-size: 13px; "
                                                  "font-style:italic; font-weight:500; background:white;}")
                                       .arg(styles::BRAND_REGULAR.name()));

    tabIndexByName = {{QStringLiteral("OCR"), 0},
                      {QStringLiteral("Data"), 1},
                      {QStringLiteral("Original"), 2},
                      {QStringLiteral("Solver"), 3}};
    lastTabName.clear();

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
    feedbackSaveTimer->start(300000);
    connectChatAndVotes();

    ui.stackLoading->setCurrentIndex(0);
    hideCopiedBadges();
    refreshImagePreset();
    updateVuzasRemaining();
}

VuzaViewFrame::~VuzaViewFrame()
{
    // Votes of the last minutes are not lost on a way out that did not save them.
    saveFeedbackList();
    delete imageCreator;
    delete dataView;
    delete solutionView;
    delete solverView;
    delete ocrView;
}

void VuzaViewFrame::connectStore(VuzasController* store)
{
    connect(store, &VuzasController::vuzaRemoved, this, &VuzaViewFrame::onVuzaRemoved);
    connect(store, &VuzasController::remainingVuzasUpdated, this, &VuzaViewFrame::updateVuzasRemaining);
    connect(store, &VuzasController::vuzaUpdated, this, &VuzaViewFrame::onVuzaUpdated);
    connect(store->imageController(), &VuzasImageController::imageOriginDownloaded, this,
            &VuzaViewFrame::onImageOriginDownloaded);
    connect(store->imageController(), &VuzasImageController::imageForListDownloaded, this,
            &VuzaViewFrame::onImageForListDownloaded);
}

void VuzaViewFrame::buildRemainingBar()
{
    remainingBar = new QFrame(this);
    remainingBar->setAttribute(Qt::WA_TranslucentBackground);
    remainingBar->setStyleSheet(QStringLiteral("QFrame {background: none; border: none;}"));
    remainingLabel = new QLabel(QStringLiteral("Vuzas remaining: 0"), remainingBar);
    remainingLabel->setStyleSheet(QStringLiteral("background: transparent;color: %1; font-size: 12px;")
                                      .arg(styles::BRAND_STATUS_TEXT.name()));
    upgradeButton = new QPushButton(QStringLiteral("Upgrade to Pro"), remainingBar);
    upgradeButton->setFocusPolicy(Qt::NoFocus);
    upgradeButton->setStyleSheet(
        QStringLiteral("QPushButton {border: none;background-color: %1;color: rgb(255, 255, 255);border-radius: "
                       "5px;font-size: 12px;padding: 0 5px;}QPushButton:hover {background-color: "
                       "%2;}QPushButton:pressed {background-color: %3;}")
            .arg(styles::BRAND_REGULAR.name(), styles::colorToCssRgba(styles::BRAND_REGULAR, 90),
                 styles::BRAND_ACTIVE.name()));
    auto* barLayout = new QHBoxLayout(remainingBar);
    barLayout->setSpacing(10);
    barLayout->setContentsMargins(0, 0, 0, 5);
    barLayout->addWidget(remainingLabel);
    barLayout->addWidget(upgradeButton);

    remainingSpacerV = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
    remainingSpacerH = new QSpacerItem(20, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 16, 0);
    row->addStretch();
    row->addWidget(remainingBar);
    row->addItem(remainingSpacerH);
    ui.gridLayout->addLayout(row, 3, 0);
    ui.gridLayout->addItem(remainingSpacerV, 4, 0);
}

void VuzaViewFrame::buildNewVuzasDot()
{
    newVuzasDot = new QLabel(ui.but_last);
    newVuzasDot->setFixedSize(6, 6);
    newVuzasDot->setStyleSheet(
        QStringLiteral("background: %1; border: none; border-radius: 3px;").arg(styles::BRAND_REGULAR.name()));
    auto* outer = new QHBoxLayout(ui.but_last);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(newVuzasDot);
    inner->addStretch();
    outer->addLayout(inner);
    newVuzasDot->hide();
}

QString VuzaViewFrame::currentVuzaId() const
{
    return shownVuza.id;
}

void VuzaViewFrame::setCopiedTimeout(int milliseconds)
{
    copiedTimeout = milliseconds;
    copiedTimer->setInterval(milliseconds);
}

void VuzaViewFrame::setSaveFileQuestion(SaveFileQuestion question)
{
    saveFileQuestion = question ? std::move(question) : SaveFileQuestion(defaultSaveFileQuestion);
}

QString VuzaViewFrame::delimiterText(int kind) const
{
    return vuzaview::delimiterText(kind, resultFormat);
}

QString VuzaViewFrame::uniqueFilePath(const QString& path)
{
    return vuzaview::uniqueFilePath(path);
}

// ---------------------------------------------------------------------------
// Showing a vuza

VuzasController* VuzaViewFrame::store() const
{
    return switcher->current();
}

VelquorVuzaPtr VuzaViewFrame::storedShownVuza() const
{
    if (shownVuza.id.isEmpty())
        return VelquorVuzaPtr();
    return store()->findVuza(shownVuza.id);
}

bool VuzaViewFrame::hasContent(const VelquorVuzaPtr& vuza) const
{
    return vuza && (!store()->vuzaText(vuza).isEmpty() || !store()->vuzaLatex(vuza).isEmpty());
}

void VuzaViewFrame::showVuza(VelquorVuzaPtr vuza)
{
    if (!vuza)
        return;
    if (ocrView->isLoaded() && ocrView->isBusy()) {
        qInfo().noquote() << kTag << "Wait prev vuza: " + shownVuza.id;
        pendingVuza = vuza;
        return;
    }
    VelquorVuza copy = *vuza;
    copy.latex = store()->vuzaLatex(vuza);
    copy.text = store()->vuzaText(vuza);
    if (copy.id == shownVuza.id && copy.latex == shownVuza.latex && copy.text == shownVuza.text &&
        copy.imageUrl == shownVuza.imageUrl && vuzaview::sameConfidence(copy.confidence, shownVuza.confidence))
        return;

    shownVuza = copy;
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
    sendCreateVuzaEvent();
}

void VuzaViewFrame::sendCreateVuzaEvent()
{
    using VelquorAPI::lastRequestInfo;
    lastRequestInfo.renderDoneClock = VelquorAPI::clockMs();
    APIHandler::sendCreateVuzaEvent(lastRequestInfo.requestId, lastRequestInfo.vuzaId, lastRequestInfo.statusCode,
                                    lastRequestInfo.inputType, lastRequestInfo.sendClock, lastRequestInfo.replyClock,
                                    lastRequestInfo.renderStartClock, lastRequestInfo.renderDoneClock,
                                    lastRequestInfo.serverReadRequestBodyMs, lastRequestInfo.serverOcrApiResponseMs);
    lastRequestInfo = VelquorAPI::LastRequestInfo();
}

void VuzaViewFrame::refreshView(const VelquorVuzaPtr& vuza)
{
    VuzasImageController* images = store()->imageController();
    const ImageRecord original = images->originalImage(vuza->id, vuza->imageUrl, true);
    capturedPixmap = original.path.isEmpty() ? QPixmap() : QPixmap(original.path);
    const ImageRecord rendered = images->renderedImage(vuza->id, vuza->renderedImageUrl, true);
    renderedPixmap = rendered.path.isEmpty() ? QPixmap() : QPixmap(rendered.path);

    if (vuza->id != chatVuzaId)
        resetChat(vuza->id);
    refreshChatPicture();
    refreshImagePreset();

    const bool content = hasContent(vuza);
    const QString text = store()->vuzaText(vuza);
    if (content) {
        renderVuza(ocrView, vuza, false);
        if (!isChemistryText(text) && !hasTabularEnvironment(text))
            buildResultRows();
    }
    const bool image = !vuza->imageUrl.isEmpty();
    if (image)
        buildOriginalRows();
    updateTabs(image, content);
    updateVuzaIndex(vuza);

    if (content) {
        ui.conf_stack->setCurrentIndex(0);
        ui.confidence_progress->setStyleSheet(
            QStringLiteral("QProgressBar {  border: 1px solid %2;  border-radius: 5px;  background: "
                           "%2;}QProgressBar::chunk {  background-color: %1;  width: 10px;}")
                .arg(utils::confidenceColor(vuza->confidence).name(), QStringLiteral("#e1e0e5")));
        ui.confidence_progress->setValue(vuzaview::confidencePercent(vuza->confidence));
    } else {
        ui.conf_stack->setCurrentIndex(1);
    }
}

void VuzaViewFrame::renderVuza(WebViewWrapper* bridge, const VelquorVuzaPtr& vuza, bool measureWidth)
{
    const QString text = store()->vuzaText(vuza);
    const QString latex = store()->vuzaLatex(vuza);
    const bool chemistry = isChemistryText(text);
    if (latex.isEmpty() || hasTabularEnvironment(text) || chemistry || hasListEnvironment(text))
        bridge->setText(text, measureWidth, false, chemistry);
    else
        bridge->setLatex(latex, measureWidth);
}

void VuzaViewFrame::styleRun(const QList<ResultRow*>& run)
{
    for (int i = 0; i < run.size(); ++i)
        run[i]->lineEdit->setStyleSheet(styles::resultLineEditStyle(i == 0, i == run.size() - 1));
}

QWidget* VuzaViewFrame::sectionWidget(QWidget* parent, const QString& heading, const QList<ResultRow*>& rows,
                                      const QMargins& margins, QPushButton* help)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("section"));
    auto* outer = new QHBoxLayout(section);
    outer->setContentsMargins(margins);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new QLabel(heading, section);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    if (help) {
        auto* headingRow = new QHBoxLayout;
        headingRow->setContentsMargins(0, 0, 0, 0);
        headingRow->setSpacing(6);
        headingRow->addWidget(label);
        help->setParent(section);
        headingRow->addWidget(help);
        headingRow->addStretch();
        column->addLayout(headingRow);
    } else {
        column->addWidget(label);
    }
    auto* rowsLayout = new QVBoxLayout;
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (ResultRow* row : rows) {
        for (QWidget* widget : {static_cast<QWidget*>(row->lineEdit), static_cast<QWidget*>(row->copyButton),
                                static_cast<QWidget*>(row->editButton), static_cast<QWidget*>(row->searchButton)})
            if (widget)
                widget->setParent(section);
        rowsLayout->addLayout(row->layout);
    }
    column->addLayout(rowsLayout);
    outer->addLayout(column);
    styleRun(rows);
    return section;
}

void VuzaViewFrame::connectRow(int group, int listIndex)
{
    const ResultRow& row = group == 0 ? ocrRows[listIndex] : group == 1 ? dataRows[listIndex] : originalRows[listIndex];
    row.lineEdit->installEventFilter(this);
    const int index = group == 0 ? listIndex + 3 : group == 2 ? listIndex + 1 : listIndex;
    if (row.copyButton)
        connect(row.copyButton, &QPushButton::clicked, this, [this, group, index] { selectAndCopyRow(group, index, 1); });
    if (row.editButton) {
        const bool latexRow = row.flagA;
        connect(row.editButton, &QPushButton::clicked, this, [this, latexRow] {
            if (latexRow)
                emit EditVuzaLatex(shownVuza.id);
            else
                emit EditVuzaText(shownVuza.id);
        });
    }
    if (row.searchButton) {
        const QString text = row.text;
        connect(row.searchButton, &QPushButton::clicked, this, [this, text] { emit SearchClicked(text); });
    }
}

void VuzaViewFrame::buildResultRows()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!hasContent(vuza))
        return;
    emptyLayout(ui.latexresult_widget_layout);
    ocrRows.clear();

    QWidget* parent = ui.latexresult_widget;
    const QString latex = store()->vuzaLatex(vuza);
    const QString text = store()->vuzaText(vuza);
    const bool chemistry = isChemistryText(text);
    auto add = [&](int kind, const QString& value, bool flagA, bool flagB, bool noEdit,
                   const QString& valueType = QString()) {
        ResultRow row;
        row.makeCopyableLineRow(parent, 0, kind, value, flagA, flagB, noEdit);
        row.valueType = valueType;
        ocrRows.append(row);
    };

    const bool latexCase = !latex.isEmpty() && !chemistry;
    if (latexCase) {
        add(0, latex, true, false, false);
        if (!text.isEmpty())
            add(1, text, false, false, false);
        if (resultFormat.nonNumbered)
            add(2, utils::wrapDisplayMath(latex, resultFormat.blockDelim, true), true, false, false);
        if (resultFormat.numbered)
            add(3, utils::wrapNumberedMath(latex, resultFormat.numberedDelim, true), true, false, false);
        if (resultFormat.custom)
            add(4, utils::wrapWithDelimiters(latex, resultFormat.customStart, resultFormat.customEnd, true), true,
                false, false);
    } else {
        add(1, text, false, false, false);
    }

    // Sections: a heading with the rows of a run below it.
    QList<QPair<QString, QList<int>>> sections;
    QList<int> leading;
    for (int i = 0; i < ocrRows.size(); ++i)
        leading.append(i);
    if (chemistry && !smilesValues.isEmpty()) {
        sections.append({QStringLiteral("VMD"), leading});
        const QList<std::tuple<QStringList*, int, QString, QString>> lists{
            {&smilesValues, 5, QStringLiteral("SMILES"), QString()},
            {&cxsmilesValues, 6, QStringLiteral("CXSMILES"), QString()},
            {&molValues, 7, QStringLiteral("MOL"), QStringLiteral("mol")},
            {&inchiValues, 7, QStringLiteral("InChI"), QStringLiteral("inchi")},
            {&inchiKeyValues, 7, QStringLiteral("InChI key"), QStringLiteral("inchi_key")}};
        for (const auto& list : lists) {
            if (std::get<0>(list)->isEmpty())
                continue;
            QList<int> indices;
            for (const QString& value : *std::get<0>(list)) {
                indices.append(ocrRows.size());
                add(std::get<1>(list), value, false, true, false, std::get<3>(list));
            }
            sections.append({std::get<2>(list), indices});
        }
    } else if (hasTabularEnvironment(text) && !tableMarkdownValues.isEmpty()) {
        sections.append({QStringLiteral("VMD"), leading});
        QList<int> indices;
        for (const QString& value : qAsConst(tableMarkdownValues)) {
            indices.append(ocrRows.size());
            add(8, value, false, false, true);
        }
        sections.append({QStringLiteral("Markdown tables"), indices});
    }

    if (sections.isEmpty()) {
        QList<ResultRow*> run;
        for (ResultRow& row : ocrRows) {
            ui.latexresult_widget_layout->addLayout(row.layout);
            run.append(&row);
        }
        styleRun(run);
        ui.latexresult_widget_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    } else {
        for (const auto& section : sections) {
            QList<ResultRow*> rows;
            for (int index : section.second)
                rows.append(&ocrRows[index]);
            ui.latexresult_widget_layout->addWidget(
                sectionWidget(parent, section.first, rows, QMargins(15, 5, 0, 5)));
        }
    }
    for (int i = 0; i < ocrRows.size(); ++i)
        connectRow(0, i);

    resultRowCount = ocrRows.size();
    selectableResultRowCount = resultRowCount + 3;
    const QMargins margins = ui.latexresult_widget_layout->contentsMargins();
    const int rowHeight = ocrRows.isEmpty() ? 0 : ocrRows.first().lineEdit->height();
    ui.frame_latex_result->setFixedHeight(vuzaview::resultFrameHeight(margins.top(), margins.bottom(),
                                                                      sections.size(), ocrRows.size(), rowHeight));
    restoreCurrentTabSelection();
}

void VuzaViewFrame::restoreCurrentTabSelection()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("Data"))
        restoreRowSelection(1);
    else if (tab == QLatin1String("OCR"))
        restoreRowSelection(0);
    else if (tab == QLatin1String("Original"))
        restoreRowSelection(2);
}

void VuzaViewFrame::buildOriginalRows()
{
    emptyLayout(ui.url_result_layout);
    originalRows.clear();
    const QString url = shownVuza.imageUrl;
    const QStringList values{url, QStringLiteral("![](%1)").arg(url), QStringLiteral("<img src=\"%1\">").arg(url)};
    QList<ResultRow*> run;
    for (int i = 0; i < values.size(); ++i) {
        ResultRow row;
        row.makeCopyableLineRow(ui.urlresult_widget, 2, 17 + i, values[i], false, false, false);
        originalRows.append(row);
    }
    for (ResultRow& row : originalRows) {
        ui.url_result_layout->addLayout(row.layout);
        run.append(&row);
    }
    styleRun(run);
    for (int i = 0; i < originalRows.size(); ++i)
        connectRow(2, i);
    originalRowCount = originalRows.size();
}

void VuzaViewFrame::onNonLatexFormats(QJsonObject formats)
{
    if (formatsReceived || formats.isEmpty())
        return;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!hasContent(vuza))
        return;
    const QString text = store()->vuzaText(vuza);
    const bool chemistry = isChemistryText(text);
    const bool tabular = hasTabularEnvironment(text);
    const QJsonArray array = formats.value(QStringLiteral("formats")).toArray();
    bool otherType = false;
    for (const QJsonValue& value : array) {
        const QString type = value.toObject().value(QStringLiteral("type")).toString();
        if (type != QLatin1String("smiles") && type != QLatin1String("cxsmiles"))
            otherType = true;
    }

    if (array.isEmpty() || chemistry) {
        ui.but_copy_tsv->hide();
        ui.but_export_csv->hide();
        ui.but_copy_mathml_word->hide();
        if (!otherType) {
            const int dataIndex = ui.tab_scanResult->indexOf(ui.tab_data);
            if (dataIndex >= 0) {
                if (ui.tab_scanResult->currentIndex() == dataIndex)
                    ui.tab_scanResult->setCurrentIndex(2 % ui.tab_scanResult->count());
                ui.tab_scanResult->removeTab(ui.tab_scanResult->indexOf(ui.tab_data));
            }
        }
        restoreCurrentTabSelection();
        formatsReceived = true;
        if (!chemistry && !otherType)
            return;
    }

    emptyLayout(ui.scrollAreaLayout);
    dataRows.clear();
    dataGroups.clear();
    QStringList* lists[] = {&htmlValues,     &tsvValues,           &csvValues,    &svgValues,        &smilesValues,
                            &cxsmilesValues, &molValues,           &inchiValues,  &inchiKeyValues,   &tableMarkdownValues,
                            &mathmlValues,   &mathmlWordValues,    &asciimathValues};
    for (QStringList* list : lists)
        list->clear();
    const QMap<QString, QStringList*> byType{
        {QStringLiteral("html"), &htmlValues},         {QStringLiteral("tsv"), &tsvValues},
        {QStringLiteral("csv"), &csvValues},           {QStringLiteral("mathmlword"), &mathmlWordValues},
        {QStringLiteral("mathml"), &mathmlValues},     {QStringLiteral("svg"), &svgValues},
        {QStringLiteral("smiles"), &smilesValues},     {QStringLiteral("cxsmiles"), &cxsmilesValues},
        {QStringLiteral("mol"), &molValues},           {QStringLiteral("table-markdown"), &tableMarkdownValues},
        {QStringLiteral("asciimath"), &asciimathValues}, {QStringLiteral("inchi"), &inchiValues},
        {QStringLiteral("inchi_key"), &inchiKeyValues}};
    for (const QJsonValue& item : array) {
        const QJsonObject object = item.toObject();
        const QString type = object.value(QStringLiteral("type")).toString();
        const QString value = object.value(QStringLiteral("value")).toString();
        QStringList* list = byType.value(type);
        if (!list)
            continue;
        if ((type == QLatin1String("inchi") || type == QLatin1String("inchi_key")) && value.isEmpty())
            continue;
        list->append(value);
    }

    ui.but_copy_tsv->setVisible(!tsvValues.isEmpty() && utils::isFormatShown(QStringLiteral("tsv")));
    ui.but_export_csv->setVisible(!csvValues.isEmpty() && utils::isFormatShown(QStringLiteral("csv")));
    ui.but_copy_mathml_word->setVisible(!mathmlWordValues.isEmpty() &&
                                        utils::isFormatShown(QStringLiteral("mathmlword")) && !chemistry && !tabular);

    if (chemistry || tabular)
        buildResultRows();
    if (chemistry && !otherType)
        return;

    dataGroups = {QStringList{QStringLiteral("Open DOCX")},
                  csvValues.isEmpty() ? QStringList() : QStringList{QStringLiteral("Export CSV")},
                  mathmlWordValues,
                  mathmlValues,
                  asciimathValues,
                  svgValues,
                  htmlValues,
                  tsvValues};
    static const int kinds[] = {9, 16, 10, 11, 12, 13, 14, 15};
    static const char* const headings[] = {"DOCX(MS WORD)", "CSV",  "MathML (MS Word)", "MathML",
                                           "AsciiMath",     "SVG",  "HTML",             "TSV"};
    QList<QList<int>> groupRows;
    for (int group = 0; group < dataGroups.size(); ++group) {
        QList<int> indices;
        for (const QString& value : dataGroups[group]) {
            ResultRow row;
            row.makeCopyableLineRow(ui.scrollAreaWidgetContents, 1, kinds[group], value, false, false, false);
            indices.append(dataRows.size());
            dataRows.append(row);
        }
        groupRows.append(indices);
    }
    for (int i = 0; i < dataRows.size(); ++i)
        connectRow(1, i);
    formatsReceived = true;

    for (int group = 0; group < groupRows.size(); ++group) {
        if (groupRows[group].isEmpty())
            continue;
        QList<ResultRow*> rows;
        for (int index : groupRows[group])
            rows.append(&dataRows[index]);
        QPushButton* help = nullptr;
        if (group == 0) {
            help = new QPushButton;
            help->setFixedSize(16, 16);
            help->setFocusPolicy(Qt::NoFocus);
            help->setStyleSheet(QStringLiteral(
                "QPushButton {  border-image: url(:/images/new_design/question_off.svg);  background-repeat: "
                "no-repeat;  width: 16px;  height: 16px;}QPushButton:hover {  border-image: "
                "url(:/images/new_design/question_on.svg);  background-repeat: no-repeat;}"));
            connect(help, &QPushButton::clicked, this, [this, help] {
                showToolTipPopup(help,
                                 QStringLiteral("Double click the row or hit ENTER on your keyboard when the row is "
                                                "selected to open DOCX"),
                                 QSize(555, 40));
            });
        }
        ui.scrollAreaLayout->addWidget(sectionWidget(ui.scrollAreaWidgetContents, QString::fromLatin1(headings[group]),
                                                     rows, QMargins(10, 0, 0, 0), help));
    }
    ui.scrollAreaLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    ui.tab_scanResult->setTabEnabled(1, true);
    restoreCurrentTabSelection();
}

QString VuzaViewFrame::currentTabName() const
{
    QWidget* current = ui.tab_scanResult->currentWidget();
    if (current == ui.tab_result)
        return QStringLiteral("OCR");
    if (current == ui.tab_data)
        return QStringLiteral("Data");
    if (current == ui.tab_original)
        return QStringLiteral("Original");
    if (current == ui.tab_solver)
        return QStringLiteral("Solver");
    if (current == ui.tab_vuzachat)
        return QStringLiteral("VuzaChat");
    return QString();
}

void VuzaViewFrame::insertTabIfMissing(QWidget* tab, int index)
{
    if (ui.tab_scanResult->indexOf(tab) < 0)
        ui.tab_scanResult->insertTab(index, tab, tabTitles.value(tab));
}

void VuzaViewFrame::removeTabIfPresent(QWidget* tab)
{
    const int index = ui.tab_scanResult->indexOf(tab);
    if (index >= 0)
        ui.tab_scanResult->removeTab(index);
}

void VuzaViewFrame::updateTabs(bool hasImage, bool hasContent)
{
    QSignalBlocker blocker(ui.tab_scanResult);
    const int before = ui.tab_scanResult->currentIndex();
    QWidget* beforeWidget = ui.tab_scanResult->currentWidget();
    if (hasContent) {
        insertTabIfMissing(ui.tab_result, 0);
        insertTabIfMissing(ui.tab_data, 1);
    } else {
        removeTabIfPresent(ui.tab_result);
        removeTabIfPresent(ui.tab_data);
    }
    int originalIndex = ui.tab_scanResult->indexOf(ui.tab_original);
    if (hasImage) {
        if (originalIndex < 0) {
            originalIndex = hasContent ? 2 : 0;
            insertTabIfMissing(ui.tab_original, originalIndex);
        }
    } else {
        removeTabIfPresent(ui.tab_original);
    }
    updateExtraTabs(hasContent);
    blocker.unblock();
    Q_UNUSED(before);

    int target = -1;
    if (!hasContent) {
        target = ui.tab_scanResult->indexOf(ui.tab_original);
    } else {
        QString name = settings::kLastTabName.value();
        if (name.isEmpty())
            name = QStringLiteral("OCR");
        for (int i = 0; i < ui.tab_scanResult->count(); ++i) {
            if (ui.tab_scanResult->tabText(i) == name) {
                target = i;
                break;
            }
        }
    }
    if (target < 0) {
        // The tab on show may have changed under the insertions and removals.
        if (ui.tab_scanResult->currentWidget() != beforeWidget && ui.tab_scanResult->currentIndex() >= 0)
            onTabChanged(ui.tab_scanResult->currentIndex());
        return;
    }
    if (ui.tab_scanResult->currentIndex() == target)
        onTabChanged(target);
    else
        ui.tab_scanResult->setCurrentIndex(target);
}

void VuzaViewFrame::updateExtraTabs(bool hasContent)
{
    // A vuza with content offers the solver and the chat after the other
    // tabs; one without has neither.
    if (hasContent) {
        insertTabIfMissing(ui.tab_solver, ui.tab_scanResult->count());
        insertTabIfMissing(ui.tab_vuzachat, ui.tab_scanResult->count());
    } else {
        removeTabIfPresent(ui.tab_solver);
        removeTabIfPresent(ui.tab_vuzachat);
    }
}

void VuzaViewFrame::onTabChanged(int index)
{
    Q_UNUSED(index);
    const QString tab = currentTabName();
    ui.dataFrame->setFixedHeight(0);
    ui.conf_stack->setVisible(tab != QLatin1String("Solver"));
    const VelquorVuzaPtr vuza = storedShownVuza();
    const bool content = hasContent(vuza);
    const bool image = !shownVuza.imageUrl.isEmpty();
    if (tab == QLatin1String("OCR") && content) {
        ui.lb_originOCR->setFixedHeight(0);
        ui.line_13->hide();
        if (!image) {
            ui.lb_originOCR->hide();
            ui.showOriginal->hide();
        } else {
            ui.showOriginal->show();
        }
        renderVuza(ocrView, vuza, store()->vuzaLatex(vuza).isEmpty());
        if (previousResultRowCount >= 1 && previousResultRowCount != resultRowCount && resultRowCount >= 0)
            emit ChangeWindowSize(0, (resultRowCount - previousResultRowCount) * 40);
        if (resultRowCount >= 0)
            previousResultRowCount = resultRowCount;
        restoreRowSelection(0);
    } else if (tab == QLatin1String("Data") && content) {
        ui.dataFrame->setFixedHeight(200);
        ui.lb_origindata->setFixedHeight(0);
        ui.line_10->hide();
        if (!image) {
            ui.lb_origindata->hide();
            ui.but_datashoworiginal->hide();
        } else {
            ui.but_datashoworiginal->show();
        }
        renderVuza(dataView, vuza, store()->vuzaLatex(vuza).isEmpty());
        restoreRowSelection(1);
    } else if (tab == QLatin1String("Solver") && content) {
        solveIfNeeded(vuza, false);
    } else if (tab == QLatin1String("Original") && image) {
        if (capturedPixmap.isNull()) {
            ui.lb_origin_image->setPixmap(QPixmap());
            ui.lb_origin_image->setText(QStringLiteral("Not loaded"));
        } else {
            ui.lb_origin_image->setText(QString());
            ui.lb_origin_image->setPixmap(
                capturedPixmap.scaled(ui.lb_origin_image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        restoreRowSelection(2);
    }
}

void VuzaViewFrame::onTabBarClicked(int index)
{
    if (index >= 0)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::onResultApplied(ContentInfo info)
{
    QString tab;
    bool* flag = nullptr;
    if (sender() == ocrView) {
        tab = QStringLiteral("OCR");
        flag = &ocrSizePending;
    } else if (sender() == dataView) {
        tab = QStringLiteral("Data");
        flag = &dataSizePending;
    } else if (sender() == solverView) {
        tab = QStringLiteral("Solver");
        flag = &solutionSizePending;
    }
    if (flag && tab == currentTabName() && !*flag) {
        if (info.failed)
            qWarning().noquote() << kTag << "OnWebviewApplied failed";
        const vuzaview::ResultSizing sizing =
            vuzaview::resultSizing(info, fallbackViewWidth, screenRect.width());
        lastResultSize = sizing.size;
        ui.lb_origin_image->resize(ui.lb_origin_image->width(), lastResultSize.height());
        const bool image = !shownVuza.imageUrl.isEmpty();
        QSize oldSize;
        if (tab == QLatin1String("Solver")) {
            ui.frame_resultview->setFixedHeight(std::min(lastResultSize.height() + 10, 250));
            oldSize = ui.result_view->size();
        } else {
            const bool ocr = tab == QLatin1String("OCR");
            QWidget* view = ocr ? static_cast<QWidget*>(ui.web) : static_cast<QWidget*>(ui.data_result_view);
            QLabel* label = ocr ? ui.lb_originOCR : ui.lb_origindata;
            QFrame* separator = ocr ? ui.line_13 : ui.line_10;
            QBoxLayout* layout = ocr ? static_cast<QBoxLayout*>(ui.horizontalLayout_12)
                                     : static_cast<QBoxLayout*>(ui.horizontalLayout_5);
            oldSize = view->size();
            if (image && settings::kOriginalShow.value()) {
                oldSize.rheight() += label->height();
                separator->show();
            }
            label->setFixedHeight(
                std::min(utils::availableScreenGeometry(this).height() / 8, lastResultSize.height()));
            QMargins margins = layout->contentsMargins();
            oldSize.rheight() += margins.top() + margins.bottom();
            margins.setTop(sizing.padding + 6);
            margins.setBottom(sizing.padding);
            layout->setContentsMargins(margins);
            if (image) {
                scaleOriginalInto(label);
                updateOriginalVisibility(tab, false);
            }
        }
        *flag = true;
        if (tab == QLatin1String("Solver"))
            *flag = false;
        emit UpdateSize(oldSize, lastResultSize, flag);
        if (tab == QLatin1String("OCR"))
            qDebug().noquote() << kTag << "Result shown, clock:" << LogWriter::clockMs();
    }
    if (pendingVuza) {
        VelquorVuzaPtr next = pendingVuza;
        pendingVuza.reset();
        showVuza(next);
    }
}

void VuzaViewFrame::onSolutionApplied(ContentInfo info)
{
    if (info.failed)
        return;
    const int x = (info.size.width() - ui.markdown_view->width()) / 2;
    solutionView->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(x).arg(0), nullptr);
}

void VuzaViewFrame::onOcrViewLoaded()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (vuza)
        showVuza(vuza);
}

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
    if (last)
        newVuzasDot->hide();
}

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

void VuzaViewFrame::onVuzaRemoved(QString vuzaId, QString nextVuza)
{
    if (vuzaId.isEmpty() || vuzaId != shownVuza.id)
        return;
    if (nextVuza.isEmpty()) {
        shownVuza = VelquorVuza();
        return;
    }
    const VelquorVuzaPtr next = store()->findVuza(nextVuza);
    if (!next)
        return;
    shownVuza = *next;
    shownVuza.latex = store()->vuzaLatex(next);
    shownVuza.text = store()->vuzaText(next);
    refreshFeedbackButtons();
    refreshView(next);
}

void VuzaViewFrame::onVuzaUpdated(QString vuzaId)
{
    if (vuzaId.isEmpty() || vuzaId != shownVuza.id)
        return;
    solvedVuzaId.clear();
    const VelquorVuzaPtr vuza = store()->findVuza(vuzaId);
    if (vuza)
        showVuza(vuza);
}

void VuzaViewFrame::onImageOriginDownloaded(QString vuzaId, QString url, QString fileName)
{
    if (vuzaId != shownVuza.id || url != shownVuza.imageUrl)
        return;
    const QPixmap picture(fileName);
    const QList<QLabel*> labels{ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata};
    if (picture.isNull()) {
        for (QLabel* label : labels)
            label->setText(QStringLiteral("Not loaded"));
        return;
    }
    capturedPixmap = picture;
    for (QLabel* label : labels)
        label->setText(QStringLiteral("Loading..."));
    setOriginalPictures();
    refreshChatPicture();
}

void VuzaViewFrame::setOriginalPictures()
{
    for (QLabel* label : {ui.lb_origin_image, ui.lb_originOCR, ui.lb_origindata})
        scaleOriginalInto(label);
}

void VuzaViewFrame::scaleOriginalInto(QLabel* label)
{
    if (capturedPixmap.isNull() || label->width() <= 0 || label->height() <= 0)
        return;
    label->setPixmap(capturedPixmap.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void VuzaViewFrame::onImageForListDownloaded(QString vuzaId)
{
    if (vuzaId != shownVuza.id || shownVuza.renderedImageUrl.isEmpty())
        return;
    const ImageRecord record =
        store()->imageController()->renderedImage(vuzaId, shownVuza.renderedImageUrl, false);
    const QPixmap picture(record.path);
    if (picture.isNull())
        return;
    renderedPixmap = picture;
    refreshChatPicture();
}

void VuzaViewFrame::refreshChatPicture()
{
    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    if (!layout || layout->count() == 0)
        return;
    auto* item = qobject_cast<VuzaChatItemFrame*>(layout->itemAt(0)->widget());
    if (item)
        item->setImage(!capturedPixmap.isNull() ? capturedPixmap : renderedPixmap);
}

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

void VuzaViewFrame::updateVuzasRemaining()
{
    const utils::UserSetting setting = utils::userSetting();
    remainingLabel->setText(QStringLiteral("Vuzas remaining: ") + QString::number(setting.remainingVuzas));
    const bool visible = setting.limited == 1;
    remainingBar->setVisible(visible);
    remainingSpacerV->changeSize(0, visible ? 20 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    remainingSpacerH->changeSize(visible ? 20 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

void VuzaViewFrame::setNonLatexFormats(QList<bool> formats)
{
    static const char* const names[] = {"mathmlword", "mathml", "asciimath", "tsv", "csv"};
    for (int i = 0; i < 5 && i < formats.size(); ++i)
        utils::setFormatShown(QString::fromLatin1(names[i]), formats[i]);
    formatsReceived = false;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (vuza)
        refreshView(vuza);
}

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
    resultFormatPending = false;
    if (const VelquorVuzaPtr vuza = storedShownVuza())
        refreshView(vuza);
}

// ---------------------------------------------------------------------------
// Copies and exports

void VuzaViewFrame::copyText(const QString& text)
{
    if (copyImagePending)
        imageCreator->cancel();
    QApplication::clipboard()->setText(text);
}

void VuzaViewFrame::showBadge(QLabel* badge)
{
    badge->show();
    copiedTimer->start(copiedTimeout);
}

void VuzaViewFrame::writeRowMemory()
{
    utils::setLastSelectedRows(rowMemory);
}

void VuzaViewFrame::copyTsv()
{
    if (tsvValues.isEmpty())
        return;
    hideCopiedBadges();
    rowMemory.resultRow = 0;
    writeRowMemory();
    ui.but_copy_tsv->setFocus();
    copyText(tsvValues.first());
    lastCopied.kind = 1;
    lastCopied.format = QStringLiteral("tsv_ocr");
    showBadge(ui.lb_copied_data);
}

void VuzaViewFrame::copyMsWordMathml()
{
    if (mathmlWordValues.isEmpty())
        return;
    hideCopiedBadges();
    rowMemory.resultRow = 1;
    writeRowMemory();
    ui.but_copy_mathml_word->setFocus();
    copyText(mathmlWordValues.first());
    lastCopied.kind = 1;
    lastCopied.format = QStringLiteral("mathmlword_ocr");
    showBadge(ui.lb_copied_data);
}

void VuzaViewFrame::exportCsv()
{
    if (!storedShownVuza())
        return;
    if (csvValues.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Velquor Quarvint Tool"), QStringLiteral("Nothing to export"),
                                 QMessageBox::Ok);
        return;
    }
    const QString path = saveFileQuestion(this, QStringLiteral("Export CSV"),
                                          utils::proposedSavePath(QStringLiteral("%1/Doc.csv").arg(downloadLocation())),
                                          QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    ui.but_export_csv->setEnabled(false);
    QString error;
    if (!vuzaview::writeTextFile(path, csvValues.first(), &error)) {
        qWarning().noquote() << kTag << "CSV export failed:" << path << error;
        QMessageBox::information(this, QStringLiteral("Warning"),
                                 QStringLiteral("Can't access the file %1").arg(path), QMessageBox::Ok);
    }
    ui.but_export_csv->setEnabled(true);
}

bool VuzaViewFrame::copyResultImage()
{
    fallbackViewWidth = screenRect.width() / 2 - 20;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return false;
    const QString text = store()->vuzaText(vuza);
    const QString latex = store()->vuzaLatex(vuza);
    ImageRenderJob job;
    if (!latex.isEmpty() && !isChemistryText(text) && !hasTabularEnvironment(text) && !hasListEnvironment(text)) {
        job.text = latex;
        job.markdown = false;
        job.noMargin = false;
    } else {
        job.text = text;
        job.markdown = true;
        job.noMargin = hasTabularEnvironment(text);
    }
    job.preset = imagePreset;
    if (!imageCreator->createImage(job))
        return false;
    ui.stackLoading->setCurrentIndex(1);
    loadingMovie->start();
    return true;
}

void VuzaViewFrame::copyImage()
{
    rowMemory.resultRow = 2;
    writeRowMemory();
    ui.but_webcopyimage->setFocus();
    hideCopiedBadges();
    openImagePending = false;
    copyImagePending = copyResultImage();
}

void VuzaViewFrame::openImage()
{
    hideCopiedBadges();
    copyImagePending = false;
    openImagePending = copyResultImage();
}

void VuzaViewFrame::ImageReadyHandler(QImage image)
{
    ui.stackLoading->setCurrentIndex(0);
    loadingMovie->stop();
    if (image.isNull()) {
        copyImagePending = false;
        openImagePending = false;
        if (imageCreator->isCancelled())
            return;
        APIHandler::sendLog(kDpiMessage, QStringLiteral("error"), QString());
        QMessageBox::information(this, QCoreApplication::applicationName(), kDpiMessage, QMessageBox::Ok);
        return;
    }
    if (copyImagePending) {
        copyImagePending = false;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The raw bytes as "PNG", and as "image/png" too: the type the
        // programs of an X11 desktop ask the clipboard for when they paste
        // a picture.
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("PNG"), bytes);
        mime->setData(QStringLiteral("image/png"), bytes);
        QApplication::clipboard()->setMimeData(mime);
        lastCopied.format = QStringLiteral("%1_ocr").arg(imageFormatName(imagePreset.format));
        lastCopied.kind = 3;
        showBadge(ui.lb_copied_web_);
    }
    if (openImagePending) {
        openImagePending = false;
        const QString path = SaveImage(image, imagePreset.format);
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

QString VuzaViewFrame::SaveImage(const QImage& image, ImageFormat format)
{
    const QString folder = downloadLocation();
    if (folder.isEmpty()) {
        qWarning() << "[VuzaViewFrame::SaveImage]"
                   << "Failed to retrieve Download location";
        return QString();
    }
    if (!QDir().mkpath(folder)) {
        qWarning() << "[VuzaViewFrame::SaveImage]"
                   << "Can't create the folder" << folder;
        return QString();
    }
    const QString name = imageFormatName(format);
    const QString path = uniqueFilePath(
        QStringLiteral("%1/velquor %2.%3")
            .arg(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")), name));
    if (QFileInfo::exists(path)) {
        qWarning() << "[VuzaViewFrame::SaveImage]"
                   << "No free file name for" << path;
        return QString();
    }
    QString error;
    if (!vuzaview::saveImageExclusive(image, path, name.toLatin1().constData(), &error)) {
        qWarning() << "[VuzaViewFrame::SaveImage]"
                   << "Can't save the picture to" << path << error;
        return QString();
    }
    return path;
}

void VuzaViewFrame::hideCopiedBadges()
{
    for (const QList<ResultRow>* rows : {&ocrRows, &dataRows, &originalRows})
        for (const ResultRow& row : *rows)
            if (row.copiedLabel)
                row.copiedLabel->hide();
    ui.lb_copied_web_->hide();
    ui.lb_copied_origin_->hide();
    ui.lb_copied_data->hide();
    ui.lb_solvercopied->hide();
}

void VuzaViewFrame::refreshImagePreset()
{
    const QVariant stored = settings::kSavedPreset.value();
    imagePreset = stored.userType() == qMetaTypeId<Preset>() ? stored.value<Preset>() : Preset();
    const QString name = imageFormatName(imagePreset.format).toUpper();
    ui.but_webcopyimage->setText(QStringLiteral("Copy %1").arg(name));
    ui.but_webopenimage->setText(QStringLiteral("Open %1").arg(name));
}

void VuzaViewFrame::deleteVuza()
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    QStringLiteral("<p>Are you sure you want to delete your Dize?</p><p>This action is not "
                                   "reversible. You won't be able to restore it.</p>"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Delete Dize"));
    if (box.exec() == QMessageBox::Yes)
        emit WantRemoveVuza(shownVuza.id);
}

void VuzaViewFrame::askImproveConsent()
{
    if (!settings::kShowImproveMessage.value() || settings::kImproveVelquorOCR.value())
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Help Improve Velquor"),
                    tr("You have chosen not to help improve Velquor by not allowing us to view your images. Any "
                       "feedback sent to us will not include images.\n\nWould you like to update your setting to "
                       "allow us to see your images?"));
    QPushButton* yes = box.addButton(tr("   Yes, Velquor can use my images   "), QMessageBox::ActionRole);
    box.addButton(tr("No"), QMessageBox::RejectRole);
    auto* check = new QCheckBox(QStringLiteral("Don't show this again."));
    box.setCheckBox(check);
    connect(check, &QCheckBox::stateChanged, this,
            [](int state) { settings::kShowImproveMessage.setValue(state == 0); });
    box.exec();
    if (box.clickedButton() == yes)
        APIHandler::setImproveOcr(true, &improveRequestPending, this);
}

void VuzaViewFrame::pulseButton(QWidget* button)
{
    const QRect geometry = button->geometry();
    auto* animation = new QPropertyAnimation(button, "geometry", button);
    animation->setDuration(300);
    animation->setKeyValueAt(0.0, geometry);
    animation->setKeyValueAt(0.5, geometry.adjusted(-8, -8, 8, 8));
    animation->setKeyValueAt(1.0, geometry);
    animation->start();
}

bool VuzaViewFrame::isChemistryVuza(const VelquorVuzaPtr& vuza) const
{
    return vuza && isChemistryText(store()->vuzaText(vuza));
}

bool VuzaViewFrame::isTabularVuza(const VelquorVuzaPtr& vuza) const
{
    return vuza && hasTabularEnvironment(store()->vuzaText(vuza));
}

void VuzaViewFrame::reportCopyEvent()
{
    if (lastCopied.isEmpty())
        return;
    QJsonObject data{{QStringLiteral("format"), lastCopied.format}};
    if (lastCopied.kind == 0)
        data.insert(QStringLiteral("delimiter"), lastCopied.delimiter);
    APIHandler::sendEvent(QStringLiteral("copy_to_clipboard"), data);
    lastCopied.clear();
}

// ---------------------------------------------------------------------------
// The event filter

bool VuzaViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.lb_origin_image || watched == ui.lb_originOCR || watched == ui.lb_origindata) {
        if (event->type() == QEvent::Resize)
            scaleOriginalInto(static_cast<QLabel*>(watched));
    } else if (watched == this) {
        if (event->type() == QEvent::WindowDeactivate)
            reportCopyEvent();
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            event->accept();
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
                    runDataAction(row.kind);
                    break;
                }
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (const ResultRow& row : qAsConst(ocrRows)) {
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

void VuzaViewFrame::runDataAction(int kind)
{
    // The action rows are told apart by their kind, not by their position.
    if (kind == ResultRow::kCsvRow)
        exportCsv();
    else if (kind == ResultRow::kDocxRow)
        openDocx();
}

// ---------------------------------------------------------------------------
// Row selection

void VuzaViewFrame::selectAndCopyRow(int group, int index, int step)
{
    hideCopiedBadges();
    ResultRow* row = nullptr;
    if (group == 0) {
        if (ocrRows.isEmpty())
            return;
        if (index <= 0) {
            if (!ui.but_copy_tsv->isHidden()) {
                copyTsv();
            } else if (step == -1) {
                prevTab(-1, true);
                selectLastRowOfTab();
            } else {
                selectAndCopyRow(0, 1, 1);
            }
            return;
        }
        if (index == 1) {
            if (!ui.but_copy_mathml_word->isHidden())
                copyMsWordMathml();
            else
                selectAndCopyRow(0, 1 + step, 1);
            return;
        }
        if (index == 2) {
            copyImage();
            return;
        }
        if (index - 3 >= ocrRows.size())
            return;
        row = &ocrRows[index - 3];
        rowMemory.resultRow = index;
        lastCopied.format = row->formatKey();
        lastCopied.kind = 0;
        lastCopied.delimiter = delimiterText(row->kind);
    } else if (group == 1) {
        if (index < 0 || index >= dataRows.size())
            return;
        row = &dataRows[index];
        rowMemory.dataRow = index;
        if (!row->isActionRow()) {
            lastCopied.format = row->formatKey();
            lastCopied.kind = 1;
        }
    } else if (group == 2) {
        if (index > originalRowCount)
            return;
        if (index <= 0) {
            copyOriginalImage();
            return;
        }
        if (index - 1 >= originalRows.size())
            return;
        row = &originalRows[index - 1];
        rowMemory.originalRow = index;
        lastCopied.format = row->formatKey();
        lastCopied.kind = 2;
    } else {
        return;
    }
    writeRowMemory();
    if (!row->lineEdit->hasFocus())
        row->lineEdit->setFocus();
    if (!row->isActionRow()) {
        copyText(row->text);
        showBadge(row->copiedLabel);
    }
}

void VuzaViewFrame::nextTab(int from, bool remember)
{
    const int count = ui.tab_scanResult->count();
    if (count <= 0)
        return;
    const int index = vuzaview::nextTabIndex(from < 0 ? ui.tab_scanResult->currentIndex() : from, count);
    ui.tab_scanResult->setCurrentIndex(index);
    if (remember)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::prevTab(int from, bool remember)
{
    const int count = ui.tab_scanResult->count();
    if (count <= 0)
        return;
    const int index = vuzaview::prevTabIndex(from < 0 ? ui.tab_scanResult->currentIndex() : from, count);
    ui.tab_scanResult->setCurrentIndex(index);
    if (remember)
        settings::kLastTabName.setValue(ui.tab_scanResult->tabText(index));
}

void VuzaViewFrame::scrollDataTo(int row)
{
    QScrollBar* bar = ui.scrollArea->verticalScrollBar();
    bar->setValue(vuzaview::dataScrollValue(row, dataRows.size(), bar->maximum()));
}

void VuzaViewFrame::nextRow()
{
    const utils::ROW_MEMORY memory = utils::lastSelectedRows();
    const QString tab = currentTabName();
    bool leave = true;
    if (tab == QLatin1String("OCR")) {
        const int n = selectableResultRowCount;
        if (memory.resultRow != n - 1 && n > 0) {
            selectAndCopyRow(0, (memory.resultRow + 1) % n, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Data")) {
        const int m = dataRows.size();
        if (m > 0 && memory.dataRow != m - 1) {
            const int r = (memory.dataRow + 1) % m;
            scrollDataTo(r);
            selectAndCopyRow(1, r, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Original")) {
        const int k = originalRowCount;
        if (k >= 0 && memory.originalRow != k) {
            selectAndCopyRow(2, (memory.originalRow + 1) % (k + 1), 1);
            leave = false;
        }
    }
    if (leave) {
        nextTab(-1, true);
        selectFirstRowOfTab();
    }
}

void VuzaViewFrame::prevRow()
{
    const utils::ROW_MEMORY memory = utils::lastSelectedRows();
    const QString tab = currentTabName();
    bool leave = true;
    if (tab == QLatin1String("OCR")) {
        const int r = memory.resultRow;
        const int n = selectableResultRowCount;
        const bool tsv = !ui.but_copy_tsv->isHidden();
        const bool csv = !ui.but_export_csv->isHidden();
        const bool word = !ui.but_copy_mathml_word->isHidden();
        bool stay = false;
        if (r == 1)
            stay = tsv;
        else if (r == 2)
            stay = tsv || csv;
        else if (r == 3)
            stay = tsv || csv || word;
        else if (r > 3)
            stay = true;
        if (stay && n > 0) {
            selectAndCopyRow(0, (n - 1 + r) % n, -1);
            leave = false;
        }
    } else if (tab == QLatin1String("Data")) {
        const int m = dataRows.size();
        if (m > 0 && memory.dataRow != 0) {
            scrollDataTo(memory.dataRow - 1);
            selectAndCopyRow(1, memory.dataRow - 1, 1);
            leave = false;
        }
    } else if (tab == QLatin1String("Original")) {
        const int k = originalRowCount;
        if (k >= 0 && memory.originalRow != 0) {
            selectAndCopyRow(2, (memory.originalRow + k) % (k + 1), 1);
            leave = false;
        }
    }
    if (leave) {
        prevTab(-1, true);
        selectLastRowOfTab();
    }
}

void VuzaViewFrame::selectFirstRowOfTab()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("OCR")) {
        hideCopiedBadges();
        if (ocrRows.isEmpty())
            return;
        if (!ui.but_copy_tsv->isHidden())
            copyTsv();
        else
            selectAndCopyRow(0, 1, 1);
    } else if (tab == QLatin1String("Data")) {
        ui.scrollArea->verticalScrollBar()->setValue(0);
        selectAndCopyRow(1, 0, 1);
    } else if (tab == QLatin1String("Original")) {
        hideCopiedBadges();
        copyOriginalImage();
    }
}

void VuzaViewFrame::selectLastRowOfTab()
{
    const QString tab = currentTabName();
    if (tab == QLatin1String("OCR")) {
        selectAndCopyRow(0, selectableResultRowCount - 1, 1);
    } else if (tab == QLatin1String("Data")) {
        QScrollBar* bar = ui.scrollArea->verticalScrollBar();
        bar->setValue(bar->maximum());
        selectAndCopyRow(1, dataRows.size() - 1, 1);
    } else if (tab == QLatin1String("Original")) {
        selectAndCopyRow(2, originalRowCount, 1);
    }
}

void VuzaViewFrame::restoreRowSelection(int tab)
{
    if (!settings::kAutocopyVuza.value())
        return;
    rowMemory = utils::lastSelectedRows();
    if (tab == 0) {
        delete rowRestoreTimer;
        rowRestoreTimer = new QTimer(this);
        connect(rowRestoreTimer, &QTimer::timeout, this, &VuzaViewFrame::onRestoreRowTick);
        rowRestoreTimer->start(100);
    } else if (tab == 1) {
        const int m = dataRows.size();
        const int r = rowMemory.dataRow < m ? rowMemory.dataRow : 0;
        scrollDataTo(r);
        selectAndCopyRow(1, r, 1);
    } else if (tab == 2) {
        selectAndCopyRow(2, rowMemory.originalRow < 4 ? rowMemory.originalRow : 0, 1);
    }
}

void VuzaViewFrame::onRestoreRowTick()
{
    if (!formatsReceived)
        return;
    rowRestoreTimer->stop();
    const int r = rowMemory.resultRow < selectableResultRowCount ? rowMemory.resultRow : 3;
    selectAndCopyRow(0, r, 1);
}

// ---------------------------------------------------------------------------
// Feedback buttons, the original picture and the help pop-ups

void VuzaViewFrame::refreshFeedbackButtons()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    ui.ocrShowOriginalFrame->setVisible(vuza && !vuza->imageUrl.isEmpty());
    ui.line_3->hide();
    tellUsWhyButton->hide();
    for (QPushButton* button : {ui.but_thumbs_up, ui.but_thumbs_down}) {
        button->setEnabled(true);
        button->setChecked(false);
    }
    if (feedBackList.isEmpty() || !feedBackList.contains(shownVuza.id))
        return;
    const utils::FeedBackEntry entry = feedBackList.value(shownVuza.id);
    if (entry.vote == -1)
        return;
    if (entry.vote == 1) {
        ui.but_thumbs_up->setChecked(true);
    } else if (entry.vote == 0) {
        ui.but_thumbs_down->setChecked(true);
        if (!entry.reported)
            tellUsWhyButton->show();
    }
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
}

void VuzaViewFrame::updateOriginalVisibility(const QString& tabName, bool resize)
{
    const bool ocr = tabName == QLatin1String("OCR");
    if (!ocr && tabName != QLatin1String("Data"))
        return;
    QFrame* frame = ocr ? ui.ocrShowOriginalFrame : ui.dataShowOriginalFrame;
    QLabel* label = ocr ? ui.lb_originOCR : ui.lb_origindata;
    QFrame* separator = ocr ? ui.line_13 : ui.line_10;
    QPushButton* button = ocr ? ui.showOriginal : ui.but_datashoworiginal;
    frame->show();
    const int delta = label->height() + separator->height();
    if (settings::kOriginalShow.value()) {
        const bool wasHidden = label->isHidden();
        label->show();
        separator->show();
        button->setIcon(QIcon(QStringLiteral(":/images/Hide.svg")));
        button->setText(QStringLiteral("Hide Original "));
        if (resize && wasHidden)
            emit ChangeWindowSize(0, delta);
    } else {
        const bool wasVisible = !label->isHidden();
        label->hide();
        separator->hide();
        button->setIcon(QIcon(QStringLiteral(":/images/Show.svg")));
        button->setText(QStringLiteral("Show Original "));
        if (resize && wasVisible)
            emit ChangeWindowSize(0, -delta);
    }
}

void VuzaViewFrame::onShowOriginalToggled(const QString& tabName)
{
    settings::kOriginalShow.setValue(!settings::kOriginalShow.value());
    updateOriginalVisibility(tabName, true);
}

void VuzaViewFrame::copyOriginalImage()
{
    if (shownVuza.imageUrl.isEmpty())
        return;
    const ImageRecord record = store()->imageController()->originalImage(shownVuza.id, shownVuza.imageUrl, true);
    if (record.path.isEmpty())
        return;
    const QImage image(record.path);
    if (image.isNull())
        return;
    rowMemory.originalRow = 0;
    writeRowMemory();
    ui.but_origincopypng->setFocus();
    hideCopiedBadges();
    if (copyImagePending)
        imageCreator->cancel();
    QApplication::clipboard()->setImage(image);
    lastCopied.format = QStringLiteral("png_original");
    lastCopied.kind = 3;
    showBadge(ui.lb_copied_origin_);
}

void VuzaViewFrame::openOriginalUrl()
{
    if (!shownVuza.imageUrl.isEmpty())
        utils::openWebAddress(QUrl(shownVuza.imageUrl), QStringLiteral("the original picture"));
}

namespace {

// A small pop-up under `button` with an arrow at its top edge pointing at it.
QDialog* makePopup(QWidget* parent, const QSize& size, int arrowX)
{
    auto* popup = new QDialog(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedSize(size);
    QPolygon arrow;
    arrow << QPoint(arrowX, 0) << QPoint(arrowX + 4, 8) << QPoint(arrowX - 4, 8);
    QRegion mask(QRect(0, 8, size.width() - 3, size.height() - 8 - (size.height() > 75 ? 0 : 9)));
    mask = mask.united(QRegion(arrow));
    popup->setMask(mask);
    return popup;
}

} // namespace

void VuzaViewFrame::showToolTipPopup(QWidget* button, const QString& text, const QSize& size)
{
    const int arrowX = 136;
    QDialog* popup = makePopup(this, size, arrowX);
    auto* frame = new QFrame(popup);
    frame->setGeometry(0, 8, size.width(), size.height() - 8);
    Ui_ToolTip form;
    form.setupUi(frame);
    form.label->setText(text);
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    popup->move(below.x() - 129, below.y());
    popup->show();
}

void VuzaViewFrame::showSolverHelp()
{
    const QSize size(410, 280);
    const int arrowX = size.width() / 2;
    QDialog* popup = makePopup(this, size, arrowX);
    auto* frame = new QFrame(popup);
    frame->setGeometry(0, 8, size.width(), size.height() - 8);
    Ui_HelpTip form;
    form.setupUi(frame);
    const QString link = styles::BRAND_ACCENT.name();
    for (QLabel* label : {form.label_2, form.label_3, form.label_4})
        label->setText(label->text().arg(link));
    frame->setStyleSheet(frame->styleSheet() + QStringLiteral("\nQFrame#HelpTip { background-color: rgb(245, 245, 245); }"));
    const QPoint below = ui.but_help->mapToGlobal(QPoint(ui.but_help->width() / 2, ui.but_help->height()));
    popup->move(below.x() - arrowX, below.y());
    popup->show();
}

// ---------------------------------------------------------------------------
// Built with the chat, solver, votes and DOCX export

void VuzaViewFrame::saveFeedbackList()
{
    utils::setFeedBackList(feedBackList);
}

// ---------------------------------------------------------------------------
// The chat about the shown vuza

void VuzaViewFrame::connectChatAndVotes()
{
    connect(ui.but_send_message, &QPushButton::clicked, this, &VuzaViewFrame::sendChatMessage);
    connect(ui.edit_query, &QLineEdit::returnPressed, this, &VuzaViewFrame::sendChatMessage);
    connect(ui.but_clear_chat, &QPushButton::clicked, this, &VuzaViewFrame::clearChat);
    // The rows stack from the top, each at its own height.
    ui.vuzaChatScrollAreaWidgetContents->layout()->setAlignment(Qt::AlignTop);
    QScrollBar* bar = ui.vuzaChatScrollArea->verticalScrollBar();
    connect(bar, &QAbstractSlider::valueChanged, this, qOverload<int>(&VuzaViewFrame::onChatScroll));
    connect(bar, &QAbstractSlider::rangeChanged, this, qOverload<int, int>(&VuzaViewFrame::onChatScroll));

    connect(ui.but_thumbs_up, &QPushButton::clicked, this, &VuzaViewFrame::onThumbsUp);
    connect(ui.but_thumbs_down, &QPushButton::clicked, this, &VuzaViewFrame::onThumbsDown);
    connect(tellUsWhyButton, &QPushButton::clicked, this, &VuzaViewFrame::onReportButton);
    connect(feedbackTimer, &QTimer::timeout, this, &VuzaViewFrame::sendPendingFeedback);
}

QList<VuzaChatItemFrame*> VuzaViewFrame::chatItems() const
{
    QList<VuzaChatItemFrame*> items;
    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    for (int i = 0; layout && i < layout->count(); ++i)
        if (auto* item = qobject_cast<VuzaChatItemFrame*>(layout->itemAt(i)->widget()))
            items.append(item);
    return items;
}

void VuzaViewFrame::setChatInputEnabled(bool enabled)
{
    ui.vuzaChatHeader->setEnabled(enabled);
    ui.vuzaChatFooter->setEnabled(enabled);
}

// The chat list holds one vuza's conversation: another vuza starts from its
// picture row, and what was still running for the previous one is dropped.
void VuzaViewFrame::resetChat(const QString& vuzaId)
{
    if (chatRequest)
        delete chatRequest.data(); // ends a running answer stream
    chatRequest = nullptr;
    chatAnswerItem = nullptr;
    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    emptyLayout(layout);
    layout->addWidget(VuzaChatItemFrame::createImageItem(ui.vuzaChatScrollAreaWidgetContents,
                                                         !capturedPixmap.isNull() ? capturedPixmap : renderedPixmap));
    chatFollowsEnd = true;
    chatVuzaId = vuzaId;
    setChatInputEnabled(true);
}

void VuzaViewFrame::sendChatMessage()
{
    const QString query = ui.edit_query->text();
    if (query.isEmpty() || chatRequest)
        return;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return;
    if (vuza->id != chatVuzaId)
        resetChat(vuza->id);
    ui.edit_query->clear();
    QString content = store()->vuzaText(vuza);
    if (content.isEmpty())
        content = store()->vuzaLatex(vuza);

    auto* request = VelquorAPI::Provider::instance()->createSendMessageRequest();
    request->setParent(this);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onChatReply);
    chatRequest = request;
    setChatInputEnabled(false);

    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    layout->addWidget(VuzaChatItemFrame::createPromptItem(ui.vuzaChatScrollAreaWidgetContents, query));
    VuzaChatItemFrame* answer =
        VuzaChatItemFrame::createResponseItem(ui.vuzaChatScrollAreaWidgetContents, QStringLiteral("Please wait..."));
    answer->setCopyButtonVisible(false);
    layout->addWidget(answer);
    chatAnswerItem = answer;
    request->exec(vuza->id, content, query);
}

// The failure of a chat request as a red row: the service's message, its
// errors, the network error (also to the remote log) or the generic text.
void VuzaViewFrame::showChatFailure(VuzaChatItemFrame* row, const VelquorAPI::Result& result,
                                    const QString& netErrorText)
{
    QString text;
    if (!result.message.isEmpty()) {
        text = result.message;
    } else if (!result.apiErrors.isEmpty()) {
        for (const VelquorAPI::ApiError& error : result.apiErrors)
            text += error.message + QLatin1Char('\n');
    } else if (result.netError.isError()) {
        text = netErrorText.arg(result.netError.code).arg(result.netError.text);
        APIHandler::sendLog(text, QStringLiteral("error"), QString());
    } else {
        text = APIHandler::kGenericErrorText;
    }
    qWarning().noquote() << kTag << text;
    row->setErrorText(text);
}

void VuzaViewFrame::onChatReply(VelquorAPI::ResultPtr result)
{
    QObject* from = sender();
    if (from && (from != chatRequest || !chatAnswerItem)) {
        from->deleteLater();
        return;
    }
    const auto answer = std::dynamic_pointer_cast<VelquorAPI::SendMessageResult>(result);
    if (!answer) {
        qWarning().noquote() << "Invalid request result";
        return;
    }
    if (!chatAnswerItem)
        return;
    if (answer->isCompleted() || answer->isError()) {
        if (from)
            from->deleteLater();
        chatRequest = nullptr;
        setChatInputEnabled(true);
        ui.edit_query->setFocus();
    }
    if (!answer->message.isEmpty() || !answer->apiErrors.isEmpty() || answer->netError.isError() ||
        answer->isError()) {
        showChatFailure(chatAnswerItem, *answer, QStringLiteral("Send message failed, net error: %1 %2"));
        return;
    }
    chatAnswerItem->setResponseText(answer->text);
    if (answer->isCompleted()) {
        chatAnswerItem->setCopyButtonVisible(true);
        chatAnswerItem = nullptr;
    }
}

void VuzaViewFrame::clearChat()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza || chatRequest)
        return;
    resetChat(vuza->id);
    auto* request = VelquorAPI::Provider::instance()->createClearChatHistoryRequest();
    request->setParent(this);
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onClearChatFinished);
    chatRequest = request;
    setChatInputEnabled(false);
    request->exec(vuza->id);
}

void VuzaViewFrame::onClearChatFinished(VelquorAPI::ResultPtr result)
{
    if (QObject* from = sender()) {
        from->deleteLater();
        if (from != chatRequest)
            return;
    }
    chatRequest = nullptr;
    setChatInputEnabled(true);
    // A failed clear leaves the conversation on the service: say so under
    // the picture instead of passing for a cleared chat.
    if (result && result->isError()) {
        auto* row = VuzaChatItemFrame::createResponseItem(ui.vuzaChatScrollAreaWidgetContents, QString());
        row->setCopyButtonVisible(false);
        ui.vuzaChatScrollAreaWidgetContents->layout()->addWidget(row);
        showChatFailure(row, *result, QStringLiteral("Clear chat failed, net error: %1 %2"));
    }
}

void VuzaViewFrame::onChatScroll(int value)
{
    chatFollowsEnd = value == ui.vuzaChatScrollArea->verticalScrollBar()->maximum();
}

void VuzaViewFrame::onChatScroll(int minimum, int maximum)
{
    Q_UNUSED(minimum);
    if (chatFollowsEnd)
        ui.vuzaChatScrollArea->verticalScrollBar()->setValue(maximum);
}

// ---------------------------------------------------------------------------
// Votes on the recognition and the mistake report

void VuzaViewFrame::setFeedbackDelay(int milliseconds)
{
    feedbackDelay = milliseconds;
}

void VuzaViewFrame::setFeedbackSaveInterval(int milliseconds)
{
    feedbackSaveTimer->start(milliseconds);
}

void VuzaViewFrame::onThumbsUp()
{
    const QString id = shownVuza.id;
    if (id.isEmpty())
        return;
    pulseButton(ui.but_thumbs_up);
    feedBackList.insert(id, utils::FeedBackEntry{1, true});
    ui.but_thumbs_up->setChecked(true);
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
    // The follow-up concerns the vuza voted on, whichever is shown by then.
    QTimer::singleShot(300, this, [this, id] { thumbsUpFollowUp(id); });
}

void VuzaViewFrame::onThumbsDown()
{
    const QString id = shownVuza.id;
    if (id.isEmpty())
        return;
    pulseButton(ui.but_thumbs_down);
    feedBackList.insert(id, utils::FeedBackEntry{0, false});
    ui.but_thumbs_down->setChecked(true);
    ui.but_thumbs_up->setEnabled(false);
    ui.but_thumbs_down->setEnabled(false);
    QTimer::singleShot(300, this, [this, id] { thumbsDownFollowUp(id); });
}

void VuzaViewFrame::thumbsUpFollowUp(const QString& vuzaId)
{
    askImproveConsent();
    const auto send = [vuzaId] { APIHandler::sendOcrFeedback(vuzaId, 1, QJsonObject(), QString()); };
    if (!improveRequestPending) {
        send();
        return;
    }
    // The permission change goes first; its answer, good or bad, ends the wait.
    auto* wait = new QTimer(this);
    wait->setInterval(100);
    connect(wait, &QTimer::timeout, this, [this, wait, send] {
        if (improveRequestPending)
            return;
        wait->stop();
        wait->deleteLater();
        send();
    });
    wait->start();
}

void VuzaViewFrame::thumbsDownFollowUp(const QString& vuzaId)
{
    askImproveConsent();
    if (settings::kShowOCRFeedback.value()) {
        openReportDialog(vuzaId);
        return;
    }
    if (feedbackTimer->isActive())
        sendPendingFeedback();
    if (vuzaId == shownVuza.id)
        tellUsWhyButton->show();
    feedbackVuzaId = vuzaId;
    feedbackTimer->start(feedbackDelay);
}

void VuzaViewFrame::sendPendingFeedback()
{
    feedbackTimer->stop();
    if (feedbackVuzaId.isEmpty())
        return;
    APIHandler::sendOcrFeedback(feedbackVuzaId, 0, QJsonObject(), QString());
    feedbackVuzaId.clear();
}

void VuzaViewFrame::onReportButton()
{
    askImproveConsent();
    // The report replaces the detail-less feedback of this vuza; one still
    // waiting for another vuza goes now rather than never.
    if (feedbackVuzaId == shownVuza.id) {
        feedbackTimer->stop();
        feedbackVuzaId.clear();
    } else {
        sendPendingFeedback();
    }
    openReportDialog();
}

void VuzaViewFrame::openReportDialog(const QString& vuzaId)
{
    const QString id = vuzaId.isEmpty() ? shownVuza.id : vuzaId;
    if (id.isEmpty())
        return;
    auto* dialog = new ReportDialog(this, id);
    reportDialog = dialog;
    feedBackList[id].reported = true;
    const QPointer<VuzaViewFrame> self(this);
    const int result = dialog->exec();
    if (!self)
        return;
    delete dialog;
    if (result == QDialog::Rejected) {
        APIHandler::sendOcrFeedback(id, 0, QJsonObject(), QString());
        feedBackList[id].reported = false;
    } else {
        feedBackList.insert(id, utils::FeedBackEntry{0, true});
    }
    if (feedBackList.value(id).reported && id == shownVuza.id)
        tellUsWhyButton->hide();
}

void VuzaViewFrame::RetrySolve()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return;
    solvedVuzaId = vuza->id;
    renderVuza(solverView, vuza, false);
    solveVuza(vuza);
}

void VuzaViewFrame::solveIfNeeded(const VelquorVuzaPtr& vuza, bool force)
{
    if (!vuza || (!force && vuza->id == solvedVuzaId))
        return;
    solvedVuzaId = vuza->id;
    renderVuza(solverView, vuza, false);
    solveVuza(vuza);
}

void VuzaViewFrame::solveVuza(const VelquorVuzaPtr& vuza)
{
    const QString latex = store()->vuzaLatex(vuza);
    const QJsonObject body{{QStringLiteral("latex"), latex}};
    ui.solverWidget->setCurrentIndex(0);
    if (!isNetworkAvailable()) {
        ui.solverWidget->setCurrentIndex(1);
        return;
    }
    if (latex.isEmpty()) {
        ui.but_copySolution->hide();
        solutionView->setPlainText(QStringLiteral("No solution available."), QStringLiteral("center"));
        return;
    }
    // Nothing to copy until the answer is there: a copy now would empty the
    // clipboard and still say "COPIED".
    solution.clear();
    ui.but_copySolution->hide();
    solutionView->setPlainText(QStringLiteral("Solving..."), QStringLiteral("center"));
    QPointer<VuzaViewFrame> self(this);
    // A reply counts only while the shown vuza still has the LaTeX it was asked for.
    auto current = [self, latex]() {
        if (!self)
            return false;
        const VelquorVuzaPtr shown = self->storedShownVuza();
        return shown && self->store()->vuzaLatex(shown) == latex;
    };
    APIHandler::send(
        QStringLiteral("/v1/solve"), QStringLiteral("POST"), body,
        [self, current](QJsonDocument document) {
            if (!current())
                return;
            self->ui.but_copySolution->show();
            self->solution = document.object().value(QStringLiteral("mSummary")).toString();
            self->solutionView->setText(self->solution, false, true, false);
        },
        [self, current](QJsonObject error) {
            if (!current())
                return;
            self->ui.but_copySolution->hide();
            const QString id = error.value(QStringLiteral("id")).toString();
            qWarning().noquote() << kTag
                                 << "Solve error. id:" + id +
                                        ", message:" + error.value(QStringLiteral("message")).toString();
            if (id == QLatin1String("network_unreachable"))
                self->ui.solverWidget->setCurrentIndex(1);
            else
                self->solutionView->setPlainText(QStringLiteral("No solution available."), QStringLiteral("center"));
        });
}

void VuzaViewFrame::copySolution()
{
    hideCopiedBadges();
    if (copyImagePending)
        imageCreator->cancel();
    QApplication::clipboard()->setText(solution);
    showBadge(ui.lb_solvercopied);
}

// ---------------------------------------------------------------------------
// DOCX export: the service converts the vuza's text, the view polls the job,
// downloads the document into the download folder and opens it. What each
// reply leads to is decided in docxexport.

void VuzaViewFrame::setDocxPolling(int intervalMs, int boundMs)
{
    conversionPollTimer->setInterval(intervalMs);
    conversionPollBoundMs = boundMs;
}

QString VuzaViewFrame::nextFreeDocxPath() const
{
    return docxexport::nextFreeName(downloadFolder);
}

void VuzaViewFrame::openDocx()
{
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza) {
        QMessageBox::information(this, QStringLiteral("Velquor Quarvint Tool"), QStringLiteral("Nothing to export"),
                                 QMessageBox::Ok);
        return;
    }
    ui.openDocxButton->setEnabled(false);
    const QString name = nextFreeDocxPath();
    conversion.reset();
    conversionPollTimer->stop();
    conversionClock.start();
    // What the view shows: the text with its local edits, else the LaTeX.
    QString text = store()->vuzaText(vuza);
    if (text.isEmpty())
        text = store()->vuzaLatex(vuza);
    auto* request = VelquorAPI::Provider::instance()->createCreateConversionRequest();
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onCreateConversionFinished);
    conversionRequest = request;
    request->execText(text, name, docxexport::kFormat);
}

bool VuzaViewFrame::isCurrentConversionReply()
{
    QObject* from = sender();
    if (from)
        from->deleteLater();
    return !from || from == conversionRequest.data();
}

void VuzaViewFrame::onCreateConversionFinished(VelquorAPI::ResultPtr result)
{
    if (!isCurrentConversionReply())
        return;
    const docxexport::Step step = docxexport::afterCreate(result);
    if (step.action == docxexport::Action::Fail) {
        if (!step.logLine.isEmpty())
            qWarning().noquote() << "[VuzaViewFrame::onCreateConversionFinished]" << step.logLine;
        showDocxExportError();
        return;
    }
    conversion = std::static_pointer_cast<VelquorAPI::ConversionResult>(result)->conversion;
    pollConversion();
}

void VuzaViewFrame::pollConversion()
{
    if (!conversion)
        return;
    auto* request = VelquorAPI::Provider::instance()->createGetConversionRequest();
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onPollConversionFinished);
    conversionRequest = request;
    request->exec(conversion->id);
}

void VuzaViewFrame::onPollConversionFinished(VelquorAPI::ResultPtr result)
{
    if (!isCurrentConversionReply())
        return;
    const docxexport::Step step = docxexport::afterPoll(result, conversionClock.elapsed(), conversionPollBoundMs);
    if (step.action == docxexport::Action::Fail) {
        qWarning().noquote() << "[VuzaViewFrame::onPollConversionFinished]" << step.logLine;
        if (step.remoteLog)
            APIHandler::sendLog(step.logLine, QStringLiteral("error"), QString());
        showDocxExportError();
        return;
    }
    conversion = std::static_pointer_cast<VelquorAPI::ConversionResult>(result)->conversion;
    if (step.action == docxexport::Action::Download)
        downloadConversionOutput();
    else
        conversionPollTimer->start();
}

void VuzaViewFrame::downloadConversionOutput()
{
    const QString path = docxexport::outputPath(conversion);
    if (path.isEmpty()) {
        qWarning().noquote() << "[VuzaViewFrame::downloadConversionOutput]"
                             << "Output format is not found";
        showDocxExportError();
        return;
    }
    auto* request = VelquorAPI::Provider::instance()->createGetConversionOutputRequest();
    connect(request, &VelquorAPI::Request::finished, this, &VuzaViewFrame::onDownloadOutputFormatFinished);
    conversionRequest = request;
    request->exec(path);
}

void VuzaViewFrame::onDownloadOutputFormatFinished(VelquorAPI::ResultPtr result)
{
    static const char tag[] = "[VuzaViewFrame::onDownloadOutputFormatFinished]";
    if (!isCurrentConversionReply())
        return;
    ui.openDocxButton->setEnabled(true);
    const docxexport::Step step = docxexport::afterDownload(result);
    if (step.action == docxexport::Action::Fail) {
        qWarning().noquote() << tag << step.logLine;
        if (step.remoteLog)
            APIHandler::sendLog(step.logLine, QStringLiteral("error"), QString());
        showDocxExportError();
        return;
    }
    // The name is chosen anew: files may have appeared since the job started.
    const QByteArray data = std::static_pointer_cast<VelquorAPI::ConversionOutputResult>(result)->output->data;
    const docxexport::Saved saved = docxexport::save(downloadFolder, data);
    if (!saved.ok) {
        qWarning().noquote() << tag << "Can't save the document to" << saved.path + ":" << saved.error;
        QMessageBox::information(this, QStringLiteral("Warning"),
                                 QStringLiteral("Can't access the file %1").arg(saved.path), QMessageBox::Ok);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(saved.path));
}

void VuzaViewFrame::showDocxExportError()
{
    ui.openDocxButton->setEnabled(true);
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Something went wrong. Please check your network connection and try again."),
                         QMessageBox::Ok);
}
