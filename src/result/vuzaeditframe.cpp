#include "vuzaeditframe.h"
#include "ui_vuzaeditframe.h"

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
#include <QUrl>

VuzaEditFrame::TextLayout VuzaEditFrame::textLayout(const QString& text)
{
    TextLayout layout;
    const bool chemistry = isChemistryText(text);
    layout.center = hasTabularEnvironment(text) || chemistry;
    layout.maxHeight = chemistry;
    return layout;
}

VuzaEditFrame::VuzaEditFrame(VuzaControllerSwitch* switcher, QWidget* parent)
    : QFrame(parent), ui(new Ui::VuzaEditFrame), m_switch(switcher)
{
    ui->setupUi(this);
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
        m_drafts.remove(draftKey());
        emit WantBack();
    });
    for (VuzasController* store : {m_switch->mainController(), m_switch->searchController()})
        connect(store, &VuzasController::vuzaRemoved, this, &VuzaEditFrame::onVuzaRemoved);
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
    m_textMode = textMode;
    VuzasController* store = m_switch->current();
    const VelquorVuzaPtr vuza = store->findVuza(id);
    if (!vuza) {
        m_vuzaId.clear();
    } else {
        m_vuzaId = id;
        const QSignalBlocker blocker(ui->editor);
        ui->edit_border->setMinimumHeight(100);
        const int height = ui->splitter->height();
        ui->splitter->setSizes({height - height / 2, height / 2});
        m_text = m_drafts.value(draftKey(), storedText());
        ui->editor->setPlainText(m_text);
        ui->editor->setFocus();
    }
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
    m_text.clear();
    m_vuzaId.clear();
    ui->edit_border->setMinimumHeight(1);
}

void VuzaEditFrame::forgetDrafts()
{
    m_drafts.clear();
}

QString VuzaEditFrame::draftKey() const
{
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
    m_drafts.remove(QStringLiteral("text:") + id);
    m_drafts.remove(QStringLiteral("latex:") + id);
    if (id != m_vuzaId)
        return;
    m_vuzaId.clear();
    emit editedVuzaRemoved(m_text);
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
        if (m_text == storedText())
            m_drafts.remove(draftKey());
        else
            m_drafts.insert(draftKey(), m_text);
    }
    m_sent = false;
    renderAttempt();
}

void VuzaEditFrame::onResultApplied(const ContentInfo& info)
{
    ui->but_back->setEnabled(true);
    ui->but_save->setEnabled(!info.failed && !m_text.isEmpty());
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
    // Without a vuza there is nothing to change: an empty id would reach
    // the service as a change of "/v1/vuzas/".
    if (!m_vuzaId.isEmpty()) {
        m_drafts.remove(draftKey());
        if (m_textMode)
            m_switch->current()->updateVuzaText(m_vuzaId, m_text);
        else
            m_switch->current()->updateVuzaLatex(m_vuzaId, m_text);
    }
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
