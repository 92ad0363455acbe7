// A file with given bytes under the system's temporary folder, removed at the end; its name
// is unique, so tests running in parallel (cross and native builds alike) never share one.
#ifndef KELMORA_TESTS_XML_TEMPORARY_FILE_H
#define KELMORA_TESTS_XML_TEMPORARY_FILE_H

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& bytes) {
        std::random_device random;
        const std::string name = "kelmora_xml_" + std::to_string(random()) + "_" +
                                 std::to_string(random()) + ".xml";
        path_ = std::filesystem::temp_directory_path() / name;
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The path as the reader takes it: bytes in the system's code page.
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

#endif
