/*
 * Exercises the two ways a reveal can end: a file manager on D-Bus shows the items, or the
 * containing folder is opened instead. A private bus daemon and a fake file manager stand in for
 * the desktop, and an Outcome records the opened folders and the final answer. The answer arrives
 * through the event loop, so each test calls reveal first and then waits for it. The tests that
 * need the daemon are skipped where it is not installed.
 */
#include "Desktop/DesktopFileRevealer.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Milliseconds; an upper limit only, since each wait ends as soon as its condition holds.
constexpr int patience = 30'000;

// A bus of the test's own, so no desktop's file manager is ever involved.
class PrivateBus
{
public:
    PrivateBus()
    {
        // Returning early leaves the address empty, which the tests take as the sign to skip.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        // Without forking, the daemon stays the direct child of m_daemon and can be killed by it;
        // the printed address is the only way to learn where it listens.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(patience))
            return;
        address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }

    ~PrivateBus()
    {
        // Qt keeps a named connection until it is disconnected, so the names are released while
        // the daemon still runs.
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QDBusConnection connect(const QString& name)
    {
        // Qt identifies a connection by its name within the process, so two names give two
        // separate peers on the same bus.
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
        // An empty reply is enough to report success; returning false for other members leaves the
        // answer to Qt.
        connection.send(message.createReply());
        return true;
    }
};

// What a reveal ended with: the folders opened instead, and the answer once it came.
struct Outcome
{
    std::vector<QUrl> opened;
    // Empty until the callback runs, which keeps "not answered yet" apart from an answer of false.
    std::optional<bool> shown;
    bool opens = true;

    DesktopFileRevealer::OpenFolder opener()
    {
        // Both callbacks capture this object, so it must outlive the revealer and stay where it
        // is.
        return [this](const QUrl& folder) {
            opened.push_back(folder);
            return opens;
        };
    }
    FileRevealer::Done done()
    {
        return [this](bool value) { shown = value; };
    }
};

TEST(DesktopFileRevealer, asksTheFileManagerToShowEveryItemAtOnce)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection manager = bus.connect(QStringLiteral("manager"));
    FakeFileManager fake;
    // The object is registered before the service name, so nobody can find the name while there is
    // nothing behind it.
    ASSERT_TRUE(manager.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    Outcome outcome;
    DesktopFileRevealer revealer(bus.connect(QStringLiteral("program")), outcome.opener());
    revealer.reveal({"/results/Quillet — Run #1/a.pdf", "/results/Quillet — Run #1/b.pdf"}, outcome.done());
    // Tests that no answer has come yet, not that the answer is false.
    EXPECT_FALSE(outcome.shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.shown.has_value(); }, patience));
    EXPECT_TRUE(*outcome.shown);
    ASSERT_EQ(fake.calls.size(), 1U);
    ASSERT_EQ(fake.calls.front().size(), 2);
    // The paths travel as encoded URLs: the "#" becomes %23, as it would otherwise start a
    // fragment and cut the path short.
    EXPECT_EQ(fake.calls.front()[0].toStringList(),
        (QStringList{QStringLiteral("file:///results/Quillet%20%E2%80%94%20Run%20%231/a.pdf"),
            QStringLiteral("file:///results/Quillet%20%E2%80%94%20Run%20%231/b.pdf")}));
    EXPECT_EQ(fake.calls.front()[1].toString(), QString());
    EXPECT_TRUE(outcome.opened.empty());
}

TEST(DesktopFileRevealer, opensTheContainingFolderWhenNoFileManagerAnswers)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // The answer has to repeat what the opener returned, so success and failure are both tried.
    for (const bool opens : {true, false}) {
        Outcome outcome;
        outcome.opens = opens;
        DesktopFileRevealer revealer(bus.connect(QStringLiteral("alone%1").arg(opens)), outcome.opener());
        revealer.reveal({"/results/Result"}, outcome.done());
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.shown.has_value(); }, patience));
        EXPECT_EQ(outcome.opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/results"))});
        EXPECT_EQ(*outcome.shown, opens) << opens;
    }
}

TEST(DesktopFileRevealer, opensTheContainingFolderWithoutABus)
{
    for (const bool opens : {true, false}) {
        Outcome outcome;
        outcome.opens = opens;
        DesktopFileRevealer revealer(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")),
            outcome.opener());
        revealer.reveal({"/results/Result"}, outcome.done());
        EXPECT_EQ(outcome.opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/results"))});
        // Never from inside the call.
        EXPECT_FALSE(outcome.shown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.shown.has_value(); }, patience));
        EXPECT_EQ(*outcome.shown, opens) << opens;
        // Frees the name, so the next pass makes a new connection instead of getting this one
        // back.
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
}

} // namespace
