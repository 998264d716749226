/*
 * Checks how value types get into Qt's meta-type system under the names that stored data uses.
 * Functions handed to addRegistration wait until registerValueTypes runs them; once that has
 * happened, a further one runs at once. The first slot does this registration and the second looks
 * the names up, so it relies on the first having run. LayerValue plays a type from a layer above,
 * registered in the same way.
 */
#include "testmain.h"

#include "metatypes.h"
#include "preset.h"

namespace {

struct LayerValue
{
    int number = 0;
};

QDataStream& operator<<(QDataStream& out, const LayerValue& value)
{
    return out << qint32(value.number);
}

QDataStream& operator>>(QDataStream& in, LayerValue& value)
{
    // Read through a fixed 32-bit integer so that the stream layout does not follow the width of
    // int.
    qint32 number = 0;
    in >> number;
    value.number = number;
    return in;
}

} // namespace

Q_DECLARE_METATYPE(LayerValue)

namespace {

int earlyCalls = 0;
int lateCalls = 0;

void registerEarly()
{
    ++earlyCalls;
    metatypes::registerStreamableType<LayerValue>("LayerValueList");
}

void registerLate()
{
    ++lateCalls;
}

} // namespace

class TestMetaTypes : public QObject
{
    Q_OBJECT

private slots:
    void addedRegistrationsRunWithTheFoundationOnes()
    {
        metatypes::addRegistration(registerEarly);
        metatypes::addRegistration(registerEarly); // once only
        QCOMPARE(earlyCalls, 0);
        metatypes::registerValueTypes();
        QCOMPARE(earlyCalls, 1);
        // A repeated call finds nothing left to run, so the count stays at 1.
        metatypes::registerValueTypes();
        QCOMPARE(earlyCalls, 1);

        // After start-up, an added registration runs at once.
        metatypes::addRegistration(registerLate);
        QCOMPARE(lateCalls, 1);
    }

    void namesOfTheStoredFormat_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("VelquorVuza") << QByteArray("VelquorVuza");
        QTest::newRow("utils::shortcuts::Shortcut") << QByteArray("utils::shortcuts::Shortcut");
        QTest::newRow("utils::ResultFormat") << QByteArray("utils::ResultFormat");
        QTest::newRow("Preset") << QByteArray("Preset");
        QTest::newRow("utils::UserSetting") << QByteArray("utils::UserSetting");
        QTest::newRow("utils::ROW_MEMORY") << QByteArray("utils::ROW_MEMORY");
        QTest::newRow("utils::PRESETS") << QByteArray("utils::PRESETS");
        QTest::newRow("added by a layer above") << QByteArray("LayerValueList");
    }

    void namesOfTheStoredFormat()
    {
        QFETCH(QByteArray, name);
        const int id = QMetaType::type(name.constData());
        QVERIFY2(id != QMetaType::UnknownType, name.constData());
        // Stream operators are in place: a variant of the type survives a stream.
        QVariant original(id, nullptr);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << original;
            QCOMPARE(out.status(), QDataStream::Ok);
        }
        QDataStream in(bytes);
        QVariant back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        // Compared by id and not by name, because two names may share one type, as Preset and
        // utils::PRESETS do.
        QCOMPARE(back.userType(), id);
    }
};

VELQUOR_TEST_MAIN(TestMetaTypes)
#include "tst_metatypes.moc"
