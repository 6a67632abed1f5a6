// Times the IPTV list road's text work on hostile and large input: a 20 MB "#EXTINF" line in a
// few shapes, a 32 MiB list of 6000+ channels, channel keys for 5000 names and their merge, and
// the link scan of an 8 MiB page of deeply nested elements. Doubling an input should roughly
// double its time (every scanner is linear). Prints one line per case.

#include "core/sources/dedup.h"
#include "core/sources/iptv_playlist.h"
#include "core/sources/net_scan.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <functional>

using namespace qorvel;

namespace {

void measure(const char* label, const std::function<qsizetype()>& run) {
    QElapsedTimer clock;
    clock.start();
    const qsizetype result = run();
    std::printf("%-44s %9.1f ms  (%lld)\n", label, static_cast<double>(clock.nsecsElapsed()) / 1e6,
                static_cast<long long>(result));
}

QString extinf_list(const QString& filler, qsizetype chars) {
    const QString body = filler.repeated(chars / filler.size());
    return "#EXTM3U\n#EXTINF:-1 " + body + ",Title\nhttp://h/x\n";
}

} // namespace

int main() {
    for (const qsizetype chars : {qsizetype(10'000'000), qsizetype(20'000'000)}) {
        const QString suffix = QStringLiteral(" (%1 M chars)").arg(chars / 1'000'000);
        const QString quoted = extinf_list(QStringLiteral("k=\"v\" "), chars);
        const QString unclosed = extinf_list(QStringLiteral("a=\"x "), chars);
        const QString names = extinf_list(QStringLiteral("abcdefghij"), chars);
        measure(qPrintable("extinf: quoted attributes" + suffix),
                [&] { return parse_playlist(quoted).size(); });
        measure(qPrintable("extinf: unclosed quotes" + suffix),
                [&] { return parse_playlist(unclosed).size(); });
        measure(qPrintable("extinf: one name run" + suffix),
                [&] { return parse_playlist(names).size(); });
    }

    QString m3u = "#EXTM3U\n";
    while (m3u.size() < 32 * 1024 * 1024)
        m3u += QStringLiteral("#EXTINF:-1 tvg-name=\"CCTV-%1\" group-title=\"央视\",CCTV-%1 高清\n"
                              "http://h/live/%1.m3u8\n")
                   .arg(m3u.size() % 9973);
    measure("m3u: 32 MiB list, stops at 5000", [&] { return parse_m3u(m3u).size(); });

    QList<MediaEntry> entries;
    QList<double> rates;
    for (const Channel& c : parse_m3u(m3u)) {
        entries.append(MediaEntry{.path = c.url, .name = "央视 · " + c.name, .is_video = true});
        rates.append(static_cast<double>(entries.size() % 500));
    }
    measure("dedup: 5000 keys", [&] {
        qsizetype total = 0;
        for (const MediaEntry& e : entries)
            total += channel_key(e.name).size();
        return total;
    });
    measure("dedup: merge 5000 entries", [&] { return merge_by_name(entries, rates).removed; });

    const QString nested = QStringLiteral("<div>").repeated(8 * 1024 * 1024 / 5) + "<a href=x.mp3>";
    measure("links: 8 MiB of nested elements", [&] { return detail::parse_links(nested).size(); });
    return 0;
}
