#pragma once
// Examples of the paths that the settings accept, written in this platform's own forms: the
// settings dialog shows them in its placeholders, hints and messages.

#include <QString>
#include <QStringList>

namespace qorvel::platform {

struct PathExamples {
    // Network-folder addresses of the local-network mode, the most usual form first.
    QStringList lan_addresses;
    // The mode row's hint: a further form the local-network mode takes.
    QString lan_hint;
    // The forms a well-made local-network address takes, as the message of a malformed one
    // names them.
    QString lan_forms;
    // Tooltip of the button that picks a local-network folder.
    QString lan_browse_tip;
    // A local IPTV list file.
    QString iptv_file;
};

// The examples of the running platform.
const PathExamples& path_examples();

} // namespace qorvel::platform
