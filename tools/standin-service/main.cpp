// The stand-in service as a program, for using the application by hand
// without the cloud service: velquor-standin [--port N] [--state FILE].
// With --state it keeps what a person builds up (accounts, tokens, vuzas,
// PDFs: see statefile.h) in FILE, read at start and written after each
// request and at the end, so the next start goes on from there; without it
// everything lasts one run. GET
// "/standin/requests" answers with the record of every other request,
// GET "/standin/outbox" with the mails it "sent"; the other "/standin/"
// routes are in helperroutes.h.
//
// It starts with one demo account, signed in with a fixed token, and prints
// the address, the account and the token; the token is what the application
// stores as the signed-in user's ("AuthInfo": e-mail, token).
#include "helperroutes.h"
#include "loginarea.h"
#include "requestrecord.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "standinservice.h"
#include "statefile.h"
#include "vuzalistarea.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void requestQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

const QString demoEmail = QStringLiteral("demo@velquor.example");
const QString demoPassword = QStringLiteral("velquor-demo");
const QString demoToken = QStringLiteral("velquor-demo-token");

// One more account for each way a sign-in can go; all share the demo
// password. Their codes and links are printed as the mails are "sent".
struct Case { const char* email; const char* name; const char* mfa; bool verified; bool organisation; };
const Case cases[] = {
    {"mfa-email@velquor.example", "E-mail Code User", "email", true, false},
    {"mfa-totp@velquor.example", "Authenticator User", "totp", true, false},
    {"unverified@velquor.example", "Unverified User", "", false, false},
    {"sso@organisation.example", "Organisation User", "", true, true},
};
// Accounts at their limits, each with a fixed token as well: one whose
// allowance is used up, one on a paid plan likewise, one allowed two
// recognitions a minute.
struct LimitCase { const char* email; const char* name; const char* token; int remaining; bool pro; int perMinute; };
const LimitCase limitCases[] = {
    {"limit@velquor.example", "Used-up User", "velquor-limit-token", 0, false, 0},
    {"limit-pro@velquor.example", "Used-up Pro User", "velquor-limit-pro-token", 0, true, 0},
    {"busy@velquor.example", "Busy User", "velquor-busy-token", 50, false, 2},
};

