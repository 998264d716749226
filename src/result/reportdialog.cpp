#include "reportdialog.h"

#include "apihandler.h"
#include "screens.h"
#include "settingskeys.h"
#include "signinsession.h"

#include <QJsonObject>
#include <QTextCursor>

ReportDialog::ReportDialog(QWidget* parent, QString vuzaId_, VelquorAPI::SignInSession* session_)
    : QDialog(parent), vuzaId(std::move(vuzaId_)), session(session_)
{
    if (session)
        connect(session, &VelquorAPI::SignInSession::ended, this, &QDialog::reject);
    ui.setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // The fixed-size hint is a Windows one: the size is fixed here.
    setFixedSize(size());

    const QRect screen = utils::screenGeometry(this);
    move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 2);

    connect(ui.but_send, &QPushButton::clicked, this, &ReportDialog::send);
    connect(ui.but_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.edit_report, &QTextEdit::textChanged, this, &ReportDialog::limitComment);
    connect(ui.cb_dontshow, &QCheckBox::stateChanged, this, &ReportDialog::onDontShowChanged);
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::limitComment()
{
    // Cut once the edit that grew the text is complete: editing the
    // document from inside its own change (an undo among them) is not safe.
    if (cutPending || ui.edit_report->toPlainText().size() <= kMaxCommentLength)
        return;
    cutPending = true;
    QMetaObject::invokeMethod(this, &ReportDialog::cutExcess, Qt::QueuedConnection);
}

void ReportDialog::cutExcess()
{
    cutPending = false;
    const int length = ui.edit_report->toPlainText().size();
    int excess = length - kMaxCommentLength;
    if (excess <= 0)
        return;
    QTextCursor cursor = ui.edit_report->textCursor();
    const int position = cursor.position();
    // What was just typed or pasted lies before the cursor; whatever is
    // still too much goes from the end. One edit block, one undo step.
    const int before = std::min(excess, position);
    cursor.beginEditBlock();
    if (before > 0) {
        cursor.setPosition(position - before);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        excess -= before;
    }
    if (excess > 0) {
        QTextCursor tail(ui.edit_report->document());
        tail.movePosition(QTextCursor::End);
        tail.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, excess);
        tail.removeSelectedText();
    }
    cursor.endEditBlock();
    ui.edit_report->setTextCursor(cursor);
}

void ReportDialog::onDontShowChanged(int state)
{
    if (state != Qt::Unchecked)
        settings::kShowOCRFeedback.setValue(false);
}

void ReportDialog::send()
{
    const QJsonObject categories{{QStringLiteral("recognition"), ui.cb_recognition->isChecked()},
                                 {QStringLiteral("formatting"), ui.cb_formatting->isChecked()},
                                 {QStringLiteral("other"), ui.cb_other->isChecked()}};
    QString comment = ui.edit_report->toPlainText();
    comment.truncate(kMaxCommentLength);
    APIHandler::sendOcrFeedback(vuzaId, 0, categories, comment, session);
    accept();
}
