#include "core/app/single_instance.h"
#include "platform/file_names.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace qorvel;

namespace {

// The test binary doubles as a second start: "--forward NAME COUNT LEN [RETRY_MS]" sends COUNT
// paths of LEN characters each and ends with 0 when they were taken, 3 when not; "--primary NAME"
// prints whether it became the first instance and holds its server for a moment; "--listen NAME"
// listens until killed; "--start -" starts as the program does, with the default name: it prints
// "primary", or hands over one file and prints "handed over".
int child_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("--start")) {
        SingleInstance instance;
        if (instance.become_primary()) {
            std::cout << "primary" << std::endl;
            return 0;
        }
        instance.forward({QStringLiteral("/home/someone/private.mp4")});
        std::cout << "handed over" << std::endl;
        return 0;
    }
    SingleInstance instance(name);
    if (mode == QLatin1String("--forward")) {
        const int count = QByteArray(argv[3]).toInt();
        const int len = QByteArray(argv[4]).toInt();
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/媒体/%1/").arg(i) + QString(len, u'x');
        const bool taken = argc > 5 ? instance.forward(paths, QByteArray(argv[5]).toInt())
                                    : instance.forward(paths);
        return taken ? 0 : 3;
    }
    if (mode == QLatin1String("--primary")) {
        // Answers, then keeps its server until the parent closes our standard input.
        const bool primary = instance.become_primary();
        std::cout << (primary ? "primary" : "secondary") << std::endl;
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
    if (mode == QLatin1String("--listen")) {
        QLocalServer server;
        server.listen(instance.socket_path());
        std::cout << "listening" << std::endl;
        return app.exec();
    }
    return 2;
}

QString unique_name() {
    static int n = 0;
    return QStringLiteral("qorvel-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// Sends raw bytes as a client and disconnects.
void send_raw(const QString& path, const QByteArray& bytes) {
    QLocalSocket sock;
    sock.connectToServer(path);
    QVERIFY(sock.waitForConnected(2000));
    sock.write(bytes);
    while (sock.bytesToWrite() > 0)
        QVERIFY(sock.waitForBytesWritten(5000));
    sock.disconnectFromServer();
}

// Client connections opened one after the other, each connected before the next.
std::vector<std::unique_ptr<QLocalSocket>> open_clients(const QString& path, int count) {
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < count; ++i) {
        auto sock = std::make_unique<QLocalSocket>();
        sock->connectToServer(path);
        if (!sock->waitForConnected(2000))
            break;
        clients.push_back(std::move(sock));
    }
    return clients;
}

QString user_name() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void server_emits_per_message();
    void second_process_hands_over_large_list();
    void stale_socket_from_killed_process();
    void simultaneous_starts_give_one_primary();
    void oversized_message_dropped();
    void message_pieces_and_cap_data();
    void message_pieces_and_cap();
    void no_channel_without_private_folder_data();
    void no_channel_without_private_folder();
    void connections_beyond_the_cap_are_closed();
    void bytes_held_over_all_connections_are_capped();
    void idle_and_trickling_connections_are_dropped();
    void answer_after_the_end_mark_data();
    void answer_after_the_end_mark();
    void hand_off_turned_away_data();
    void hand_off_turned_away();
};

void TestSingleInstance::encode_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QStringList{} << QByteArray("[]");
    QTest::newRow("two") << QStringList{"/a b", "/c"} << QByteArray("[\"/a b\", \"/c\"]");
    QTest::newRow("escapes") << QStringList{QStringLiteral("q\"b\\\b\f\n\r\t\x01")}
                             << QByteArray("[\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\"]");
    QTest::newRow("chinese unescaped") << QStringList{QStringLiteral("/音乐/歌.mp3")}
                                       << QStringLiteral("[\"/音乐/歌.mp3\"]").toUtf8();
    QTest::newRow("astral") << QStringList{QStringLiteral("\U0001F3B5")}
                            << QByteArray("[\"\xF0\x9F\x8E\xB5\"]");
    // Names whose bytes are not UTF-8 (GBK, a lone FF, an encoded surrogate) hold kept bytes,
    // which travel as escapes: the message stays valid UTF-8 and gives the same names back.
    QTest::newRow("names that are not UTF-8")
        << QStringList{platform::name_from_bytes("/m/film\xb5\xe7\xd3\xb0.mp4"),
                       platform::name_from_bytes("/m/bad\xff.mp4"),
                       platform::name_from_bytes("/m/x\xed\xb2\x80")}
        << QByteArray("[\"/m/film\\udcb5\\udce7\xd3\xb0.mp4\", \"/m/bad\\udcff.mp4\", "
                      "\"/m/x\\udced\\udcb2\\udc80\"]");
    QTest::newRow("unpaired surrogates of other text")
        << QStringList{QString(QChar(0xD83C)) + u'a'} << QByteArray("[\"\\ud83ca\"]");
}

