/*
 * Runs the feedback form from an empty state to a sent request. A chosen support type or category
 * calls updateForm, which shows the widgets that fit and clears the categories that do not; the
 * send button follows from what is shown, the description and the sending flag. Added files pass
 * size, duplicate and picture checks before they become tiles and entries of attachedFiles, two
 * sets that must stay in step. send copies this state into a record, and onSendFinished closes the
 * dialog or leaves it filled for another try. The end of the sign-in session closes the dialog at
 * whatever point it has reached.
 */
#include "feedbackdialog.h"
#include "ui_feedbackdialog.h"

#include "appdirs.h"
#include "appicons.h"
#include "feedbackdata.h"
#include "picturereader.h"
#include "provider.h"
#include "sendfeedbackrequest.h"
#include "serveraddresses.h"
#include "signinsession.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>

namespace {

// Qt's file dialogs take the patterns of a filter apart at spaces.
const QString kImageNameFilter = QStringLiteral("Image files (*.png *.jfif *.pjpeg *.jpeg *.pjp *.jpg)");
// Holds the same six extensions as the name filter above. The drop zone receives both, so a format
// added to one has to be added to the other.
const QStringList kImageExtensions{QStringLiteral(".png"),   QStringLiteral(".jfif"), QStringLiteral(".pjpeg"),
                                   QStringLiteral(".jpeg"),  QStringLiteral(".pjp"),  QStringLiteral(".jpg")};

// Ties a remove button to its file: addAttachment stores the path under this name and
// removeAttachment reads it back.
const char kFilePathProperty[] = "file_path";

// The text is what the user sees, the key is what goes into the record. Rewording a text leaves
// the request as it is; changing a key alters what is sent.
struct Choice
{
    const char* text;
    const char* key;
};

void addChoices(QComboBox* box, std::initializer_list<Choice> choices)
{
    for (const Choice& choice : choices)
        box->addItem(QString::fromUtf8(choice.text), QString::fromUtf8(choice.key));
    // Adding the first item selects it; nothing is chosen until the user picks.
    box->setCurrentIndex(-1);
}

// The check on the index keeps "nothing chosen" apart from a real key: it gives an empty string,
// otherwise the item data stored by addChoices.
QString currentKey(const QComboBox* box)
{
    return box->currentIndex() < 0 ? QString() : box->currentData().toString();
}

} // namespace

FeedbackDialog::FeedbackDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::FeedbackDialog), session(VelquorAPI::Provider::instance()->session())
{
    // The session pointer is fetched once and kept, so onSendFinished later asks about the sign-in
    // under which the dialog was opened.
    connect(session, &VelquorAPI::SignInSession::ended, this, &FeedbackDialog::endWithSignIn);
    setWindowTitle(QCoreApplication::applicationName());
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(utils::appIcon());
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);

    ui->setupUi(this);
    ui->label_4->setText(ui->label_4->text().arg(utils::userGuideUrl().toHtmlEscaped()));

    // The positions count here: updateForm compares the current index with 0 for a bug, 1 for
    // account support, 2 for a feature and 3 for general. Reordering or inserting an entry means
    // changing those numbers as well.
    addChoices(ui->supportTypeCombo, {{"Report a bug", "report_a_bug"},
                                      {"Account support", "account_support"},
                                      {"New feature request", "new_feature_request"},
                                      {"General", "general"}});
    addChoices(ui->bugCategoryCombo, {{"OCR/conversion", "ocr/conversion_bug"},
                                      {"User interface", "user_interface_bug"},
                                      {"Documentation", "documentation_bug"},
                                      {"Other", "other_bug"}});
    addChoices(ui->accountSupportTypeCombo, {{"Login", "login_account_support"},
                                             {"Profile updates", "profile_updates_account_support"},
                                             {"Billing", "billing_account_support"},
                                             {"Organization management", "organization_management_account_support"}});
    addChoices(ui->featureCategoryCombo, {{"OCR", "ocr_new_feature"},
                                          {"Quillon desktop", "quillon_desktop_new_feature"},
                                          {"Account management", "account_management_new_feature"}});

    ui->attachmentsFrame->setFilters(kImageNameFilter, kImageExtensions);

    // Connected only after the boxes are filled, so the selection changes made by addChoices do
    // not reach updateForm.
    for (QComboBox* box : {ui->supportTypeCombo, ui->bugCategoryCombo, ui->accountSupportTypeCombo,
                           ui->featureCategoryCombo}) {
        connect(box, &QComboBox::currentTextChanged, this, &FeedbackDialog::updateForm);
        box->installEventFilter(this);
    }
    connect(ui->descriptionEdit, &QPlainTextEdit::textChanged, this, &FeedbackDialog::updateSendButton);
    connect(ui->attachmentsFrame, &QDropZone::filesAdded, this, &FeedbackDialog::onFilesAdded);
    connect(ui->sendButton, &QPushButton::clicked, this, &FeedbackDialog::send);

    // No signal has arrived yet, so this first call hides the category boxes, the description and
    // the attachments.
    updateForm();

    auto* logShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_L), this);
    logShortcut->setContext(Qt::WindowShortcut);
    connect(logShortcut, &QShortcut::activated, this, &FeedbackDialog::openLogFolder);
}

