#include "vuzacreateframe.h"
#include "ui_vuzacreateframe.h"

#include "editorpage.h"
#include "pageshortcuts.h"
#include "styles.h"
#include "vuzacontrollerswitch.h"
#include "vuzascontroller.h"
#include "webviewwrapper.h"

#include <QKeyEvent>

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

    m_preview = new WebViewWrapper(ui->web, utils::editorPageUrl(), WebViewWrapper::ScrollBars | WebViewWrapper::LoadWhenShown);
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
        const QPoint below(ui->but_settings->x(), ui->but_settings->y() + ui->but_settings->height() + 2);
        emit showContextMenu(mapToGlobal(ui->but_settings->parentWidget()->mapTo(this, below)));
        ui->but_settings->setFocus();
    });
    connect(ui->but_delete_vuza, &QPushButton::clicked, ui->editor, &QPlainTextEdit::clear);
    connect(ui->but_save, &QPushButton::clicked, this, &VuzaCreateFrame::save);
    connect(ui->cb_markdown, &QRadioButton::clicked, this, [this] {
        m_markdown = ui->cb_markdown->isChecked();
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
    m_preview->disconnect(this);
    delete m_preview;
    delete ui;
}

void VuzaCreateFrame::reset(bool markdown)
{
    m_sent = false;
    m_text.clear();
    ui->editor->clear();
    (markdown ? ui->cb_markdown : ui->cb_latex)->setChecked(true);
    m_markdown = ui->cb_markdown->isChecked();
    ui->editor->setFocus();
    renderAttempt();
    ui->edit_border->setMinimumHeight(100);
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
    ui->but_save->setEnabled(!info.failed && !m_text.isEmpty());
    renderAttempt();
}

void VuzaCreateFrame::save()
{
    const QString text = m_text;
    const bool markdown = m_markdown;
    m_switch->setSearchMode(false);
    m_switch->mainController()->createTextVuza(text, markdown);
}

bool VuzaCreateFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->editor && event->type() == QEvent::KeyPress &&
        pageshortcuts::isSaveKey(static_cast<QKeyEvent*>(event))) {
        save();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
