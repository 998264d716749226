/*
 * Edits the text or the LaTeX of a stored vuza, with a live preview. edit() loads the draft if
 * there is one, otherwise the stored text, and typing then updates m_text, the draft and the
 * preview in turn. m_base holds the stored text that the edit was started from; when the store's
 * text no longer equals it, the vuza was changed elsewhere, and the notice asks which text to
 * keep. Saving is held back until that is answered. Drafts are kept for each vuza and mode, and
 * they outlive clear(), so an edit can be taken up again.
 */
#include "vuzaeditframe.h"
#include "ui_vuzaeditframe.h"

#include "draftconflictnotice.h"
#include "editorpage.h"
#include "pageshortcuts.h"
#include "palette.h"
#include "styles.h"
#include "velquorvuza.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "webaddress.h"
#include "webviewwrapper.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QTextCursor>
#include <QUrl>

VuzaEditFrame::TextLayout VuzaEditFrame::textLayout(const QString& text)
{
    TextLayout layout;
    const bool chemistry = isChemistryText(text);
    // Chemistry is both centred and limited in height, while a text that only has a table is
    // centred without the limit.
    layout.center = hasTabularEnvironment(text) || chemistry;
    layout.maxHeight = chemistry;
    return layout;
}

VuzaEditFrame::VuzaEditFrame(VuzaControllerSwitch* switcher, QWidget* parent)
    : QFrame(parent), ui(new Ui::VuzaEditFrame), m_switch(switcher)
{
    ui->setupUi(this);
    // Below the page's tool bar, above the preview.
    m_conflict = new DraftConflictNotice(this);
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->line_2) + 1, m_conflict);
    connect(m_conflict, &DraftConflictNotice::keepDraft, this, &VuzaEditFrame::keepDraft);
    connect(m_conflict, &DraftConflictNotice::takeNewText, this, &VuzaEditFrame::takeNewText);
    ui->but_openoriginal->setStyleSheet(
        QStringLiteral("QPushButton {  border: none;  background: none;  color: %1;  font-size: 12px;  padding: 0 10px;}"
                       "QPushButton:hover{  background: none;  border: none;  color: %2;}"
                       "QPushButton:pressed{  background: none;  border: none;  color: %3;}"
                       "QPushButton:disabled{  background: none;  border: none;  color: %4;}")
            .arg(styles::TEXT_GREY.name(), styles::BRAND_HOVER.name(), styles::BRAND_PRESSED.name(),
                 QColor(QStringLiteral("#E1E0E5")).name()));
    ui->editor->setStyleSheet(styles::plainTextEditStyle());
    styles::setCodeHolderClass(ui->editor);
    ui->but_save->setStyleSheet(styles::filledButtonStyle(12, 30, 5, 8));
    ui->but_back->setStyleSheet(styles::toolButtonStyle());
    ui->but_settings->setStyleSheet(styles::toolButtonStyle());
    ui->splitter->setStyleSheet(styles::splitterHandleStyle());
    ui->line_2->setStyleSheet(QStringLiteral("border: none;background-color: rgba(125, 130, 156, 0.3);"));

    m_preview = new WebViewWrapper(ui->web, utils::editorPageUrl(),
                                   WebViewWrapper::ScrollBars | WebViewWrapper::LoadWhenShown
                                       | WebViewWrapper::TypingPreview);
    m_preview->setParent(this);
    connect(m_preview, &WebViewWrapper::loadFinished, this, &VuzaEditFrame::renderAttempt);
    connect(m_preview, &WebViewWrapper::resultApplied, this, &VuzaEditFrame::onResultApplied);
    connect(ui->editor, &QPlainTextEdit::textChanged, this, &VuzaEditFrame::onTextChanged);

    // Back leaves the edit unsaved: it is dropped.
    connect(ui->but_back, &QPushButton::clicked, this, [this] {
        // The draft goes before the signal: draftKey() needs m_vuzaId, which a slot that calls
        // clear() would empty.
        m_drafts.remove(draftKey());
        emit WantBack();
    });
    for (VuzasController* store : {m_switch->mainController(), m_switch->searchController()}) {
        connect(store, &VuzasController::vuzaRemoved, this, &VuzaEditFrame::onVuzaRemoved);
        connect(store, &VuzasController::vuzaUpdated, this, &VuzaEditFrame::onVuzaUpdated);
    }
    connect(ui->but_settings, &QPushButton::clicked, this, [this] {
        const QPoint below(ui->but_settings->x(), ui->but_settings->y() + ui->but_settings->height() + 2);
        emit ShowContextMenu(mapToGlobal(ui->but_settings->parentWidget()->mapTo(this, below)));
        ui->but_settings->setFocus();
    });
    connect(ui->but_openoriginal, &QPushButton::clicked, this, &VuzaEditFrame::openOriginal);
    connect(ui->but_save, &QPushButton::clicked, this, &VuzaEditFrame::save);
    ui->editor->installEventFilter(this);
}

