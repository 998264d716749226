/*
 * Wires the sign-up page's two buttons: one opens the sign-up address in the browser, the other
 * asks the owner for the login page.
 */
#include "signupwidget.h"
#include "ui_signupwidget.h"

#include "styles.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

SignUpWidget::SignUpWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::SignUpWidget>())
{
    ui->setupUi(this);
    styles::applyBrandColors(this);
    ui->but_create_account->setStyleSheet(styles::filledButtonStyle(16, 30, 5, 8));
    connect(ui->but_create_account, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(signUpUrl())); });
    // The empty string means that no e-mail is known yet to pass on to the login.
    connect(ui->but_log_in, &QPushButton::clicked, this, [this] { emit WantLogin(QString()); });
}

SignUpWidget::~SignUpWidget() = default;

QString SignUpWidget::signUpUrl()
{
    // The host macro must be a string literal, because the compiler joins it with the path.
    return QStringLiteral(VELQUOR_PRODUCTION_ACCOUNTS_HOST "/signup");
}
