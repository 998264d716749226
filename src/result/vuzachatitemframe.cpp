#include "vuzachatitemframe.h"

#include "defaultbuttons.h"
#include "formsheets.h"
#include "imageutils.h"
#include "palette.h"
#include "styles.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>

namespace {

// The characters CommonMark lets a backslash escape.
bool isAsciiPunctuation(QChar c)
{
    static const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    return punctuation.contains(c);
}

// `span` with each ASCII punctuation character escaped, so that Markdown
// shows it as written.
QString escapedForMarkdown(const QStringRef& span)
{
    QString escaped;
    escaped.reserve(span.size() * 2);
    for (const QChar c : span) {
        if (isAsciiPunctuation(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// The end (one past) of the span opened at `at` by `open` and closed by
// `close`, or -1 when it is not closed.
int spanEnd(const QString& text, int at, const QString& open, const QString& close)
{
    const int found = text.indexOf(close, at + open.size());
    return found < 0 ? -1 : found + close.size();
}

// The end of an inline "$...$" opened at `at`: the closing dollar follows a
// non-blank on the same line and the opening one precedes a non-blank
// (so "$5 and $6" is no formula); -1 when there is none.
int dollarSpanEnd(const QString& text, int at)
{
    if (at + 1 >= text.size() || text.at(at + 1).isSpace())
        return -1;
    for (int i = at + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            return -1;
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('$'))
            return text.at(i - 1).isSpace() ? -1 : i + 1;
    }
    return -1;
}

// The end of the code span or fenced block opened at `at` by a run of
// backticks, or -1 when it is not closed.
int codeSpanEnd(const QString& text, int at)
{
    int run = 0;
    while (at + run < text.size() && text.at(at + run) == QLatin1Char('`'))
        ++run;
    const QString fence(run, QLatin1Char('`'));
    for (int found = text.indexOf(fence, at + run); found >= 0; found = text.indexOf(fence, found + 1)) {
        int length = 0;
        while (found + length < text.size() && text.at(found + length) == QLatin1Char('`'))
            ++length;
        if (length == run)
            return found + run;
        found += length - 1;
    }
    return -1;
}

} // namespace

QString VuzaChatItemFrame::shownMarkdown(const QString& answer)
{
    static const QList<QPair<QString, QString>> delimiters{{QStringLiteral("$$"), QStringLiteral("$$")},
                                                           {QStringLiteral("\\("), QStringLiteral("\\)")},
                                                           {QStringLiteral("\\["), QStringLiteral("\\]")}};
    QString shown;
    shown.reserve(answer.size() + answer.size() / 4);
    int i = 0;
    while (i < answer.size()) {
        int end = -1;
        bool maths = false;
        if (answer.at(i) == QLatin1Char('`')) {
            end = codeSpanEnd(answer, i);
        } else {
            for (const auto& delimiter : delimiters)
                if (answer.midRef(i).startsWith(delimiter.first)) {
                    end = spanEnd(answer, i, delimiter.first, delimiter.second);
                    break;
                }
            if (end < 0 && answer.at(i) == QLatin1Char('$'))
                end = dollarSpanEnd(answer, i);
            maths = end >= 0;
        }
        if (end < 0) {
            // A Markdown escape outside maths stays one.
            const int length = answer.at(i) == QLatin1Char('\\') && i + 1 < answer.size() ? 2 : 1;
            shown += answer.midRef(i, length);
            i += length;
            continue;
        }
        const QStringRef span = answer.midRef(i, end - i);
        shown += maths ? escapedForMarkdown(span) : span.toString();
        i = end;
    }
    return shown;
}

VuzaChatItemFrame::VuzaChatItemFrame(QWidget* parent) : QFrame(parent)
{
    styles::setupForm(ui, this, {{QStringLiteral("velquorWidget"), {styles::SEPARATOR.name()}}});
    ui.copyBtn->setStyleSheet(styles::whiteFlatButtonStyle());
    // A row of the main window, a dialog: its button never takes Return.
    widgets::clearDefaultButtons(this);
    connect(ui.copyBtn, &QPushButton::clicked, this, &VuzaChatItemFrame::copyResponseData);
}

VuzaChatItemFrame::~VuzaChatItemFrame() = default;

VuzaChatItemFrame* VuzaChatItemFrame::createPromptItem(QWidget* parent, const QString& text)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->ui.promptWidget->show();
    item->ui.prompt->setMaximumWidth(16777214);
    item->ui.prompt->setText(text);
    item->ui.velquorWidget->hide();
    return item;
}

VuzaChatItemFrame* VuzaChatItemFrame::createResponseItem(QWidget* parent, const QString& text)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->setResponseText(text);
    return item;
}

VuzaChatItemFrame* VuzaChatItemFrame::createImageItem(QWidget* parent, const QPixmap& picture)
{
    auto* item = new VuzaChatItemFrame(parent);
    item->setImage(picture);
    return item;
}

void VuzaChatItemFrame::showResponse()
{
    ui.promptWidget->hide();
    ui.velquorWidget->show();
    ui.vuzaImageWidget->hide();
    ui.responseWidget->show();
}

void VuzaChatItemFrame::setResponseText(const QString& text)
{
    showResponse();
    responseSource = text;
    ui.response->setText(shownMarkdown(text));
    // Read out as written, not with the escapes that keep its maths whole.
    ui.response->setAccessibleName(text);
}

void VuzaChatItemFrame::setErrorText(const QString& text)
{
    setResponseText(text);
    ui.response->setStyleSheet(QStringLiteral("QLabel{ padding: 0 0 5px 5px; color:red; }"));
    ui.response->repaint();
}

void VuzaChatItemFrame::setCopyButtonVisible(bool visible)
{
    ui.copyBtn->setVisible(visible);
}

QSize VuzaChatItemFrame::shownImageSize(const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QSize();
    if (size.width() > size.height())
        return QSize(500, size.height() * 500 / size.width());
    return QSize(size.width() * 500 / size.height(), 500);
}

void VuzaChatItemFrame::setImage(const QPixmap& picture)
{
    ui.promptWidget->show();
    ui.prompt->setMaximumWidth(0);
    ui.velquorWidget->show();
    ui.vuzaImageWidget->show();
    ui.responseWidget->hide();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    const QPixmap scaled =
        picture.scaled(shownImageSize(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap framed(scaled.size());
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRegion(utils::roundedRegion(scaled.size(), 8), Qt::ReplaceClip);
    painter.drawPixmap(0, 0, scaled);
    painter.setClipping(false);
    painter.setPen(QColor(QStringLiteral("#C1C3CB")));
    painter.drawRoundedRect(QRectF(0, 0, scaled.width(), scaled.height()), 8.0, 8.0, Qt::AbsoluteSize);
    painter.end();
    ui.vuzaImage->setPixmap(framed);
}

void VuzaChatItemFrame::copyResponseData()
{
    QApplication::clipboard()->setText(responseSource);
}