void TestSingleInstance::encode() {
    QFETCH(QStringList, paths);
    QFETCH(QByteArray, expected);
    QCOMPARE(encode_paths(paths), expected);
    QCOMPARE(decode_paths(expected), std::optional<QStringList>(paths));
}

void TestSingleInstance::decode_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("empty array") << QByteArray("[]") << true << QStringList{};
    QTest::newRow("white space around") << QByteArray(" \n[\"/a\"]\t") << true << QStringList{"/a"};
    QTest::newRow("non-strings left out")
        << QByteArray("[1, \"/p\", null, [\"/x\"]]") << true << QStringList{"/p"};
    QTest::newRow("object") << QByteArray("{\"a\": 1}") << false << QStringList{};
    QTest::newRow("string") << QByteArray("\"/a\"") << false << QStringList{};
    QTest::newRow("number") << QByteArray("5") << false << QStringList{};
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF[]") << false << QStringList{};
    QTest::newRow("invalid utf-8") << QByteArray("[\"\xFF\"]") << false << QStringList{};
    QTest::newRow("encoded surrogate")
        << QByteArray("[\"\xED\xA0\x80\"]") << false << QStringList{};
    QTest::newRow("trailing data") << QByteArray("[] []") << false << QStringList{};
    QTest::newRow("syntax error") << QByteArray("[\"a\",]") << false << QStringList{};
}

void TestSingleInstance::decode() {
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QFETCH(QStringList, paths);
    const auto result = decode_paths(data);
    QCOMPARE(result.has_value(), accepted);
    if (accepted)
        QCOMPARE(*result, paths);
}

void TestSingleInstance::server_emits_per_message() {
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    send_raw(primary.socket_path(), QByteArray()); // a probe: nothing
    send_raw(primary.socket_path(), "[]");
    send_raw(primary.socket_path(), "{}"); // dropped
    send_raw(primary.socket_path(), "[2, \"C:\\\\媒体\\\\a.mp4\"]");
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{});
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList{QStringLiteral("C:\\媒体\\a.mp4")});

    // A second instance in the same process sees the first one and does not listen.
    SingleInstance second(primary.socket_path());
    QVERIFY(!second.become_primary(0.5));
}

void TestSingleInstance::second_process_hands_over_large_list() {
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--forward", primary.socket_path(), "20000", "200"});
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 90000);
    // The child may have ended already while the events were processed.
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 30000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList paths = spy.at(0).at(0).toStringList();
    QCOMPARE(paths.size(), 20000);
    QCOMPARE(paths.last(), QStringLiteral("/媒体/19999/") + QString(200, u'x'));
}

void TestSingleInstance::stale_socket_from_killed_process() {
    const QString name = unique_name();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--listen", name});
    QVERIFY(child.waitForReadyRead(10000));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));

    SingleInstance primary(name);
    QVERIFY(QFile::exists(primary.socket_path())); // left behind by the killed process
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);
    send_raw(primary.socket_path(), "[\"/x\"]");
    QTRY_COMPARE(spy.size(), 1);
}

void TestSingleInstance::simultaneous_starts_give_one_primary() {
    const QString name = unique_name();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(QCoreApplication::applicationFilePath(), {"--primary", name});
    }
    // Every child answers while all of them are still running.
    int primaries = 0;
    for (const auto& p : children) {
        QVERIFY(p->waitForReadyRead(60000));
        const QByteArray out = p->readAllStandardOutput().trimmed();
        QVERIFY2(out == "primary" || out == "secondary", out.constData());
        primaries += out == "primary";
    }
    for (const auto& p : children) {
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(30000));
    }
    QCOMPARE(primaries, 1);
}

