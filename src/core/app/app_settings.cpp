#include "core/app/app_settings.h"

#include "core/text_rules.h"
#include "platform/file_names.h"
#include "platform/private_file.h"
#include "platform/user_dirs.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <locale.h>
#include <optional>
#include <stdlib.h>

namespace qorvel {

namespace {

Q_LOGGING_CATEGORY(lc_settings, "qorvel.settings")

// Slow-stream thresholds that earlier versions stored as their default; such a value counts as
// never set.
constexpr std::array<double, 3> LEGACY_SLOW_KBPS{300.0, 100.0, 250.0};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits separated by single underscores, at `i`; advances past them. False when none.
bool scan_digits(const QByteArray& s, qsizetype& i, QByteArray& out) {
    if (i >= s.size() || !is_ascii_digit(s[i]))
        return false;
    while (i < s.size()) {
        if (is_ascii_digit(s[i])) {
            out += s[i++];
        } else if (s[i] == '_' && i + 1 < s.size() && is_ascii_digit(s[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

// The decimal number a stored text spells: optional sign, digits with optional fraction and
// exponent (any script's decimal digits, underscores between digits), or inf/infinity/nan;
// white space around it is allowed. Independent of the process's locale.
std::optional<double> number_from_text(QStringView raw) {
    const QString stripped = text::strip(raw);
    QByteArray ascii;
    for (const QChar c : stripped) {
        if (c.unicode() < 0x80)
            ascii += char(c.unicode());
        else if (c.isDigit())
            ascii += char('0' + c.digitValue());
        else
            return std::nullopt;
    }
    qsizetype i = 0;
    QByteArray clean;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
        clean += ascii[i++];
    const QByteArray word = ascii.sliced(i).toLower();
    if (word == "inf" || word == "infinity" || word == "nan") {
        clean += word;
    } else {
        const bool whole = scan_digits(ascii, i, clean);
        bool fraction = false;
        if (i < ascii.size() && ascii[i] == '.') {
            clean += ascii[i++];
            fraction = scan_digits(ascii, i, clean);
        }
        if (!whole && !fraction)
            return std::nullopt;
        if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
            clean += ascii[i++];
            if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
                clean += ascii[i++];
            if (!scan_digits(ascii, i, clean))
                return std::nullopt;
        }
        if (i != ascii.size())
            return std::nullopt;
    }
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return ::strtod_l(clean.constData(), nullptr, c_locale);
}

// A stored value read as a number: numbers as they are, a boolean as 1 or 0, a text by
// number_from_text; nothing else can be read.
std::optional<double> number_of(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return number_from_text(value.toString());
    default:
        return std::nullopt;
    }
}

bool is_number_type(const QVariant& value) {
    return value.typeId() != QMetaType::Bool && value.typeId() != QMetaType::QString &&
           number_of(value).has_value();
}

// `fallback` for what cannot be read, for NaN, zero and negative values; otherwise the value
// limited to [low, high] (+inf gives high).
double clamp_number(std::optional<double> number, double low, double high, double fallback) {
    if (!number || std::isnan(*number) || *number <= 0)
        return fallback;
    return std::max(low, std::min(high, *number));
}

std::optional<double> migrate_slow(const QVariant& value) {
    const std::optional<double> number = number_of(value);
    if (!number)
        return std::nullopt;
    for (const double legacy : LEGACY_SLOW_KBPS) {
        if (*number == legacy)
            return std::nullopt;
    }
    return number;
}

bool bool_of(const QVariant& value, bool fallback) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (is_number_type(value))
        return *number_of(value) != 0;
    const QString text =
        value.typeId() == QMetaType::QString ? text::strip(value.toString()).toLower() : QString();
    if (text == u"true" || text == u"1" || text == u"yes" || text == u"on")
        return true;
    if (text == u"false" || text == u"0" || text == u"no" || text == u"off")
        return false;
    return fallback;
}

// Absent, empty, zero and false values give the empty text; anything else its text, stripped.
QString text_of(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QString();
    if (is_number_type(value))
        return *number_of(value) == 0 ? QString() : text::strip(value.toString());
    if (value.typeId() == QMetaType::QStringList)
        return text::strip(value.toStringList().join(u','));
    if (value.typeId() == QMetaType::QByteArray) // a path written by store_path
        return text::strip(platform::name_from_bytes(value.toByteArray()));
    return text::strip(value.toString());
}

void sync_or_log(QSettings& store) {
    store.sync();
    if (store.status() != QSettings::NoError)
        qCWarning(lc_settings) << "the settings could not be written to" << store.fileName()
                               << "status" << store.status();
}

QString load_text(QLatin1StringView key) {
    return text_of(app_settings()->value(key, QString()));
}

void save_text(QLatin1StringView key, const QString& value) {
    const std::unique_ptr<QSettings> store = app_settings();
    if (value.isEmpty())
        store->remove(key);
    else
        store_path(*store, key, value);
    sync_or_log(*store);
}

// Logs a refusal of the settings file once per file and reason.
void log_refusal_once(const QString& path, const QString& reason) {
    static QMutex lock;
    static QSet<QString> logged;
    const QMutexLocker guard(&lock);
    const QString key = reason + u'\n' + path;
    if (logged.contains(key))
        return;
    logged.insert(key);
    qCWarning(lc_settings).noquote()
        << "the settings file" << path << reason
        << "- it is neither read nor written; this run keeps its settings in memory";
}

// The store used in place of a refused settings file: a file of its own in a private folder
// made for this run (the runtime folder is memory), removed when the process ends.
std::unique_ptr<QSettings> run_only_store() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = platform::user_temp_dir();
        auto made =
            base.isEmpty()
                ? std::make_unique<QTemporaryDir>()
                : std::make_unique<QTemporaryDir>(base + QStringLiteral("/qorvel-settings-XXXXXX"));
        return made;
    }();
    // Without any private folder, a path under a device that no folder can be made in: the
    // defaults, and nothing written anywhere.
    const QString path = dir->isValid() ? dir->filePath(QStringLiteral("settings.conf"))
                                        : QStringLiteral("/dev/null/settings.conf");
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

namespace detail {

QString settings_file_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QLatin1StringView(ORG_NAME) + u'/' + QLatin1StringView(APP_NAME) +
           QStringLiteral(".conf");
}

QString settings_file_refusal(const QString& path) {
    return platform::private_file_refusal(path);
}

} // namespace detail

std::unique_ptr<QSettings> app_settings() {
    const QString path = detail::settings_file_path();
    if (const QString reason = detail::settings_file_refusal(path); !reason.isEmpty()) {
        log_refusal_once(path, reason);
        return run_only_store();
    }
    if (!platform::make_user_only_file(path))
        qCWarning(lc_settings) << "the settings file could not be made private:" << path;
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromUtf8(ORG_NAME), QString::fromUtf8(APP_NAME));
}

void store_path(QSettings& store, QLatin1StringView key, const QString& path) {
    if (platform::has_kept_bytes(path))
        store.setValue(key, platform::name_to_bytes(path));
    else
        store.setValue(key, path);
}

QString stored_path(const QSettings& store, QLatin1StringView key) {
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::QByteArray)
        return platform::name_from_bytes(value.toByteArray());
    return value.toString();
}

