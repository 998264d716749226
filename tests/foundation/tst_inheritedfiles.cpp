// Descriptors inherited from the launcher (such as the lock scripts/run
// holds on its home) do not reach the programs the application opens, only
// an instance it starts in its own place.
#include "inheritedfiles.h"
#include "testmain.h"

#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether a program started now has that descriptor open.
bool childHas(int fd)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("test -e /proc/self/fd/%1").arg(fd)})
        == 0;
}

} // namespace

class TestInheritedFiles : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheNextInstanceGetsThem()
    {
        // As a launcher leaves it: open, not closed on exec, at a high number.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        const int inherited = ::fcntl(ends[0], F_DUPFD, 90);
        QVERIFY(inherited >= 90);
        ::close(ends[0]);
        const int ownLater = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 100);
        ::close(ends[1]);
        QVERIFY(childHas(inherited));

        inheritedfiles::keepFromChildren();
        QVERIFY(!childHas(inherited));
        QVERIFY(!childHas(ownLater));
        QVERIFY(::fcntl(inherited, F_GETFD) >= 0); // still open here

        inheritedfiles::passToNextInstance();
        QVERIFY(childHas(inherited));
        QVERIFY(!childHas(ownLater)); // not one it inherited
        ::close(inherited);
        ::close(ownLater);
    }
};

VELQUOR_TEST_MAIN(TestInheritedFiles)
#include "tst_inheritedfiles.moc"
