#pragma once

#include "childprocess.h"
#include "testenvironment.h"

#include <QApplication>
#include <QtTest>

#include "resourcesinit.h"

// The main of every test executable: a temporary home, the application
// names, the resources, then either the requested child case or the tests.
#define VELQUOR_TEST_MAIN(TestClass)                                \
    int main(int argc, char** argv)                                 \
    {                                                               \
        TestEnvironment::prepare(argv[0]);                          \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); \
        QApplication app(argc, argv);                               \
        TestEnvironment::setApplicationNames();                     \
        resources::initialize();                                    \
        if (!ChildProcess::requestedCase().isEmpty())               \
            return ChildProcess::runRequestedCase();                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                    \
        TestClass test;                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                  \
        return QTest::qExec(&test, argc, argv);                     \
    }
