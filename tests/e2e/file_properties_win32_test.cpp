// The built oxbrel.exe says what it is: the version information Windows shows
// in the file's properties, and the application manifest the loader reads.
#include "support/test_support.h"

#include "common/win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace oxbrel::test {
namespace {

// Reads the executable's own resources through the Win32 version and resource calls, without
// starting it, and compares them with the OXBREL_ macros. Two tests fetch the version block with
// versionInfo and look values up in it; the third loads the file as data and searches the
// manifest's text. versionParts turns the version macro into the four numbers that both the fixed
// version and the manifest's identity are checked against. What the lookups return points into the
// block or the module, so these stay alive until it has been read.
std::wstring exePath() { return widen(hostPath(OXBREL_EXE)); }

// The whole version information block of the executable.
std::vector<char> versionInfo() {
  const std::wstring path = exePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  // A failure is only recorded here, since the fatal assertions need a function returning void;
  // callers get an empty block and must check for it.
  if (size == 0)
    ADD_FAILURE() << "no version information (error " << GetLastError() << ")";
  std::vector<char> block(size);
  if (size != 0 && !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    ADD_FAILURE() << "GetFileVersionInfoW failed (error " << GetLastError() << ")";
  return block;
}

// One string of the U.S. English, UTF-16 table, or "<missing>".
std::string versionString(std::vector<char>& block, const char* name) {
  const std::wstring query = L"\\StringFileInfo\\040904B0\\" + widen(name);
  void* value = nullptr;
  UINT length = 0;
  // The empty check comes first, so no query is made without data. On success value points into
  // the block, not to a copy.
  if (block.empty() || !VerQueryValueW(block.data(), query.c_str(), &value, &length))
    return "<missing>";
  // The length counts the terminating null.
  return narrow(std::wstring_view(static_cast<const wchar_t*>(value), length > 0 ? length - 1 : 0));
}

// "1.0.0" as the four 16-bit parts of a fixed version, the last 0.
std::vector<unsigned> versionParts(const std::string& version) {
  std::vector<unsigned> parts;
  std::istringstream in(version);
  std::string part;
  // std::stoul stops at the first character that is no digit, so "3-rc1" counts as 3, and throws
  // on a part that starts with none.
  while (std::getline(in, part, '.'))
    parts.push_back(static_cast<unsigned>(std::stoul(part)));
  // Pads or cuts to four: "1.2.3" becomes 1, 2, 3, 0.
  parts.resize(4, 0);
  return parts;
}

TEST(FileProperties, VersionStringsNameTheProjectAndItsVersion) {
  std::vector<char> block = versionInfo();
  EXPECT_EQ(versionString(block, "ProductName"), "oxbrel");
  EXPECT_EQ(versionString(block, "FileVersion"), OXBREL_VERSION);
  EXPECT_EQ(versionString(block, "ProductVersion"), OXBREL_VERSION);
  EXPECT_EQ(versionString(block, "FileDescription"), OXBREL_DESCRIPTION);
  EXPECT_EQ(versionString(block, "LegalCopyright"), OXBREL_COPYRIGHT);
  EXPECT_EQ(versionString(block, "OriginalFilename"), "oxbrel.exe");
}

TEST(FileProperties, FixedVersionIsTheProjectVersion) {
  std::vector<char> block = versionInfo();
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  // The root query gives the binary structure instead of a string, and its length is in bytes, not
  // characters.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  const std::vector<unsigned> expected = versionParts(OXBREL_VERSION);
  const std::vector<unsigned> file{HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                                   HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)};
  const std::vector<unsigned> product{
      HIWORD(fixed.dwProductVersionMS), LOWORD(fixed.dwProductVersionMS),
      HIWORD(fixed.dwProductVersionLS), LOWORD(fixed.dwProductVersionLS)};
  EXPECT_EQ(file, expected);
  EXPECT_EQ(product, expected);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

// Lets unique_ptr hold an HMODULE, so the module is also freed when a failed ASSERT leaves the
// test early.
struct ModuleDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

// The manifest the loader applies to a process: resource 1 of type
// RT_MANIFEST, read here from the executable loaded as data.
TEST(FileProperties, ManifestDeclaresSupportedWindowsAndLongPaths) {
  // Loaded this way, none of the executable's code runs.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter> module(LoadLibraryExW(
      exePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  const HRSRC resource =
      FindResourceW(module.get(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  ASSERT_NE(resource, nullptr) << "no manifest resource (error " << GetLastError() << ")";
  const HGLOBAL loaded = LoadResource(module.get(), resource);
  ASSERT_NE(loaded, nullptr);
  // Resource data has no terminating null, so the length must come from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(module.get(), resource));

  // Matched byte for byte: other spacing or attribute order in the manifest fails too. The last
  // text starts at ">", which leaves the element's attributes open.
  const char* const wanted[] = {
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>", // Windows 7
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>", // Windows 8
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>", // Windows 8.1
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // Windows 10 and 11
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      ">true</longPathAware>",
  };
  for (const char* text : wanted)
    EXPECT_NE(manifest.find(text), std::string::npos) << text << "\nnot in:\n" << manifest;
  const std::vector<unsigned> parts = versionParts(OXBREL_VERSION);
  const std::string identityVersion = "version=\"" + std::to_string(parts[0]) + "." +
                                      std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
                                      "." + std::to_string(parts[3]) + "\"";
  EXPECT_NE(manifest.find(identityVersion), std::string::npos) << manifest;
}

} // namespace
} // namespace oxbrel::test
