// The vuzas file: whatever it holds, the store it loads has one record per
// id, both orders agree, every confidence is a number or unknown, and what
// it saves loads back as the same vuzas.
//
// Input: the file.

#include "fuzzsupport.h"

#include "testenvironment.h"
#include "vuzascontainer.h"

#include <QFile>

#include <cmath>

namespace {

QString filePath(const char* name)
{
    return TestEnvironment::home() + QLatin1Char('/') + QLatin1String(name);
}

void checkContainer(const VuzasContainer& container)
{
    const QVector<VelquorVuzaPtr> vuzas = container.vuzas();
    FUZZ_CHECK(vuzas.size() == container.size());
    for (int i = 0; i < vuzas.size(); ++i) {
        const VelquorVuzaPtr& vuza = vuzas[i];
        FUZZ_CHECK(container.find(vuza->id) == vuza);
        FUZZ_CHECK(container.position(vuza->id, vuza->createdAt) == qMakePair(i, int(vuzas.size())));
        FUZZ_CHECK(std::isfinite(vuza->confidence) || vuza->confidence == kUnknownConfidence);
        FUZZ_CHECK(*vuza == *vuza);
        if (i > 0)
            FUZZ_CHECK(vuzaCreatedLess(vuzas[i - 1], vuza));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialize();
    const QString path = filePath("vuzas.dat");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    VuzasContainer container(nullptr);
    if (!container.loadFromFile(path)) {
        FUZZ_CHECK(container.isEmpty());
        return 0;
    }
    checkContainer(container);

    const QString copy = filePath("vuzas-again.dat");
    container.saveToFile(copy);
    VuzasContainer again(nullptr);
    FUZZ_CHECK(again.loadFromFile(copy));
    checkContainer(again);
    FUZZ_CHECK(again.size() == container.size());
    const QVector<VelquorVuzaPtr> before = container.vuzas();
    const QVector<VelquorVuzaPtr> after = again.vuzas();
    for (int i = 0; i < before.size(); ++i)
        FUZZ_CHECK(*before[i] == *after[i]);
    return 0;
}
