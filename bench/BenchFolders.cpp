// Linked into every bench program: before main, the program's settings, data (the pending folder
// and the log), cache and state folders become folders of its own under TMPDIR, removed at its
// end, so a bench never leaves records in the user's folders for the player to meet.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class BenchFolders
{
public:
    BenchFolders()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zt-bench.XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        _folder = folder;
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::string path = folder + "/" + name;
            std::filesystem::create_directory(path);
            setenv(name, path.c_str(), 1);
        }
    }
    ~BenchFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }

private:
    std::string _folder;
};

const BenchFolders folders;

} // namespace
