// The pure parts of the capture flow and the shell: the recognition options,
// the decision on an answer, the tray texts, the milestone event body and the
// arguments of a restart.
#include "apihandler.h"
#include "application.h"
#include "settingsaccessors.h"
#include "metatypes.h"
#include "milestoneevent.h"
#include "recognitionoptions.h"
#include "recognitionoutcome.h"
#include "resultformat.h"
#include "settingskeys.h"
#include "testmain.h"
#include "traytexts.h"
#include "vuzaresult.h"

#include <QJsonArray>
#include <QJsonDocument>

using recognition::Outcome;
using VelquorAPI::ApiError;

// QVariant has to know this enum before addColumn and QFETCH can carry it in the decide() table.
// The macro has to stand at global scope, outside any namespace, and ahead of its first use.
Q_DECLARE_METATYPE(Outcome::Action)

namespace {

// Builds the expected delimiter pairs as whole arrays, so that one comparison covers the opening
// text, the closing text and their order.
QJsonArray strings(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// The rows check only whether a vuza is there and never compare its id or times, so fixed values
// will do.
VelquorVuzaPtr someVuza()
{
    return std::make_shared<VelquorVuza>("v1", 1700000000, 1700000000);
}

} // namespace

// Slots with a `_data` partner run once for each row of that table, the others once. Nothing here
// sends a request: results and errors are filled in by hand and given straight to the functions
// under test, while options and event bodies are built from the stored settings.
class TestRecognitionUnits : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before init() and the first test, so the program's own value types are registered
    // before a test stores or reads a setting of such a type.
    void initTestCase() { metatypes::registerValueTypes(); }
    // Runs before each test function and also before each data row, so every row starts from
    // default settings. The counter checks that begin at 0 and the checks for a missing email
    // depend on this.
    void init() { QSettings().clear(); }

    // Pairs the stored delimiter choices with the arrays that should reach the service. The inline
    // and the block choice are mapped independently of each other, which the mixed rows at the end
    // show.
    void options_data()
    {
        QTest::addColumn<int>("inlineDelim");
        QTest::addColumn<int>("blockDelim");
        QTest::addColumn<QJsonValue>("inlineArray");
        QTest::addColumn<QJsonValue>("displayArray");
        // QJsonObject::value() gives Undefined for a key that is not there, so comparing with this
        // value asserts that the key is missing. A JSON null would be a different value and would
        // not match.
        const QJsonValue absent = QJsonValue(QJsonValue::Undefined);
        QTest::newRow("0 0") << 0 << 0 << QJsonValue(strings({"$", "$"}))
                             << QJsonValue(strings({"\n$$\n", "\n$$\n"}));
        QTest::newRow("1 1") << 1 << 1 << QJsonValue(strings({"\\(", "\\)"}))
                             << QJsonValue(strings({"\n\\[\n", "\n\\]\n"}));
        QTest::newRow("1 2") << 1 << 2 << QJsonValue(strings({"\\(", "\\)"}))
                             << QJsonValue(strings({"\n\\begin{equation*}\n", "\n\\end{equation*}\n"}));
        QTest::newRow("1 3") << 1 << 3 << QJsonValue(strings({"\\(", "\\)"}))
                             << QJsonValue(strings({"\n\\begin{align*}\n", "\n\\end{align*}\n"}));
        // Inline choice 2 and block choice 4 send no array at all. The next two rows leave out one
        // key at a time: "0 4" keeps only the inline pair, "2 0" only the display pair.
        QTest::newRow("2 4") << 2 << 4 << absent << absent;
        QTest::newRow("0 4") << 0 << 4 << QJsonValue(strings({"$", "$"})) << absent;
        QTest::newRow("2 0") << 2 << 0 << absent << QJsonValue(strings({"\n$$\n", "\n$$\n"}));
    }