// Defined here because the unique_ptr has to delete Ui::FeedbackDialog, which the header only
// declares; the complete type is known in this file.
FeedbackDialog::~FeedbackDialog() = default;

// Qt 5.15 does not paint the placeholder of a combo box without a current
// item in every style; it is painted here.
bool FeedbackDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QComboBox*>(watched);
    // The filter steps in for one case: a paint event of a combo box with no current item and a
    // placeholder to show. Everything else goes to the base class.
    if (!box || event->type() != QEvent::Paint || box->currentIndex() != -1 || box->placeholderText().isEmpty())
        return QDialog::eventFilter(watched, event);
    QStylePainter painter(box);
    QStyleOptionComboBox option;
    // The box's own initStyleOption is protected, so the option is filled by hand from the public
    // getters.
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = box->placeholderText();
    // The label may be drawn with either the ButtonText or the Text role, depending on the style,
    // so both take the placeholder colour.
    option.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::PlaceholderText));
    option.palette.setColor(QPalette::Text, option.palette.color(QPalette::PlaceholderText));
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // Returning true stops the event here; the box's own paint handler would otherwise draw over
    // this result.
    return true;
}

void FeedbackDialog::updateForm()
{
    const int type = ui->supportTypeCombo->currentIndex();

    struct Pair
    {
        QLabel* label;
        QComboBox* box;
        int type;
    };
    // The number is the index in the support type box that brings up the label and box of the row.
    // General, index 3, has no row and therefore no category.
    const Pair pairs[] = {{ui->bugCategoryLabel, ui->bugCategoryCombo, 0},
                          {ui->accountSupportTypeLabel, ui->accountSupportTypeCombo, 1},
                          {ui->featureCategoryLabel, ui->featureCategoryCombo, 2}};
    for (const Pair& pair : pairs) {
        pair.label->setVisible(type == pair.type);
        pair.box->setVisible(type == pair.type);
        // Before the dialog is first shown no box counts as visible, so all
        // three start cleared; later a change of type clears the others.
        if (!pair.box->isVisible() && pair.box->currentIndex() != -1) {
            // Without the blocker, clearing the box would emit currentTextChanged and enter
            // updateForm again in the middle of this loop.
            const QSignalBlocker blocker(pair.box);
            pair.box->setCurrentIndex(-1);
        }
    }

    // The description and attachments wait until the choice is complete. General is complete by
    // itself; the other types need a category. Since the loop above has cleared the boxes of other
    // types, a switch from a bug with "Other" chosen to account support gives false again until a
    // new category is picked.
    bool details = false;
    if (type == 3)
        details = true;
    else if (type != -1)
        details = ui->bugCategoryCombo->currentIndex() >= 0 || ui->accountSupportTypeCombo->currentIndex() >= 0 ||
                  ui->featureCategoryCombo->currentIndex() >= 0;

    ui->descriptionLabel->setVisible(details);
    ui->descriptionEdit->setVisible(details);
    if (details) {
        switch (type) {
        case 0:
            ui->descriptionLabel->setText(QStringLiteral("Bug description *"));
            break;
        case 1:
            ui->descriptionLabel->setText(QStringLiteral("Account support description *"));
            break;
        case 2:
            ui->descriptionLabel->setText(QStringLiteral("Feature description *"));
            break;
        // Reached for index 3 only, as details is false when no type is chosen.
        default:
            ui->descriptionLabel->setText(QStringLiteral("General description *"));
            break;
        }
    }
    ui->attachmentsLabel->setVisible(details);
    ui->attachmentsFrame->setVisible(details);
    ui->attachmentsScrollArea->setVisible(details && !attachedFiles.isEmpty());

    updateSendButton();

    // Shrinks to the smallest height the layout allows; the word-wrapped
    // labels need their height at this width.
    QTimer::singleShot(0, this, [this] {
        // Deferred to the event loop so that the layout has taken in the changes of visibility.
        // The larger of both heights wins: a minimum of 300 with 340 needed at the present width
        // gives 340. With the dialog as context, the call is dropped if the dialog is destroyed
        // first.
        int height = minimumSizeHint().height();
        if (layout() && layout()->hasHeightForWidth())
            height = qMax(height, layout()->totalHeightForWidth(width()));
        resize(width(), height);
    });
}

