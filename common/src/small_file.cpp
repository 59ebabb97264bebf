#include "common/text_file.h"

#include <cstdio>

namespace common {

std::unique_ptr<char[]> readTextFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    auto buffer = std::make_unique<char[]>(kTextFileBufferSize);
    std::fread(buffer.get(), 1, kTextFileBufferSize - 1, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return nullptr;
    return buffer;
}

}  // namespace common
