// The stand-in program with a state file (velquor-standin --state FILE):
// what one run built up (a sign-in's token, vuzas with their pictures, a
// PDF, a changed account) is there in the next run, also after a stop right
// after the start; a write that fails leaves the file as it was; a file it
// cannot read is left alone.
#include "filesizelimit.h"
#include "routetestkit.h"
#include "testmain.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTcpServer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velquor.example");
const QString kPassword = QStringLiteral("velquor-demo");

// The stand-in program; a limit on the size of the files it writes, when
// given, makes its writes fail past it.
class StandinProgram : public QProcess
{
public:
    QUrl url;
    rlim_t fileSizeLimit = 0;

    bool begin(const QString& stateFile)
    {
        setProcessChannelMode(QProcess::SeparateChannels);
        start(QStringLiteral(VELQUOR_STANDIN_EXECUTABLE), {QStringLiteral("--state"), stateFile});
        if (!waitForStarted(10000))
            return false;
        while (!canReadLine()) {
            if (!waitForReadyRead(20000))
                return false;
        }
        url = QUrl(QString::fromUtf8(readLine().trimmed()));
        return url.isValid() && !url.isEmpty();
    }

    // Asks it to end as scripts/run does (SIGTERM); its exit code.
    int end()
    {
        terminate();
        if (!waitForFinished(20000)) {
            kill();
            waitForFinished(5000);
            return -1;
        }
        return exitStatus() == QProcess::NormalExit ? exitCode() : -1;
    }

protected:
    void setupChildProcess() override
    {
        if (fileSizeLimit > 0)
            limitFileSize(fileSizeLimit);
    }
};

} // namespace

class TestStateFile : public QObject
{
    Q_OBJECT

private:
    QNetworkAccessManager network;