void FeedbackDialog::updateSendButton()
{
    // The visible description stands for a completed type and category, so text left in a hidden
    // field does not enable the button. The sending flag blocks a second request while one is
    // under way.
    ui->sendButton->setEnabled(ui->descriptionEdit->isVisible() && !ui->descriptionEdit->toPlainText().isEmpty() &&
                               !sending);
    ui->sendButton->setText(sending ? QStringLiteral("Sending...") : QStringLiteral("Send"));
}

void FeedbackDialog::onFilesAdded(const QStringList& filePaths)
{
    // Holds one message, the latest, however many files are refused. Of three files with the
    // second too big, the first and third are attached and a single box follows.
    QString error;
    for (const QString& path : filePaths) {
        // The limit is 50 * 1024 * 1024 = 52428800 bytes; one byte more is refused.
        if (QFileInfo(path).size() > kMaxFileSize) {
            error = tr("File size shouldn't exceed 50MB");
            continue;
        }
        // Compares the path strings and skips a repeat without a message. removeAttachment relies
        // on there being one tile for each path.
        if (attachedFiles.contains(path))
            continue;
        // A file that is no picture is sent as it is, without a preview.
        PictureReader reader(path);
        const QImage preview = reader.readScaled(QSize(kPreviewSide, kPreviewSide));
        // Asked after the read, because a null preview alone does not tell a refused picture from
        // a file that is no picture.
        if (reader.tooLarge()) {
            qWarning().noquote() << "[FeedbackDialog]" << reader.errorText();
            error = reader.errorText();
            continue;
        }
        addAttachment(path, preview);
    }
    if (!error.isEmpty())
        QMessageBox::warning(this, QCoreApplication::applicationName(), error, QMessageBox::Ok);
    // Brings up the scroll area once the first file is attached.
    updateForm();
}

