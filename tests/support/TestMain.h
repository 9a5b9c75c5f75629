#pragma once

#include "TempHome.h"

#include <QApplication>
#include <QTest>

/// Runs this test binary again as a child process with MQ_TEST_CHILD=mode and the same home;
/// returns its exit code (-1 when it did not finish in time). Its output is captured in `output`.
int runTestChild(const QString &mode, QByteArray *output = nullptr, int timeoutMs = 30000);

/// main() for a test class: a temporary home, a QApplication, then the test.
/// With MQ_TEST_CHILD set, runs `childMain(mode)` instead (see runTestChild).
#define MQ_TEST_MAIN_WITH_CHILD(TestClass, childMain)                                                                  \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TempHome home;                                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        if (qEnvironmentVariableIsSet("MQ_TEST_CHILD"))                                                                \
            return childMain(qEnvironmentVariable("MQ_TEST_CHILD"));                                                   \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

inline int mqNoChild(const QString &)
{
    return 2;
}

#define MQ_TEST_MAIN(TestClass) MQ_TEST_MAIN_WITH_CHILD(TestClass, mqNoChild)
