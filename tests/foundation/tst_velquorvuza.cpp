/*
 * Pins down the VelquorVuza record: how it is built from service JSON and search hits, streamed to
 * bytes, compared, sorted and turned into a web address, plus the detectors for special text. The
 * JSON tests start from vuzaObject(), a complete object, and change or remove a few members, so a
 * failure points at those members. A null pointer from the builders means that the object was
 * unusable, while wrong optional members merely read as empty. Type registration comes first
 * because the variant test streams the record by its type name.
 */
#include "testmain.h"

#include "metatypes.h"
#include "serveraddresses.h"
#include "settingskeys.h"
#include "velquorvuza.h"

#include <QJsonDocument>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

// JSON written with single quotes, for readability.
QByteArray jsonText(const QString& text)
{
    // Every single quote is replaced, so the texts passed in cannot contain an apostrophe.
    return text.toUtf8().replace('\'', '"');
}

QJsonObject json(const char* text)
{
    // Malformed text gives an empty object here, not an error, so a typing slip in a test shows up
    // later as an unusable object.
    return QJsonDocument::fromJson(jsonText(QString::fromUtf8(text))).object();
}

// A complete service object, with a few members replaced or removed.
QJsonObject vuzaObject(const QVariantMap& changes = {}, const QStringList& removed = {})
{
    // The four picture addresses differ, so a test can tell which one was chosen.
    QJsonObject object = json(
        "{"
        "        'id': 'ABC123', 'status': 'completed', 'latex': 'x^2', 'text': '$x^2$', 'confidence': 0.93,"
        "        'modified_at': '2024-06-06T10:00:00Z', 'created_at': '2024-06-06T09:00:00.250Z',"
        "        'images': {'fullsize': {'original': {'url': 'https://i.example/o.jpg'},"
        "                                'rendered': {'url': 'https://i.example/r.png'}},"
        "                   'thumbnail': {'original': {'url': 'https://i.example/to.jpg'},"
        "                                 'rendered': {'url': 'https://i.example/tr.png'}}}}");
    // Replacements go in before removals, so a member named in both ends up removed. Numbers and
    // lists keep their JSON type, which the tests for wrong types need.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    for (const QString& key : removed)
        object.remove(key);
    return object;
}

VelquorVuzaPtr make(const QString& id, qint64 createdAt)
{
    // The constructor takes the modification time before the creation time; both get the same
    // value here.
    return std::make_shared<VelquorVuza>(id, createdAt, createdAt);
}

} // namespace

