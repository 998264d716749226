#pragma once

#include "ui_VuzaChatItemFrame.h"

#include <QFrame>
#include <QPixmap>
#include <QString>

// One row of a vuza's chat: the vuza's picture, a question of the user, or
// an answer of the service (which may be copied as its Markdown source).
// The kind of a row is only which parts of the form are shown.
class VuzaChatItemFrame : public QFrame
{
    Q_OBJECT

public:
    explicit VuzaChatItemFrame(QWidget* parent = nullptr);
    ~VuzaChatItemFrame() override;

    static VuzaChatItemFrame* createPromptItem(QWidget* parent, const QString& text);
    static VuzaChatItemFrame* createResponseItem(QWidget* parent, const QString& text);
    static VuzaChatItemFrame* createImageItem(QWidget* parent, const QPixmap& picture);

    void setResponseText(const QString& text);
    void setErrorText(const QString& text);
    void setCopyButtonVisible(bool visible);
    void setImage(const QPixmap& picture);

    // The size a picture of `size` is shown at: 500 along its longer side.
    static QSize shownImageSize(const QSize& size);

    Ui_VuzaChatItemFrame* form() { return &ui; }

    // The Markdown an answer is shown as: the answer with the source of its
    // maths kept whole (Qt's Markdown would take "\(" for an escaped "(" and
    // the "*" and "_" of a formula for emphasis).
    static QString shownMarkdown(const QString& answer);

public slots:
    void copyResponseData();

private:
    void showResponse();

    Ui_VuzaChatItemFrame ui;
    QString responseSource; // the answer as the service wrote it
};