void TestSingleInstance::oversized_message_dropped() {
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    QLocalSocket hog;
    hog.connectToServer(primary.socket_path());
    QVERIFY(hog.waitForConnected(2000));
    const QByteArray chunk(1024 * 1024, 'a');
    hog.write("[\"");
    for (int i = 0; i < 9; ++i)
        hog.write(chunk);
    // The server drops the connection once the message passes its cap.
    QTRY_COMPARE_WITH_TIMEOUT(hog.state(), QLocalSocket::UnconnectedState, 20000);
    QCOMPARE(spy.size(), 0);

    send_raw(primary.socket_path(), "[\"/after\"]");
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"/after"});
}

void TestSingleInstance::message_pieces_and_cap_data() {
    QTest::addColumn<QByteArrayList>("pieces"); // written one after the other, then disconnect
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("paths");
    const auto path_of = [](qsizetype message_size) { return QString(message_size - 4, u'a'); };
    const auto message_of = [](qsizetype size) {
        return "[\"" + QByteArray(size - 4, 'a') + "\"]";
    };
    QTest::newRow("one piece") << QByteArrayList{"[\"/a\"]"} << true << QStringList{"/a"};
    QTest::newRow("a character split between pieces")
        << QByteArrayList{"[\"/\xE9", "\x9F\xB3\"", "]"} << true << QStringList{"/音"};
    QTest::newRow("two arrays in pieces") << QByteArrayList{"[]", "[]"} << false << QStringList{};
    QTest::newRow("exactly at the cap") << QByteArrayList{message_of(MAX_MESSAGE_BYTES)} << true
                                        << QStringList{path_of(MAX_MESSAGE_BYTES)};
    QTest::newRow("one byte over the cap")
        << QByteArrayList{message_of(MAX_MESSAGE_BYTES + 1)} << false << QStringList{};
    const QByteArray over = message_of(MAX_MESSAGE_BYTES + 1);
    QTest::newRow("over the cap in pieces")
        << QByteArrayList{over.left(5 << 20), over.mid(5 << 20)} << false << QStringList{};
}

void TestSingleInstance::message_pieces_and_cap() {
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, accepted);
    QFETCH(QStringList, paths);
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    QLocalSocket sock;
    sock.connectToServer(primary.socket_path());
    QVERIFY(sock.waitForConnected(2000));
    for (const QByteArray& piece : pieces) {
        sock.write(piece);
        // The server reads what has come so far before the next piece is sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            sock.bytesToWrite() == 0 || sock.state() != QLocalSocket::ConnectedState, 20000);
        QCoreApplication::processEvents();
    }
    if (sock.state() == QLocalSocket::ConnectedState)
        sock.disconnectFromServer();
    // A message on another connection afterwards: once it and (when accepted) this one's list
    // have come, in whichever order, nothing else may have come.
    send_raw(primary.socket_path(), "[\"/end\"]");
    const auto received = [&spy](const QStringList& list) {
        return std::any_of(spy.cbegin(), spy.cend(), [&list](const QList<QVariant>& args) {
            return args.at(0).toStringList() == list;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(received({"/end"}) && (!accepted || received(paths)), 20000);
    QCOMPARE(spy.size(), accepted ? 2 : 1);
}

void TestSingleInstance::no_channel_without_private_folder_data() {
    QTest::addColumn<QString>("runtime"); // "unset", "open" (mode 0755) or "private"
    QTest::addColumn<QString>("own");     // our folder in the shared temporary folder
    QTest::newRow("no runtime folder, own folder is a link") << "unset"
                                                             << "link";
    QTest::newRow("runtime folder open to others, own folder too") << "open"
                                                                   << "open";
    QTest::newRow("no runtime folder, own folder of another user") << "unset"
                                                                   << "foreign";
    // The folder that another user planted is passed over when the runtime folder is fine.
    QTest::newRow("private runtime folder") << "private"
                                            << "link";
}

void TestSingleInstance::no_channel_without_private_folder() {
    QFETCH(QString, runtime);
    QFETCH(QString, own);
    if (own == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");

    // Another local user got to the shared temporary folder first: the folders the player would
    // make for itself are already there (a link to a folder of theirs, or open to everyone),
    // and they listen under the socket's bare name.
    QTemporaryDir tmp;
    const QString shared = tmp.filePath("shared");
    const QString theirs = tmp.filePath("theirs");
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(theirs));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString own_dir = shared + QStringLiteral("/qorvel-%1").arg(::getuid());
    if (own == QLatin1String("link")) {
        QVERIFY(QFile::link(theirs, own_dir));
    } else {
        QVERIFY(QDir().mkdir(own_dir));
        const bool foreign = own == QLatin1String("foreign");
        QVERIFY(::chmod(QFile::encodeName(own_dir).constData(), foreign ? 0700 : 0777) == 0);
        if (foreign)
            QVERIFY(::chown(QFile::encodeName(own_dir).constData(), 65534, 65534) == 0);
    }
    QVERIFY(QFile::link(theirs, shared + QStringLiteral("/runtime-") + user_name()));
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    QVERIFY(squatter.listen(shared + u'/' + QLatin1String(SERVER_NAME)));
    QSignalSpy heard(&squatter, &QLocalServer::newConnection);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", shared);
    env.remove("XDG_RUNTIME_DIR");
    if (runtime != QLatin1String("unset")) {
        const QString dir = tmp.filePath("runtime");
        QVERIFY(QDir().mkdir(dir));
        const bool open = runtime == QLatin1String("open");
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), open ? 0755 : 0700) == 0);
        env.insert("XDG_RUNTIME_DIR", dir);
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--start", "-"});
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 30000);
    QCOMPARE(child.exitCode(), 0);
    // The start goes on as the first instance, with no hand-off to anyone.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("primary"));
    QCoreApplication::processEvents();
    QCOMPARE(heard.size(), 0);
    QVERIFY(!squatter.hasPendingConnections());
    // Nothing of ours was made in the folder of the other user.
    QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{});
}

