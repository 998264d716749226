#pragma once

#include "result.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <memory>

namespace Ui {
class FeedbackDialog;
}

// The support request of a signed-in user: a support type, a category for
// three of the four types, a description and image attachments, sent to the
// service in one form. Not modal; deletes itself when closed. Ctrl+Shift+L
// opens the folder of the log files.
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
    void openLogFolder();

    std::unique_ptr<Ui::FeedbackDialog> ui;
    QStringList attachedFiles;
    bool sending = false;
};
