/*
 * Builds the usage-limit dialogs and the upgrade address from an error id or a message. The id
 * selects source texts in maxLimitTexts, createMaxLimitDialog translates them and puts them over
 * the form's own, and upgradeAddress turns the same id into a page with a query. Both dialogs end
 * in setUpWindow, which must come after the form is set up. The caller gets a dialog that is not
 * yet shown.
 */
#include "limitdialogs.h"

#include "apierror.h"
#include "appicons.h"
#include "palette.h"
#include "pathsegment.h"
#include "serveraddresses.h"
#include "styles.h"
#include "ui_maxlimitwidget.h"
#include "ui_ratelimitwidget.h"

#include <QCoreApplication>
#include <QDialog>

namespace limitdialogs {

namespace {

// Has to match the context written in the QT_TRANSLATE_NOOP marks below; with a different name the
// lookup finds no translation and returns the source text.
const char* const kContext = "MaxLimitWidget";

// What every limit dialog shares: no help button, a fixed size (the
// window manager's hint for it exists only on Windows, so the size itself
// is fixed), deleted on close, the application's icon.
void setUpWindow(QDialog* dialog)
{
    dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint)
                           | Qt::MSWindowsFixedSizeDialogHint);
    // Freezes the size set by setupUi, so calling this earlier would fix the wrong one.
    dialog->setFixedSize(dialog->size());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowIcon(utils::appIcon());
}

QString translated(const QString& text)
{
    // translate takes its source text as UTF-8, hence the conversion back from QString.
    return text.isEmpty() ? text : QCoreApplication::translate(kContext, text.toUtf8().constData());
}

} // namespace

MaxLimitTexts maxLimitTexts(const QString& errorId)
{
    // An id that matches no branch returns this default, which leaves the form's texts in place
    // and its text label visible.
    MaxLimitTexts texts;
    if (errorId == VelquorAPI::ERROR_VUZA_MAX_LIMIT) {
        texts.textHidden = true;
    } else if (errorId == VelquorAPI::ERROR_VUZA_PRO_MAX_LIMIT) {
        // The macro only marks the literal for the translation tools and yields it unchanged; the
        // lookup follows in createMaxLimitDialog, in the language active then.
        texts.title = QT_TRANSLATE_NOOP("MaxLimitWidget", "Dize Limit Reached");
        texts.text = QT_TRANSLATE_NOOP("MaxLimitWidget",
                                       "You have reached your subscription limit, to make more Vuzas you must "
                                       "enable extra usage.\n\nYou can continue to use the editor for free, but "
                                       "without pasting Vuzas.");
        texts.button = QT_TRANSLATE_NOOP("MaxLimitWidget", "Enable Extra Usage");
    } else if (errorId == VelquorAPI::ERROR_VUZA_ORG_MAX_LIMIT) {
        texts.title = QT_TRANSLATE_NOOP("MaxLimitWidget", "Dize Limit Reached");
        texts.text = QT_TRANSLATE_NOOP("MaxLimitWidget",
                                       "Your organization has reached the Dize limit, to make more Vuzas an admin "
                                       "can enable extra usage.\n\nYou can continue to use the editor for free, "
                                       "but without pasting Vuzas.");
        texts.button = QT_TRANSLATE_NOOP("MaxLimitWidget", "Enable Extra Usage");
    } else if (errorId == VelquorAPI::ERROR_PDF_PAGE_MAX_LIMIT) {
        // The PDF branches replace the title alone, so text and button remain those of the form.
        texts.title = QT_TRANSLATE_NOOP("MaxLimitWidget", "You've reached your limit of free PDF pages this month!");
    } else if (errorId == VelquorAPI::ERROR_PDF_PAGE_PRO_MAX_LIMIT) {
        texts.title = QT_TRANSLATE_NOOP("MaxLimitWidget", "You've reached your subscription limit of PDF pages!");
    } else if (errorId == VelquorAPI::ERROR_PDF_PAGE_ORG_MAX_LIMIT) {
        texts.title = QT_TRANSLATE_NOOP("MaxLimitWidget", "Your organization has reached the limit of PDF pages!");
    }
    return texts;
}

QString upgradePage(const QString& errorId)
{
    if (errorId == VelquorAPI::ERROR_VUZA_ORG_MAX_LIMIT || errorId == VelquorAPI::ERROR_PDF_PAGE_ORG_MAX_LIMIT)
        return QStringLiteral("organizations");
    return QStringLiteral("upgrade");
}

QString upgradeAddress(const QString& errorId)
{
    // The arg call binds to the literal, not to the base address. Passing both values at once
    // matters: they are filled in together, so a percent sign and digit in the encoded id is not
    // taken for another place marker, as it could be with chained calls. An organisation id leads
    // to /organizations?error_id=, followed by the quoted id.
    const QString address =
        utils::accountsUrl()
        + QStringLiteral("/%1?error_id=\"%2\"").arg(upgradePage(errorId), utils::queryValue(errorId));
    return utils::addExpectedEmail(address);
}

QString linkColorName()
{
    // HexRgb leaves out the alpha part.
    return styles::BRAND_REGULAR.name(QColor::HexRgb).toLower();
}

QDialog* createMaxLimitDialog(QWidget* parent, const QString& errorId)
{
    auto* dialog = new QDialog(parent);
    // The form object may go out of scope here: it merely holds pointers, while the widgets belong
    // to the dialog.
    Ui::MaxLimitWidget form;
    form.setupUi(dialog);
    form.upgradeButton->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    const MaxLimitTexts texts = maxLimitTexts(errorId);
    if (!texts.title.isEmpty())
        form.titleLabel->setText(translated(texts.title));
    if (!texts.text.isEmpty())
        form.textLabel->setText(translated(texts.text));
    if (!texts.button.isEmpty())
        form.upgradeButton->setText(translated(texts.button));
    form.textLabel->setHidden(texts.textHidden);
    setUpWindow(dialog);
    return dialog;
}

QDialog* createRateLimitDialog(QWidget* parent, const QString& message)
{
    auto* dialog = new QDialog(parent);
    Ui::RateLimitWidget form;
    form.setupUi(dialog);
    form.error_text->setText(message);
    const QString color = linkColorName();
    // The address goes in last, so a "%1" inside it would not be replaced by the colour.
    form.label_2->setText(form.label_2->text().replace(QLatin1String("%1"), color)
                              .replace(QLatin1String("%2"), utils::termsUrl()));
    form.contact_us->setText(form.contact_us->text().replace(QLatin1String("%1"), color));
    setUpWindow(dialog);
    return dialog;
}

} // namespace limitdialogs
