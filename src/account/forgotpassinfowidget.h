#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ForgotPassInfoWidget;
}

// Says that a reset link went to an address, and leads back to the login
// with that address.
class ForgotPassInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ForgotPassInfoWidget(QWidget* parent = nullptr);
    ~ForgotPassInfoWidget() override;

    void setEmail(const QString& email);

signals:
    void WantLogin(const QString& email);

private:
    std::unique_ptr<Ui::ForgotPassInfoWidget> ui;
    QString email;
};