class TestVelquorVuza : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { metatypes::registerValueTypes(); }

    void constructors()
    {
        const VelquorVuza empty;
        QVERIFY(empty.id.isEmpty() && empty.latex.isEmpty() && empty.text.isEmpty() &&
                empty.status.isEmpty());
        QCOMPARE(empty.confidence, 0.0);
        QCOMPARE(empty.modifiedAt, qint64(0));
        QCOMPARE(empty.createdAt, qint64(0));
        // Neither an empty record nor one with just an id is valid; the record with an id and two
        // non-zero times is.
        QVERIFY(!empty.isValid());
        const VelquorVuza byId(QStringLiteral("Id1"));
        QCOMPARE(byId.id, QStringLiteral("Id1"));
        QVERIFY(!byId.isValid());
        // Two different times, so exchanged arguments would show.
        const VelquorVuza key(QStringLiteral("k"), 5, 7);
        QCOMPARE(key.modifiedAt, qint64(5));
        QCOMPARE(key.createdAt, qint64(7));
        QVERIFY(key.isValid());
        QCOMPARE(kVuzaStatusCompleted, QStringLiteral("completed"));
    }

    void fromServiceObject()
    {
        // The empty id and the zero times mean that nothing is given and the object's own members
        // are to be used.
        const VelquorVuzaPtr v = VelquorVuza::fromJson(vuzaObject(), QString(), 0, 0);
        QVERIFY(v);
        // An id taken from the object is lower-cased: ABC123 becomes abc123.
        QCOMPARE(v->id, QStringLiteral("abc123"));
        QCOMPARE(v->status, QStringLiteral("completed"));
        QCOMPARE(v->latex, QStringLiteral("x^2"));
        QCOMPARE(v->text, QStringLiteral("$x^2$"));
        QCOMPARE(v->confidence, 0.93);
        QCOMPARE(v->modifiedAt, Q_INT64_C(1717668000));
        // The times are whole seconds since 1970 in UTC. The quarter second of 09:00:00.250 is
        // dropped, leaving exactly 3600 less than modifiedAt.
        QCOMPARE(v->createdAt, Q_INT64_C(1717664400));
        QCOMPARE(v->imageUrl, QStringLiteral("https://i.example/o.jpg"));
        QCOMPARE(v->renderedImageUrl, QStringLiteral("https://i.example/r.png"));
    }

    void argumentsTakePrecedence()
    {
        // The object keeps its own id, so XyZ shows that the argument wins and that its case is
        // left alone. The times are removed from the object, so 11 and 22 can come from nowhere
        // but the arguments.
        const VelquorVuzaPtr v = VelquorVuza::fromJson(vuzaObject({}, {"modified_at", "created_at"}),
                                                       QStringLiteral("XyZ"), 11, 22);
        QVERIFY(v);
        QCOMPARE(v->id, QStringLiteral("XyZ"));
        QCOMPARE(v->modifiedAt, qint64(11));
        QCOMPARE(v->createdAt, qint64(22));
    }

    void unusableObjects_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("no created_at") << vuzaObject({}, {"created_at"});
        QTest::newRow("no modified_at") << vuzaObject({}, {"modified_at"});
        // The epoch is 0 seconds, the same value that stands for no time, so such an object is
        // refused.
        QTest::newRow("modified at the epoch") << vuzaObject({{"modified_at", "1970-01-01T00:00:00Z"}});
        QTest::newRow("not a date") << vuzaObject({{"created_at", "yesterday"}});
        // The number is the right time in seconds, but dates are accepted as text alone.
        QTest::newRow("number as date") << vuzaObject({{"created_at", 1717664400}});
        QTest::newRow("no id") << vuzaObject({}, {"id"});
        // An id has to be text as well; 12 is not turned into "12".
        QTest::newRow("numeric id") << vuzaObject({{"id", 12}});
        QTest::newRow("empty object") << QJsonObject();
    }

    void unusableObjects()
    {
        QFETCH(QJsonObject, object);
        // With no id and no times passed in, nothing can stand in for the bad member, and the
        // result is null.
        QVERIFY(!VelquorVuza::fromJson(object, QString(), 0, 0));
    }

    void timesWithoutZoneAreLocal()
    {
        const VelquorVuzaPtr v =
            VelquorVuza::fromJson(vuzaObject({{"created_at", "2024-06-06T10:00:00"}}), QString(), 0, 0);
        QVERIFY(v);
        // The expected value is worked out in the machine's own time zone, so the test holds
        // wherever it runs.
        QCOMPARE(v->createdAt, QDateTime(QDate(2024, 6, 6), QTime(10, 0), Qt::LocalTime).toSecsSinceEpoch());
        const VelquorVuzaPtr offset = VelquorVuza::fromJson(
            vuzaObject({{"created_at", "2024-06-06T12:00:00.123456+02:00"}}), QString(), 0, 0);
        QVERIFY(offset);
        // 12:00 at +02:00 is 10:00 UTC, the same second as modified_at in the base object; the
        // microseconds are dropped.
        QCOMPARE(offset->createdAt, Q_INT64_C(1717668000));
    }

    void wrongMemberTypes()
    {
        // Content of the wrong type is not converted: 5 does not become "5", nor the text "0.5" a
        // number. The record is still made, because id and times are what it cannot do without.
        const VelquorVuzaPtr v = VelquorVuza::fromJson(
            vuzaObject({{"latex", 5}, {"text", QVariantList{"a"}}, {"status", true}, {"confidence", "0.5"}},
                       {"images"}),
            QString(), 0, 0);
        QVERIFY(v);
        QVERIFY(v->latex.isEmpty() && v->text.isEmpty() && v->status.isEmpty());
        QCOMPARE(v->confidence, 0.0);
        QVERIFY(v->imageUrl.isEmpty() && v->renderedImageUrl.isEmpty());
    }

    // Original and rendered picture are looked up separately, the full size first and then the
    // thumbnail.
    void pictureAddresses_data()
    {
        QTest::addColumn<QString>("images");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("rendered");
        QTest::newRow("thumbnail only")
            << "{'thumbnail': {'original': {'url': 'to'}, 'rendered': {'url': 'tr'}}}"
            << "to"
            << "tr";
        // A null entry counts as absent: the original falls back to the thumbnail "to", while the
        // rendered one stays with the full size "fr".
        QTest::newRow("fullsize original null")
            << "{'fullsize': {'original': null, 'rendered': {'url': 'fr'}},"
               "                   'thumbnail': {'original': {'url': 'to'}, 'rendered': {'url': 'tr'}}}"
            << "to"
            << "fr";
        // An entry that is an object ends the search even without a url. Both addresses stay empty
        // although the thumbnail has them.
        QTest::newRow("fullsize entry without url")
            << "{'fullsize': {'original': {}, 'rendered': {'size': 3}},"
               "                   'thumbnail': {'original': {'url': 'to'}, 'rendered': {'url': 'tr'}}}"
            << ""
            << "";
        QTest::newRow("empty images") << "{}"
                                      << ""
                                      << "";
        QTest::newRow("images not an object") << "[1, 2]"
                                              << ""
                                              << "";
        QTest::newRow("nothing usable") << "{'other': 1}"
                                        << ""
                                        << "";
    }

    void pictureAddresses()
    {
        QFETCH(QString, images);
        QFETCH(QString, original);
        QFETCH(QString, rendered);
        QJsonObject object = vuzaObject();
        const QJsonDocument doc = QJsonDocument::fromJson(jsonText(images));
        // One row holds an array, so the value is inserted in whichever form it was parsed.
        object.insert("images", doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        const VelquorVuzaPtr v = VelquorVuza::fromJson(object, QString(), 0, 0);
        // Pictures are optional: whatever their shape, the record itself must be made.
        QVERIFY(v);
        QCOMPARE(v->imageUrl, original);
        QCOMPARE(v->renderedImageUrl, rendered);
    }

    void searchHit()
    {
        QJsonObject hit;
        // The outer _id is not consulted; the id comes from _source and is lower-cased as usual.
        hit.insert("_id", "ignored");
        hit.insert("_source", vuzaObject({{"status", "processing"}}));
        const VelquorVuzaPtr v = VelquorVuza::fromSearchHit(hit);
        QVERIFY(v);
        QCOMPARE(v->id, QStringLiteral("abc123"));
        QCOMPARE(v->status, QStringLiteral("processing"));
        // A hit without _source, or with one that is no object, gives null.
        QVERIFY(!VelquorVuza::fromSearchHit(QJsonObject()));
        QVERIFY(!VelquorVuza::fromSearchHit(json("{'_source': 'text'}")));
    }

    void contentHelpers()
    {
        VelquorVuza v;
        QVERIFY(!v.hasLatex() && !v.hasContent());
        QCOMPARE(v.displayText(), QString());
        v.latex = QStringLiteral("x");
        QVERIFY(v.hasLatex() && v.hasContent());
        QCOMPARE(v.displayText(), QStringLiteral("x"));
        // The text takes the place of the latex for display as soon as there is one.
        v.text = QStringLiteral("t");
        QCOMPARE(v.displayText(), QStringLiteral("t"));
        v.latex.clear();
        // Either of the two counts as content, so the text alone is enough.
        QVERIFY(!v.hasLatex() && v.hasContent());
    }

    // The user name and the id are one path segment each, whatever they
    // hold: the address stays on the web application's page of that vuza.
    void webAddress_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("idSegment"); // as it reads back
        // The user name holds %1, which would be replaced by the id if the address were put
        // together with one QString::arg() call after another.
        QTest::newRow("plain") << "%1 ann" << "v1" << "v1";
        // The slashes have to be percent-encoded, or they would add segments and lead to another
        // page.
        QTest::newRow("slash and parent") << "ann/../x" << "../../admin" << "../../admin";
        QTest::newRow("query and fragment") << "ann?x=1" << "v1?delete=1#top" << "v1?delete=1#top";
        QTest::newRow("spaces and brackets") << "a n)" << "v 1)" << "v 1)";
        // Percent-encoding leaves dots as they are, and a segment ".." climbs to the parent when a
        // path is resolved. The expected segment is therefore empty.
        QTest::newRow("the parent itself") << "ann" << ".." << "";
    }
    void webAddress()
    {
        QFETCH(QString, user);
        QFETCH(QString, id);
        QFETCH(QString, idSegment);
        // The user name comes from the settings, and this class has no init() to empty them
        // between rows.
        QSettings().clear();
        settings::kUserName.setValue(user);
        const VelquorVuza v(id);
        const QUrl url = v.webUrl();
        const QUrl app(utils::webAppUrl());
        QCOMPARE(url.host(), app.host());
        QCOMPARE(url.port(), app.port());
        QCOMPARE(url.query(), QString());
        QCOMPARE(url.fragment(), QString());
        // The fully encoded path keeps %2F as it is, so the split finds real separators alone.
        // "/user/vuzas/id" gives four pieces, the first one empty because of the leading slash.
        const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        QCOMPARE(segments.size(), 4);
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(1).toUtf8()), user);
        QCOMPARE(segments.at(2), QStringLiteral("vuzas"));
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(3).toUtf8()), idSegment);
    }

    // Status plays no part in equality. Confidences are equal when they share the same whole
    // tenth: 0.91, 0.99 and 0.90 are in the ninth, 0.89 is in the eighth and 1.0 in the tenth.
    void equality_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("equal");
        QTest::newRow("status only") << "status" << QVariant("processing") << true;
        QTest::newRow("0.91 vs 0.99") << "confidence" << QVariant(0.99) << true;
        QTest::newRow("0.91 vs 0.90") << "confidence" << QVariant(0.90) << true;
        QTest::newRow("0.91 vs 0.89") << "confidence" << QVariant(0.89) << false;
        QTest::newRow("0.91 vs 1.0") << "confidence" << QVariant(1.0) << false;
        QTest::newRow("id case") << "id" << QVariant("ID") << false;
        QTest::newRow("latex") << "latex" << QVariant("y") << false;
        QTest::newRow("text") << "text" << QVariant("u") << false;
        QTest::newRow("modified") << "modifiedAt" << QVariant(2) << false;
        QTest::newRow("created") << "createdAt" << QVariant(2) << false;
        QTest::newRow("picture") << "imageUrl" << QVariant("b") << false;
        QTest::newRow("rendered picture") << "renderedImageUrl" << QVariant("b") << false;
    }

    void equality()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(bool, equal);
        VelquorVuza a(QStringLiteral("id"), 1, 1);
        a.latex = "x";
        a.text = "t";
        a.confidence = 0.91;
        a.imageUrl = "a";
        a.renderedImageUrl = "a";
        a.status = "completed";
        VelquorVuza b = a;
        QVERIFY(a == b);
        // The row's field name matches one of these conditions, so b differs from a in that single
        // member.
        if (field == "status")
            b.status = value.toString();
        if (field == "confidence")
            b.confidence = value.toDouble();
        if (field == "id")
            b.id = value.toString();
        if (field == "latex")
            b.latex = value.toString();
        if (field == "text")
            b.text = value.toString();
        if (field == "modifiedAt")
            b.modifiedAt = value.toLongLong();
        if (field == "createdAt")
            b.createdAt = value.toLongLong();
        if (field == "imageUrl")
            b.imageUrl = value.toString();
        if (field == "renderedImageUrl")
            b.renderedImageUrl = value.toString();
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
        // The rendered address alone decides here; a changed original picture still counts as the
        // same rendered image.
        QCOMPARE(a.hasSameRenderedImage(b), field != "renderedImageUrl");
    }

    void orders()
    {
        // The creation time decides first: z at 100 comes before a at 200 despite its name. Equal
        // times are settled by the id.
        QVERIFY(vuzaCreatedLess(make("z", 100), make("a", 200)));
        QVERIFY(!vuzaCreatedLess(make("a", 200), make("z", 100)));
        QVERIFY(vuzaCreatedLess(make("a", 100), make("b", 100)));
        QVERIFY(!vuzaCreatedLess(make("b", 100), make("a", 100)));
        // An element must not be less than itself, because std::sort and its relatives need a
        // strict order.
        QVERIFY(!vuzaCreatedLess(make("a", 100), make("a", 100)));
        QVERIFY(vuzaCreatedLess(make("a", -5), make("a", 3)));
        QVERIFY(vuzaIdLess(make("B", 9), make("a", 1))); // code units: upper case first
        // This order ignores the times, so equal ids are equivalent whatever they carry.
        QVERIFY(!vuzaIdLess(make("a", 1), make("a", 2)));
    }

    // Confidences out of every integer's range compare without overflow;
    // those that are not numbers at all read as unknown, from the service
    // and from a file alike.
    void extremeConfidences_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("read");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("huge") << 1e300 << 1e300;
        // Multiplying this value by ten already overflows to infinity, so a comparison by tenths
        // has to cope with that.
        QTest::newRow("largest") << std::numeric_limits<double>::max() << std::numeric_limits<double>::max();
        QTest::newRow("huge negative") << -1e300 << -1e300;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << kUnknownConfidence;
        QTest::newRow("infinite") << inf << kUnknownConfidence;
        QTest::newRow("negative infinite") << -inf << kUnknownConfidence;
    }

    void extremeConfidences()
    {
        QFETCH(double, value);
        QFETCH(double, read);
        VelquorVuza v(QStringLiteral("a"), 1, 1);
        v.confidence = value;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << v;
        VelquorVuza back;
        QDataStream in(bytes);
        in >> back;
        QCOMPARE(back.confidence, read);
        // NaN is unequal to itself, so a record that kept one would not even equal its own copy.
        // Reading it as unknown keeps equality usable.
        QVERIFY(back == back);
        VelquorVuza other = back;
        other.confidence = 0.5;
        QVERIFY(!(back == other));

        // JSON has no way to write NaN or infinity, so just the finite rows can come from the
        // service.
        if (std::isfinite(value)) {
            const auto fromService = VelquorVuza::fromJson(vuzaObject({{"confidence", value}}), QString(), 0, 0);
            QVERIFY(fromService);
            QCOMPARE(fromService->confidence, value);
            QVERIFY(*fromService == *fromService);
        }
    }

    void streamLayout()
    {
        // The modification time needs more than 32 bits, which shows that the full 64 are written.
        VelquorVuza v(QStringLiteral("a"), Q_INT64_C(0x100000002), 3);
        v.latex = QStringLiteral("b");
        // A null string is streamed as ffffffff; an empty one would be a zero length instead.
        v.text = QString();
        v.confidence = 0.5;
        // Status and picture addresses are set but do not appear in the expected bytes: they are
        // not stored.
        v.status = QStringLiteral("completed");
        v.imageUrl = QStringLiteral("i");
        v.renderedImageUrl = QStringLiteral("r");
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << v;
        }
        QCOMPARE(bytes.toHex(), QByteArray("000000020061"        // id
                                           "000000020062"        // latex
                                           "ffffffff"            // null text
                                           "3fe0000000000000"    // confidence
                                           "0000000100000002"    // modifiedAt
                                           "0000000000000003")); // createdAt
        QDataStream in(bytes);
        VelquorVuza back;
        // The reader must clear what the stream does not carry, or a reused record would keep the
        // status of its former content.
        back.status = QStringLiteral("kept?");
        in >> back;
        QCOMPARE(back.id, v.id);
        QCOMPARE(back.latex, v.latex);
        QCOMPARE(back.confidence, 0.5);
        QCOMPARE(back.modifiedAt, v.modifiedAt);
        QCOMPARE(back.createdAt, qint64(3));
        QVERIFY(back.status.isEmpty() && back.imageUrl.isEmpty() && back.renderedImageUrl.isEmpty());
    }

    void variantOfTheRegisteredType()
    {
        VelquorVuza v(QStringLiteral("q"), 1, 2);
        v.text = QStringLiteral("t");
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << QVariant::fromValue(v);
        }
        // The variant is stored with its type name, which the reader needs to find the registered
        // stream operators.
        QVERIFY(bytes.contains("VelquorVuza"));
        QDataStream in(bytes);
        QVariant back;
        in >> back;
        QCOMPARE(back.userType(), qMetaTypeId<VelquorVuza>());
        QVERIFY(back.value<VelquorVuza>() == v);
    }

    void textDetectors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chemistry");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("tabular");
        // The bare word "smiles" is not enough; a fence of three backticks or a tag has to mark
        // it.
        QTest::newRow("plain") << "x^2 smiles" << false << false << false;
        QTest::newRow("smiles fence") << "```smiles\nCCO\n```" << true << false << false;
        QTest::newRow("smiles tag in capitals") << "<SMILES>CCO</SMILES>" << true << false << false;
        // The fence may stand anywhere in the text, in any letter case, and needs no closing
        // fence.
        QTest::newRow("cxsmiles fence") << "a ```CxSmiles" << true << false << false;
        QTest::newRow("cxsmiles tag") << "<cxsmiles>" << true << false << false;
        QTest::newRow("two backticks") << "``smiles" << false << false << false;
        QTest::newRow("itemize") << "\\begin{itemize}\\item" << false << true << false;
        // Letter case is ignored in the command as well as in the environment name.
        QTest::newRow("enumerate") << "\\BEGIN{Enumerate}" << false << true << false;
        QTest::newRow("lstlisting") << "\\begin{lstlisting}" << false << true << false;
        QTest::newRow("tabular in capitals") << "\\begin{TABULAR}{cc}" << false << false << true;
        QTest::newRow("array is no table") << "\\begin{array}" << false << false << false;
    }

    void textDetectors()
    {
        QFETCH(QString, text);
        QFETCH(bool, chemistry);
        QFETCH(bool, list);
        QFETCH(bool, tabular);
        // The detectors are checked together on each row, so one that answers for another's text
        // is caught too.
        QCOMPARE(isChemistryText(text), chemistry);
        QCOMPARE(hasListEnvironment(text), list);
        QCOMPARE(hasTabularEnvironment(text), tabular);
    }
};

VELQUOR_TEST_MAIN(TestVelquorVuza)
#include "tst_velquorvuza.moc"
