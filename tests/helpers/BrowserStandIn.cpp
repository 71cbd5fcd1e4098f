// A desktop browser for the tests: started with "--stay" it only runs (so that it is found
// running); started otherwise it appends each argument on a line of its own to
// "<its own path>.args" and ends.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--stay") == 0) {
        for (int i = 0; i < 600; ++i)  // ends by itself after ten minutes if nobody stops it
            ::sleep(1);
        return 0;
    }
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    const std::string path = std::string(self, size_t(length)) + ".args";
    const std::string partial = path + ".part";
    FILE *out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    // Whole or not at all: the test waits for the name.
    return std::rename(partial.c_str(), path.c_str()) == 0 ? 0 : 1;
}
