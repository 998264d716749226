/*
 * Builds the pages of the sign-in card, wires their signals together and moves between them by
 * index. Pages do not know each other: each emits a signal, and the dialog answers by switching
 * the page, passing on an address or finishing. A password login that needs a second factor goes
 * through onMfaVerificationRequired(), which hands e-mail and token to the code pages and
 * remembers the method for later returns. Successful ways in meet in signIn(), and the ways back
 * in backToLogin(). The frame has no title bar, so the dialog also draws its shadow and places its
 * close buttons itself.
 */
#include "logindialog.h"
#include "ui_logindialog.h"

#include "appicons.h"
#include "boundednetworkmanager.h"
#include "desktopcompositing.h"
#include "forgotpassinfowidget.h"
#include "forgotpasswidget.h"
#include "loginwidget.h"
#include "loginwithbrowserwidget.h"
#include "mfabackupcodeswidget.h"
#include "mfabackupcodewidget.h"
#include "mfaemailverificationwidget.h"
#include "mfatotpverificationwidget.h"
#include "mousedragging.h"
#include "returnkeyfilter.h"
#include "settingskeys.h"
#include "signupwidget.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QPushButton>

namespace {

const QString kCloseButtonStyle = QStringLiteral(
    "QPushButton { background: white; border: none; }"
    "QPushButton:hover { background: rgba(125, 130, 156, 20%); border-width: 1px; border-style: solid; "
    "border-color: rgba(125, 130, 156, 0.3); border-radius: 3px; }"
    "QPushButton:pressed { background: rgba(125, 130, 156, 50%); border-width: 1px; border-style: solid; "
    "border-color: rgba(125, 130, 156, 0.3); border-radius: 3px;}");

} // namespace

