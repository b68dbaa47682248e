// Reads a program file's resources through Windows: GetFileVersionInfoW and VerQueryValueW for the
// version information, LoadStringW for the string table, FindResourceW for the icon group and its
// images, LookupIconIdFromDirectoryEx and CreateIconFromResourceEx for what Windows makes of them.
#include "tests/windows/ExeResources.h"

#ifndef UNICODE
#define UNICODE  // the wide resource types, RT_ICON and RT_GROUP_ICON
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string Narrow(const wchar_t* text, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// The bytes of resource id of type, or empty.
std::vector<std::uint8_t> ResourceBytes(HMODULE hModule, LPCWSTR type, int id)
{
    HRSRC hInfo = ::FindResourceW(hModule, MAKEINTRESOURCEW(id), type);
    if (hInfo == nullptr)
        return {};
    HGLOBAL hData = ::LoadResource(hModule, hInfo);
    // LockResource gives a pointer into the loaded module, not an allocation. The bytes are copied
    // out below so that they stay valid after the caller's FreeLibrary.
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    DWORD size = ::SizeofResource(hModule, hInfo);
    if (pData == nullptr || size == 0)
        return {};
    const auto* first = static_cast<const std::uint8_t*>(pData);
    return std::vector<std::uint8_t>(first, first + size);
}

// Reads a little-endian 16-bit value: bytes 80 00 give 0x0080, or 128. Nothing is checked here, so
// the caller must make sure that at + 1 lies inside bytes.
std::uint16_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Takes the fixed block first, then the translations, then the named strings. A missing fixed
// block fails the call; a missing translation or string does not, and a string that isn't found
// simply gets no entry in out.strings.
bool ReadVersion(const std::wstring& path, const std::vector<std::string>& stringNames, ExeResources& out,
                 std::string& error)
{
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<std::uint8_t> info(size);
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, info.data())) {
        error = "no version information";
        return false;
    }
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT length = 0;
    // The query returns a pointer into info rather than a copy, so info has to outlive pFixed, and
    // nothing is freed separately.
    if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &length) || length < sizeof *pFixed) {
        error = "no fixed version information";
        return false;
    }
    const DWORD parts[4] = {pFixed->dwFileVersionMS, pFixed->dwFileVersionLS, pFixed->dwProductVersionMS,
                            pFixed->dwProductVersionLS};
    for (int i = 0; i < 2; ++i) {
        out.fileVersion[2 * i] = HIWORD(parts[i]);
        out.fileVersion[2 * i + 1] = LOWORD(parts[i]);
        out.productVersion[2 * i] = HIWORD(parts[2 + i]);
        out.productVersion[2 * i + 1] = LOWORD(parts[2 + i]);
    }
    out.fileOs = pFixed->dwFileOS;
    out.fileType = pFixed->dwFileType;

    WORD* pTranslations = nullptr;
    if (::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslations), &length)) {
        // length is in bytes, and a translation is a pair of words, language then code page. Four
        // bytes make one pass: 0x0409 and 0x04B0 become 0x040904B0. An odd word at the end is
        // skipped.
        for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
            out.translations.push_back(static_cast<std::uint32_t>(pTranslations[i]) << 16 | pTranslations[i + 1]);
    }
    for (const std::string& name : stringNames) {
        // The table is fixed to US English, Unicode, whatever translations were listed above.
        // Widening the name character by character suits ASCII names.
        std::wstring query = L"\\StringFileInfo\\040904B0\\" + std::wstring(name.begin(), name.end());
        wchar_t* pText = nullptr;
        length = 0;
        if (::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&pText), &length) && pText != nullptr) {
            std::size_t chars = std::wcslen(pText);
            out.strings[name] = Narrow(pText, chars);
        }
    }
    return true;
}

}  // namespace