void TestSingleInstance::connections_beyond_the_cap_are_closed() {
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    // A storm of silent connections: those beyond the cap are closed at once, the others wait.
    auto clients = open_clients(primary.socket_path(), MAX_CONNECTIONS + 8);
    QCOMPARE(int(clients.size()), MAX_CONNECTIONS + 8);
    for (int i = MAX_CONNECTIONS; i < int(clients.size()); ++i)
        QTRY_COMPARE(clients[size_t(i)]->state(), QLocalSocket::UnconnectedState);
    for (int i = 0; i < MAX_CONNECTIONS; ++i)
        QCOMPARE(clients[size_t(i)]->state(), QLocalSocket::ConnectedState);

    // Each one held still delivers its message; a place set free takes a new hand-off.
    clients[0]->write("[\"/first\"]");
    clients[0]->disconnectFromServer();
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"/first"});
    send_raw(primary.socket_path(), "[\"/next\"]");
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList{"/next"});
    clients.clear();
}

void TestSingleInstance::bytes_held_over_all_connections_are_capped() {
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    // Five connections each send a message just under the per-message cap and stay open: the
    // five together pass the cap on the bytes held, four fit under it.
    const qsizetype length = MAX_MESSAGE_BYTES - 1024 * 1024;
    QVERIFY(5 * length > MAX_PENDING_BYTES && 4 * (length + 4) <= MAX_PENDING_BYTES);
    const QByteArray message = "[\"" + QByteArray(length, 'a') + "\"]";
    auto clients = open_clients(primary.socket_path(), 5);
    QCOMPARE(int(clients.size()), 5);
    for (const auto& c : clients)
        c->write(message);
    const auto closed = [&] {
        return std::count_if(clients.cbegin(), clients.cend(), [](const auto& c) {
            return c->state() == QLocalSocket::UnconnectedState;
        });
    };
    const auto all_sent = [&] {
        return std::all_of(clients.cbegin(), clients.cend(), [](const auto& c) {
            return c->state() == QLocalSocket::UnconnectedState || c->bytesToWrite() == 0;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() == 1 && all_sent(), 60000);

    // The four kept deliver their messages whole when they finish.
    for (const auto& c : clients)
        if (c->state() == QLocalSocket::ConnectedState)
            c->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, 60000);
    for (const QList<QVariant>& args : spy)
        QCOMPARE(args.at(0).toStringList().value(0).size(), length);
    QCOMPARE(closed(), 5);
}

void TestSingleInstance::idle_and_trickling_connections_are_dropped() {
    SingleInstance primary(unique_name());
    primary.set_limits(ChannelLimits{.idle_ms = 300, .lifetime_ms = 1500});
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    auto clients = open_clients(primary.socket_path(), 2);
    QCOMPARE(int(clients.size()), 2);
    QLocalSocket& silent = *clients[0];
    QLocalSocket& trickle = *clients[1];
    // One byte of an array that never ends, every 100 ms: never idle, never finished.
    QTimer drip;
    connect(&drip, &QTimer::timeout, &trickle, [&trickle] {
        if (trickle.state() == QLocalSocket::ConnectedState)
            trickle.write(trickle.bytesToWrite() == 0 ? "[" : "");
    });
    drip.start(100);
    QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
    QTRY_COMPARE(trickle.state(), QLocalSocket::UnconnectedState);
    drip.stop();
    QCOMPARE(spy.size(), 0);

    send_raw(primary.socket_path(), "[\"/after\"]");
    QTRY_COMPARE(spy.size(), 1);
}

void TestSingleInstance::answer_after_the_end_mark_data() {
    QTest::addColumn<QByteArray>("bytes"); // sent at once; the connection stays open
    QTest::addColumn<bool>("taken");
    const QByteArray at_cap = "[\"" + QByteArray(MAX_MESSAGE_BYTES - 4, 'a') + "\"]";
    const QByteArray end(1, MESSAGE_END);
    QTest::newRow("whole message") << QByteArray("[\"/a\"]") + end << true;
    QTest::newRow("empty list") << QByteArray("[]") + end << true;
    // The end mark does not count toward the cap.
    QTest::newRow("exactly at the cap") << at_cap + end << true;
    QTest::newRow("one byte over the cap") << at_cap + "\n" + end << false;
    QTest::newRow("malformed") << QByteArray("{}") + end << false;
    QTest::newRow("nothing but the mark") << end << false;
    QTest::newRow("bytes after the mark") << QByteArray("[\"/a\"]") + end + "[]" << false;
}

void TestSingleInstance::answer_after_the_end_mark() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    SingleInstance primary(unique_name());
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);

    QLocalSocket sock;
    sock.connectToServer(primary.socket_path());
    QVERIFY(sock.waitForConnected(2000));
    sock.write(bytes);
    // Answered and closed, or closed without an answer: the server ends the connection itself.
    QTRY_COMPARE_WITH_TIMEOUT(sock.state(), QLocalSocket::UnconnectedState, 20000);
    QCOMPARE(sock.readAll(), taken ? QByteArray(1, MESSAGE_TAKEN) : QByteArray());
    QCOMPARE(spy.size(), taken ? 1 : 0);
    if (taken) {
        const QByteArray message = bytes.chopped(1);
        QCOMPARE(spy.at(0).at(0).toStringList(), *decode_paths(message));
    }
}

