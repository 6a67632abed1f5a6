// Feeds arbitrary cue texts to the subtitle strip's markup builder and checks what every result
// must hold: a plain result is never longer than the cue, and is the cue itself when the cue
// holds no '<' and no '&'; a rich result holds no markup but our own <span style="..."> and
// <br>, with every span closed.

#include "core/playback/cue_markup.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qorvel;

namespace {

void check_rich(const QString& html) {
    int open = 0;
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i + 1)) {
        const QStringView rest = QStringView(html).mid(i);
        if (rest.startsWith(u"<span style=\"")) {
            ++open;
            // The style holds no quote, angle bracket or ampersand of the cue.
            const qsizetype end = html.indexOf(u"\">", i);
            if (end < 0)
                std::abort();
            for (qsizetype k = i + 13; k < end; ++k) {
                const QChar c = html[k];
                if (c == u'"' || c == u'<' || c == u'>' || c == u'&')
                    std::abort();
            }
        } else if (rest.startsWith(u"</span>")) {
            if (--open < 0)
                std::abort();
        } else if (!rest.startsWith(u"<br>")) {
            std::abort();
        }
    }
    if (open != 0)
        std::abort();
    if (html.count(u'>') != html.count(u'<'))
        std::abort(); // every '>' closes one of our tags; the cue's own are escaped
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString cue =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CueMarkup m = cue_markup(cue);
    if (!m.rich) {
        // Dropping markup and reading references only ever shortens the text.
        if (m.text.size() > cue.size())
            std::abort();
        if (!cue.contains(u'<') && !cue.contains(u'&') && m.text != cue)
            std::abort();
        return 0;
    }
    check_rich(m.text);
    return 0;
}