    void options()
    {
        QFETCH(int, inlineDelim);
        QFETCH(int, blockDelim);
        QFETCH(QJsonValue, inlineArray);
        QFETCH(QJsonValue, displayArray);
        utils::ResultFormat format;
        format.inlineDelim = inlineDelim;
        format.blockDelim = blockDelim;
        // buildOptions() is given only a version, so the format has to be stored before the call
        // to have an effect on the result.
        utils::setResultFormat(format);

        const QJsonObject options = recognition::buildOptions("03.00.0160");
        // QJsonObject returns its keys sorted, so this list is alphabetical. The comparison also
        // fails when a further top-level key appears.
        QCOMPARE(options.keys(), QStringList({"config", "metadata"}));
        const QJsonObject config = options.value("config").toObject();
        QCOMPARE(config.value("math_inline_delimiters"), inlineArray);
        QCOMPARE(config.value("math_display_delimiters"), displayArray);
        // Seven keys are sent whatever the delimiters, and each array that is present adds one:
        // row "1 1" gives 7 + 1 + 1 = 9, row "0 4" gives 8 and row "2 4" gives 7. A new config key
        // needs this number raised.
        QCOMPARE(config.size(), 7 + !inlineArray.isUndefined() + !displayArray.isUndefined());
        // From here on the seven fixed keys are compared. Apart from the result format the
        // settings are empty, so those that follow a setting show its default.
        QCOMPARE(config.value("idiomatic_eqn_arrays"), QJsonValue(true));
        QCOMPARE(config.value("rm_fonts"), QJsonValue(false));
        QCOMPARE(config.value("ocr_version"), QJsonValue(2));
        QCOMPARE(config.value("vmd_version"), QJsonValue("1.2.17"));
        QCOMPARE(config.value("include_diagrams"), QJsonValue(true));
        QCOMPARE(config.value("include_equation_tags"), QJsonValue(true));
        QCOMPARE(config.value("disable_itemize"), QJsonValue(false));
    }

    // Building the options is not a pure read: it also replaces an unusable user id, counts the
    // screenshot and stores its time. The two calls below share one set of settings, so the second
    // sees what the first one left.
    void optionsSettingsAndMetadata()
    {
        // Each of these four is the opposite of the default that options() checks, so a setting
        // that was ignored would show. kItemizeLists is sent inverted: false here becomes
        // disable_itemize true.
        settings::kSetRmFonts.setValue(true);
        settings::kItemizeLists.setValue(false);
        settings::kEnhancedDiagramData.setValue(false);
        settings::kIdiomaticEquationArraysEnabled.setValue(false);
        // Nine characters are not accepted as an id. The call below has to replace them with 32
        // lowercase hexadecimal digits.
        settings::kUserId.setValue("too-short");

        QJsonObject options = recognition::buildOptions("04.01.0001");
        const QJsonObject config = options.value("config").toObject();
        QCOMPARE(config.value("rm_fonts"), QJsonValue(true));
        QCOMPARE(config.value("disable_itemize"), QJsonValue(true));
        QCOMPARE(config.value("include_diagrams"), QJsonValue(false));
        QCOMPARE(config.value("idiomatic_eqn_arrays"), QJsonValue(false));

        QJsonObject metadata = options.value("metadata").toObject();
        const QString userId = metadata.value("user_id").toString();
        QCOMPARE(userId.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(userId).hasMatch());
        // The new id is written back to the settings. Otherwise each call would make another one,
        // and the comparison with userId after the second call would fail.
        QCOMPARE(settings::kUserId.value(), userId);
        // The count sent is the one from before this screenshot, and the stored counter is raised
        // afterwards: the first call sends 0 and leaves 1, the second sends 1 and leaves 2.
        QCOMPARE(metadata.value("count"), QJsonValue(0));
        QCOMPARE(metadata.value("platform").toString(), QSysInfo::productType() + " " + QSysInfo::productVersion());
        QCOMPARE(metadata.value("skip_recrop"), QJsonValue(true));
        QCOMPARE(metadata.value("input_type"), QJsonValue("crop"));
        QVERIFY(!metadata.contains("email"));
        QCOMPARE(metadata.value("version"), QJsonValue("quillon.windows@04.01.0001"));
        QCOMPARE(settings::kCountTakenScreenshots.value(), 1);
        // The stored time is compared with the clock now, with a minute's tolerance either way,
        // since the exact moment of the call is not known here.
        QVERIFY(qAbs(settings::kLastScreenshot.value().secsTo(QDateTime::currentDateTimeUtc())) < 60);

        settings::kSavedEmail.setValue("ann@velquor.example");
        // With an address saved, the metadata gains the email key that was missing in the first
        // call.
        options = recognition::buildOptions("03.00.0160");
        metadata = options.value("metadata").toObject();
        QCOMPARE(metadata.value("count"), QJsonValue(1));
        QCOMPARE(metadata.value("user_id").toString(), userId);
        QCOMPARE(metadata.value("email"), QJsonValue("ann@velquor.example"));
        QCOMPARE(settings::kCountTakenScreenshots.value(), 2);

        // The text has to be exactly Qt's indented form, and parsing it has to give back an equal
        // object, so nothing is lost on the way.
        const QByteArray text = recognition::serializeOptions(options);
        QCOMPARE(text, QJsonDocument(options).toJson(QJsonDocument::Indented));
        QCOMPARE(QJsonDocument::fromJson(text).object(), options);
    }