// The accounts of a new stand-in; a restored state has them already, as
// they were left (a verified address, a changed password, a used allowance).
void addAccounts(standin::ServiceState& state)
{
    const standin::Account demo = state.addAccount(demoEmail, demoPassword, QStringLiteral("Demo User"));
    state.addToken(demoToken, demo.id);
    for (const Case& c : cases) {
        const standin::Account account = state.addAccount(QString::fromUtf8(c.email), demoPassword, QString::fromUtf8(c.name));
        state.updateAccount(account.id, [&](standin::Account& a) {
            a.mfaMethod = QString::fromUtf8(c.mfa);
            a.verified = c.verified;
            a.organisation = c.organisation;
        });
    }
    for (const LimitCase& c : limitCases) {
        const standin::Account account = state.addAccount(QString::fromUtf8(c.email), demoPassword, QString::fromUtf8(c.name));
        state.updateAccount(account.id, [&](standin::Account& a) {
            a.remainingVuzas = c.remaining;
            a.pro = c.pro;
            a.recognitionsPerMinute = c.perMinute;
        });
        state.addToken(QString::fromUtf8(c.token), account.id);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    const QStringList args = app.arguments();
    const int portIndex = args.indexOf("--port");
    if (portIndex >= 0 && portIndex + 1 < args.size())
        port = quint16(args.at(portIndex + 1).toUInt());
    const int stateIndex = args.indexOf("--state");
    const QString stateFile = stateIndex >= 0 && stateIndex + 1 < args.size() ? args.at(stateIndex + 1) : QString();

    standin::ServiceState state; // outlives the service, whose routes use it
    if (!stateFile.isEmpty() && QFile::exists(stateFile)) {
        QString error;
        if (!standin::loadStateFile(state, stateFile, &error)) {
            // Left as it is for the person to look at; nothing is overwritten.
            QTextStream(stderr) << "cannot read the stand-in's state " << stateFile << ": " << error << Qt::endl;
            return 1;
        }
    } else {
        addAccounts(state);
    }
    {
        auto guard = state.lock();
        state.area<standin::LoginArea>().onMail = [](const standin::OutboxMail& mail) {
            QTextStream err(stderr);
            err << "stand-in mail to " << mail.to << ": " << mail.subject;
            if (!mail.code.isEmpty())
                err << ": " << mail.code;
            if (!mail.link.isEmpty())
                err << ": " << mail.link;
            err << Qt::endl;
        };
    }

    standin::StandinService service;
    standin::registerServiceRoutes(service, state);
    standin::registerHelperRoutes(service, state);
    // The request record, for tests that drive the program from outside;
    // its own reads are left out of it.
    service.route(QStringLiteral("GET"), QStringLiteral("/standin/requests"), [&service](const standin::RecordedRequest&) {
        QList<standin::RecordedRequest> record;
        for (const standin::RecordedRequest& request : service.requests()) {
            if (!request.path.startsWith(QLatin1String("/standin/")))
                record.append(request);
        }
        return standin::Reply::json(standin::requestsToJson(record));
    });
    // The mails "sent" so far (multi-factor codes, links), oldest first.
    service.route(QStringLiteral("GET"), QStringLiteral("/standin/outbox"), [&state](const standin::RecordedRequest&) {
        QJsonArray mails;
        for (const standin::OutboxMail& mail : standin::outbox(state))
            mails.append(QJsonObject{{QStringLiteral("to"), mail.to},
                                     {QStringLiteral("kind"), mail.kind},
                                     {QStringLiteral("subject"), mail.subject},
                                     {QStringLiteral("code"), mail.code},
                                     {QStringLiteral("link"), mail.link}});
        return standin::Reply::json(mails);
    });
    // Signals only write to a pipe; the event loop quits when it reads it.
    // Set before the address is printed: whoever reads it may stop the
    // stand-in at once, and the state is still to be written then.
    if (::pipe(quitPipe) != 0)
        return 1;
    QSocketNotifier notifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, requestQuit);
    std::signal(SIGTERM, requestQuit);
    std::signal(SIGHUP, requestQuit);

    // Kept vuzas name their pictures at the port of the run that made them:
    // that port again when no other is asked for and it is free; on another
    // port the kept addresses move to it.
    const quint16 keptPort = portIndex < 0 ? standin::keptPicturePort(state) : 0;
    if (!(keptPort != 0 && service.start(keptPort)) && !service.start(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    standin::movePictureAddresses(state, service.url());
    // Standard output carries only the address (scripts read that one line);
    // the account is for people, on standard error.
    QTextStream(stdout) << service.url().toString() << Qt::endl;
    QTextStream(stderr) << "stand-in demo account: " << demoEmail << " (password " << demoPassword
                        << "), token " << demoToken << Qt::endl;
    for (const Case& c : cases)
        QTextStream(stderr) << "stand-in sign-in case: " << c.email << " (" << c.name << ", password " << demoPassword
                            << ")" << Qt::endl;
    for (const LimitCase& c : limitCases)
        QTextStream(stderr) << "stand-in limit case: " << c.email << " (" << c.name << ", password " << demoPassword
                            << "), token " << c.token << Qt::endl;

    // The state is written once the requests that came in have been
    // answered (a burst of them makes one write), and at the end.
    int savedCount = -1;
    const auto save = [&] {
        const int count = service.requestCount();
        if (stateFile.isEmpty() || count == savedCount)
            return;
        QString error;
        if (!standin::saveStateFile(state, stateFile, &error))
            QTextStream(stderr) << "cannot write the stand-in's state " << stateFile << ": " << error << Qt::endl;
        savedCount = count;
    };
    QTimer saveTimer;
    QObject::connect(&saveTimer, &QTimer::timeout, &app, save);
    if (!stateFile.isEmpty())
        saveTimer.start(250);
    const int code = app.exec();
    service.stop();
    save();
    return code;
}
