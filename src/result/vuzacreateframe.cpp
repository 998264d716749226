/*
 * Turns typed source into a live preview and, on Save, into a vuza made by the main store. A
 * change in the editor lands in m_text and clears m_sent; renderAttempt() passes the text to the
 * preview, and the preview's result decides whether Save is enabled and asks for the next render.
 * A save keeps a copy of the text it sent, and the store's signals end it through onSaved() or
 * onSaveFailed(). The draft is not emptied at that moment but in the next enter(), and only if it
 * still equals the saved text.
 */
#include "vuzacreateframe.h"
#include "ui_vuzacreateframe.h"

#include "editorpage.h"
#include "pageshortcuts.h"
#include "palette.h"
#include "styles.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>

VuzaCreateFrame::VuzaCreateFrame(VuzaControllerSwitch* switcher, QWidget* parent)
    : QFrame(parent), ui(new Ui::VuzaCreateFrame), m_switch(switcher)
{
    ui->setupUi(this);
    ui->line->setStyleSheet(QStringLiteral("border: none;background-color: rgba(125, 130, 156, 0.3);"));
    ui->cb_markdown->setStyleSheet(styles::segmentedRadioStyle(0, 2));
    ui->cb_latex->setStyleSheet(styles::segmentedRadioStyle(2, 19));
    ui->editor->setStyleSheet(styles::plainTextEditStyle());
    styles::setCodeHolderClass(ui->editor);
    ui->but_save->setStyleSheet(styles::filledButtonStyle(12, 30, 5, 8));
    for (QPushButton* button : {ui->but_take_vuza, ui->but_upload_vuza, ui->but_handwrite_vuza, ui->but_create_vuza,
                                ui->but_show_list, ui->but_show_pdf_converter, ui->but_delete_vuza, ui->but_settings})
        button->setStyleSheet(styles::toolButtonStyle());
    ui->splitter->setStyleSheet(styles::splitterHandleStyle());
    // The preview and the editor share the page and what the window gives
    // it besides: a note of several lines shows whole above its source.
    connect(ui->splitter, &QSplitter::splitterMoved, this, [this] { m_splitMoved = true; });
    ui->splitter->installEventFilter(this);

    // Above the Save button: why the last save failed.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lb_save_status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 12px; padding: 0 16px; }").arg(styles::ERROR_REGULAR.name()));
    m_status->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->splitter) + 1, m_status);
    VuzasController* history = m_switch->mainController();
    // Both store signals count only while m_saving is set. clearDraft() ends the save on this
    // page, so an answer that lands afterwards leaves the status line and m_savedText alone.
    connect(history, &VuzasController::showCreatedVuza, this, [this] {
        if (m_saving)
            onSaved();
    });
    connect(history, &VuzasController::failedToCreateTextVuza, this, [this](const QString& reason) {
        if (m_saving)
            onSaveFailed(reason);
    });

    m_preview = new WebViewWrapper(ui->web, utils::editorPageUrl(),
                                   WebViewWrapper::ScrollBars | WebViewWrapper::LoadWhenShown
                                       | WebViewWrapper::TypingPreview);
    m_preview->setParent(this);
    connect(m_preview, &WebViewWrapper::loadFinished, this, &VuzaCreateFrame::renderAttempt);
    connect(m_preview, &WebViewWrapper::resultApplied, this, &VuzaCreateFrame::onResultApplied);
    connect(ui->editor, &QPlainTextEdit::textChanged, this, &VuzaCreateFrame::onTextChanged);

    connect(ui->but_take_vuza, &QPushButton::clicked, this, &VuzaCreateFrame::makeScreenshot);
    connect(ui->but_upload_vuza, &QPushButton::clicked, this, &VuzaCreateFrame::uploadVuza);
    connect(ui->but_handwrite_vuza, &QPushButton::clicked, this, &VuzaCreateFrame::handwriteVuza);
    connect(ui->but_show_list, &QPushButton::clicked, this, &VuzaCreateFrame::showVuzaList);
    connect(ui->but_show_pdf_converter, &QPushButton::clicked, this, &VuzaCreateFrame::convertPDF);
    connect(ui->but_settings, &QPushButton::clicked, this, [this] {
        // The menu opens 2 pixels under the button: one at y 10 with height 30 gives 42. The point
        // is in the button's parent, so it is mapped to this frame before it is mapped to the
        // screen.
        const QPoint below(ui->but_settings->x(), ui->but_settings->y() + ui->but_settings->height() + 2);
        emit showContextMenu(mapToGlobal(ui->but_settings->parentWidget()->mapTo(this, below)));
        ui->but_settings->setFocus();
    });
    connect(ui->but_delete_vuza, &QPushButton::clicked, ui->editor, &QPlainTextEdit::clear);
    connect(ui->but_save, &QPushButton::clicked, this, &VuzaCreateFrame::save);
    connect(ui->cb_markdown, &QRadioButton::clicked, this, [this] {
        m_markdown = ui->cb_markdown->isChecked();
        // The text is the same but must be rendered in the other syntax; without this
        // renderAttempt() would take it as already sent.
        m_sent = false;
        renderAttempt();
    });
    connect(ui->cb_latex, &QRadioButton::clicked, this, [this] {
        m_markdown = !ui->cb_latex->isChecked();
        m_sent = false;
        renderAttempt();
    });
    ui->editor->installEventFilter(this);
}

