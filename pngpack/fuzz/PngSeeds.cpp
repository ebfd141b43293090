// Writes the sample files of the packer's tests into a folder, as the fuzzer's seed corpus.
#include "PngTestData.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pngpack_seeds FOLDER\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : pngtest::SampleFiles()) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::cerr << "pngpack_seeds: cannot write " << (folder / name) << "\n";
            return 1;
        }
    }
    return 0;
}
