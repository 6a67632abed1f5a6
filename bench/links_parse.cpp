// Link extraction of the web folder listing on hostile pages: one anchor carrying N distinct
// attributes before its href, and an ordinary index page of N links for comparison. Prints the
// page size and the best of three parse times for each N.
//
//   bench_links_parse [max_n] [hostile|index]        (default 80000, both)

#include "core/sources/net_scan.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace qorvel;

namespace {

QString many_attributes(int n) {
    QByteArray tag = "<html><body><a ";
    for (int i = 0; i < n; ++i)
        tag += "data-x" + QByteArray::number(i) + "=\"v\" ";
    tag += "href=\"far.mp3\">far</a></body></html>";
    return QString::fromLatin1(tag);
}

QString index_page(int n) {
    QByteArray page = "<html><body><h1>Index of /m/</h1><pre>";
    for (int i = 0; i < n; ++i)
        page += "<a href=\"track" + QByteArray::number(i) + ".mp3\">track" + QByteArray::number(i) +
                ".mp3</a>  12-Jan-2024 10:00  4.1M\n";
    page += "</pre></body></html>";
    return QString::fromLatin1(page);
}

double best_seconds(const QString& page, qsizetype expected) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QStringList links = detail::parse_links(page);
        best = std::min(best, double(clock.nsecsElapsed()) / 1e9);
        if (links.size() != expected) {
            std::fprintf(stderr, "unexpected link count %lld\n",
                         static_cast<long long>(links.size()));
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int top = argc > 1 ? std::atoi(argv[1]) : 80000;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    std::printf("%-22s %10s %12s\n", "page", "bytes", "best of 3 s");
    for (int n = 10000; n <= top && only != "index"; n *= 2) {
        const QString hostile = many_attributes(n);
        std::printf("one anchor, %6d attrs %10lld %12.4f\n", n,
                    static_cast<long long>(hostile.size()), best_seconds(hostile, 1));
    }
    for (int n = 10000; n <= top && only != "hostile"; n *= 2) {
        const QString page = index_page(n);
        std::printf("index of %6d links    %10lld %12.4f\n", n, static_cast<long long>(page.size()),
                    best_seconds(page, n));
    }
    return 0;
}
