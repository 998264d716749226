// The request repeater: runs of at most five attempts with a shortened
// delay, its failure reasons and log lines, refusing a second run while one
// is going, and polling a vuza on the stand-in service until it is done.
#include "createvuzafromstrokesrequest.h"
#include "getvuzarequest.h"
#include "requestrepeater.h"
#include "requesttestkit.h"
#include "testmain.h"
#include "vuzarecords.h"
#include "vuzaresult.h"

#include <QTimer>

using namespace VelquorAPI;
using requesttestkit::LogCapture;

namespace {

// A request whose answers are given in advance; each send answers with the
// next one from the event loop.
class ScriptedRequest : public Request
{
    Q_OBJECT

public:
    explicit ScriptedRequest(QNetworkAccessManager* manager) : Request(manager, QString()) {}

    QString className() const override { return QStringLiteral("ScriptedRequest"); }

    // Counts the send at once but answers later, so a test can check right after exec() whether an
    // attempt has gone out while its result is still to come.
    void send()
    {
        ++sends;
        // The zero timer keeps the answer out of the call to send(), as with a network reply. With
        // this as its context object, the timer drops the answer if the request is deleted first.
        // An empty list gives a null result, because takeFirst() must not be called on one.
        QTimer::singleShot(0, this,
                           [this] { emit finished(answers.isEmpty() ? ResultPtr() : answers.takeFirst()); });
    }

    // Taken from the front when the timer fires, not when send() is called, so a test has to fill
    // the list before the event loop runs.
    QList<ResultPtr> answers;
    int sends = 0;
};

// Sets no error of its own, so the status alone decides how the repeater judges the attempt:
// "completed" ends a run, "processing" counts as a failure.
std::shared_ptr<VuzaResult> vuzaWithStatus(const QString& status)
{
    auto result = std::make_shared<VuzaResult>();
    result->vuza = std::make_shared<VelquorVuza>("v1");
    result->vuza->status = status;
    return result;
}

// Filters by prefix so that lines logged by requests or the service don't disturb the counts. The
// captured order is kept, since failureReasons() compares the whole list.
QStringList warningsOfRepeater()
{
    QStringList lines;
    for (const QString& line : LogCapture::lines()) {
        if (line.startsWith("[RequestRepeater]"))
            lines.append(line);
    }
    return lines;
}

} // namespace

class TestRequestRepeater : public QObject
{
    Q_OBJECT

private:
    // Must stay above the references below: members are initialised in declaration order, and
    // those bind to parts of this object.
    requesttestkit::Standin kit;
    standin::ServiceState& state = kit.state;
    standin::StandinService& service = kit.service;
    QNetworkAccessManager& network = kit.network;
    const QString& token = kit.token;

    // Hands the request back through the pointer argument, but the repeater owns it as its parent.
    // The pointer is therefore good for as long as the repeater lives. The cast in the executor
    // holds because the request is created right here as a ScriptedRequest.
    static RequestRepeater* scripted(ScriptedRequest** request, QNetworkAccessManager* network)
    {
        *request = new ScriptedRequest(network);
        auto* repeater =
            new RequestRepeater(*request, [](Request* r) { static_cast<ScriptedRequest*>(r)->send(); });
        // Far below the default of 200 that defaults() checks, so that a run with four repeats
        // stays quick.
        repeater->setDelay(5);
        return repeater;
    }

private slots:
    void initTestCase() { QVERIFY(kit.start()); }

    // Qt Test calls this before each data row too, which lets the rows of failureReasons() compare
    // the full list of warnings without seeing those of the row before.
    void init() { kit.reset(); }

    void constructionRefusesNulls()
    {
        // One argument is wrong per pass: first a null request with a usable executor, then a real
        // request with an empty executor. Either check is thus tested without help from the other.
        for (bool nullRequest : {true, false}) {
            auto* request = new ScriptedRequest(&network);
            // Turns null if the constructor deletes the request before throwing; the check of it
            // below then ends the test before the raw pointer is used.
            QPointer<ScriptedRequest> guard(request);
            bool thrown = false;
            try {
                RequestRepeater repeater(nullRequest ? nullptr : request,
                                         nullRequest ? RequestRepeater::Executor([](Request*) {})
                                                     : RequestRepeater::Executor());
            } catch (const std::runtime_error& error) {
                thrown = true;
                QCOMPARE(QString(error.what()), QString("[RequestRepeater] Request or executor is null"));
            }
            // Without the flag, a constructor that threw nothing would skip the catch block and
            // pass unnoticed.
            QVERIFY(thrown);
            // Nothing was taken over or connected.
            QVERIFY(guard);
            QCOMPARE(request->parent(), nullptr);
            // A null receiver and method match whatever is connected to the signal, and
            // disconnect() returns false when it found nothing to remove.
            QVERIFY(!QObject::disconnect(request, &Request::finished, nullptr, nullptr));
            delete request;
        }
    }

