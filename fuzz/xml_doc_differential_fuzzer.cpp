// The XML reader against its earlier, rescanning form on any text, in both builds: the documents
// and every query result must be the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/common/xml_doc_comparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string difference = xml_doc_comparison::firstDifference(input);
    if (!difference.empty()) {
        std::fprintf(stderr, "XML readers differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
