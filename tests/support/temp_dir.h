// A temporary host directory for a test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace tarvo::testing {

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        char* made = ::mkdtemp(buf.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    void write(const std::string& rel, const std::string& bytes) const {
        auto full = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << bytes;
    }
    // The whole file, empty when it cannot be read.
    std::string read(const std::string& rel) const {
        std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void mkdir(const std::string& rel) const {
        std::filesystem::create_directories(std::filesystem::path(path_) / rel);
    }
    // Every file directly in the directory by name, with its bytes: two
    // snapshots compare equal when nothing was added, removed or changed.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out[e.path().filename().string()] = read(e.path().filename().string());
        return out;
    }
    // True when nothing is left in the directory.
    bool empty() const { return std::filesystem::is_empty(path_); }
    bool exists(const std::string& rel) const {
        return std::filesystem::exists(std::filesystem::path(path_) / rel);
    }

  private:
    std::string path_;
};

}  // namespace tarvo::testing