    void defaults()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        QCOMPARE(request->parent(), repeater.get());
        // Needs a repeater of its own, since scripted() has already changed the delay of the other
        // one. The temporary deletes its request along with itself.
        QCOMPARE(RequestRepeater(new ScriptedRequest(&network), [](Request*) {}).delay(), 200);
        QCOMPARE(repeater->parent(), nullptr);
    }

    void completedFirstEndsTheRunAtOnce()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        // One answer for each of the two runs. A first run that went on after success would use up
        // the second answer and raise the count of sends.
        request->answers = {vuzaWithStatus("completed"), vuzaWithStatus("completed")};
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        QVERIFY(repeater->exec(false));
        QCOMPARE(request->sends, 1); // sent at once
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().value<ResultPtr>()->isCompleted());
        QVERIFY(warningsOfRepeater().isEmpty());
        // Idle again: a new run may start.
        QVERIFY(repeater->exec(false));
        // The spy still holds the first run's signal, but wait() returns true only for a new one,
        // so this proves the second run ended as well.
        QVERIFY(spy.wait(5000));
        QCOMPARE(request->sends, 2);
    }

    void delayedStart()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        request->answers = {vuzaWithStatus("completed")};
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        QVERIFY(repeater->exec(true));
        // With true, even the first attempt waits for the delay, so exec() returns before anything
        // is sent.
        QCOMPARE(request->sends, 0);
        QVERIFY(!repeater->exec(false)); // the run has begun
        QVERIFY(spy.wait(5000));
        QCOMPARE(request->sends, 1);
    }

    // Each kind of failed attempt, its reason, and the fifth failure
    // handed on.
    void failureReasons_data()
    {
        QTest::addColumn<ResultPtr>("failure");
        QTest::addColumn<QString>("reason");

        // Carries both kinds of error while the expected reason names just the network one, which
        // fixes the order in which the repeater looks at them.
        auto both = std::make_shared<VuzaResult>();
        both->netError = NetError{3, "Host not found"};
        both->apiErrors = {ApiError{"vuza_max_limit", "No vuzas left"}};
        QTest::newRow("net error first") << ResultPtr(both) << "Net error: 3 Host not found";

        // The status is "completed" on purpose: API errors make the attempt fail even so. The
        // reason lists the messages one per line and leaves out the codes "a" and "b".
        auto api = vuzaWithStatus("completed");
        api->apiErrors = {ApiError{"a", "First"}, ApiError{"b", "Second"}};
        QTest::newRow("api errors") << ResultPtr(api) << "API errors:\nFirst\nSecond";

        QTest::newRow("no vuza") << ResultPtr(std::make_shared<VuzaResult>()) << "Unknown error";
        QTest::newRow("processing") << ResultPtr(vuzaWithStatus("processing"))
                                    << "Recognition is not completed";
    }

    void failureReasons()
    {
        QFETCH(ResultPtr, failure);
        QFETCH(QString, reason);
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        // Six answers for five attempts: a sixth attempt would find an answer and show up in the
        // count, and the new run at the end has one to take.
        for (int i = 0; i < 6; ++i)
            request->answers.append(failure);
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        QVERIFY(repeater->exec(false));
        QVERIFY(spy.wait(5000));
        // Gives a second signal that is already queued the chance to arrive before the count is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        // Compares pointers, so the result handed on must be the very object of the last attempt,
        // not an equal copy.
        QCOMPARE(spy.first().first().value<ResultPtr>(), failure);
        QCOMPARE(request->sends, 5);
        QStringList expected;
        // The fifth failure is logged like the others, though no attempt follows it. The lines run
        // from "Attempt 1/5" to "Attempt 5/5" with the same reason.
        for (int i = 1; i <= 5; ++i)
            expected.append(QString("[RequestRepeater] Attempt %1/5 failed: %2").arg(i).arg(reason));
        QCOMPARE(warningsOfRepeater(), expected);
        QVERIFY(repeater->exec(false));
    }

    void successAfterFailures()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        auto failed = std::make_shared<VuzaResult>();
        failed->netError = NetError{2, "Closed"};
        // Two different failures, then success: three sends, two warnings, and one signal that
        // carries the third result.
        request->answers = {failed, vuzaWithStatus("processing"), vuzaWithStatus("completed")};
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        QVERIFY(repeater->exec(false));
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().value<ResultPtr>()->isCompleted());
        QCOMPARE(request->sends, 3);
        QCOMPARE(warningsOfRepeater().size(), 2);
    }

    // A second exec while a run goes on is refused and changes nothing.
    void refusedWhileRunning()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        request->answers = {vuzaWithStatus("processing"), vuzaWithStatus("processing"),
                            vuzaWithStatus("completed")};
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        // Watches the request itself, which signals after each attempt, whereas the repeater
        // signals once at the end of the run.
        QSignalSpy answered(request, &Request::finished);
        QVERIFY(repeater->exec(false));
        QVERIFY(!repeater->exec(false));
        QVERIFY(!repeater->exec(true));
        QVERIFY(answered.wait(5000)); // the first attempt failed; the next one waits
        QVERIFY(!repeater->exec(false));
        QCOMPARE(request->sends, 1);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);
        // Three sends for three answers: the refused calls neither added an attempt nor started
        // the count again.
        QCOMPARE(request->sends, 3);
        QCOMPARE(warningsOfRepeater().size(), 2);
    }

    // A result that arrives while no run is going (the request sent by
    // someone else) starts nothing.
    void resultOutsideARunIsIgnored()
    {
        ScriptedRequest* request = nullptr;
        std::unique_ptr<RequestRepeater> repeater(scripted(&request, &network));
        request->answers = {vuzaWithStatus("processing")};
        QSignalSpy spy(repeater.get(), &RequestRepeater::finished);
        QSignalSpy answered(request, &Request::finished);
        // Goes round the repeater, which is connected to the request but has no run going. Taken
        // for an attempt, this "processing" answer would cause a warning and another send.
        request->send();
        QVERIFY(answered.wait(5000));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(request->sends, 1);
        QVERIFY(warningsOfRepeater().isEmpty());
    }

    // Deleting the repeater while a repeated attempt waits cancels it.
    void deletedWhileWaiting()
    {
        // A plain pointer, because the repeater is deleted in the middle of its run.
        ScriptedRequest* request = nullptr;
        auto* repeater = scripted(&request, &network);
        // Longer than in the other tests, to leave time for the deletion between the first answer
        // and the second attempt.
        repeater->setDelay(50);
        request->answers = {vuzaWithStatus("processing"), vuzaWithStatus("completed")};
        QPointer<ScriptedRequest> guard(request);
        QSignalSpy answered(request, &Request::finished);
        QVERIFY(repeater->exec(false));
        QVERIFY(answered.wait(5000));
        delete repeater;
        QVERIFY(guard.isNull());
        // Well past the delay: a timer that survived would send the deleted
        // request here.
        QTimer past;
        past.setSingleShot(true);
        // Waiting on a signal keeps the event loop turning, which a plain sleep would not, so a
        // leftover timer could really fire.
        QSignalSpy passed(&past, &QTimer::timeout);
        past.start(200);
        QVERIFY(passed.wait(5000));
    }

    // The real poll: a vuza made from strokes is fetched until the service
    // has completed it, or five times.
    void pollsAVuzaOnTheService_data()
    {
        // How many fetches still find the vuza unfinished, and how many GETs that should take: 2
        // unfinished ones need a third, while 10 exceed the limit and stop at 5.
        QTest::addColumn<int>("processingFetches");
        QTest::addColumn<int>("gets");
        QTest::addColumn<bool>("completed");
        QTest::newRow("done at once") << 0 << 1 << true;
        QTest::newRow("done at the third") << 2 << 3 << true;
        QTest::newRow("done at the fifth") << 4 << 5 << true;
        QTest::newRow("never done") << 10 << 5 << false;
    }

    void pollsAVuzaOnTheService()
    {
        QFETCH(int, processingFetches);
        QFETCH(int, gets);
        QFETCH(bool, completed);
        {
            // The inner block releases the lock before the create request goes out, so it is not
            // held while the service answers.
            auto guard = state.lock();
            state.area<standin::VuzaRecords>().strokesFetchesUntilCompleted = processingFetches;
        }
        CreateVuzaFromStrokesRequest create(&network, token);
        QSignalSpy created(&create, &Request::finished);
        create.exec({QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(200, 300)})});
        QVERIFY(created.wait(5000));
        const auto made = std::dynamic_pointer_cast<VuzaResult>(created.first().first().value<ResultPtr>());
        QVERIFY(made && made->vuza);
        const QString id = made->vuza->id;
        // Drops what the creation left in the records and the log, so the checks below see the
        // poll alone.
        service.clearRequests();
        LogCapture::clear();

        // The id is captured by value because the executor runs again for later attempts. The
        // repeater takes over the request, so nothing here deletes it.
        RequestRepeater repeater(new GetVuzaRequest(&network, token),
                                 [id](Request* request) { static_cast<GetVuzaRequest*>(request)->exec(id); });
        repeater.setDelay(10);
        QSignalSpy spy(&repeater, &RequestRepeater::finished);
        QVERIFY(repeater.exec(false));
        QVERIFY(spy.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        const auto result = std::dynamic_pointer_cast<VuzaResult>(spy.first().first().value<ResultPtr>());
        QVERIFY(result && result->vuza);
        QCOMPARE(result->isCompleted(), completed);
        QCOMPARE(service.requests("GET", "/v1/vuzas/{id}").size(), gets);
        // A successful fetch logs nothing, so success at the fifth GET leaves 4 warnings, while a
        // run that never succeeds logs all 5.
        QCOMPARE(warningsOfRepeater().size(), completed ? gets - 1 : 5);
        if (!completed)
            QVERIFY(warningsOfRepeater().last().endsWith("Attempt 5/5 failed: Recognition is not completed"));
        auto guard = state.lock();
        state.area<standin::VuzaRecords>().strokesFetchesUntilCompleted = 2;
    }
};

VELQUOR_TEST_MAIN(TestRequestRepeater)
#include "tst_requestrepeater.moc"
