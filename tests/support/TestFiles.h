// Test helpers for code that writes to the working folder: a fresh temporary working folder for
// the life of an object, and whole-file reads and writes that keep every byte.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testfiles {

// Creates an empty temporary folder named after prefix, makes it the working folder, and on
// destruction returns to the previous one and removes the folder with everything in it.
class CTempWorkingDir {
public:
    explicit CTempWorkingDir(const std::string& prefix)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        m_oldDir = fs::current_path(ec);
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            fs::path candidate =
                fs::temp_directory_path() / (prefix + "_" + std::to_string(rd()) + "_" + std::to_string(attempt));
            if (fs::create_directory(candidate, ec))
                m_dir = candidate;
        }
        if (!m_dir.empty())
            fs::current_path(m_dir, ec);
    }

    ~CTempWorkingDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::current_path(m_oldDir, ec);
        if (!m_dir.empty()) {
            // Give back permissions a test may have taken away, so the tree can be removed.
            fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(m_dir, ec);
        }
    }

    CTempWorkingDir(const CTempWorkingDir&) = delete;
    CTempWorkingDir& operator=(const CTempWorkingDir&) = delete;

    // Empty when no folder could be made (the working folder is then unchanged).
    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole file read as text: on Windows its CR LF line ends come back as LF.
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testfiles
