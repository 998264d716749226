#pragma once

#include "ui_ReportDialog.h"

#include <QDialog>
#include <QString>

namespace VelquorAPI {
class SignInSession;
}

// Where the user says what was wrong with one recognition: the kinds of
// mistake, a comment of at most 1000 characters, and whether to be asked
// again. Send posts the report and closes at once; Cancel sends nothing.
// The report is of the sign-in the vote was made in: it goes with that
// sign-in's token, and the dialog closes as cancelled when it ends; with no
// sign-in given, with the token of now.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxCommentLength = 1000;

    ReportDialog(QWidget* parent, QString vuzaId, VelquorAPI::SignInSession* session = nullptr);
    ~ReportDialog() override;

    Ui_ReportDialog* form() { return &ui; }

private:
    void send();
    void limitComment();
    void cutExcess();
    void onDontShowChanged(int state);

    Ui_ReportDialog ui;
    QString vuzaId;
    VelquorAPI::SignInSession* session;
    bool cutPending = false;
};
