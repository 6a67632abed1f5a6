// Feeds arbitrary names to the channel-merge key and the merge itself.

#include "core/sources/dedup.h"
#include "core/sources/merge_key.h"
#include "core/text_rules.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString key = channel_key(text);
    for (const QChar c : key)
        if (text::is_space(c.unicode()))
            std::abort();
    // The bounded key read in two pieces agrees with the whole key: the same text when it is
    // short, and its start with a hash otherwise.
    MergeKeyBuilder builder;
    const QString title = channel_title(text);
    builder.add(QStringView(title).first(title.size() / 2));
    builder.add(QStringView(title).sliced(title.size() / 2));
    const QString kept = builder.finish();
    if (key.size() <= MERGE_KEY_UNITS
            ? kept != key
            : kept.size() <= MERGE_KEY_UNITS || !kept.startsWith(key.left(MERGE_KEY_UNITS)))
        std::abort();

    // Every line is one entry; the line's length stands in for its measured rate.
    QList<MediaEntry> entries;
    QList<double> rates;
    const QStringList lines = text::split_lines(text);
    for (qsizetype i = 0; i < lines.size() && i < 200; ++i) {
        entries.append(MediaEntry{.path = QString::number(i), .name = lines[i]});
        rates.append(static_cast<double>(lines[i].size() % 7) - 1.0);
    }
    for (const int max_sources : {0, 1, 4}) {
        const MergeResult merged = merge_by_name(entries, rates, max_sources == 1, max_sources);
        if (merged.removed != entries.size() - merged.entries.size())
            std::abort();
        for (const MediaEntry& e : merged.entries)
            if (e.alt_paths.size() > 3)
                std::abort();
    }
    return 0;
}
