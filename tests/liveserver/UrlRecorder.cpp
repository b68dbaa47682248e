// A stand-in browser for the --open test on Windows: the test makes it the program for web
// addresses (UrlRecorder.exe OUT-FILE "%1"), and it writes the count of the addresses it got and
// each one on a line of its own to OUT-FILE.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::FILE* pOut = std::fopen(argv[1], "w");
    if (pOut == nullptr)
        return 1;
    std::fprintf(pOut, "%d\n", argc - 2);
    for (int i = 2; i < argc; ++i)
        std::fprintf(pOut, "%s\n", argv[i]);
    return std::fclose(pOut) == 0 ? 0 : 1;
}
