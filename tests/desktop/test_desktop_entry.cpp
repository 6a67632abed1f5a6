// What puts the player on a Linux desktop: the desktop entry that the windows name, its file types
// against the player's extension sets, and the windows' icon.

#include "core/media_entry.h"
#include "support/test_env.h"
#include "ui/main_window/main_window_startup.h"

#include <QFile>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QtTest>

using namespace qorvel;

namespace {

const QString ENTRY_DIR = QStringLiteral("/desktop/");

// The entry's "key=value" lines (the group header and comments left out).
QHash<QString, QString> entry_keys() {
    QHash<QString, QString> keys;
    QFile f(test::source_dir() + ENTRY_DIR + QLatin1String(DESKTOP_FILE_NAME) +
            QStringLiteral(".desktop.in"));
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !line.startsWith(u'#'))
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

} // namespace

class TestDesktopEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entry_is_the_one_the_windows_name();
    void file_types_are_the_players_extensions();
    void window_icon_is_the_logo();
};

void TestDesktopEntry::entry_is_the_one_the_windows_name() {
    const QHash<QString, QString> keys = entry_keys();
    QVERIFY2(!keys.isEmpty(), "no desktop entry named after DESKTOP_FILE_NAME");
    QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Qorvel Player"));
    QVERIFY(!keys.value(QStringLiteral("Name[zh_CN]")).isEmpty());
    // Files handed over by the desktop arrive as arguments, as from the command line.
    QVERIFY(keys.value(QStringLiteral("Exec")).endsWith(QStringLiteral(" %F")));
    // The icon is installed under the entry's own name.
    QCOMPARE(keys.value(QStringLiteral("Icon")), QLatin1String(DESKTOP_FILE_NAME));
    QVERIFY(QFile::exists(test::source_dir() + ENTRY_DIR + QLatin1String(DESKTOP_FILE_NAME) +
                          QStringLiteral(".svg")));
}

void TestDesktopEntry::file_types_are_the_players_extensions() {
    const QStringList listed =
        entry_keys().value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
    QVERIFY(!listed.isEmpty());
    const QSet<QString> types(listed.cbegin(), listed.cend());
    QCOMPARE(types.size(), listed.size());

    // Every media extension opens with the player: one of the types that the extension can
    // stand for is listed (all of them where they are all audio or video).
    const QMimeDatabase db;
    QSet<QString> accounted;
    for (const QString& ext : audio_exts() + video_exts()) {
        const QList<QMimeType> candidates = db.mimeTypesForFileName(QStringLiteral("file.") + ext);
        QVERIFY2(!candidates.isEmpty(), qPrintable(ext));
        bool any = false;
        for (const QMimeType& type : candidates) {
            const bool media = type.name().startsWith(QLatin1String("audio/")) ||
                               type.name().startsWith(QLatin1String("video/"));
            const bool is_listed = types.contains(type.name());
            any = any || is_listed;
            if (is_listed)
                accounted.insert(type.name());
            else if (media && candidates.size() > 1)
                QFAIL(qPrintable(ext + QStringLiteral(": ") + type.name() + " is not listed"));
        }
        QVERIFY2(any, qPrintable(ext + QStringLiteral(" has no listed type")));
    }
    // Nothing else is claimed (no playlist, subtitle or text types).
    QCOMPARE(accounted, types);
}

void TestDesktopEntry::window_icon_is_the_logo() {
    // Without "assets/app.ico" beside the program the windows show the program's own icon.
    QVERIFY(!QFile::exists(icon_path()));
    const QIcon icon = app_icon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    // The rounded corners are clear; the face runs from the accent colour at the top left to
    // the purple of the logo's gradient at the bottom right, with a white play mark.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    const QColor top_left = image.pixelColor(12, 12);
    const QColor bottom_right = image.pixelColor(54, 54);
    QVERIFY2(top_left.green() > 170 && top_left.blue() > 220 && top_left.red() < 60,
             qPrintable(top_left.name()));
    QVERIFY2(bottom_right.red() > 90 && bottom_right.blue() > 220 && bottom_right.green() < 130,
             qPrintable(bottom_right.name()));
    QCOMPARE(image.pixelColor(32, 32), QColor(Qt::white));
}

QTEST_MAIN(TestDesktopEntry)
#include "test_desktop_entry.moc"