VuzaEditFrame::~VuzaEditFrame()
{
    // Disconnected first, so that a late signal cannot reach renderAttempt() or onResultApplied()
    // while the page is being taken down.
    m_preview->disconnect(this);
    delete m_preview;
    delete ui;
}

void VuzaEditFrame::editLatex(const QString& id)
{
    edit(id, false);
}

void VuzaEditFrame::editText(const QString& id)
{
    edit(id, true);
}

void VuzaEditFrame::edit(const QString& id, bool textMode)
{
    // Set before anything else, because draftKey() and storedText() both choose by this mode.
    m_textMode = textMode;
    VuzasController* store = m_switch->current();
    const VelquorVuzaPtr vuza = store->findVuza(id);
    if (!vuza) {
        // With an empty id, onTextChanged() stores no draft and save() sends nothing.
        m_vuzaId.clear();
    } else {
        m_vuzaId = id;
        // Filling the editor must not count as typing. The signals are blocked for this branch,
        // and the render is asked for by hand further down.
        const QSignalBlocker blocker(ui->editor);
        ui->edit_border->setMinimumHeight(100);
        const int height = ui->splitter->height();
        // The upper part gets the odd pixel: 401 is split into 201 and 200.
        ui->splitter->setSizes({height - height / 2, height / 2});
        const auto draft = m_drafts.constFind(draftKey());
        m_text = draft != m_drafts.constEnd() ? draft->text : storedText();
        // A draft brings back the stored text it was written over, not the present one. With base
        // "a", draft "ab" and "c" now in the store, the editor shows "ab" and the check below
        // brings up the notice.
        m_base = draft != m_drafts.constEnd() ? draft->base : storedText();
        ui->editor->setPlainText(m_text);
        ui->editor->setFocus();
    }
    m_conflict->hide();
    if (vuza && m_base != storedText())
        askAboutChangeElsewhere();
    if (vuza) {
        m_sent = false;
        renderAttempt();
    }
    if (!m_vuzaId.isEmpty()) {
        if (const VelquorVuzaPtr still = store->findVuza(m_vuzaId))
            ui->but_openoriginal->setVisible(!still->imageUrl.isEmpty());
    }
}

void VuzaEditFrame::clear()
{
    // Only the page's own state is emptied. m_drafts stays, so opening the same vuza again brings
    // its unsaved text back, until forgetDrafts() is called.
    m_text.clear();
    m_base.clear();
    m_vuzaId.clear();
    m_conflict->hide();
    ui->edit_border->setMinimumHeight(1);
}

void VuzaEditFrame::forgetDrafts()
{
    m_drafts.clear();
}

QString VuzaEditFrame::draftKey() const
{
    // The mode is part of the key, so a vuza with the id 7 can have two drafts side by side,
    // "text:7" and "latex:7".
    return (m_textMode ? QStringLiteral("text:") : QStringLiteral("latex:")) + m_vuzaId;
}

QString VuzaEditFrame::storedText() const
{
    VuzasController* store = m_switch->current();
    const VelquorVuzaPtr vuza = store->findVuza(m_vuzaId);
    return m_textMode ? store->vuzaText(vuza) : store->vuzaLatex(vuza);
}

void VuzaEditFrame::onVuzaRemoved(const QString& id)
{
    if (id.isEmpty())
        return;
    // Both modes may have a draft, and they are dropped even when another vuza is open on the
    // page.
    m_drafts.remove(QStringLiteral("text:") + id);
    m_drafts.remove(QStringLiteral("latex:") + id);
    if (id != m_vuzaId)
        return;
    // The id is cleared before the signal, so slots find the page without a vuza. The typed text
    // goes along with the signal, as its draft has just been removed.
    m_vuzaId.clear();
    emit editedVuzaRemoved(m_text);
}

void VuzaEditFrame::onVuzaUpdated(const QString& id)
{
    // save() sets m_base to the text it sends, so the update that follows from it is not taken for
    // a change made elsewhere. A change that comes while the page is hidden is found by the next
    // edit().
    if (id.isEmpty() || id != m_vuzaId || !isVisible() || storedText() == m_base)
        return;
    // Nothing typed yet: the page simply shows the new text.
    if (m_text == m_base && !isAsking()) {
        takeNewText();
        return;
    }
    askAboutChangeElsewhere();
}

