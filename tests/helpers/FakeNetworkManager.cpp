// A stand-in NetworkManager on the system bus (a private one in tests): answers the Connectivity
// and State properties and emits StateChanged and PropertiesChanged when stdin says
// "set CONNECTIVITY STATE"; "fail" makes its property reads fail, "work" undoes it. Each line
// is answered with "ok"; "ready" says the service is registered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// Plays one D-Bus service whose two numbers a parent process controls over stdin. A line read in
// main changes the fields of the single Manager; a property Get reads those same fields, and
// announce sends them out as signals. Commands and bus messages are both handled on the one event
// loop, so the fields need no lock. Registration has to succeed before "ready" is printed, and the
// end of stdin ends the process.
const char kService[] = "org.freedesktop.NetworkManager";
const char kPath[] = "/org/freedesktop/NetworkManager";

class Manager : public QDBusVirtualObject
{
public:
    uint connectivity = 4;
    uint state = 70;
    bool failing = false;

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Takes only a Get with two arguments, interface name and property name. Returning false
        // tells Qt the message was not handled, so a GetAll gets no values from here.
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
            || message.member() != QLatin1String("Get") || message.arguments().size() != 2)
            return false;
        if (failing) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("the stand-in fails on request")));
            return true;
        }
        const QString name = message.arguments().at(1).toString();
        // The interface argument is not looked at, and a property name other than Connectivity
        // gets the state.
        const uint value = name == QLatin1String("Connectivity") ? connectivity : state;
        // Get replies with a D-Bus variant, so the uint is wrapped; a bare uint would change the
        // reply's signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    void announce(QDBusConnection bus)
    {
        QDBusMessage stateChanged = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kService),
                                                               QStringLiteral("StateChanged"));
        stateChanged << state;
        bus.send(stateChanged);
        QDBusMessage properties = QDBusMessage::createSignal(QLatin1String(kPath),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("PropertiesChanged"));
        QVariantMap changed{{QStringLiteral("Connectivity"), connectivity}, {QStringLiteral("State"), state}};
        properties << QLatin1String(kService) << changed << QStringList();
        bus.send(properties);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    // The object goes up before the name, so a client that sees the name appear finds the object
    // there.
    if (!bus.isConnected() || !bus.registerVirtualObject(QLatin1String(kPath), &manager)
        || !bus.registerService(QLatin1String(kService))) {
        std::fprintf(stderr, "FakeNetworkManager: no bus or the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    // A piped stdout is buffered in blocks; without the flush the parent would wait for a line
    // still held here.
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[128];
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QStringList words = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("set")) {
            // "set 1 20" gives connectivity 1 and state 20; a missing or non-numeric word becomes
            // 0. The signals go out even while reads fail.
            manager.connectivity = words.value(1).toUInt();
            manager.state = words.value(2).toUInt();
            manager.announce(bus);
        } else if (words.value(0) == QLatin1String("fail")) {
            manager.failing = true;
        } else if (words.value(0) == QLatin1String("work")) {
            manager.failing = false;
        }
        std::printf("ok\n");
        std::fflush(stdout);
    });
    return app.exec();
}
