#include "TestMain.h"

#include "platform/desktop/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLoginItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QDir(QFileInfo(XdgAutostartLoginItem::entryPath()).absolutePath()).removeRecursively(); }

    void theEntryLivesInTheAutostartFolder()
    {
        QCOMPARE(XdgAutostartLoginItem::entryPath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/murmelquill.desktop"_s);
        QCOMPARE(XdgAutostartLoginItem::entryText(u"/usr/bin/murmelquill"_s),
                 QByteArray("[Desktop Entry]\nType=Application\nName=Murmelquill\nComment=Hold-to-talk dictation\n"
                            "Exec=\"/usr/bin/murmelquill\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"));
    }

    void registerAndUnregister()
    {
        XdgAutostartLoginItem item(u"/opt/murmelquill/bin/murmelquill"_s);
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        item.unregisterItem(); // nothing to remove
        item.registerItem();
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QVERIFY(readFile(XdgAutostartLoginItem::entryPath()).contains("Exec=\"/opt/murmelquill/bin/murmelquill\"\n"));
        item.registerItem(); // again: replaced, still enabled
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        item.unregisterItem();
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        QVERIFY(!QFile::exists(XdgAutostartLoginItem::entryPath()));
        // Without a program of its own, the entry starts this process's binary.
        XdgAutostartLoginItem ownBinary;
        ownBinary.registerItem();
        QVERIFY(readFile(XdgAutostartLoginItem::entryPath())
                    .contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
    }

    void statusOfAnEntryOnDisk_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("ours") << XdgAutostartLoginItem::entryText(u"/usr/bin/murmelquill"_s) << true;
        QTest::newRow("hidden by the desktop's settings")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=murmelquill\nHidden=true\n") << false;
        QTest::newRow("switched off in GNOME")
            << QByteArray("[Desktop Entry]\nExec=murmelquill\nX-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("Hidden in another group does not count")
            << QByteArray("[Desktop Entry]\nExec=murmelquill\n[Desktop Action x]\nHidden=true\n") << true;
    }

    void statusOfAnEntryOnDisk()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        writeFile(XdgAutostartLoginItem::entryPath(), content);
        QCOMPARE(XdgAutostartLoginItem().status(),
                 enabled ? LoginItem::Status::enabled : LoginItem::Status::notRegistered);
    }

    void aFolderThatCannotBeMadeFailsWithAMessage()
    {
        const QString folder = QFileInfo(XdgAutostartLoginItem::entryPath()).absolutePath();
        writeFile(folder, "a file where the folder belongs");
        XdgAutostartLoginItem item(u"/usr/bin/murmelquill"_s);
        try {
            item.registerItem();
            QFAIL("expected a failure");
        } catch (const LoginItemError &error) {
            QVERIFY2(error.message().contains(folder), qPrintable(error.message()));
        }
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        QVERIFY(QFile::remove(folder));
    }

    void anyPathStartsExactlyThatProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("blanks") << u"My Apps/mq dir"_s;
        QTest::newRow("double and single quotes") << u"we \"ird\" 'one'"_s;
        QTest::newRow("dollar and backticks") << u"$HOME ${PATH} `id` $(id)"_s;
        QTest::newRow("backslashes") << u"back\\slash \\\\ \\n"_s;
        QTest::newRow("percent signs and field codes") << u"100% %u %f %%"_s;
        QTest::newRow("all of them, with a semicolon and ampersand") << u"a \"b\" $c `d` \\e 50% ; f & g > h"_s;
    }

    void anyPathStartsExactlyThatProgram()
    {
        QFETCH(QString, folder);
        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        if (gio.isEmpty())
            QSKIP("gio (libglib2.0-bin), the desktop's launcher, is not installed");
        QTemporaryDir root;
        const QString marker = root.filePath(u"started"_s);
        const QString program = root.path() + u'/' + folder + u"/murmelquill"_s;
        writeFile(program, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > \"" + marker.toUtf8() + "\"\n");
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        XdgAutostartLoginItem item(program);
        item.registerItem();
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        // The desktop's own launcher reads the entry as a session start would.
        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(gio, {u"launch"_s, XdgAutostartLoginItem::entryPath()});
        QVERIFY(launcher.waitForFinished(15000));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAll().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QTRY_COMPARE(QString::fromUtf8(readFile(marker)), program + u"|0"_s);
    }
};

MQ_TEST_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