LoginDialog::LoginDialog(bool hasAccount, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LoginDialog>())
{
    dragging = new MouseDragging(this);
    // Created ahead of the pages because the login and forgotten-password pages take it in their
    // constructors.
    networkManager = new BoundedNetworkManager(this);

    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(utils::appIcon());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setWindowTitle(QApplication::applicationName());

    // Creates mainFrame and the layout, which decorateFrame() and the pages below need.
    ui->setupUi(this);
    decorateFrame();

    // The order of the addWidget() calls from here on must match the Page enum, as showPage() uses
    // its values as stack indexes. The forgotten-password page, for example, is added fourth and
    // so has index 3, which is ForgotPassPage. A page inserted in between shifts those after it.
    loginWidget = new LoginWidget(networkManager, ui->mainFrame);
    ui->mainFrame->addWidget(loginWidget);
    connect(loginWidget, &LoginWidget::wantSignUp, this, [this] { showPage(SignUpPage); });
    connect(loginWidget, &LoginWidget::loggedIn, this, &LoginDialog::signIn);
    // The handler may name a page that is created further down, since it reads the member when the
    // signal arrives. Focus is set after the switch because changing the page can move the focus
    // by itself.
    connect(loginWidget, &LoginWidget::forgotPassword, this, [this] {
        forgotPassWidget->clearEmail();
        showPage(ForgotPassPage);
        forgotPassWidget->focusEmail();
    });
    connect(loginWidget, &LoginWidget::loginWithBrowserClicked, this, [this] {
        showPage(LoginWithBrowserPage);
        loginWithBrowserWidget->start();
    });
    connect(loginWidget, &LoginWidget::mfaVerificationRequired, this, &LoginDialog::onMfaVerificationRequired);

    signUpWidget = new SignUpWidget(ui->mainFrame);
    ui->mainFrame->addWidget(signUpWidget);
    connect(signUpWidget, &SignUpWidget::WantLogin, this, &LoginDialog::backToLogin);

    forgotPassInfoWidget = new ForgotPassInfoWidget(ui->mainFrame);
    ui->mainFrame->addWidget(forgotPassInfoWidget);
    connect(forgotPassInfoWidget, &ForgotPassInfoWidget::WantLogin, this, &LoginDialog::backToLogin);

    forgotPassWidget = new ForgotPassWidget(networkManager, ui->mainFrame);
    ui->mainFrame->addWidget(forgotPassWidget);
    // An empty address makes backToLogin() clear the e-mail field; the page shown after a sent
    // link passes its address instead.
    connect(forgotPassWidget, &ForgotPassWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(forgotPassWidget, &ForgotPassWidget::linkWasSent, this, [this](const QString& email) {
        forgotPassInfoWidget->setEmail(email);
        showPage(ForgotPassInfoPage);
    });

    loginWithBrowserWidget = new LoginWithBrowserWidget(ui->mainFrame);
    ui->mainFrame->addWidget(loginWithBrowserWidget);
    connect(loginWithBrowserWidget, &LoginWithBrowserWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(loginWithBrowserWidget, &LoginWithBrowserWidget::loginSucceeded, this, &LoginDialog::signIn);

    mfaEmailWidget = new MfaEmailVerificationWidget(ui->mainFrame);
    ui->mainFrame->addWidget(mfaEmailWidget);
    connect(mfaEmailWidget, &MfaEmailVerificationWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(mfaEmailWidget, &MfaEmailVerificationWidget::useBackupCodeButtonClicked, this,
            [this] { showPage(MfaBackupCodePage); });
    connect(mfaEmailWidget, &MfaEmailVerificationWidget::verified, this, &LoginDialog::signIn);

    mfaTotpWidget = new MfaTotpVerificationWidget(ui->mainFrame);
    ui->mainFrame->addWidget(mfaTotpWidget);
    connect(mfaTotpWidget, &MfaTotpVerificationWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(mfaTotpWidget, &MfaTotpVerificationWidget::useBackupCodeButtonClicked, this,
            [this] { showPage(MfaBackupCodePage); });
    connect(mfaTotpWidget, &MfaTotpVerificationWidget::verified, this, &LoginDialog::signIn);

    mfaBackupCodeWidget = new MfaBackupCodeWidget(ui->mainFrame);
    ui->mainFrame->addWidget(mfaBackupCodeWidget);
    connect(mfaBackupCodeWidget, &MfaBackupCodeWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(mfaBackupCodeWidget, &MfaBackupCodeWidget::useVerificationCodeButtonClicked, this,
            [this] { showCodePageOfMethod(); });
    // This signal carries a list as a third argument, which signing in does not need, so a lambda
    // drops it.
    connect(mfaBackupCodeWidget, &MfaBackupCodeWidget::verified, this,
            [this](const QString& email, const QString& token, const QStringList&) { signIn(email, token); });
    connect(mfaBackupCodeWidget, &MfaBackupCodeWidget::backupCodesRegenerated, this,
            [this](const QStringList& codes) {
                // The codes are filled in before the switch, so the page never appears with an
                // earlier set.
                mfaBackupCodesWidget->setBackupCodes(codes);
                showPage(MfaBackupCodesPage);
            });

    mfaBackupCodesWidget = new MfaBackupCodesWidget(ui->mainFrame);
    ui->mainFrame->addWidget(mfaBackupCodesWidget);
    connect(mfaBackupCodesWidget, &MfaBackupCodesWidget::backButtonClicked, this, [this] { backToLogin(QString()); });
    connect(mfaBackupCodesWidget, &MfaBackupCodesWidget::verified, this, &LoginDialog::signIn);

    showPage(hasAccount ? LoginPage : SignUpPage);
    loginWidget->focusEmail();

    for (QWidget* page : QList<QWidget*>{loginWidget, signUpWidget, forgotPassInfoWidget, forgotPassWidget,
                                         loginWithBrowserWidget, mfaEmailWidget, mfaBackupCodeWidget,
                                         mfaBackupCodesWidget})
        addCloseButton(page);
    ReturnKeyFilter::install(this);
}

LoginDialog::~LoginDialog() = default;

// Called from the constructor, before the window is shown, so translucency is already set when the
// native window is made. The shadow has no offset and therefore spreads evenly around the card.
void LoginDialog::decorateFrame()
{
    if (desktop::hasCompositingManager()) {
        // The card floats in a translucent margin that holds its shadow.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(ui->mainFrame);
        shadow->setBlurRadius(20);
        shadow->setColor(QColor(0, 0, 0, 40));
        shadow->setOffset(0, 0);
        ui->mainFrame->setGraphicsEffect(shadow);
        return;
    }
    // With nothing to blend it the margin would show black: the card alone,
    // with its own border as the frame.
    layout()->setContentsMargins(0, 0, 0, 0);
    setFixedSize(ui->mainFrame->size());
}

void LoginDialog::showPage(Page page)
{
    ui->mainFrame->setCurrentIndex(page);
}

// Clears the password as well, through resetForm(), so a returning user types it again.
void LoginDialog::backToLogin(const QString& email)
{
    loginWidget->resetForm(email);
    showPage(LoginPage);
    loginWidget->focusEmail();
}

// Emits before accept(), because accepting closes the dialog and, with WA_DeleteOnClose, schedules
// its deletion.
void LoginDialog::signIn(const QString& email, const QString& token)
{
    emit loggedIn(email, token);
    accept();
}

// Hands the credentials to the four second-factor pages at once, since the user can go from a code
// page to the backup code and on to the new codes without coming through here again. A later login
// overwrites them. The method must be stored before showCodePageOfMethod() reads it.
void LoginDialog::onMfaVerificationRequired(const QString& email, const QString& token, MfaMethod method)
{
    mfaMethod = method;
    mfaEmailWidget->setAuthData(email, token);
    mfaTotpWidget->setAuthData(email, token);
    mfaBackupCodeWidget->setAuthData(email, token, mfaMethod);
    mfaBackupCodesWidget->setAuthData(email, token);
    showCodePageOfMethod();
}

void LoginDialog::showCodePageOfMethod()
{
    switch (mfaMethod) {
    case MfaMethod::Email:
        showPage(MfaEmailPage);
        break;
    case MfaMethod::Totp:
        showPage(MfaTotpPage);
        break;
    // Leaves the current page in place; MfaMethod::None, the initial value, ends here too.
    default:
        qWarning().noquote() << "[LoginDialog] Unknown authentication method";
        break;
    }
}

// The button is 22 wide, so 46 leaves 24 to its right, equal to the 24 above it. In a frame 400
// wide it starts at 354 and ends at 376.
QPoint LoginDialog::closeButtonPosition() const
{
    return QPoint(ui->mainFrame->width() - 46, 24);
}

void LoginDialog::addCloseButton(QWidget* page)
{
    auto* button = new QPushButton(page);
    button->setObjectName(QStringLiteral("closeDialogButton"));
    button->setFixedSize(22, 22);
    button->move(closeButtonPosition());
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(QStringLiteral(":/images/new_design/icon-close.svg")));
    button->setStyleSheet(kCloseButtonStyle);
    // With a tray the program lives on, so only the dialog closes. It does so with accept(), as
    // signIn() does: the result code therefore does not tell whether a user signed in, only
    // loggedIn() does. The tray setting is read once, when the button is made.
    if (settings::kSystemTrayAvailable.value())
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
    else
        connect(button, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    closeButtons.append(button);
}

void LoginDialog::reject()
{
    // Deletion through WA_DeleteOnClose is deferred to the event loop, so the code after this call
    // still runs on a living dialog.
    QDialog::reject();
    if (!settings::kSystemTrayAvailable.value())
        QCoreApplication::quit();
}

void LoginDialog::resizeEvent(QResizeEvent* event)
{
    // The buttons are in no layout, so they must be moved by hand to keep their distance from the
    // right edge.
    for (QPushButton* button : closeButtons)
        button->move(closeButtonPosition());
    QDialog::resizeEvent(event);
}
