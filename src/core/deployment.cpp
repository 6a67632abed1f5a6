/*
 * Loads the deployment configuration from a JSON file into one record that the rest of the process
 * shares. deployment() calls deployment_file() for the path and read_deployment() for the content
 * on first use, then keeps the result. Problems are logged and never reported to the caller: an
 * unreadable or malformed file gives the defaults as a whole, while a bad field is handled on its
 * own and the others still count.
 */
#include "core/deployment.h"

#include "core/text_rules.h"
#include "core/url_split.h"
#include "platform/executable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_deployment, "qorvel.deployment")

// Printable ASCII only: the value goes into a request header.
bool is_printable_ascii(QStringView s) {
    for (const QChar c : s) {
        // The lower bound takes in the space itself, so a blank inside the address is refused as
        // well as control characters.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

// "http(s)://host[:port]" with an optional "/" and nothing else; the empty text otherwise.
QString site_address(const QString& value) {
    const QString text = text::strip(value);
    const std::optional<UrlParts> parts = split_url(text);
    if (!parts || !is_printable_ascii(text) || !supported_schemes().contains(parts->scheme) ||
        parts->authority.isEmpty() || parts->authority.contains(u'@') ||
        !(parts->path.isEmpty() || parts->path == u"/") || text.contains(u'?') ||
        text.contains(u'#'))
        return {};
    // Rebuilt from the parts, so the optional "/" is gone: a value ending in "host:8080/" comes
    // back ending in "host:8080".
    return parts->scheme + QStringLiteral("://") + parts->authority;
}

QList<BlockRule> block_rules_of(const QJsonValue& value, const QString& path) {
    QList<BlockRule> rules;
    if (!value.isArray()) {
        qCWarning(lc_deployment) << "iptv_block_rules is not a list in" << path;
        return rules;
    }
    for (const QJsonValue& item : value.toArray()) {
        // An item that is not an object turns into an empty one and is dropped below for want of a
        // label.
        const QJsonObject rule = item.toObject();
        BlockRule out{.label = rule.value(u"label").toString()};
        for (const QJsonValue& word : rule.value(u"words").toArray()) {
            // Words are stored in upper case, and entries that are empty or not texts are skipped:
            // ["abc", 5, ""] leaves just "ABC".
            if (word.isString() && !word.toString().isEmpty())
                out.words.append(word.toString().toUpper());
        }
        if (out.label.isEmpty() || out.words.isEmpty()) {
            qCWarning(lc_deployment)
                << "a block rule without label or words is left out in" << path;
            continue;
        }
        rules.append(out);
    }
    return rules;
}

// The text under `key`, or `fallback` when the key is missing or not a text.
QString text_of(const QJsonObject& root, QStringView key, const QString& fallback,
                const QString& path) {
    const QJsonValue value = root.value(key);
    // Only a missing key is silent; a JSON null is a value that is not a text, so it is logged
    // before the fallback is used.
    if (value.isUndefined())
        return fallback;
    if (!value.isString()) {
        qCWarning(lc_deployment) << key << "is not a text in" << path;
        return fallback;
    }
    return text::strip(value.toString());
}

} // namespace

QString deployment_file() {
    const QString named = qEnvironmentVariable("QORVEL_DEPLOYMENT");
    // The environment variable wins outright: if the file it names is missing, the one beside the
    // executable is not tried.
    if (!named.isEmpty())
        return named;
    const QString dir = platform::executable_dir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/deployment.json");
}

Deployment read_deployment(const QString& path) {
    Deployment out;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCInfo(lc_deployment) << "no deployment configuration at" << path << "- using defaults";
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lc_deployment) << "malformed deployment configuration" << path
                                 << error.errorString() << "- using defaults";
        return out;
    }
    const QJsonObject root = doc.object();

    // An empty text is kept here, unlike for the next two fields; the update check then reports
    // that no address is configured.
    out.update_base_url = text_of(root, u"update_base_url", out.update_base_url, path);

    const QString maker = text_of(root, u"maker_name", out.maker_name, path);
    // A blank name leaves the default standing.
    if (!maker.isEmpty())
        out.maker_name = maker;

    const QString site_text = text_of(root, u"maker_site", out.maker_site, path);
    const QString site = site_address(site_text);
    if (!site.isEmpty())
        out.maker_site = site;
    else
        qCWarning(lc_deployment) << "maker_site is no http(s) address of a host in" << path;

    // A present key replaces the default rules instead of adding to them, so an empty list removes
    // them all.
    if (root.contains(u"iptv_block_rules"))
        out.iptv_block_rules = block_rules_of(root.value(u"iptv_block_rules"), path);
    return out;
}

const Deployment& deployment() {
    // Initialised once, even if several threads come first together; later changes to the file or
    // the variable have no effect on this process.
    static const Deployment held = read_deployment(deployment_file());
    return held;
}

QByteArray deployment_user_agent() {
    // The site is checked when read: an http(s) scheme and a host in printable ASCII, nothing else.
    return QByteArrayLiteral("Qorvel-Player (+") + deployment().maker_site.toLatin1() + ')';
}

} // namespace qorvel
