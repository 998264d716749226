// The feedback request against the stand-in service: the form's fields in
// order and in UTF-8, attachments numbered by their place in the list (a
// gap where a file could not be read), and the service's limits.
#include "osversion.h"
#include "requesttestkit.h"
#include "sendfeedbackrequest.h"
#include "serveraddresses.h"
#include "testmain.h"

#include "feedbackarea.h"

#include <QTemporaryDir>

using namespace VelquorAPI;
using namespace requesttestkit;

// Drives SendFeedbackRequest end to end and compares what the service recorded with what the
// caller passed in. Most tests build a FeedbackData, pass it to send(), then check two sides: the
// Result that came back and the parts of the last recorded request. The service object and the
// temporary directory are shared by the whole run, so init() resets the service before each test
// function and each data row. The _data slots supply the rows that attachments() and limits()
// fetch by column name.
class TestFeedbackRequest : public QObject
{
    Q_OBJECT

private:
    Standin standin;
    QTemporaryDir files;

    // Returns the full path, or an empty string if the file can't be opened. The QFile is closed
    // as it goes out of scope, which flushes the data, so a request that opens the path afterwards
    // reads the whole content.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(files.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(data);
        return file.fileName();
    }

    // Runs one request to its answer. The request and the spy are local and end with the call; the
    // result outlives them through its shared pointer. Callers check the pointer before using it,
    // since a null one stands for no usable result.
    std::shared_ptr<Result> send(const FeedbackData& data, int* emissions = nullptr)
    {
        SendFeedbackRequest request(&standin.network, standin.token);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(data);
        return answer<Result>(spy, emissions);
    }

    static QStringList namesOf(const QList<standin::RecordedPart>& parts)
    {
        QStringList names;
        for (const standin::RecordedPart& part : parts)
            names.append(part.name);
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standin.start());
        QVERIFY(files.isValid());
    }

    void init()
    {
        standin.reset();
    }

    void fieldsWithoutFiles()
    {
        // The text mixes Latin, symbol and CJK characters, so a conversion to a single-byte
        // encoding would lose some of them and fail the comparison of part 3.
        const FeedbackData data{QString::fromUtf8("Grüße, ∑ and 漢字"), "Bug", "Recognition", {}};
        int emissions = 0;
        const auto result = send(data, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QVERIFY(!result->isError());

        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/v1/user/feedback"));
        QCOMPARE(sent.header("authorization"), "Bearer " + standin.token.toUtf8());
        QVERIFY(sent.header("content-type").startsWith("multipart/form-data; boundary="));
        // Fixes both the set and the order of the fields; the checks by index below rely on it.
        QCOMPARE(namesOf(sent.parts),
                 (QStringList{"platform", "version", "source", "text", "support_type", "category"}));
        QCOMPARE(QString::fromUtf8(sent.parts.at(0).data), utils::osVersionText());
        QCOMPARE(sent.parts.at(1).data, QByteArray("03.00.0160"));
        QCOMPARE(sent.parts.at(2).data, QByteArray("quillon-win-lin"));
        QCOMPARE(QString::fromUtf8(sent.parts.at(3).data), data.text);
        QCOMPARE(sent.parts.at(4).data, QByteArray("Bug"));
        QCOMPARE(sent.parts.at(5).data, QByteArray("Recognition"));
        for (const standin::RecordedPart& part : sent.parts)
            QVERIFY(part.contentType.startsWith("text/plain"));

        // entries is a reference into the service's state, so the lock has to be held for as long
        // as it is read.
        auto guard = standin.state.lock();
        const auto& entries = standin.state.area<standin::FeedbackArea>().entries;
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.last().accountId, standin.account.id);
        QCOMPARE(namesOf(entries.last().parts), namesOf(sent.parts));
    }

    void emptyValuesAreEmptyFields()
    {
        const auto result = send(FeedbackData());
        QVERIFY(result && !result->isError());
        const standin::RecordedRequest sent = standin.lastRequest();
        QCOMPARE(sent.parts.size(), 6);
        // Parts 3 to 5 are text, support_type and category, the ones filled from FeedbackData.
        // They must still be sent when empty, which the count of six confirms.
        for (int i = 3; i < 6; ++i)
            QVERIFY(sent.parts.at(i).data.isEmpty());
    }

    void attachments_data()
    {
        QTest::addColumn<QStringList>("names"); // empty: a file that cannot be read
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("two files") << QStringList{"shot.png", "notes.txt"} << QStringList{"file0", "file1"};
        // The name at index 1 is empty, so file1 is skipped and c.txt keeps the number of its
        // place, file2, rather than moving up.
        QTest::newRow("second unreadable") << QStringList{"a.png", "", "c.txt"} << QStringList{"file0", "file2"};
        QTest::newRow("none readable") << QStringList{"", ""} << QStringList();
    }

    void attachments()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, parts);
        FeedbackData data{"text", "Question", "Other", {}};
        QMap<QString, QString> expectedFiles; // part name to file name
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).isEmpty()) {
                // This path is never written, so opening it fails. The index in the name keeps
                // several missing files apart.
                data.files.append(files.filePath(QString("missing-%1.png").arg(i)));
            } else {
                data.files.append(writeFile(names.at(i), "content of " + names.at(i).toUtf8()));
                expectedFiles.insert(QString("file%1").arg(i), names.at(i));
            }
        }
        const auto result = send(data);
        QVERIFY(result && !result->isError());
        const standin::RecordedRequest sent = standin.lastRequest();
        const QStringList fields{"platform", "version", "source", "text", "support_type", "category"};
        QCOMPARE(namesOf(sent.parts), fields + parts);
        // Skips the six form fields. With no readable file nothing is left and the loop doesn't
        // run.
        for (const standin::RecordedPart& part : sent.parts.mid(6)) {
            const QString fileName = expectedFiles.value(part.name);
            QCOMPARE(part.fileName, fileName);
            QCOMPARE(part.data, "content of " + fileName.toUtf8());
            QVERIFY(!part.contentType.isEmpty());
        }
        // The message must appear exactly when the row has an unreadable file. A null QString
        // compares equal to "", so contains() finds the empty names.
        QCOMPARE(LogCapture::has("[SendFeedbackRequest] Can't open file:"), names.contains(QString()));
    }

    void limits_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("log");
        // Two ids are sent but just the recognised one may remain in apiErrors; x is dropped.
        QTest::newRow("403 delinquent") << 403 << QStringList{"delinquent_user", "x"} << QStringList{"delinquent_user"}
                                        << "Found 403.";
        QTest::newRow("403 max limit") << 403 << QStringList{"vuza_org_max_limit"}
                                       << QStringList{"vuza_org_max_limit"} << "Found 403.";
        QTest::newRow("429") << 429 << QStringList{"too_many_requests_month"}
                             << QStringList{"too_many_requests_month"} << "Found 429.";
        // With no recognised id the list ends up empty and the log shows the general network
        // error, yet limits() still requires isError() to be true.
        QTest::newRow("403 other") << 403 << QStringList{"x"} << QStringList() << "Net error:";
    }

    void limits()
    {
        QFETCH(int, status);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, kept);
        QFETCH(QString, log);
        standin.answerErrors("POST", "/v1/user/feedback", status, ids);
        int emissions = 0;
        const auto result = send(FeedbackData{"t", "s", "c", {}}, &emissions);
        QVERIFY(result);
        QCOMPARE(emissions, 1);
        QVERIFY(result->isError());
        QCOMPARE(idsOf(result->apiErrors), kept);
        QVERIFY(LogCapture::has("[SendFeedbackRequest] " + log));
    }

    // An answer that stalls ends the send as a network error after the
    // transfer timeout, and the next send goes through.
    void stalledAnswerTimesOut()
    {
        standin::Fault stall;
        stall.delayMs = 8000;
        // Limits the stall to one request, so the second send below is answered normally.
        stall.times = 1;
        standin.service.setFault("POST", "/v1/user/feedback", stall);
        // Checks the default of one minute here, because the request below replaces it with 300 ms
        // to keep the test short.
        QCOMPARE(SendFeedbackRequest::kTransferTimeoutMs, 60000);
        SendFeedbackRequest request(&standin.network, standin.token);
        request.setTransferTimeout(300);
        QSignalSpy spy(&request, &Request::finished);
        request.exec(FeedbackData{"t", "s", "c", {}});
        // The wait of 5000 ms lies between the timeout of 300 ms and the stall of 8000 ms, so a
        // signal within it comes from the timeout and not from the late answer.
        QVERIFY(spy.wait(5000));
        const auto result = std::dynamic_pointer_cast<Result>(spy.first().first().value<ResultPtr>());
        QVERIFY(result);
        QVERIFY(result->netError.isError());
        QVERIFY(result->netError.isTimeout());

        const auto next = send(FeedbackData{"t", "s", "c", {}});
        QVERIFY(next);
        QVERIFY(!next->isError());
    }
};

VELQUOR_TEST_MAIN(TestFeedbackRequest)
#include "tst_feedbackrequest.moc"
