#include "Desktop/DesktopFileRevealer.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int patience = 30'000;

// A bus of the test's own, so no desktop's file manager is ever involved.
class PrivateBus
{
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(patience))
            return;
        address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }

    ~PrivateBus()
    {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QDBusConnection connect(const QString& name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QProcess m_daemon;
    QStringList m_names;
};

// Answers ShowItems the way a file manager does, recording the arguments.
class FakeFileManager final : public QDBusVirtualObject
{
public:
    std::vector<QVariantList> calls;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("ShowItems"))
            return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply());
        return true;
    }
};

TEST(DesktopFileRevealer, asksTheFileManagerToShowTheItem)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection manager = bus.connect(QStringLiteral("manager"));
    FakeFileManager fake;
    ASSERT_TRUE(manager.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<QUrl> opened;
    DesktopFileRevealer revealer(
        bus.connect(QStringLiteral("program")), [&](const QUrl& folder) { opened.push_back(folder); });
    revealer.reveal("/results/Quillet — Run #1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.calls.empty(); }, patience));
    ASSERT_EQ(fake.calls.front().size(), 2);
    EXPECT_EQ(fake.calls.front()[0].toStringList(),
        QStringList{QStringLiteral("file:///results/Quillet%20%E2%80%94%20Run%20%231")});
    EXPECT_EQ(fake.calls.front()[1].toString(), QString());
    QTest::qWait(50);
    EXPECT_TRUE(opened.empty());
}

TEST(DesktopFileRevealer, opensTheContainingFolderWhenNoFileManagerAnswers)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    std::vector<QUrl> opened;
    DesktopFileRevealer revealer(
        bus.connect(QStringLiteral("alone")), [&](const QUrl& folder) { opened.push_back(folder); });
    revealer.reveal("/results/Result");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, patience));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/results"))});
}

TEST(DesktopFileRevealer, opensTheContainingFolderWithoutABus)
{
    std::vector<QUrl> opened;
    DesktopFileRevealer revealer(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")),
        [&](const QUrl& folder) { opened.push_back(folder); });
    revealer.reveal("/results/Result");
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/results"))});
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace
