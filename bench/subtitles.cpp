// Reading external subtitles: how long the calling (GUI) thread is held, how long the longest
// pause between turns of its event loop is while a file is read, the time until the cues are
// there, and the process's peak memory. Each case runs in a fresh process, so that the peak is
// the case's own. Cases: SRT files of 16 and 60 MiB read on the calling thread (what the window
// did before subtitles were read off it) and through SubtitleLoader; a 210 MB file (refused by
// its size) and a link to /dev/zero (refused as no regular file).
//
//   bench_subtitles [folder for the generated files]

#include "core/playback/srt_parser.h"
#include "core/playback/subtitle_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <unistd.h>

using namespace qorvel;

namespace {

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

bool write_srt(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i) {
        const int s = i % 3600;
        chunk += QByteArray::number(i + 1) + "\n0" + QByteArray::number(s / 600) + ':' +
                 QByteArray::number(s / 60 % 10) + "0:" + QByteArray::number(s % 60 / 10) +
                 QByteArray::number(s % 10) +
                 ",000 --> 00:59:59,999\n字幕第一行 line one\n"
                 "<i>second line</i>\n\n";
    }
    for (qint64 done = 0; done < bytes; done += chunk.size())
        f.write(chunk);
    return true;
}

// One case in this process; prints its figures.
int run_case(const QString& mode, const QString& path) {
    int argc = 1;
    char name[] = "bench_subtitles";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QElapsedTimer clock;
    double held = 0;
    double longest_gap = 0;
    qsizetype cues = 0;
    if (mode == QLatin1String("thread")) {
        clock.start();
        cues = parse_subtitle(path).size();
        held = ms(clock);
        longest_gap = held;
    } else {
        SubtitleLoader loader;
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest_gap = std::max(longest_gap, ms(gap));
            gap.restart();
        });
        QObject::connect(&loader, &SubtitleLoader::loaded,
                         [&](quint64, const QString&, const QList<SubtitleCue>& got) {
                             cues = got.size();
                             app.quit();
                         });
        clock.start();
        loader.request(path);
        held = ms(clock);
        gap.start();
        ticker.start();
        app.exec();
    }
    std::printf("%-8s %-34s held %9.3f ms  longest pause %8.1f ms  total %8.1f ms  cues %8lld  "
                "peak %7.1f MiB\n",
                qPrintable(mode), qPrintable(QFileInfo(path).fileName()), held, longest_gap,
                ms(clock), static_cast<long long>(cues), peak_mib());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--case") == 0)
        return run_case(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);

    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/bench-subtitles-XXXXXX"
                                   : QDir::tempPath() + "/bench-subtitles-XXXXXX");
    if (!scratch.isValid())
        return 1;
    const QString medium = scratch.filePath("medium_16MiB.srt");
    const QString large = scratch.filePath("large_60MiB.srt");
    const QString huge = scratch.filePath("huge_210MB_sparse.srt");
    const QString zero = scratch.filePath("zero_link.srt");
    if (!write_srt(medium, 16 << 20) || !write_srt(large, 60 << 20))
        return 1;
    QFile h(huge);
    if (!h.open(QIODevice::WriteOnly) || !h.resize(210'000'000))
        return 1;
    h.close();
    if (::symlink("/dev/zero", QFile::encodeName(zero).constData()) != 0)
        return 1;

    const auto run = [&](const char* mode, const QString& path) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {"--case", QString::fromLatin1(mode), path});
        p.waitForFinished(-1);
    };
    for (const QString& path : {medium, large}) {
        run("thread", path);
        run("loader", path);
    }
    run("loader", huge);
    run("loader", zero);
    return 0;
}
