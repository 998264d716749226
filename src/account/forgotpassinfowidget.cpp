/*
 * Shows the address given to setEmail and passes it on through WantLogin when the login button is
 * clicked.
 */
#include "forgotpassinfowidget.h"
#include "ui_forgotpassinfowidget.h"

#include "styles.h"

#include <QPushButton>

ForgotPassInfoWidget::ForgotPassInfoWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ForgotPassInfoWidget>())
{
    ui->setupUi(this);
    styles::applyBrandColors(this);
    // The member is read at click time, so the latest address is sent.
    connect(ui->but_login, &QPushButton::clicked, this, [this] { emit WantLogin(email); });
}

ForgotPassInfoWidget::~ForgotPassInfoWidget() = default;

void ForgotPassInfoWidget::setEmail(const QString& newEmail)
{
    email = newEmail;
    ui->le_email->setText(newEmail);
}
