#pragma once

#include "childprocess.h"
#include "signalreport.h"
#include "testenvironment.h"

#include <QApplication>
#include <QtTest>

#include "resourcesinit.h"

// The main of every test executable: a temporary home, the application
// names, the resources, then either the requested child case or the tests
// (which say which signal ended them, should one).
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
        SignalReport::install();                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                    \
        TestClass test;                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                  \
        return QTest::qExec(&test, argc, argv);                     \
    }