VuzaCreateFrame::~VuzaCreateFrame()
{
    // Cut off first, so that no signal sent while the preview goes away runs a slot that uses ui.
    // The preview is deleted here, while the child widgets it was built on still exist.
    m_preview->disconnect(this);
    delete m_preview;
    delete ui;
}

void VuzaCreateFrame::reset(bool markdown)
{
    clearDraft();
    enter(markdown);
}

void VuzaCreateFrame::enter(bool markdown)
{
    // A null m_savedText means that no save has succeeded since the last enter(). If "ab" was
    // saved and the editor now holds "abc", the two differ and the draft stays.
    if (!m_savedText.isNull() && !m_saving && m_text == m_savedText)
        clearDraft();
    m_savedText = QString();
    selectMode(markdown);
    m_sent = false;
    ui->editor->setFocus();
    renderAttempt();
    ui->edit_border->setMinimumHeight(100);
    halveSplit();
}

void VuzaCreateFrame::selectMode(bool markdown)
{
    (markdown ? ui->cb_markdown : ui->cb_latex)->setChecked(true);
    // setChecked() does not emit clicked, so the handlers of the radio buttons do not run and the
    // mode is copied here.
    m_markdown = ui->cb_markdown->isChecked();
}

void VuzaCreateFrame::clearDraft()
{
    m_saving = false;
    m_status->hide();
    m_text.clear();
    m_sent = false;
    updateSaveButton();
    // With its signals blocked, the editor empties without onTextChanged() and the render it would
    // start. That is why m_text and m_sent are set by hand above.
    const QSignalBlocker blocker(ui->editor);
    ui->editor->clear();
}

void VuzaCreateFrame::halveSplit()
{
    if (m_splitMoved)
        return;
    // The handle takes part of the height that the sizes do not count. The editor gets the odd
    // pixel: 401 is split into 200 and 201.
    const int height = ui->splitter->height() - ui->splitter->handleWidth();
    ui->splitter->setSizes({height / 2, height - height / 2});
}

bool VuzaCreateFrame::isMarkdown() const
{
    return ui->cb_markdown->isChecked();
}

void VuzaCreateFrame::releaseMinimumHeight()
{
    ui->edit_border->setMinimumHeight(1);
}

void VuzaCreateFrame::renderAttempt()
{
    // A call that stops here because of loading or a running render is made up for later, as
    // loadFinished and resultApplied both come back to this method. If "a" is being rendered while
    // "ab" and "abc" are typed, only "abc" is sent next.
    if (!m_preview->isLoaded() || m_sent || m_preview->isBusy())
        return;
    m_sent = true;
    if (m_markdown)
        m_preview->setText(m_text, false, false, false);
    else
        m_preview->setLatex(m_text, false);
}

void VuzaCreateFrame::onTextChanged()
{
    m_text = ui->editor->toPlainText();
    m_sent = false;
    renderAttempt();
}

void VuzaCreateFrame::onResultApplied(const ContentInfo& info)
{
    // The result can belong to an older text than m_text. In that case m_sent is false, the call
    // below sends the newer text, and its result sets this flag again.
    m_saveAllowed = !info.failed && !m_text.isEmpty();
    updateSaveButton();
    renderAttempt();
}

void VuzaCreateFrame::updateSaveButton()
{
    ui->but_save->setEnabled(!m_saving && m_saveAllowed);
    ui->but_save->setText(m_saving ? tr("Saving...") : tr("Save"));
}

void VuzaCreateFrame::save()
{
    // One text at a time: a second save would make the service's answer to
    // the first one stale, and that vuza would never show.
    if (m_saving)
        return;
    const QString text = m_text;
    const bool markdown = m_markdown;
    // Set before createTextVuza(), so that an answer signalled from within that call still finds a
    // save to end.
    m_saving = true;
    m_savingText = text;
    m_status->hide();
    updateSaveButton();
    m_switch->setSearchMode(false);
    emit saveStarted();
    m_switch->mainController()->createTextVuza(text, markdown);
}

void VuzaCreateFrame::endSave()
{
    m_saving = false;
    updateSaveButton();
}

// The text is the service's now: the page starts empty when it is shown
// next, unless the text was changed after the save.
void VuzaCreateFrame::onSaved()
{
    endSave();
    // The text that was sent is remembered, not the one in the editor, which can be changed while
    // the save runs. enter() compares the two.
    m_savedText = m_savingText;
}

void VuzaCreateFrame::onSaveFailed(const QString& reason)
{
    // m_savedText is not set here, so the next enter() does not take the text for a saved one.
    endSave();
    m_status->setText(tr("The vuza was not saved: %1. Your text is kept; try again.").arg(reason));
    m_status->show();
}

bool VuzaCreateFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->splitter && event->type() == QEvent::Resize)
        halveSplit();
    if (watched == ui->editor && event->type() == QEvent::KeyPress &&
        pageshortcuts::isSaveKey(static_cast<QKeyEvent*>(event))) {
        // The key is used up here and does not reach the editor as typing. save() itself ignores
        // it while a save is running.
        save();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
