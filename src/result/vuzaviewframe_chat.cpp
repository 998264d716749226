// The vuza view's chat about the shown vuza: one vuza's conversation at a
// time, the question sent, the streamed answer and the failures shown as rows.

#include "vuzaviewframe.h"

#include "apihandler.h"
#include "clearchathistoryrequest.h"
#include "networkerrorname.h"
#include "provider.h"
#include "sendmessagerequest.h"
#include "sendmessageresult.h"
#include "vuzachatitemframe.h"
#include "vuzascontroller.h"
#include "vuzaviewframe_p.h"

#include <QDebug>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace vuzaviewframe;
// Works on the first row only, where resetChat puts the picture. With no layout or no rows yet it
// does nothing, since resetChat takes chatPicture() afresh when it builds that row.
void VuzaViewFrame::refreshChatPicture()
{
    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    if (!layout || layout->count() == 0)
        return;
    auto* item = qobject_cast<VuzaChatItemFrame*>(layout->itemAt(0)->widget());
    if (item)
        item->setImage(chatPicture());
}

QPixmap VuzaViewFrame::chatPicture() const
{
    // The captured picture wins whenever it is there; with neither, the row gets a null pixmap.
    return !capturedPixmap.isNull() ? capturedPixmap : renderedPixmap;
}

// To be called once, after tellUsWhyButton and feedbackTimer have been created: these connections
// aren't unique, so a second call would make every click run its slot twice.
void VuzaViewFrame::connectChatAndVotes()
{
    connect(ui.but_send_message, &QPushButton::clicked, this, &VuzaViewFrame::sendChatMessage);
    connect(ui.edit_query, &QLineEdit::returnPressed, this, &VuzaViewFrame::sendChatMessage);
    connect(ui.but_clear_chat, &QPushButton::clicked, this, &VuzaViewFrame::clearChat);
    // The rows stack from the top, each at its own height.
    ui.vuzaChatScrollAreaWidgetContents->layout()->setAlignment(Qt::AlignTop);
    QScrollBar* bar = ui.vuzaChatScrollArea->verticalScrollBar();
    // The two onChatScroll overloads work as a pair: the one for the value notes whether the list
    // stands at its end, the one for the range uses that note to keep it there.
    connect(bar, &QAbstractSlider::valueChanged, this, qOverload<int>(&VuzaViewFrame::onChatScroll));
    connect(bar, &QAbstractSlider::rangeChanged, this, qOverload<int, int>(&VuzaViewFrame::onChatScroll));

    connect(ui.but_thumbs_up, &QPushButton::clicked, this, &VuzaViewFrame::onThumbsUp);
    connect(ui.but_thumbs_down, &QPushButton::clicked, this, &VuzaViewFrame::onThumbsDown);
    connect(tellUsWhyButton, &QPushButton::clicked, this, &VuzaViewFrame::onReportButton);
    connect(feedbackTimer, &QTimer::timeout, this, &VuzaViewFrame::sendPendingFeedback);
}

// Layout order is the order on screen, so the picture row comes first. Without a layout the list
// is empty.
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
    // Deleted at once rather than with deleteLater, so that no further reply of the old
    // conversation can arrive while the rows are replaced.
    if (chatRequest)
        delete chatRequest.data(); // ends a running answer stream
    chatRequest = nullptr;
    chatAnswerItem = nullptr;
    QLayout* layout = ui.vuzaChatScrollAreaWidgetContents->layout();
    emptyLayout(layout);
    // Has to be the first widget added: refreshChatPicture looks for the picture at index 0.
    layout->addWidget(VuzaChatItemFrame::createImageItem(ui.vuzaChatScrollAreaWidgetContents, chatPicture()));
    chatFollowsEnd = true;
    // sendChatMessage compares this id with the shown vuza's to tell whether the list must start
    // anew.
    chatVuzaId = vuzaId;
    setChatInputEnabled(true);
}

void VuzaViewFrame::sendChatMessage()
{
    const QString query = ui.edit_query->text();
    // One request at a time, be it a question or a clear. Returning here leaves the typed text in
    // the field.
    if (query.isEmpty() || chatRequest)
        return;
    const VelquorVuzaPtr vuza = storedShownVuza();
    if (!vuza)
        return;
    // Must come before the new request is stored: resetChat deletes whatever chatRequest holds and
    // enables the input again.
    if (vuza->id != chatVuzaId)
        resetChat(vuza->id);
    ui.edit_query->clear();
    // The question goes out with the vuza's content: its text, or its LaTeX when the text is
    // empty.
    QString content = store()->vuzaText(vuza);
    if (content.isEmpty())
        content = store()->vuzaLatex(vuza);

    auto* request = VelquorAPI::Provider::instance()->createSendMessageRequest(accountSession());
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
    // Started last, because onChatReply drops a reply whose sender isn't chatRequest or that finds
    // no chatAnswerItem.
    request->exec(vuza->id, content, query);
}

