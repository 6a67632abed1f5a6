// Linked into every test executable: the process starts with the environment the tests need, also
// when a test binary is run by hand outside CTest. What the runner already set is kept.
//  - the offscreen Qt platform (no test ever needs a real display);
//  - the test deployment file (block rules, maker, no update server);
//  - private settings, cache and data folders, made for this process and removed at exit, so a
//    test run by hand never reads or writes the user's own settings;
//  - the HTTP client's User-Agent, handed over as main() does (the deployment is still read on
//    the first request, so a test may name its own deployment file before that);
//  - the media back end the program chooses (one named in the environment wins, as it does for
//    the program).

#include "core/deployment.h"
#include "core/net/http_client.h"
#include "core/playback/media_backend.h"

#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class PrivateHome {
public:
    PrivateHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorvel-test-home.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            _path = pattern;
    }
    ~PrivateHome() {
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // A sub-folder of the private home, made on request; "" when the home could not be made.
    std::string folder(const char* name) const {
        if (_path.empty())
            return {};
        const std::string dir = _path + "/" + name;
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        return dir;
    }

private:
    std::string _path;
};

void set_default(const char* name, const std::string& value) {
    if (!value.empty())
        setenv(name, value.c_str(), 0);
}

void prepare_test_process() {
    set_default("QT_QPA_PLATFORM", "offscreen");
    set_default("QORVEL_DEPLOYMENT", QORVEL_SOURCE_DIR "/tests/support/deployment-test.json");
    qorvel::http_set_user_agent(&qorvel::deployment_user_agent);
    qorvel::choose_media_backend();
    const char* const folders[][2] = {
        {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "data"}};
    bool all_set = true;
    for (const auto& f : folders)
        all_set = all_set && std::getenv(f[0]) != nullptr;
    if (all_set)
        return;
    static const PrivateHome home;
    for (const auto& f : folders)
        set_default(f[0], home.folder(f[1]));
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(prepare_test_process)