QString load_net_dir() {
    return load_text(KEY_NET_DIR);
}

void save_net_dir(const QString& path) {
    save_text(KEY_NET_DIR, path);
}

void clear_net_dir() {
    save_net_dir(QString());
}

QString load_iptv() {
    return load_text(KEY_IPTV);
}

void save_iptv(const QString& source) {
    save_text(KEY_IPTV, source);
}

void clear_iptv() {
    save_iptv(QString());
}

ProbeOptions load_probe_options() {
    const std::unique_ptr<QSettings> store = app_settings();
    const double workers = clamp_number(number_of(store->value(KEY_PROBE_WORKERS, PROBE_WORKERS)),
                                        WORKERS_RANGE.low, WORKERS_RANGE.high, PROBE_WORKERS);
    const double timeout = clamp_number(number_of(store->value(KEY_PROBE_TIMEOUT, PROBE_TIMEOUT)),
                                        TIMEOUT_RANGE.low, TIMEOUT_RANGE.high, PROBE_TIMEOUT);
    const double slow = clamp_number(migrate_slow(store->value(KEY_PROBE_SLOW)),
                                     SLOW_KBPS_RANGE.low, SLOW_KBPS_RANGE.high, PROBE_SLOW_KBPS);
    const bool merge = bool_of(store->value(KEY_PROBE_MERGE, MERGE_DUPLICATES), MERGE_DUPLICATES);
    return ProbeOptions{int(text::round_half_even(workers)), timeout, slow, merge};
}

void save_probe_options(const ProbeOptions& options) {
    const int workers =
        int(clamp_number(options.workers, WORKERS_RANGE.low, WORKERS_RANGE.high, PROBE_WORKERS));
    const double timeout =
        clamp_number(options.timeout, TIMEOUT_RANGE.low, TIMEOUT_RANGE.high, PROBE_TIMEOUT);
    const double slow =
        clamp_number(options.slow_kbps, SLOW_KBPS_RANGE.low, SLOW_KBPS_RANGE.high, PROBE_SLOW_KBPS);
    const std::unique_ptr<QSettings> store = app_settings();
    store->setValue(KEY_PROBE_WORKERS, workers);
    store->setValue(KEY_PROBE_TIMEOUT, timeout);
    store->setValue(KEY_PROBE_SLOW, slow);
    store->setValue(KEY_PROBE_MERGE, options.merge_duplicates);
    sync_or_log(*store);
}

} // namespace qorvel
