// Stands in for the tagging application in tests: writes the files it was asked to open, one
// after another and each ended by a NUL byte, to "<record>.<process id>" (its first argument
// gives <record>), written whole under a temporary name first.
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string record = std::string(argv[1]) + "." + std::to_string(::getpid());
    const std::string partial = record + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 1;
    for (int i = 2; i < argc; ++i)
        std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, file);
    std::fclose(file);
    return std::rename(partial.c_str(), record.c_str()) == 0 ? 0 : 1;
}
