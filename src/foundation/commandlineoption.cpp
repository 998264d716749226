/*
 * Defines the shared switches and looks them up by exact, case-sensitive comparison with the
 * application's arguments.
 */
#include "commandlineoption.h"

#include <QCoreApplication>
#include <QStringList>

const CommandLineOption kFullDumpOption(QStringLiteral("--full-dump"));
const CommandLineOption kHardwareOpenGlOption(QStringLiteral("--hardware-opengl"));
const CommandLineOption kHideStartBalloonOption(QStringLiteral("--hide-start-balloon"));
const CommandLineOption kSoftwareOpenGlOption(QStringLiteral("--software-opengl"));

CommandLineOption::CommandLineOption(const QString& name)
    : m_name(name)
{
}

QString CommandLineOption::name() const
{
    return m_name;
}

bool CommandLineOption::isSet() const
{
    // The list is read again on each call, so "--full-dump=1" does not count as "--full-dump".
    return QCoreApplication::arguments().contains(m_name, Qt::CaseSensitive);
}
