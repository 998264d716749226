#pragma once

#include <QString>

class QDialog;
class QWidget;

// The two usage-limit dialogs (the forms MaxLimitWidget and
// RateLimitWidget) and the address of the upgrade page. The application
// decides when they open and what their buttons and links do.
namespace limitdialogs {

// What the vuza-limit dialog shows for one error id; an empty text leaves
// the form's own. Texts are the untranslated source texts.
struct MaxLimitTexts
{
    QString title;
    QString text;
    QString button;
    bool textHidden = false;
};
MaxLimitTexts maxLimitTexts(const QString& errorId);

// The accounts site's page that lifts the limit: "organizations" for the
// organisation ids, else "upgrade".
QString upgradePage(const QString& errorId);
// The accounts-site base, the page and error_id="<id>" (the id between two
// literal double quotes, also when empty), then the expected e-mail.
QString upgradeAddress(const QString& errorId);

// The brand colour as the links of the rate-limit dialog carry it:
// '#' and six lower-case hexadecimal digits.
QString linkColorName();

// The vuza-limit dialog for the id: form set up, texts chosen, the upgrade
// button styled; a fixed-size window without the help button that deletes
// itself when closed. Not shown yet.
QDialog* createMaxLimitDialog(QWidget* parent, const QString& errorId);
// The rate-limit dialog with the service's message and the brand colour in
// its links; the same window settings. Not shown yet.
QDialog* createRateLimitDialog(QWidget* parent, const QString& message);

} // namespace limitdialogs