    // Each row is one answer and the number of the send it belongs to, counted from 0. In these
    // rows a failure is logged just where the outcome is Retry or GiveUp. The text of the two
    // quota rows is not compared, since decide() checks the error id there.
    void decide_data()
    {
        QTest::addColumn<int>("netCode");
        QTest::addColumn<QStringList>("errorIds");
        QTest::addColumn<bool>("withVuza");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<Outcome::Action>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("logFailure");

        const QString generic = APIHandler::kGenericErrorText;
        // The give-up texts say what failed in words (giveUpTexts below).
        const QString access = "Could not access server. Please check your network connection and try again.";
        const QString cut =
            "The connection was cut before the service's whole answer arrived. Please try again.";
        QTest::newRow("success") << 0 << QStringList() << true << 0 << Outcome::Success << QString() << false;
        // Attempts 0 to 2 ask for another send and attempt 3 gives up, so a picture is sent four
        // times at most.
        QTest::newRow("drop, first send") << 2 << QStringList() << false << 0 << Outcome::Retry << QString() << true;
        QTest::newRow("drop, third repeat") << 2 << QStringList() << false << 2 << Outcome::Retry << QString()
                                            << true;
        // Code 2 has a text of its own on giving up, because the service was reached and the
        // connection then dropped. The four rows below it, with codes 3, 99, 1 and 101, share the
        // network text.
        QTest::newRow("drop, last") << 2 << QStringList() << false << 3 << Outcome::GiveUp << cut << true;
        QTest::newRow("host not found, last")
            << 3 << QStringList() << false << 3 << Outcome::GiveUp << access << true;
        QTest::newRow("unknown network error, last")
            << 99 << QStringList() << false << 3 << Outcome::GiveUp << access << true;
        QTest::newRow("connection refused, last")
            << 1 << QStringList() << false << 3 << Outcome::GiveUp << access << true;
        QTest::newRow("proxy refused, last")
            << 101 << QStringList() << false << 3 << Outcome::GiveUp << access << true;
        // decide() sets no HTTP status, so the words in brackets are the error's own text,
        // "failed". With status 500 the wording is another one, as giveUpTexts_data() shows.
        QTest::newRow("server error, last") << 401 << QStringList() << false << 3 << Outcome::GiveUp
                                            << "The service's answer could not be used (failed)." << true;
        QTest::newRow("quota") << 201 << QStringList{"vuza_max_limit"} << false << 0 << Outcome::MaxLimit
                               << QString() << false;
        // This is attempt 3, which would otherwise give up: a quota id decides the outcome
        // whatever the number of the send.
        QTest::newRow("PDF quota") << 201 << QStringList{"pdf_page_org_max_limit"} << false << 3
                                   << Outcome::MaxLimit << QString() << false;
        QTest::newRow("rate") << 299 << QStringList{"too_many_requests_minute"} << false << 0
                              << Outcome::RateLimit << "message of too_many_requests_minute" << false;
        QTest::newRow("delinquent") << 201 << QStringList{"delinquent_org"} << false << 0 << Outcome::Delinquent
                                    << "message of delinquent_org" << false;
        // An id that has no outcome of its own is handled like a plain network failure and is sent
        // again.
        QTest::newRow("other id is repeated") << 302 << QStringList{"server_busy"} << false << 0
                                              << Outcome::Retry << QString() << true;
        // Both ids name a limit or an account state, but an id decides only when it is the sole
        // one. With two, the send is repeated.
        QTest::newRow("two ids are repeated") << 201 << QStringList{"vuza_max_limit", "delinquent_user"} << false
                                              << 0 << Outcome::Retry << QString() << true;
        // Without a network error, an answer that has neither a vuza nor errors is still not a
        // success. The user gets the generic text.
        QTest::newRow("error reply without errors") << 0 << QStringList() << false << 0 << Outcome::ShowError
                                                    << generic << false;
        // Errors outweigh a vuza that came with them, so this is no Success. Each message is
        // followed by a line break, the last one included.
        QTest::newRow("two errors and a vuza")
            << 0 << QStringList{"a", "b"} << true << 0 << Outcome::ShowError
            << "message of a\nmessage of b\n" << false;
        QTest::newRow("two errors, no vuza") << 0 << QStringList{"a", "b"} << false << 0 << Outcome::ShowError
                                             << "message of a\nmessage of b\n" << false;
    }

