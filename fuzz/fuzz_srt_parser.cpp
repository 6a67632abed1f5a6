// Feeds arbitrary bytes to the subtitle readers and checks what every cue list must hold.

#include "core/playback/srt_parser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

namespace {

void check(const QList<SubtitleCue>& cues) {
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (cues[i].text.isEmpty())
            std::abort();
        if (i > 0 && cues[i - 1].start > cues[i].start)
            std::abort();
    }
    for (const SubtitleCue& c : cues) {
        // Whatever the lookup finds covers the position.
        for (const std::int64_t ms : {c.start, c.end, c.start + (c.end - c.start) / 2}) {
            if (const auto text = cue_at(cues, ms)) {
                bool covered = false;
                for (const SubtitleCue& d : cues)
                    covered = covered || (d.start <= ms && ms <= d.end && d.text == *text);
                if (!covered)
                    std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = detail::decode_subtitle_text(bytes);
    check(detail::parse_srt(text));
    check(detail::parse_ass(text));
    // Splitting a Dialogue line loses nothing: the fields join back into the line.
    const QStringList fields = detail::split_ass(text);
    if (fields.join(u',') != text)
        std::abort();
    (void)detail::ass_time(text);
    return 0;
}
