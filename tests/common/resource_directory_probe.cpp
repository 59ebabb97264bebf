// Prints the resource folder that the suite's lookup finds for this executable:
//   resource_directory_probe FOLDER
#include "common/resource_directory.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::printf("%s\n", common::resourceDirectory(argv[1]).c_str());
    return 0;
}