    void decide()
    {
        QFETCH(int, netCode);
        QFETCH(QStringList, errorIds);
        QFETCH(bool, withVuza);
        QFETCH(int, attempt);
        QFETCH(Outcome::Action, action);
        QFETCH(QString, text);
        QFETCH(bool, logFailure);

        auto result = std::make_shared<VelquorAPI::VuzaResult>();
        result->netError.code = netCode;
        result->netError.text = netCode ? "failed" : QString();
        for (const QString& id : errorIds)
            result->apiErrors.append(ApiError{id, "message of " + id});
        if (withVuza)
            result->vuza = someVuza();
        QVERIFY(!withVuza || result->vuza);

        const Outcome outcome = recognition::decide(result, attempt);
        QCOMPARE(outcome.action, action);
        QCOMPARE(outcome.logFailure, logFailure);
        // A quota outcome hands on the error id in place of a message, so the row's text is left
        // out of the comparison there.
        if (action == Outcome::MaxLimit)
            QCOMPARE(outcome.errorId, errorIds.first());
        else
            QCOMPARE(outcome.message, text);
        // The flag tells whether there is a vuza to go with the shown errors. It is checked for
        // this action only, so nothing is promised about it for the others.
        if (action == Outcome::ShowError)
            QCOMPARE(outcome.withVuza, withVuza);
    }