void TestSingleInstance::hand_off_turned_away_data() {
    QTest::addColumn<bool>("freed"); // a place is set free once the first attempt was turned away
    QTest::addColumn<int>("retry_ms");
    QTest::newRow("no place within the bound") << false << 1000;
    QTest::newRow("a place set free within the bound") << true << 60000;
}

void TestSingleInstance::hand_off_turned_away() {
    QFETCH(bool, freed);
    QFETCH(int, retry_ms);
    SingleInstance primary(unique_name());
    // The held connections stay until this test lets one go.
    primary.set_limits(ChannelLimits{.idle_ms = 600000, .lifetime_ms = 600000});
    QVERIFY(primary.become_primary());
    QSignalSpy spy(&primary, &SingleInstance::request_received);
    auto* server = primary.findChild<QLocalServer*>();
    QVERIFY(server);
    QSignalSpy arrivals(server, &QLocalServer::newConnection);

    // Every place taken by a silent connection: the one after them is turned away.
    auto clients = open_clients(primary.socket_path(), MAX_CONNECTIONS + 1);
    QCOMPARE(int(clients.size()), MAX_CONNECTIONS + 1);
    QTRY_COMPARE(clients.back()->state(), QLocalSocket::UnconnectedState);
    const qsizetype before = arrivals.size();

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--forward", primary.socket_path(), "2", "10", QString::number(retry_ms)});
    if (freed) {
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.size() > before, 30000);
        clients.front()->abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 90000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), freed ? 0 : 3);
    QCOMPARE(spy.size(), freed ? 1 : 0);
    if (freed)
        QCOMPARE(spy.at(0).at(0).toStringList().size(), 2);
    // The turned-away start tried more than once.
    QVERIFY(arrivals.size() >= before + 2);
}

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]).startsWith("--"))
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