void VuzaEditFrame::askAboutChangeElsewhere()
{
    m_conflict->showFor(storedText());
    updateSaveButton();
}

bool VuzaEditFrame::isAsking() const
{
    // isHidden() tells whether the notice itself was hidden. isVisible() would also be false while
    // the page around it is not shown, and a pending question would be missed.
    return !m_conflict->isHidden();
}

void VuzaEditFrame::keepDraft()
{
    // The edit now stands over the new text, knowingly.
    m_base = storedText();
    // The stored draft has its own copy of the base. If that stayed old, the next edit() would ask
    // about the same change again.
    if (m_drafts.contains(draftKey()))
        m_drafts[draftKey()].base = m_base;
    m_conflict->hide();
    updateSaveButton();
    ui->editor->setFocus();
}

void VuzaEditFrame::takeNewText()
{
    m_drafts.remove(draftKey());
    // Set before the editor is filled, because setPlainText() runs onTextChanged(), which uses
    // m_base for a draft.
    m_base = storedText();
    m_conflict->hide();
    ui->editor->setPlainText(m_base); // the draft goes with it: it is the stored text
    ui->editor->moveCursor(QTextCursor::End);
    ui->editor->setFocus();
    updateSaveButton();
}

void VuzaEditFrame::updateSaveButton()
{
    // Back waits for the render in flight as Save does.
    const bool rendered = ui->but_back->isEnabled();
    ui->but_save->setEnabled(rendered && !m_renderFailed && !m_text.isEmpty() && !isAsking());
}

void VuzaEditFrame::releaseMinimumHeight()
{
    ui->edit_border->setMinimumHeight(1);
}

void VuzaEditFrame::renderAttempt()
{
    if (!m_preview->isLoaded() || m_sent || m_preview->isBusy())
        return;
    m_sent = true;
    // The state of Back doubles as the mark of a render in flight, which updateSaveButton() reads.
    // onResultApplied() enables it again.
    ui->but_back->setEnabled(false);
    ui->but_save->setEnabled(false);
    if (m_textMode) {
        const TextLayout layout = textLayout(m_text);
        m_preview->setText(m_text, false, layout.center, layout.maxHeight);
    } else {
        m_preview->setLatex(m_text, false);
    }
}

void VuzaEditFrame::onTextChanged()
{
    m_text = ui->editor->toPlainText();
    if (!m_vuzaId.isEmpty()) {
        // Typing back to the stored text ends the draft: with "a" stored, "ab" makes one and
        // deleting the "b" removes it.
        if (m_text == storedText())
            m_drafts.remove(draftKey());
        else
            m_drafts.insert(draftKey(), Draft{m_text, m_base});
    }
    m_sent = false;
    renderAttempt();
}

void VuzaEditFrame::onResultApplied(const ContentInfo& info)
{
    // Must come before updateSaveButton(), which keeps Save off while Back is disabled.
    ui->but_back->setEnabled(true);
    m_renderFailed = info.failed;
    updateSaveButton();
    // If the text changed during the render, this sends the new one and both buttons are disabled
    // again at once.
    renderAttempt();
}

void VuzaEditFrame::openOriginal()
{
    const VelquorVuzaPtr vuza = m_switch->current()->findVuza(m_vuzaId);
    if (vuza && !vuza->imageUrl.isEmpty())
        utils::openWebAddress(QUrl(vuza->imageUrl), QStringLiteral("the original picture"));
}

void VuzaEditFrame::save()
{
    // A change made elsewhere is not saved over before the user has chosen.
    if (isAsking())
        return;
    // Without a vuza there is nothing to change: an empty id would reach
    // the service as a change of "/v1/vuzas/".
    if (!m_vuzaId.isEmpty()) {
        // The text is handed to the store below, so the next edit() starts from what the store
        // holds.
        m_drafts.remove(draftKey());
        // What the store holds from here on is this page's own.
        m_base = m_text;
        if (m_textMode)
            m_switch->current()->updateVuzaText(m_vuzaId, m_text);
        else
            m_switch->current()->updateVuzaLatex(m_vuzaId, m_text);
    }
    // The page asks to be left right after handing over the text, without waiting for the outcome,
    // and also when no vuza is open.
    emit WantBack();
}

bool VuzaEditFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->editor && event->type() == QEvent::KeyPress &&
        pageshortcuts::isSaveKey(static_cast<QKeyEvent*>(event))) {
        save();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
