#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SignUpWidget;
}

// The first page for someone who never signed in here: accounts are made on
// the accounts site, in the browser; a link leads to the password login.
class SignUpWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SignUpWidget(QWidget* parent = nullptr);
    ~SignUpWidget() override;

    // The production accounts site's sign-up page, whatever the staging
    // setting or the accounts-site override say.
    static QString signUpUrl();

signals:
    void WantLogin(const QString& email);

private:
    std::unique_ptr<Ui::SignUpWidget> ui;
};
