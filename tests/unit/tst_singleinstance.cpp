#include "TestMain.h"

#include "app/SingleInstance.h"
#include "foundation/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Without a runtime folder the lock and the socket live in a folder of the shared temporary
// directory, whose name anyone can take first.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QString fallback() const { return QDir::tempPath() + u"/murmelquill-"_s + QString::number(::getuid()); }

private Q_SLOTS:
    void init()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        QFile::remove(fallback());
        QDir(fallback()).removeRecursively();
        FileLogger::shared().clearLog();
    }

    void aPrivateFolderOfOurOwnIsUsed()
    {
        const QString directory = SingleInstance::defaultDirectory();
        QCOMPARE(directory, fallback());
        QCOMPARE(QFileInfo(directory).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
        SingleInstance first(directory);
        QVERIFY(first.claim());
        QVERIFY(first.isGuarded());
        QVERIFY(QFileInfo::exists(directory + u"/murmelquill.lock"_s));
        SingleInstance second(SingleInstance::defaultDirectory());
        QVERIFY(!second.claim());
    }

    void aFolderNotSafelyOursIsNotUsed_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("made by another user") << u"foreign"_s << u"it belongs to another user"_s;
        QTest::newRow("ours but open to others") << u"0777"_s << u"others may use it (mode 777)"_s;
        QTest::newRow("ours but readable by others") << u"0755"_s << u"others may use it (mode 755)"_s;
        QTest::newRow("a link to another folder") << u"link"_s << u"it is not a folder"_s;
        QTest::newRow("a file") << u"file"_s << u"it is not a folder"_s;
    }

    void aFolderNotSafelyOursIsNotUsed()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QByteArray path = QFile::encodeName(fallback());
        QDir elsewhere(QDir::tempPath() + u"/elsewhere"_s);
        if (setup == u"link"_s) {
            QVERIFY(QDir().mkpath(elsewhere.path()));
            QVERIFY(QFile::link(elsewhere.path(), fallback()));
        } else if (setup == u"file"_s) {
            QFile file(fallback());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(::mkdir(path.constData(), 0700) == 0);
            if (setup == u"foreign"_s && ::chown(path.constData(), 65534, 65534) != 0)
                QSKIP("Giving a folder to another user needs root");
            else if (setup != u"foreign"_s)
                QVERIFY(::chmod(path.constData(), setup.toUInt(nullptr, 8)) == 0);
        }

        QCOMPARE(SingleInstance::defaultDirectory(), QString());
        SingleInstance instance(SingleInstance::defaultDirectory());
        QVERIFY(instance.claim()); // the app still starts
        QVERIFY(!instance.isGuarded());
        QVERIFY(!QFileInfo::exists(fallback() + u"/murmelquill.lock"_s));
        QVERIFY(!QFileInfo::exists(fallback() + u"/murmelquill.socket"_s));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(u"murmelquill.lock"_s)));
        const QString log = FileLogger::shared().readLog();
        QVERIFY2(log.contains(u"[ERROR] [SingleInstance] Not using "_s + fallback() + u": "_s + reason +
                              u"; running without the single-instance check"_s),
                 qPrintable(log));
        elsewhere.removeRecursively();
    }
};

MQ_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