bool ReadExeResources(const std::string& path, const std::vector<std::string>& stringNames, ExeResources& out,
                      std::string& error)
{
    const std::wstring widePath = std::filesystem::path(path).wstring();
    if (!ReadVersion(widePath, stringNames, out, error))
        return false;

    // Mapped for its resources alone: Windows neither runs the file's code nor loads the libraries
    // it imports.
    HMODULE hModule = ::LoadLibraryExW(widePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (hModule == nullptr) {
        error = "cannot open " + path + " for its resources (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    const wchar_t* pText = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns its
    // length. That text need not end in a null, hence the explicit count passed to Narrow.
    int chars = ::LoadStringW(hModule, 101, reinterpret_cast<LPWSTR>(&pText), 0);
    if (chars > 0 && pText != nullptr)
        out.string101 = Narrow(pText, static_cast<std::size_t>(chars));

    // GRPICONDIR: reserved, type, count; then 14-byte entries: width, height, colours, reserved,
    // planes, bit count, bytes, id.
    std::vector<std::uint8_t> group = ResourceBytes(hModule, RT_GROUP_ICON, 128);
    // The first test must come first, since Word(group, 4) reads bytes 4 and 5. Four images need 6
    // + 14 * 4 = 62 bytes.
    bool ok = group.size() >= 6 && group.size() >= 6 + 14 * static_cast<std::size_t>(Word(group, 4));
    // No return here: the module must still be freed, and the manifest and subsystem are read even
    // without an icon group.
    if (!ok)
        error = "no icon group 128";
    for (std::size_t i = 0; ok && i < Word(group, 4); ++i) {
        const std::size_t at = 6 + 14 * i;
        ExeIconImage image;
        // A size byte can't hold 256, so the directory writes it as 0.
        image.width = group[at] == 0 ? 256 : group[at];
        image.height = group[at + 1] == 0 ? 256 : group[at + 1];
        image.colours = group[at + 2];
        image.bitCount = Word(group, at + 6);
        // The entry's last word is the id of a separate RT_ICON resource.
        image.bytes = ResourceBytes(hModule, RT_ICON, Word(group, at + 12));
        if (!image.bytes.empty()) {
            HICON hIcon = ::CreateIconFromResourceEx(image.bytes.data(), static_cast<DWORD>(image.bytes.size()), TRUE,
                                                     0x00030000, image.width, image.height, LR_DEFAULTCOLOR);
            image.bDecodes = hIcon != nullptr;
            if (hIcon)
                ::DestroyIcon(hIcon);
        }
        // Added even when its bytes weren't found, so that positions in icon128 match those in the
        // directory.
        out.icon128.push_back(image);
    }
    if (ok) {
        // Windows answers with a resource id, which the loop turns into a position in the
        // directory. If no entry has that id, smallIconIndex keeps the value it came with.
        int id = ::LookupIconIdFromDirectoryEx(group.data(), TRUE, 16, 16, LR_DEFAULTCOLOR);
        for (std::size_t i = 0; i < Word(group, 4); ++i)
            if (Word(group, 6 + 14 * i + 12) == id)
                out.smallIconIndex = static_cast<int>(i);
    }
    const std::vector<std::uint8_t> manifest = ResourceBytes(hModule, RT_MANIFEST, 1);
    out.manifest.assign(manifest.begin(), manifest.end());
    ::FreeLibrary(hModule);

    // The PE header: its offset at 0x3C; the optional header's Subsystem 68 bytes into it, after
    // the signature (4 bytes) and the file header (20).
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    // Starts as zeros, so a file shorter than 4096 bytes leaves zeros behind its end, and one that
    // can't be read gives a header offset of 0 and leaves subsystem alone.
    std::vector<std::uint8_t> head(4096);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::size_t pe = head.size() >= 0x40 ? Word(head, 0x3C) : 0;
    // The field ends 4 + 20 + 70 bytes after the signature's start; that bound is checked before
    // memcmp touches the bytes. A header lying beyond the first 4096 bytes leaves subsystem unset.
    if (pe != 0 && pe + 4 + 20 + 70 <= head.size() && std::memcmp(&head[pe], "PE\0\0", 4) == 0)
        out.subsystem = Word(head, pe + 4 + 20 + 68);
    // Reports on the icon group; a missing string 101, manifest or subsystem shows up in out
    // instead.
    return ok;
}
