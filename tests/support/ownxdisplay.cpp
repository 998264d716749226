/*
 * Starts an Xvfb on a display number whose socket and lock file are both absent, and keeps it for
 * child programs until the object goes. The constructor settles the number first, then builds one
 * environment from it; run() hands that to each child, so the test process's own DISPLAY stays as
 * it was.
 */
#include "ownxdisplay.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

OwnXDisplay::OwnXDisplay(const QString& screen)
{
    // Numbers well above the ones xvfb-run -a picks (from 99 down); another
    // test may take one at the same moment, so a server that does not come
    // up is tried at the next number.
    for (int number = 100 + int(::getpid() % 500); number < 1000; ++number) {
        const QString socket = QString("/tmp/.X11-unix/X%1").arg(number);
        if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(number)))
            continue;
        m_name = QString(":%1").arg(number);
        m_xvfb.start("Xvfb", QStringList{m_name, "-screen", "0", screen, "-nolisten", "tcp"});
        // Ends on the socket or on the server's exit, so a failed start moves on without waiting
        // out the 10 s.
        const bool ended =
            QTest::qWaitFor([&] { return QFile::exists(socket) || m_xvfb.state() == QProcess::NotRunning; }, 10000);
        if (ended && m_xvfb.state() == QProcess::Running)
            break;
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("DISPLAY", m_name);
    m_env.remove("XAUTHORITY");
}

OwnXDisplay::~OwnXDisplay()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        // Terminating lets Xvfb remove its socket and lock file; left behind, they would make the
        // constructor skip this number.
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(3000))
            m_xvfb.kill();
        m_xvfb.waitForFinished();
    }
}

int OwnXDisplay::run(const QString& program, const QStringList& arguments, QByteArray* output) const
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (output)
        *output = process.readAll().trimmed();
    // After a timeout exitStatus() still reads NormalExit; the state check is what gives -1.
    return process.exitStatus() == QProcess::NormalExit && process.state() == QProcess::NotRunning ? process.exitCode()
                                                                                                    : -1;
}