void FeedbackDialog::addAttachment(const QString& path, const QImage& preview)
{
    auto* tile = new QFrame(ui->attachmentsScrollAreaContents);
    tile->setFixedSize(kPreviewSide, kPreviewSide);

    auto* picture = new QLabel(tile);
    picture->setFixedSize(kPreviewSide, kPreviewSide);
    picture->setAlignment(Qt::AlignCenter);
    // A small picture is shown at the tile's size too.
    if (!preview.isNull())
        picture->setPixmap(QPixmap::fromImage(
            preview.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

    auto* remove = new QPushButton(tile);
    remove->setFlat(true);
    // 52 + 28 = 80, the side of the tile, so the button sits in the upper right corner. It is
    // created after the picture and therefore lies above it.
    remove->setGeometry(52, 0, 28, 28);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setStyleSheet(QStringLiteral("QPushButton { qproperty-icon: none; qproperty-iconSize: 24px 24px; "
                                         "border: none; background-image: url(:/images/trash-danger.svg); "
                                         "background-repeat: no-repeat; }"
                                         "QPushButton:hover { background-image: url(:/images/trash-danger-active.svg); }"));
    remove->setProperty(kFilePathProperty, path);
    connect(remove, &QPushButton::clicked, this, &FeedbackDialog::removeAttachment);

    // Inserts before the layout's last item, which thus stays at the end while tiles keep the
    // order in which they were added.
    ui->horizontalLayout_2->insertWidget(ui->horizontalLayout_2->count() - 1, tile);
    attachedFiles.append(path);
}

void FeedbackDialog::removeAttachment()
{
    // Works only as a slot: sender() is null when the method is called directly, and it then does
    // nothing.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const QString path = button->property(kFilePathProperty).toString();
    if (path.isEmpty() || !attachedFiles.contains(path))
        return;
    // Removes the whole tile, the button's parent. It must be deferred, since the button is still
    // emitting clicked. A further click before the deletion finds the path gone from attachedFiles
    // and returns.
    button->parentWidget()->deleteLater();
    attachedFiles.removeAll(path);
    // The form changes only when the last file goes, as the scroll area is then hidden.
    if (attachedFiles.isEmpty())
        updateForm();
}

void FeedbackDialog::send()
{
    VelquorAPI::Provider* provider = VelquorAPI::Provider::instance();
    if (!provider->hasToken()) {
        qWarning() << "Failed to send feedback: token is empty";
        showBox(QMessageBox::Warning, tr("Failed to send feedback"));
        return;
    }

    VelquorAPI::FeedbackData record;
    record.text = ui->descriptionEdit->toPlainText();
    record.supportType = currentKey(ui->supportTypeCombo);
    // At most one category box has a choice, because updateForm clears the others. A bug of
    // category "Other" yields report_a_bug and other_bug; for General no box matches and the
    // category is not set.
    for (const QComboBox* box : {ui->bugCategoryCombo, ui->accountSupportTypeCombo, ui->featureCategoryCombo}) {
        if (box->currentIndex() >= 0) {
            record.category = currentKey(box);
            break;
        }
    }
    record.files = attachedFiles;

    VelquorAPI::SendFeedbackRequest* request = provider->createSendFeedbackRequest();
    // The request outlives a dialog closed meanwhile; its answer is then
    // heard by nobody.
    connect(request, &VelquorAPI::Request::finished, request, &QObject::deleteLater);
    // With the dialog as receiver, Qt cuts this connection when the dialog is destroyed.
    connect(request, &VelquorAPI::Request::finished, this, &FeedbackDialog::onSendFinished);
    request->exec(record);

    sending = true;
    updateSendButton();
}

void FeedbackDialog::onSendFinished(VelquorAPI::ResultPtr result)
{
    if (session->hasEnded()) {
        // Closed with its sign-in and not yet gone: the answer is no one's.
        qInfo() << "Feedback of a signed-out account answered";
        return;
    }
    sending = false;
    updateSendButton();
    // A null result counts as a failure, like an error result. The dialog then stays open with its
    // text and files, and the button is enabled again.
    if (result && !result->isError()) {
        // The box runs its own event loop, in which the sign-in may end and the dialog may be
        // deleted. The guarded pointer is therefore tested before the session member is touched.
        const QPointer<FeedbackDialog> self(this);
        showBox(QMessageBox::Information, tr("Feedback has been sent"));
        if (self && !session->hasEnded())
            accept();
        return;
    }
    qWarning() << "Failed to send feedback";
    showBox(QMessageBox::Warning, tr("Failed to send feedback"));
}

void FeedbackDialog::showBox(QMessageBox::Icon icon, const QString& text)
{
    // The box lives on the stack; as a child of the dialog it would be deleted by the dialog's
    // destructor if that ran during exec. Nothing after exec may use a member, for the same
    // reason. shownBox clears itself when the box is destroyed.
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    shownBox = &box;
    box.exec();
}

void FeedbackDialog::endWithSignIn()
{
    // Rejecting the box ends its exec, so the showBox call waiting there can return; the dialog is
    // closed after that request.
    if (shownBox)
        shownBox->reject();
    close();
}

void FeedbackDialog::openLogFolder()
{
    const QString folder = utils::logsDir();
    if (folder.isEmpty()) {
        QMessageBox::warning(this, tr("Velquor logs"), tr("Failed to get log folder"));
        return;
    }
    if (!QDir(folder).exists()) {
        QMessageBox::warning(this, tr("Velquor logs"), tr("Log folder does not exist"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
