// IPTV source reading of core/sources/iptv: validation and normalisation of a source, the bounded
// read of a list from a web address or a local file, decoding, and load_source.

#include "core/net/http_client.h"
#include "core/net/http_failure_text.h"
#include "core/sources/iptv.h"
#include "core/text_codec.h"
#include "core/text_rules.h"
#include "platform/file_names.h"
#include "platform/local_file.h"

#include <optional>
#include <stdexcept>

namespace qorvel {

namespace {

IptvError missing_file() {
    return IptvError(QStringLiteral("文件不存在或无法访问（请检查路径）"));
}

IptvError read_failure(int error_number) {
    return IptvError(QStringLiteral("读取文件失败：") + system_error_text(error_number));
}

QString read_http(const QString& url, double timeout,
                  const std::shared_ptr<const HttpCancel>& cancel) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "*/*"}};
    request.timeout = timeout;
    request.max_body_bytes = MAX_SOURCE_BYTES; // bounds the whole fetch too (http_get)
    request.cancel = cancel;
    HttpResponse response;
    HttpError error;
    if (!http_get(request, response, error)) {
        if (const std::optional<QString> text = http_failure_text(error, timeout))
            throw IptvError(*text);
        throw std::runtime_error(error.message.toStdString());
    }
    return detail::decode_source(response.body);
}

// The file is opened without blocking (a FIFO or device swapped in after the check cannot hold
// the worker) and must be a regular file on the opened descriptor.
QString read_file(const QString& path) {
    if (!platform::is_regular_file(path))
        throw missing_file();
    const platform::FileRead read =
        platform::read_regular_file(path, MAX_SOURCE_BYTES, platform::OverLimit::Cut);
    switch (read.status) {
    case platform::FileRead::Status::Ok:
        return detail::decode_source(read.bytes);
    case platform::FileRead::Status::NotRegular:
    case platform::FileRead::Status::TooLarge:
        throw missing_file();
    case platform::FileRead::Status::Failed:
        break;
    }
    throw read_failure(read.error);
}

} // namespace

namespace detail {

QString decode_source(const QByteArray& raw) {
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        if (std::optional<QString> text = decode_utf16_with_bom(raw))
            return *std::move(text);
    }
    if (std::optional<QString> text = decode_utf8_strict(raw))
        return *std::move(text);
    if (std::optional<QString> text = decode_gb18030_strict(raw))
        return *std::move(text);
    return decode_utf8_replacing(raw);
}

} // namespace detail

QString normalize_source(QStringView text) {
    QStringView s = text;
    while (!s.isEmpty() && text::is_space(s.front().unicode()))
        s = s.sliced(1);
    while (!s.isEmpty() && text::is_space(s.back().unicode()))
        s.chop(1);
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')}) {
        while (!s.isEmpty() && s.front() == quote)
            s = s.sliced(1);
        while (!s.isEmpty() && s.back() == quote)
            s.chop(1);
    }
    if (s.isEmpty())
        return QString();
    if (is_http_url(s) || s.startsWith(u"www.", Qt::CaseInsensitive))
        return normalize_http_url(s);
    return s.toString();
}

bool is_iptv_source(QStringView text) {
    const QString s = text::strip(text);
    if (s.isEmpty())
        return false;
    if (is_http_url(s)) {
        // The authority: after "//" up to the next "/", "?" or "#".
        QStringView rest = QStringView(s).sliced(s.indexOf(u':') + 1);
        if (!rest.startsWith(u"//"))
            return false;
        rest = rest.sliced(2);
        const qsizetype end = std::min({rest.indexOf(u'/') < 0 ? rest.size() : rest.indexOf(u'/'),
                                        rest.indexOf(u'?') < 0 ? rest.size() : rest.indexOf(u'?'),
                                        rest.indexOf(u'#') < 0 ? rest.size() : rest.indexOf(u'#')});
        return end > 0;
    }
    return platform::is_regular_file(s);
}

QString read_source_text(const QString& source, double timeout,
                         const std::shared_ptr<const HttpCancel>& cancel) {
    const QString s = text::strip(source);
    if (s.isEmpty())
        throw IptvError(QStringLiteral("地址为空"));
    return is_http_url(s) ? read_http(s, timeout, cancel) : read_file(s);
}

IptvLoad load_source(const QString& source, double timeout,
                     const std::shared_ptr<const HttpCancel>& cancel) {
    const QString src = text::strip(source);
    if (src.isEmpty())
        throw IptvError(QStringLiteral("IPTV 源地址为空"));
    if (!is_http_url(src) && !is_iptv_source(src))
        throw IptvError(QStringLiteral("地址不是 http(s) 链接，也不是可访问的本地文件"));
    // The decoded text (up to twice MAX_SOURCE_BYTES) goes as soon as it is parsed: channels keep
    // copies of their addresses and bounded names, the block verdicts and merge keys of their
    // whole names and groups, and the entries share those addresses.
    const QList<Channel> channels =
        parse_playlist(read_source_text(src, timeout, cancel), block_rules());
    if (channels.isEmpty())
        throw IptvError(QStringLiteral("没有解析到任何频道（支持 M3U/M3U8 播放列表，或每行“名称,"
                                       "地址”的 TXT 列表）"));
    FilteredChannels filtered = filter_channels(channels);
    if (filtered.entries.isEmpty())
        throw IptvError(
            QStringLiteral("该直播源中的频道均为境外节目、引流或违规频道，已全部屏蔽（共 %1 个）")
                .arg(filtered.blocked));
    return IptvLoad{std::move(filtered.entries), filtered.blocked};
}

} // namespace qorvel
