/*
 * Finds the tablebase directories and switches the engine's probing layer between them. useSources
 * turns a choice of sources into paths, gives up if a needed one is absent, and otherwise restarts
 * the layer. The WDL-only choice uses a temporary directory of links, built once per process.
 */
#include "tbprobeTestUtil.hpp"

#include "computerPlayer.hpp"
#include "tbprobe.hpp"
#include "testData.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace tbtest {

namespace fs = std::filesystem;

namespace {

// Removes the link directory at exit.
struct LinkDir {
    // Stays empty until the links are complete, and then the destructor has nothing to remove.
    // Removing the directory deletes the links, not the tables they point to.
    std::string path;
    ~LinkDir() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

}  // namespace

std::string gaviotaPath() {
    return testdata::exists("gaviota/kqk.gtb.cp4") ? testdata::path("gaviota") : std::string();
}

std::string syzygyPath() {
    return testdata::exists("syzygy/KQvKR.rtbz") ? testdata::path("syzygy") : std::string();
}

std::string wdlOnlyPath() {
    static LinkDir dir;
    static std::once_flag once;
    // A failed attempt also uses up the flag, so later calls return the same empty path.
    std::call_once(once, [] {
        const std::string src = syzygyPath();
        if (src.empty())
            return;
        std::string templ = (fs::temp_directory_path() / "olvar-wdl-XXXXXX").string();
        // mkdtemp writes the chosen name into templ itself.
        if (!mkdtemp(templ.data()))
            return;
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".rtbw")
                fs::create_symlink(fs::absolute(e.path()), fs::path(templ) / e.path().filename());
        dir.path = templ;
    });
    return dir.path;
}

bool useSources(Sources s) {
    static std::once_flag once;
    std::call_once(once, [] { ComputerPlayer::initEngine(); });
    std::string gtb, rtb;
    switch (s) {
    case Sources::NONE:
        break;
    case Sources::GAVIOTA:
        gtb = gaviotaPath();
        break;
    case Sources::SYZYGY:
        rtb = syzygyPath();
        break;
    case Sources::BOTH:
        gtb = gaviotaPath();
        rtb = syzygyPath();
        break;
    case Sources::WDL_ONLY:
        rtb = wdlOnlyPath();
        break;
    }
    // Returning here leaves the layer's current set-up as it was.
    if ((s == Sources::GAVIOTA || s == Sources::BOTH) && gtb.empty())
        return false;
    if ((s == Sources::SYZYGY || s == Sources::BOTH || s == Sources::WDL_ONLY) && rtb.empty())
        return false;
    // Other tests drive the probers directly: make the layer start both afresh.
    TBProbe::currentRtbPath = std::string(1, '\0');
    // A lone NUL character equals neither a table path nor the empty string of an unused source.
    TBProbe::currentGtbPath = std::string(1, '\0');
    TBProbe::initialize(gtb, 16, rtb);
    return true;
}

}  // namespace tbtest