    routetestkit::Answer call(const QUrl& base, const QByteArray& method, const QString& path,
                              const QJsonObject& body = {}, const QString& token = QString())
    {
        QNetworkRequest request(base.resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const QByteArray bytes = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
        return routetestkit::finish(network.sendCustomRequest(request, method, bytes));
    }

    routetestkit::Answer uploadPdf(const QUrl& base, const QString& token)
    {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"notes.pdf\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/pdf");
        file.setBody("%PDF-1.4\n% a PDF of one run\n%%EOF\n");
        multipart->append(file);
        QNetworkRequest request(base.resolved(QUrl("/v1/pdfs")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = network.post(request, multipart);
        multipart->setParent(reply);
        return routetestkit::finish(reply);
    }

    // The one vuza of a list answer.
    static QJsonObject onlyVuza(const routetestkit::Answer& list)
    {
        const QJsonArray vuzas = list.json()["vuzas"].toArray();
        return list.status == 200 && vuzas.size() == 1 ? vuzas.first().toObject() : QJsonObject();
    }

    static QString pictureUrl(const QJsonObject& vuza, const char* kind)
    {
        return vuza["images"].toObject()["fullsize"].toObject()[QLatin1String(kind)].toObject()["url"].toString();
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void secondRunGoesOnWhereTheFirstStopped()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath("standin-state.json");

        StandinProgram first;
        QVERIFY(first.begin(stateFile));
        const routetestkit::Answer login =
            call(first.url, "POST", "/v1/user/login", {{"email", kDemoEmail}, {"password", kPassword}});
        QCOMPARE(login.status, 200);
        const QString token = login.json()["token"].toString();
        QVERIFY(!token.isEmpty());
        const routetestkit::Answer vuza =
            call(first.url, "POST", "/standin/vuzas", {{"latex", "e^{i\\pi}+1=0"}, {"original_color", "#3366cc"}}, token);
        QCOMPARE(vuza.status, 200);
        const QString vuzaId = vuza.json()["id"].toString();
        const routetestkit::Answer pdf = uploadPdf(first.url, token);
        QCOMPARE(pdf.status, 200);
        const QString pdfId = pdf.json()["pdf"].toObject()["id"].toString();
        QVERIFY(!pdfId.isEmpty());
        QCOMPARE(call(first.url, "PATCH", "/v1/user/settings", {{"improve_velquor", false}}, token).status, 200);
        QCOMPARE(first.end(), 0);

        StandinProgram second;
        QVERIFY(second.begin(stateFile));
        // The token of the first run's sign-in still signs in.
        const routetestkit::Answer settings = call(second.url, "GET", "/v1/user/settings", {}, token);
        QCOMPARE(settings.status, 200);
        QCOMPARE(settings.json()["improve_velquor"].toBool(true), false);
        // Its vuza, with its picture, and its PDF with the file.
        const routetestkit::Answer list = call(second.url, "GET", "/v1/vuzas", {}, token);
        QCOMPARE(list.status, 200);
        QVERIFY2(list.body.contains(vuzaId.toUtf8()), list.body.constData());
        QCOMPARE(call(second.url, "GET", QString("/images/%1/original.bmp").arg(vuzaId.toLower())).status, 200);
        const routetestkit::Answer file = call(second.url, "GET", QString("/v1/pdfs/%1/file").arg(pdfId), {}, token);
        QCOMPARE(file.status, 200);
        QVERIFY(file.body.contains("a PDF of one run"));
        // The fixed demo token of the first run's seeding, too.
        QCOMPARE(call(second.url, "GET", "/v1/user/settings", {}, "velquor-demo-token").status, 200);
        // A sign-in of this run joins the others.
        const routetestkit::Answer again =
            call(second.url, "POST", "/v1/user/login", {{"email", kDemoEmail}, {"password", kPassword}});
        QCOMPARE(again.status, 200);
        QCOMPARE(second.end(), 0);

        StandinProgram third;
        QVERIFY(third.begin(stateFile));
        QCOMPARE(call(third.url, "GET", "/v1/user/settings", {}, again.json()["token"].toString()).status, 200);
        QCOMPARE(call(third.url, "GET", "/v1/user/settings", {}, token).status, 200);
        QCOMPARE(third.end(), 0);
    }

    // Stopped as soon as it printed its address, as a script that gave up
    // on it does: it ends at once, every time, and writes its state.
    void stoppedAtOnceEndsAndWritesItsState()
    {
        for (int round = 0; round < 8; ++round) {
            QTemporaryDir dir;
            const QString stateFile = dir.filePath("standin-state.json");
            StandinProgram program;
            QVERIFY(program.begin(stateFile));
            QVERIFY2(program.end() == 0, qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY(QJsonDocument::fromJson(read(stateFile)).isObject());
        }
    }

    // A stand-in that cannot have the port of the run before serves the
    // kept pictures at its own: the kept vuzas name its address and count as
    // modified, so a client that synced them before learns the new
    // addresses. The next run takes that port again and moves nothing.
    void picturesAtAnotherPort()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath("standin-state.json");
        const QString token = QStringLiteral("velquor-demo-token");
        StandinProgram first;
        QVERIFY(first.begin(stateFile));
        const routetestkit::Answer added = call(first.url, "POST", "/standin/vuzas",
                                                {{"latex", "a+b"}, {"original_color", "#3366cc"}, {"rendered_color", "#cc6633"}},
                                                token);
        QCOMPARE(added.status, 200);
        const QString vuzaId = added.json()["id"].toString();
        const QJsonObject before = onlyVuza(call(first.url, "GET", "/v1/vuzas?include_deleted=true", {}, token));
        QCOMPARE(QUrl(pictureUrl(before, "original")).port(), first.url.port());
        QCOMPARE(first.end(), 0);

        // The first run's port is taken by another program.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(first.url.port())));
        StandinProgram second;
        QVERIFY(second.begin(stateFile));
        QVERIFY(second.url.port() != first.url.port());
        const QString since = QUrl::toPercentEncoding(before["modified_at"].toString());
        const QJsonObject moved =
            onlyVuza(call(second.url, "GET", "/v1/vuzas?include_deleted=true&modified_after=" + since, {}, token));
        QCOMPARE(moved["id"].toString(), vuzaId);
        for (const char* kind : {"original", "rendered"}) {
            const QUrl url(pictureUrl(moved, kind));
            QCOMPARE(url.port(), second.url.port());
            const routetestkit::Answer picture = call(second.url, "GET", url.toString());
            QCOMPARE(picture.status, 200);
            QVERIFY(!QImage::fromData(picture.body).isNull());
        }
        QCOMPARE(second.end(), 0);
        other.close();

        StandinProgram third;
        QVERIFY(third.begin(stateFile));
        QCOMPARE(third.url.port(), second.url.port());
        const QJsonObject kept = onlyVuza(call(third.url, "GET", "/v1/vuzas?include_deleted=true", {}, token));
        QCOMPARE(kept["modified_at"], moved["modified_at"]);
        QCOMPARE(pictureUrl(kept, "original"), pictureUrl(moved, "original"));
        QCOMPARE(third.end(), 0);
    }

    // The file is replaced whole or not at all: a disk that fills up while
    // it is written leaves the file of the run before.
    void failedWriteLeavesTheFileBefore()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath("standin-state.json");
        StandinProgram first;
        QVERIFY(first.begin(stateFile));
        QCOMPARE(first.end(), 0);
        const QByteArray before = read(stateFile);
        QVERIFY(QJsonDocument::fromJson(before).isObject());

        StandinProgram second;
        // Room for the file as it was, not for a vuza's picture more.
        second.fileSizeLimit = rlim_t(before.size() + 4096);
        QVERIFY(second.begin(stateFile));
        QCOMPARE(call(second.url, "POST", "/standin/vuzas", {{"latex", "x"}, {"original_color", "#ff0000"}},
                      "velquor-demo-token")
                     .status,
                 200);
        QCOMPARE(second.end(), 0);
        QVERIFY(second.readAllStandardError().contains("cannot write the stand-in's state"));
        QCOMPARE(read(stateFile), before);

        StandinProgram third;
        QVERIFY(third.begin(stateFile));
        QCOMPARE(call(third.url, "GET", "/v1/user/settings", {}, "velquor-demo-token").status, 200);
        QCOMPARE(third.end(), 0);
    }

    void unreadableFileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath("standin-state.json");
        {
            QFile file(stateFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"format\": \"something else\"}");
        }
        StandinProgram program;
        QVERIFY(!program.begin(stateFile));
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAllStandardError().contains("cannot read the stand-in's state"));
        QCOMPARE(read(stateFile), QByteArray("{\"format\": \"something else\"}"));
    }
};

VELQUOR_TEST_MAIN(TestStateFile)
#include "tst_statefile.moc"
