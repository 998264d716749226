#include "mfabackupcodeswidget.h"
#include "ui_mfabackupcodeswidget.h"

#include "filemodes.h"
#include "palette.h"
#include "startfolder.h"
#include "styles.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>

namespace {

MfaBackupCodesWidget::SaveFileQuestion& saveFileQuestion()
{
    static MfaBackupCodesWidget::SaveFileQuestion question;
    return question;
}

QString askForFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    if (saveFileQuestion())
        return saveFileQuestion()(parent, caption, proposed, filter);
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

} // namespace

MfaBackupCodesWidget::MfaBackupCodesWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MfaBackupCodesWidget>())
{
    ui->setupUi(this);
    // The form's font size becomes a second placeholder, so the codes can be
    // set smaller where the page has no room for all of them.
    codesSheet = ui->backupCodesLabel->styleSheet()
                     .arg(styles::PANEL_BACKGROUND.name())
                     .replace(QStringLiteral("font-size: %1px").arg(kCodesFontPx), QStringLiteral("font-size: %1px"));
    ui->backupCodesLabel->setStyleSheet(codesSheet.arg(kCodesFontPx));
    // The label takes the room the page has left, whatever it is; the codes
    // are fitted into it rather than pushed under the buttons.
    ui->backupCodesLabel->setMinimumHeight(0);
    ui->continueButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    ui->downloadButton->setStyleSheet(styles::pillButtonStyle());
    connect(ui->continueButton, &QPushButton::clicked, this, [this] { emit verified(email, token); });
    connect(ui->backButton, &QPushButton::clicked, this, &MfaBackupCodesWidget::backButtonClicked);
    connect(ui->downloadButton, &QPushButton::clicked, this, [this] { saveBackupCodes(); });
    // Nothing on the page takes the keys but the codes: Return confirms,
    // as the button does, while the page is on show.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* confirm = new QShortcut(QKeySequence(key), this);
        connect(confirm, &QShortcut::activated, ui->continueButton, &QPushButton::click);
    }
}

MfaBackupCodesWidget::~MfaBackupCodesWidget() = default;

void MfaBackupCodesWidget::setSaveFileQuestion(SaveFileQuestion question)
{
    saveFileQuestion() = std::move(question);
}

void MfaBackupCodesWidget::setAuthData(const QString& newEmail, const QString& newToken)
{
    email = newEmail;
    token = newToken;
}

void MfaBackupCodesWidget::setBackupCodes(const QStringList& codes)
{
    ui->backupCodesLabel->setText(codes.join(QLatin1Char('\n')));
    fitCodes();
}

void MfaBackupCodesWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCodes();
}

// They are shown only once: every code must be seen, so the font gives way
// where the lines would not fit the label.
void MfaBackupCodesWidget::fitCodes()
{
    QLabel* label = ui->backupCodesLabel;
    const int lines = label->text().count(QLatin1Char('\n')) + 1;
    const int room = label->contentsRect().height();
    QFont font = label->font();
    int pixels = kCodesFontPx;
    for (; pixels > kSmallestCodesFontPx; --pixels) {
        font.setPixelSize(pixels);
        // The label lays its lines out a font's whole height apart, more than
        // its line spacing where the font's leading is negative (the
        // program's own font, for one).
        const QFontMetrics metrics(font);
        if (qMax(metrics.lineSpacing(), metrics.height()) * lines <= room)
            break;
    }
    if (pixels != codesFontPx) {
        codesFontPx = pixels;
        label->setStyleSheet(codesSheet.arg(pixels));
    }
}

void MfaBackupCodesWidget::saveBackupCodes()
{
    const QString codes = ui->backupCodesLabel->text();
    if (codes.isEmpty())
        return;
    const QString proposed = utils::proposedSavePath(
        QStringLiteral("%1/backup-codes.txt").arg(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    const QString fileName =
        askForFile(this, QStringLiteral("Download backup codes"), proposed, QStringLiteral("Text files (*.txt)"));
    if (fileName.isEmpty())
        return;
    // Written beside the target and put in its place only once complete, so
    // a failed write is reported and leaves an existing file as it was: the
    // user must not confirm codes that were never saved. Unbuffered, so that
    // a write that fails is seen by the save file itself; a buffered one
    // would fail only while committing, and be committed all the same.
    QSaveFile file(fileName);
    bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                 && utils::applyFileMode(file, utils::FileUse::Private);
    if (saved) {
        const QByteArray bytes = codes.toUtf8();
        saved = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!saved) {
        file.cancelWriting();
        QMessageBox::information(this, QStringLiteral("Warning"), QStringLiteral("Can't access the file %1").arg(fileName),
                                 QMessageBox::Ok);
    }
}
