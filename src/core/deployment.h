#pragma once
// Values that come with a deployment of the player rather than with the user's settings: the
// update service's base address, the maker's name and web site, and the IPTV block rules. They
// live in "deployment.json" beside the executable, or in the file that QORVEL_DEPLOYMENT names.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qorvel {

inline constexpr char DEFAULT_MAKER_NAME[] = "Qorvel";
inline constexpr char DEFAULT_MAKER_SITE[] = "http://www.qorvel.example";

// One IPTV block rule: a channel whose upper-cased "name group" text contains one of `words`
// is dropped, and `label` names the reason. Rules are ready to use: the label is not empty, the
// words are upper-cased, non-empty, and there is at least one.
struct BlockRule {
    QString label;
    QStringList words;

    bool operator==(const BlockRule&) const = default;
};

struct Deployment {
    QString update_base_url; // empty: no update service configured
    QString maker_name = QString::fromUtf8(DEFAULT_MAKER_NAME);
    QString maker_site = QString::fromUtf8(DEFAULT_MAKER_SITE); // "http(s)://host", no path
    QList<BlockRule> iptv_block_rules;                          // in order; first match wins

    bool operator==(const Deployment&) const = default;
};

// The file of this process's deployment: the path in QORVEL_DEPLOYMENT when set and not empty,
// else "deployment.json" in the executable's folder.
QString deployment_file();

// Reads one deployment file. A missing or malformed file gives the defaults; a key that is
// missing or of the wrong kind keeps its default; malformed block rules and words are left out.
// Problems are logged, never raised.
Deployment read_deployment(const QString& path);

// The deployment of this process, read from deployment_file() on first use (safe to call from
// several threads at once) and held unchanged until the process ends.
const Deployment& deployment();

// The User-Agent of every HTTP request of the player: "Qorvel-Player (+<maker's site>)", the
// site from deployment(). main() hands this function to the HTTP client at start.
QByteArray deployment_user_agent();

} // namespace qorvel
