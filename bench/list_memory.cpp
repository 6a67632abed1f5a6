// Peak memory of a whole IPTV list load on hostile lists at the 32 MiB read cap: read from a
// file, decode, parse, block filter and merge, without probes. Each case runs in a child process
// of its own (the same program with the case's name), which writes its list to a scratch file,
// lets go of it, resets the kernel's peak counter and loads the file; the child prints its peak
// resident memory above where it started, the time, the entries and the longest name. A case
// named "http_<case>" downloads the list of <case> from a server of our own on 127.0.0.1 instead
// (the server's own buffers count too). A child that fails (out of memory under a
// `prlimit --as` cap, killed) is reported as such.
//
//     prlimit --as=4294967296 build-bench/bench/bench_list_memory [CASE...]

#include "core/sources/dedup.h"
#include "core/sources/iptv.h"
#include "core/text_rules.h"
#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qorvel;

namespace {

constexpr qsizetype CAP = MAX_SOURCE_BYTES;
constexpr int CHANNELS = MAX_CHANNELS;

QByteArray fill(char c, qsizetype n) {
    return QByteArray(std::max<qsizetype>(n, 0), c);
}

QByteArray channel_url(int i) {
    return "http://127.0.0.1:9/live/" + QByteArray::number(i) + ".m3u8";
}

// Bytes per channel when `count` channels share what is left of the cap after `used` bytes.
qsizetype share(qsizetype used, int count) {
    return (CAP - used) / count;
}

using Maker = std::function<QByteArray()>;

const std::map<std::string, Maker>& cases() {
    static const std::map<std::string, Maker> all{
        {"baseline",
         [] {
             QByteArray list = "#EXTM3U\n";
             for (int i = 0; i < CHANNELS; ++i)
                 list += "#EXTINF:-1 group-title=\"G\",CCTV-" + QByteArray::number(i) + "\n" +
                         channel_url(i) + "\n";
             return list;
         }},
        {"txt_genre_100k",
         [] { // the reported list: 255 KB
             QByteArray list = fill('g', 100 * 1024) + ",#genre#\n";
             for (int i = 0; i < CHANNELS; ++i)
                 list += "C" + QByteArray::number(i) + ",http://h/" + QByteArray::number(i) + "\n";
             return list;
         }},
        {"txt_genre_1m",
         [] { // the reported list that passed 4 GiB: 1.2 MB
             QByteArray list = fill('g', 1024 * 1024) + ",#genre#\n";
             for (int i = 0; i < CHANNELS; ++i)
                 list += "C" + QByteArray::number(i) + ",http://h/" + QByteArray::number(i) + "\n";
             return list;
         }},
        {"txt_genre_cap",
         [] {
             QByteArray tail;
             for (int i = 0; i < CHANNELS; ++i)
                 tail += "C" + QByteArray::number(i) + ",http://h/" + QByteArray::number(i) + "\n";
             return fill('g', CAP - tail.size() - 9) + ",#genre#\n" + tail;
         }},
        {"m3u_extgrp_cap",
         [] {
             QByteArray tail;
             for (int i = 0; i < CHANNELS; ++i)
                 tail += "#EXTINF:-1,C" + QByteArray::number(i) + "\n" + channel_url(i) + "\n";
             return "#EXTM3U\n#EXTGRP:" + fill('g', CAP - tail.size() - 18) + "\n" + tail;
         }},
        {"m3u_extgrp_each",
         [] {
             const qsizetype each = share(8, CHANNELS) - 60;
             QByteArray list = "#EXTM3U\n";
             for (int i = 0; i < CHANNELS; ++i)
                 list += "#EXTGRP:" + fill('g', each) + QByteArray::number(i) + "\n" +
                         channel_url(i) + "\n";
             return list;
         }},
        {"txt_names",
         [] {
             const qsizetype each = share(0, CHANNELS) - 40;
             QByteArray list;
             for (int i = 0; i < CHANNELS; ++i)
                 list += fill('n', each) + QByteArray::number(i) + "," + channel_url(i) + "\n";
             return list;
         }},
        {"txt_names_cjk",
         [] { // three bytes a character: fewer, wider characters
             const qsizetype each = (share(0, CHANNELS) - 40) / 3;
             QByteArray list;
             for (int i = 0; i < CHANNELS; ++i)
                 list += QByteArray("频").repeated(each) + QByteArray::number(i) + "," +
                         channel_url(i) + "\n";
             return list;
         }},
        {"m3u_extinf_texts",
         [] { // title, tvg-name and group-title each a third
             const qsizetype each = (share(8, CHANNELS) - 90) / 3;
             QByteArray list = "#EXTM3U\n";
             for (int i = 0; i < CHANNELS; ++i)
                 list += "#EXTINF:-1 tvg-name=\"" + fill('t', each) + "\" group-title=\"" +
                         fill('g', each) + "\"," + fill('n', each) + QByteArray::number(i) + "\n" +
                         channel_url(i) + "\n";
             return list;
         }},
        {"m3u_many_attributes",
         [] { // about 120 group-title attributes on each line
             QByteArray list = "#EXTM3U\n";
             const QByteArray attribute = " group-title=\"" + fill('g', 40) + "\"";
             const QByteArray line = "#EXTINF:-1" + attribute.repeated(CAP / CHANNELS / 56);
             for (int i = 0; list.size() + line.size() < CAP - 64 && i < CHANNELS; ++i)
                 list += line + ",C" + QByteArray::number(i) + "\n" + channel_url(i) + "\n";
             return list;
         }},
        {"m3u_one_line",
         [] {
             const QByteArray head = "#EXTM3U\n#EXTINF:-1 tvg-name=\"";
             const QByteArray tail = "\",\n" + channel_url(0) + "\n";
             return head + fill('t', CAP - head.size() - tail.size()) + tail;
         }},
        {"txt_one_line",
         [] {
             const QByteArray tail = "," + channel_url(0) + "\n";
             return fill('n', CAP - tail.size()) + tail;
         }},
        {"txt_urls",
         [] { // no names: each title comes from its long address
             const qsizetype each = share(0, CHANNELS) - 30;
             QByteArray list;
             for (int i = 0; i < CHANNELS; ++i)
                 list += "http://127.0.0.1:9/" + fill('u', each) + QByteArray::number(i) + "\n";
             return list;
         }},
        {"txt_names_gb18030",
         [] { // valid UTF-8 up to its last bytes: decoded twice
             QByteArray list;
             const qsizetype each = share(0, CHANNELS) - 40;
             for (int i = 0; i < CHANNELS; ++i)
                 list += fill('n', each) + QByteArray::number(i) + "," + channel_url(i) + "\n";
             list.chop(2);
             return list + "\xB5\xE7\n";
         }},
    };
    return all;
}

qint64 status_kib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

const char* const HTTP_PREFIX = "http_";

int run_case(const std::string& name) {
    const bool over_http = name.rfind(HTTP_PREFIX, 0) == 0;
    const auto found = cases().find(over_http ? name.substr(std::strlen(HTTP_PREFIX)) : name);
    if (found == cases().end())
        return 2;
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("list.txt"));
    std::unique_ptr<test::HttpTestServer> server;
    qsizetype bytes = 0;
    if (over_http) {
        const QByteArray list = found->second().left(CAP);
        bytes = list.size();
        server = std::make_unique<test::HttpTestServer>();
        server->set_route("/list", test::HttpRoute::text(list, "text/plain"));
        source = server->url(QStringLiteral("/list"));
    } else {
        const QByteArray list = found->second().left(CAP);
        bytes = list.size();
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return 3;
    }
    // The peak counter starts again from the resident memory of now.
    if (QFile reset(QStringLiteral("/proc/self/clear_refs")); reset.open(QIODevice::WriteOnly))
        reset.write("5");
    const qint64 before = status_kib("VmRSS");
    QElapsedTimer clock;
    clock.start();
    IptvLoad load = load_source(source, 30.0);
    const MergeResult merged = merge_by_name(load.entries);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const qint64 peak = status_kib("VmHWM");
    qsizetype longest = 0;
    for (const MediaEntry& e : merged.entries)
        longest = std::max(longest, text::code_point_count(e.name));
    std::printf("%9.1f MiB %7.2f MiB %9.0f ms %6lld entries %6lld merged %7lld longest name\n",
                static_cast<double>(peak - before) / 1024.0, static_cast<double>(bytes) / 1048576.0,
                ms, static_cast<long long>(load.entries.size()),
                static_cast<long long>(merged.removed), static_cast<long long>(longest));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QStringLiteral("--case")) {
        QLoggingCategory::setFilterRules(QStringLiteral("qorvel.deployment.info=false"));
        return run_case(args[1].toStdString());
    }

    std::printf("%-22s %13s %11s %12s\n", "case", "peak growth", "list", "time");
    std::vector<std::string> names;
    for (const auto& [name, maker] : cases())
        names.push_back(name);
    for (const char* over_http : {"txt_genre_cap", "txt_names", "m3u_one_line"})
        names.push_back(HTTP_PREFIX + std::string(over_http));
    for (const std::string& name : names) {
        if (!args.isEmpty() && !args.contains(QString::fromStdString(name)))
            continue;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(),
                    {QStringLiteral("--case"), QString::fromStdString(name)});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput().trimmed();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || out.isEmpty())
            std::printf("%-22s failed (%s, exit %d)\n", name.c_str(),
                        child.exitStatus() == QProcess::NormalExit ? "ended" : "killed",
                        child.exitCode());
        else
            std::printf("%-22s %s\n", name.c_str(), out.constData());
        std::fflush(stdout);
    }
    return 0;
}