    // The last message of a picture given up: a service out of reach in the
    // words it always had, without Qt's code and text of the error; an
    // answer of the service with its status in words, or the service's own
    // message when it sent one.
    void giveUpTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString access = "Could not access server. Please check your network connection and try again.";
        QTest::newRow("connection refused") << 1 << 0 << QString() << access;
        QTest::newRow("host not found") << 3 << 0 << QString() << access;
        QTest::newRow("time-out") << 4 << 0 << QString() << access;
        QTest::newRow("answered 500")
            << 401 << 500 << QString() << "The service ran into an error (HTTP 500). Please try again later.";
        // A message from the service replaces the wording made from the status, so "HTTP 503" does
        // not appear.
        QTest::newRow("answered 503 with a message") << 403 << 503 << "Recognition is paused for maintenance."
                                                     << "Recognition is paused for maintenance.";
        QTest::newRow("no network error") << 0 << 0 << QString() << QString(APIHandler::kGenericErrorText);
    }

    void giveUpTexts()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(QString, message);
        VelquorAPI::NetError error;
        error.code = code;
        // Every failing row carries this same text, the time-out and the HTTP rows too. The exact
        // comparison below would fail if it found its way into the message for the user.
        error.text = code ? "Connection refused" : QString();
        error.status = status;
        error.serviceMessage = message;
        // QTEST compares with the current row's "text" column itself, which is why that column is
        // not fetched above.
        QTEST(recognition::giveUpText(error), "text");
    }

    // Only a send whose whole picture went out and whose answer was cut or
    // never came may have made a vuza; one that never went out whole, or
    // that the service refused, did not.
    void mayHaveBeenMade_data()
    {
        QTest::addColumn<bool>("wholeSent");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("made");
        QTest::newRow("cut after 200 OK") << true << 2 << 200 << true;
        QTest::newRow("closed before any answer") << true << 2 << 0 << true;
        QTest::newRow("time-out after the picture went") << true << 5 << 0 << true;
        // The same code and status as the row "closed before any answer", but the picture did not
        // go out whole, and that alone turns the answer to false.
        QTest::newRow("cut while sending") << false << 2 << 0 << false;
        QTest::newRow("connection refused") << false << 1 << 0 << false;
        QTest::newRow("answered 500") << true << 401 << 500 << false;
        QTest::newRow("answered 429") << true << 299 << 429 << false;
        // With code 0 the answer arrived without an error, so nothing is in doubt and the function
        // says false, although the whole picture was sent.
        QTest::newRow("answered") << true << 0 << 200 << false;
    }

    void mayHaveBeenMade()
    {
        QFETCH(bool, wholeSent);
        QFETCH(int, code);
        QFETCH(int, status);
        auto result = std::make_shared<VelquorAPI::VuzaResult>();
        result->wholeRequestSent = wholeSent;
        result->netError.code = code;
        result->netError.status = status;
        QTEST(recognition::mayHaveBeenMade(result), "made");
        // A result of the base type carries no picture's send, so it has to give false and must
        // not be read as a VuzaResult.
        QVERIFY(!recognition::mayHaveBeenMade(std::make_shared<VelquorAPI::Result>()));
    }

    void decideOtherResults()
    {
        // A null pointer and a result that is no VuzaResult both end as Invalid, without a retry.
        QCOMPARE(recognition::decide(VelquorAPI::ResultPtr(), 0).action, Outcome::Invalid);
        QCOMPARE(recognition::decide(std::make_shared<VelquorAPI::Result>(), 0).action, Outcome::Invalid);
        VelquorAPI::NetError error;
        error.code = 2;
        error.text = "Connection closed";
        QCOMPARE(recognition::failureLogText(error), QString("Recognition failed, net error: 2 Connection closed"));
    }

    // Being signed in chooses the word, and a hint that is not empty follows after three spaces.
    // With the hotkey taken, enabled stays true but the hint is empty, and then no spaces are left
    // at the end.
    void trayTexts_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("text");
        QTest::newRow("signed in, hotkey") << true << true << "CTRL + ALT + M" << "Get LaTeX   CTRL + ALT + M";
        QTest::newRow("signed in, hotkey taken") << true << true << "" << "Get LaTeX";
        QTest::newRow("signed in, hotkey off") << true << false << "" << "Get LaTeX";
        QTest::newRow("signed out, hotkey") << false << true << "CTRL + ALT + M" << "Login   CTRL + ALT + M";
        QTest::newRow("signed out, hotkey off") << false << false << "" << "Login";
    }

    void trayTexts()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, enabled);
        QFETCH(QString, hint);
        QFETCH(QString, text);
        QCOMPARE(traytexts::captureEntry(signedIn, enabled, hint), text);
    }

    void otherTrayTexts()
    {
        QCOMPARE(traytexts::openAppEntry(true, true, "CTRL + ALT + O"), QString("Open App Window   CTRL + ALT + O"));
        // The hint is not empty here, so it is the false second argument that keeps it out of the
        // entry.
        QCOMPARE(traytexts::openAppEntry(true, false, "CTRL + ALT + O"), QString("Open App Window"));
        QCOMPARE(traytexts::openAppEntry(false, false, "CTRL + ALT + O"), QString("Open App Window"));
        QCOMPARE(traytexts::logoutEntry("ann@velquor.example"), QString("Logout of ann@velquor.example"));
        QCOMPARE(traytexts::toolTip("Velquor Quarvint Tool", "9.9", false), QString("Velquor Quarvint Tool (9.9)"));
        QCOMPARE(traytexts::toolTip("Velquor Quarvint Tool", "9.9", true),
                 QString("Velquor Quarvint Tool (9.9)\nDize recognition is in progress..."));
    }

    void milestoneEvent()
    {
        QJsonObject body = milestoneEventBody("install", QString());
        // The settings were empty when the body was built, so this also checks that the user id
        // stays the same from one request to the next.
        QCOMPARE(body.value("app_id").toString(), utils::userId());
        QCOMPARE(body.value("name"), QJsonValue("install"));
        QCOMPARE(body.value("platform"), QJsonValue("windows"));
        QCOMPARE(body.value("version"), QJsonValue("03.00.0160"));
        QVERIFY(!body.contains("metadata"));

        settings::kSavedEmail.setValue("saved@velquor.example");
        // An empty address argument falls back on the saved one. In the next call the saved
        // address is still there, and the one passed in wins over it.
        body = milestoneEventBody("install", QString());
        QCOMPARE(body.value("metadata").toObject(), QJsonObject({{"user_email", "saved@velquor.example"}}));
        body = milestoneEventBody("initial_login", "ann@velquor.example");
        QCOMPARE(body.value("metadata").toObject(), QJsonObject({{"user_email", "ann@velquor.example"}}));
    }

    // The program's own name, the first argument, is dropped. Exit code 213 adds the balloon
    // switch unless it is already there, and 212 passes the remaining arguments on unchanged,
    // including a balloon switch from an earlier restart.
    void restartArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("restart");
        QTest::newRow("212") << QStringList{"velquor", "-startup"} << 212 << QStringList{"-startup"};
        QTest::newRow("213") << QStringList{"velquor", "-startup"} << 213
                             << QStringList{"-startup", "--hide-start-balloon"};
        QTest::newRow("213 once") << QStringList{"velquor", "--hide-start-balloon"} << 213
                                  << QStringList{"--hide-start-balloon"};
        QTest::newRow("212 keeps it") << QStringList{"velquor", "--hide-start-balloon"} << 212
                                      << QStringList{"--hide-start-balloon"};
    }

    void restartArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, restart);
        // Called on the class itself, so no Application object has to be created for this test.
        QCOMPARE(Application::restartArguments(arguments, exitCode), restart);
    }
};

VELQUOR_TEST_MAIN(TestRecognitionUnits)
#include "tst_recognitionunits.moc"
