#pragma once

#include "result.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Ui {
class FeedbackDialog;
}

namespace VelquorAPI {
class SignInSession;
}

// The support request of a signed-in user: a support type, a category for
// three of the four types, a description and image attachments, sent to the
// service in one form. Not modal; deletes itself when closed. Ctrl+Shift+L
// opens the folder of the log files.
//
// The dialog belongs to the sign-in it was opened in: at its end (a
// sign-out, another sign-in) the dialog and any box of it close, and nothing
// of it is shown to the next person. Feedback already sent goes on to the
// service under the token it was sent with; its answer is then heard by
// nobody.
class FeedbackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FeedbackDialog(QWidget* parent = nullptr);
    ~FeedbackDialog() override;

    // The refusal of files above this size (50 MB; exactly this is taken).
    static constexpr qint64 kMaxFileSize = 52428800;
    static constexpr int kPreviewSide = 80;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateForm();
    void updateSendButton();
    void onFilesAdded(const QStringList& filePaths);
    void addAttachment(const QString& path, const QImage& preview);
    void removeAttachment();
    void send();
    void onSendFinished(VelquorAPI::ResultPtr result);
    // A box without parent, closed with the dialog's sign-in.
    void showBox(QMessageBox::Icon icon, const QString& text);
    void endWithSignIn();
    void openLogFolder();

    std::unique_ptr<Ui::FeedbackDialog> ui;
    QStringList attachedFiles;
    bool sending = false;
    VelquorAPI::SignInSession* session;
    QPointer<QMessageBox> shownBox;
};
