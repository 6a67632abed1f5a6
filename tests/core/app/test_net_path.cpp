#include "core/app/net_path.h"

#include <QtTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

class TestNetPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typed_addresses_data();
    void typed_addresses();
    void validity_of_saved_text_data();
    void validity_of_saved_text();
};

// Backslashes are written as they are typed: R"(\\nas\share)" is two backslashes, nas, ...
void TestNetPath::typed_addresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<bool>("valid");
    QTest::newRow("blanks only") << u" \u3000\t "_s << "" << false;
    QTest::newRow("null") << QString() << "" << false;
    QTest::newRow("double quotes") << R"("\\nas\share\")"
                                   << R"(\\nas\share)" << true;
    QTest::newRow("trailing backslash") << R"(\\nas\share\movies\)"
                                        << R"(\\nas\share\movies)" << true;
    QTest::newRow("one leading backslash") << R"(\nas\share)"
                                           << R"(\\nas\share)" << true;
    QTest::newRow("no leading backslash") << R"(nas\share)"
                                          << R"(\\nas\share)" << true;
    QTest::newRow("forward slashes") << "nas/share/movies"
                                     << R"(\\nas\share\movies)" << true;
    QTest::newRow("address and folder") << "192.168.1.10/movies"
                                        << R"(\\192.168.1.10\movies)" << true;
    QTest::newRow("host alone") << "nas"
                                << R"(\\nas)" << false;
    QTest::newRow("three backslashes") << R"(\\\nas\share)"
                                       << R"(\\\nas\share)" << false;
    QTest::newRow("smb") << "smb://nas/share/movies/"
                         << R"(\\nas\share\movies)" << true;
    QTest::newRow("smb host alone") << "SMB://NAS"
                                    << R"(\\NAS)" << false;
    QTest::newRow("smb empty") << "smb://"
                               << R"(\\)" << false;
    QTest::newRow("file share") << "file://nas/share"
                                << R"(\\nas\share)" << true;
    QTest::newRow("file drive") << "file://D:/Media"
                                << R"(D:\Media)" << true;
    QTest::newRow("drive dot segments") << "C:/Media/../Music/./"
                                        << R"(C:\Music)" << true;
    QTest::newRow("drive .. at root") << R"(C:\..\x)"
                                      << R"(C:\x)" << true;
    QTest::newRow("drive root") << R"(c:\)"
                                << R"(c:\)" << true;
    QTest::newRow("drive without slash") << "D:"
                                         << R"(\\D:)" << false;
    QTest::newRow("leading //") << "//nas/share"
                                << "http://nas/share" << true;
    QTest::newRow("web scheme") << "HTTP://nas:8080/media"
                                << "http://nas:8080/media" << true;
    QTest::newRow("web scheme alone") << "http://"
                                      << "" << false;
    // Beyond the typed forms above.
    QTest::newRow("single quotes, blanks inside") << R"('  \\nas\share  ')"
                                                  << R"(\\nas\share)" << true;
    QTest::newRow("quotes then blanks are kept") << R"(" 'nas' ")"
                                                 << R"(\\'nas')" << false;
    QTest::newRow("web with backslashes") << R"(http:\\nas\share)"
                                          << "http://nas/share" << true;
    QTest::newRow("mounted share") << "/mnt/nas/movies"
                                   << "/mnt/nas/movies" << true;
    QTest::newRow("mounted share, trailing slash") << " /media/nas/ "
                                                   << "/media/nas/" << true;
    QTest::newRow("file address of a mount") << "file:///mnt/nas"
                                             << "/mnt/nas" << true;
    QTest::newRow("slash and backslash") << R"(/\nas\share)"
                                         << R"(\\nas\share)" << true;
    QTest::newRow("unbalanced bracket") << "http://[nas/share"
                                        << "" << false;
    QTest::newRow("unbalanced bracket after //") << "//nas]/share"
                                                 << "" << false;
    // A web address whose "//" is missing is refused, not read as the share \\http:\host\x.
    QTest::newRow("web scheme, one slash") << "http:/127.0.0.1:8080/x"
                                           << "" << false;
    QTest::newRow("web scheme, no slash") << "Https:nas/share"
                                          << "" << false;
}

void TestNetPath::typed_addresses() {
    QFETCH(QString, typed);
    QFETCH(QString, normalized);
    QFETCH(bool, valid);
    const QString result = normalize_net_path(typed);
    QCOMPARE(result, normalized);
    QCOMPARE(is_valid_net_path(result), valid);
}

void TestNetPath::validity_of_saved_text_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("unsplittable web address") << "http://[nas/share" << false;
    QTest::newRow("web scheme without host") << "https:" << false;
    QTest::newRow("web address with a port and no host") << "http://:8801/x/" << false;
    QTest::newRow("web address with user and no host") << "http://u:p@/x/" << false;
    QTest::newRow("web address with a bracketed host") << "http://[::1]:8801/x/" << true;
    QTest::newRow("web address with host and port") << "http://nas:8801/x/" << true;
    QTest::newRow("share with more") << R"(\\nas\share\a/b)" << true;
    QTest::newRow("share with slash") << R"(\\nas/share)" << false;
    QTest::newRow("drive with slash") << "C:/x" << true;
    QTest::newRow("relative") << "movies/x" << false;
    QTest::newRow("ftp") << "ftp://nas/share" << false;
    QTest::newRow("root") << "/" << true;
}

void TestNetPath::validity_of_saved_text() {
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_net_path(path), valid);
}

QTEST_GUILESS_MAIN(TestNetPath)
#include "test_net_path.moc"