// The failure of a chat request as a red row: the service's message, its
// errors, what went wrong with the call in words (the technical line goes to
// the log and the remote log) or the generic text. An answer that broke off
// keeps what arrived, marked as cut short.
void VuzaViewFrame::showChatFailure(VuzaChatItemFrame* row, const VelquorAPI::Result& result, const QString& what,
                                    const QString& partialAnswer)
{
    QString text;
    // The first source that has something to say wins: message, apiErrors, netError, generic text.
    // Only the network branch uses `what` and `partialAnswer`.
    if (!result.message.isEmpty()) {
        text = result.message;
    } else if (!result.apiErrors.isEmpty()) {
        // One error per line, each ending in a newline: "a" and "b" give "a\nb\n".
        for (const VelquorAPI::ApiError& error : result.apiErrors)
            text += error.message + QLatin1Char('\n');
    } else if (result.netError.isError()) {
        const QString logLine = QStringLiteral("%1, net error: %2 %3")
                                    .arg(what, networkErrorName(QNetworkReply::NetworkError(result.netError.code)),
                                         result.netError.text);
        qWarning().noquote() << kTag << logLine;
        APIHandler::sendLog(logLine, QStringLiteral("error"), QString());
        text = what + QStringLiteral(": ") + result.netError.userText();
        // With "x = 2" received, the row shows "x = 2", a blank line, then the cut-off sentence
        // followed by the network error in words.
        if (!partialAnswer.isEmpty())
            text = partialAnswer + QStringLiteral("\n\nThe answer was cut off before its end. ")
                   + result.netError.userText();
        // Leaves here because the technical line has been logged already; the warning below would
        // log the user's wording as well.
        row->setErrorText(text);
        return;
    } else {
        text = APIHandler::kGenericErrorText;
    }
    qWarning().noquote() << kTag << text;
    row->setErrorText(text);
}

// Runs for each reply of a streamed answer, not just the last: an unfinished one updates the row
// and keeps the request, a completed or failed one ends it.
void VuzaViewFrame::onChatReply(VelquorAPI::ResultPtr result)
{
    QObject* from = sender();
    // A late reply from a replaced request must not write into the present conversation. Without a
    // sender (a direct call) this check is skipped.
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
    // The request is let go before the row is filled, so a failed answer also leaves the input
    // ready for the next question. deleteLater, because the request is still emitting the signal
    // handled here.
    if (answer->isCompleted() || answer->isError()) {
        if (from)
            from->deleteLater();
        chatRequest = nullptr;
        setChatInputEnabled(true);
        ui.edit_query->setFocus();
    }
    // A message or an API error makes the reply a failure even when isError() is false.
    if (!answer->message.isEmpty() || !answer->apiErrors.isEmpty() || answer->netError.isError() ||
        answer->isError()) {
        showChatFailure(chatAnswerItem, *answer, QStringLiteral("Send message failed"), answer->text);
        return;
    }
    // The reply's text is handed over as it stands; nothing is joined here to what earlier replies
    // brought.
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
    // Empties the list before the service has answered, and before the request is stored, since
    // resetChat would delete it and undo the disabling of the input.
    resetChat(vuza->id);
    auto* request = VelquorAPI::Provider::instance()->createClearChatHistoryRequest(accountSession());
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
        // A reply from an earlier request is only disposed of; the current request and the input
        // stay as they are.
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
        showChatFailure(row, *result, QStringLiteral("Clear chat failed"));
    }
}

void VuzaViewFrame::onChatScroll(int value)
{
    // Only the very end counts: with a maximum of 400, a value of 400 follows and 399 doesn't.
    chatFollowsEnd = value == ui.vuzaChatScrollArea->verticalScrollBar()->maximum();
}

void VuzaViewFrame::onChatScroll(int minimum, int maximum)
{
    Q_UNUSED(minimum);
    // When a row makes the range grow from 400 to 460, the flag still tells of the old end: a list
    // that stood at 400 moves to 460, while one the user scrolled up to 380 stays put.
    if (chatFollowsEnd)
        ui.vuzaChatScrollArea->verticalScrollBar()->setValue(maximum);
}
