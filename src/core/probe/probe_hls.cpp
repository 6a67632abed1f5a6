// The HLS follow-up: a master playlist to at most two variants, a media playlist to at most
// three of its newest segments but one, each sampled like a stream.

#include "core/probe/probe_detail.h"
#include "core/sources/net_scan.h"
#include "core/text_rules.h"
#include "core/url_split.h"

#include <QStringDecoder>

namespace qorvel::probe_detail {

namespace {

// The length of the UTF-8 sequence that starts at `i`, or 0 when it is not a valid one.
int utf8_sequence(const QByteArray& bytes, qsizetype i) {
    const auto b = [&](qsizetype k) { return uchar(bytes[k]); };
    const uchar lead = b(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > bytes.size() || b(i + 1) < low || b(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

bool is_playlist(const QString& url, const QByteArray& head) {
    if (const auto parts = split_url(url))
        if (parts->path.toLower().endsWith(QLatin1String(".m3u8")))
            return true;
    qsizetype i = 0;
    while (i < head.size() && QByteArrayView(" \t\n\r\v\f").contains(head[i]))
        ++i;
    return head.mid(i, 7).toUpper() == "#EXTM3U";
}

QString resolve_reference(const QString& base, const QString& ref) {
    // An absolute address (of any scheme) stays exactly as the playlist wrote it; only http and
    // https are ever fetched.
    if (!url_scheme(ref).isEmpty())
        return ref;
    const QString resolved = qorvel::detail::resolve_reference(base, ref);
    return resolved.isEmpty() ? ref : resolved;
}

QStringList uri_list(const QString& text, const QString& base) {
    QStringList addresses;
    for (const QString& raw : text::split_lines(text)) {
        const QString line = text::strip(raw);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        addresses.append(resolve_reference(base, line));
    }
    return addresses;
}

QString decode_playlist(const QByteArray& head) {
    QByteArray valid;
    valid.reserve(head.size());
    for (qsizetype i = 0; i < head.size();) {
        const int length = utf8_sequence(head, i);
        if (length == 0) {
            ++i; // dropped
            continue;
        }
        valid.append(head.constData() + i, length);
        i += length;
    }
    // A leading byte-order mark stays, as the character U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(valid);
}

FollowUp probe_segments(const QString& text, const QString& base, double timeout,
                        const std::shared_ptr<const HttpCancel>& cancel) {
    if (text.contains(VARIANT_TAG))
        return {0.0, QStringLiteral("码流列表还是播放列表")};
    const QStringList addresses = uri_list(text, base);
    if (addresses.isEmpty())
        return {0.0, QStringLiteral("播放列表里没有可播地址")};

    // The newest segment (the last one) may not be complete yet: start just before it.
    QStringList candidates;
    if (addresses.size() == 1)
        candidates << addresses.first();
    for (qsizetype i = addresses.size() - 2; i >= 0 && candidates.size() < SEGMENT_TRIES; --i)
        candidates << addresses[i];

    QString reason;
    for (const QString& candidate : std::as_const(candidates)) {
        try {
            return {sample_url(candidate, timeout, true, cancel).rate, QString()};
        } catch (const FetchError& failure) {
            reason = QStringLiteral("分片下载失败：") + brief(failure.error());
            if (!is_stale(failure.error()))
                break;
        }
    }
    return {0.0, reason};
}

FollowUp probe_playlist(const QString& url, const QByteArray& head, double timeout,
                        const std::shared_ptr<const HttpCancel>& cancel) {
    const QString text = decode_playlist(head);
    if (!text.contains(VARIANT_TAG))
        return probe_segments(text, url, timeout, cancel);

    QString reason = QStringLiteral("取码流列表失败");
    const QStringList variants = uri_list(text, url).mid(0, VARIANT_TRIES);
    for (const QString& variant : variants) {
        Sample sample;
        try {
            sample = sample_url(variant, timeout, true, cancel);
        } catch (const FetchError& failure) {
            reason = QStringLiteral("取码流列表失败：") + brief(failure.error());
            if (is_stale(failure.error()))
                continue;
            break;
        }
        auto [rate, why] =
            probe_segments(decode_playlist(sample.head), sample.final_url, timeout, cancel);
        if (why.isEmpty())
            return {rate, QString()};
        reason = why;
    }
    return {0.0, reason};
}

} // namespace qorvel::probe_detail
