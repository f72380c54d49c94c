// Encodes or decodes a file as an LZFSE stream: lzfse-tool -encode|-decode -i IN -o OUT
#include "platform/lzfse/LZFSE.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Returns 2 so that main can pass it on; failures with files or data return 1 instead.
int usage() {
    std::fprintf(stderr, "usage: lzfse-tool -encode|-decode -i IN -o OUT\n");
    return 2;
}

// An empty file counts as success and gives an empty vector. The stream buffer iterators take the
// bytes as they are, whitespace included.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    // Options may come in any order, and a repeated one replaces the earlier value.
    enum { none, encode, decode } mode = none;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-encode") == 0) {
            mode = encode;
        } else if (std::strcmp(argv[i], "-decode") == 0) {
            mode = decode;
        } else if (std::strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
            // Steps over the value, so a file name may start with a dash. An -i at the very end
            // fails the i + 1 < argc test and falls through to the usage text.
            input = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            return usage();
        }
    }
    if (mode == none || input.empty() || output.empty()) return usage();

    std::vector<std::uint8_t> data;
    if (!readFile(input, data)) {
        std::fprintf(stderr, "lzfse-tool: cannot read %s\n", input.c_str());
        return 1;
    }
    std::vector<std::uint8_t> result;
    if (mode == encode) {
        result = lzfse::encode(data.data(), data.size());
    } else {
        lzfse::DecodeResult decoded = lzfse::decode(data.data(), data.size());
        // A malformed stream leaves the output file untouched, since nothing has been opened for
        // writing yet.
        if (decoded.status == lzfse::DecodeStatus::malformed) {
            std::fprintf(stderr, "lzfse-tool: %s is no valid LZFSE stream\n", input.c_str());
            return 1;
        }
        if (decoded.status == lzfse::DecodeStatus::truncated) {
            std::fprintf(stderr, "lzfse-tool: %s ends before its end-of-stream block\n", input.c_str());
            // What was decoded before the input broke off is still written, but the exit code is
            // 1, so a caller can tell the partial output from a whole one.
            writeFile(output, decoded.bytes);
            return 1;
        }
        result = std::move(decoded.bytes);
    }
    if (!writeFile(output, result)) {
        std::fprintf(stderr, "lzfse-tool: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
