// SPDX-License-Identifier: Apache-2.0
// jobrunner.exe as Windows' Explorer and loader read it: its version
// information, its application manifest and its PE header.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "temporary_folder.h"
#include "wide_text.h"
#include "windows_process.h"

namespace {

// Inspects the built executable without running it: through the version API, as a module loaded
// for its resources, and as raw bytes read up to the PE header. The tests share only this path,
// and fatal assertions stop them before they would use a block, resource or header that was not
// found.
std::wstring program() { return windows_path(JOBRUNNER_PATH); }

TEST(ProgramFile, VersionInformationNamesTheProjectAndItsVersion) {
  DWORD ignored = 0;
  // The first call only tells how large the block must be; the second fills it.
  const DWORD size = GetFileVersionInfoSizeW(program().c_str(), &ignored);
  ASSERT_GT(size, 0U) << "no version information in " << JOBRUNNER_PATH;
  std::vector<char> block(size);
  ASSERT_NE(GetFileVersionInfoW(program().c_str(), 0, size, block.data()), 0);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // `fixed` is set to point into `block`, as `text` is below, so the block must stay alive and
  // unmoved while they are read.
  ASSERT_NE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), 0);
  const std::string version = JOBRUNNER_VERSION;
  // Each 32-bit half packs two numbers: version 1.2.3 has 0x00010002 in the MS half and 3 in the
  // high word of the LS half. The fourth number is not compared.
  const std::string fixed_version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(fixed_version, version);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Field {
    const wchar_t* name;
    std::string value;  // empty: any text
  };
  const Field fields[] = {
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"ProductName", "jobrunner"},
      {L"CompanyName", "jobrunner"},
      {L"OriginalFilename", "jobrunner.exe"},
      {L"FileDescription", ""},
      {L"LegalCopyright", ""},
  };
  for (const Field& field : fields) {
    wchar_t* text = nullptr;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + field.name;
    ASSERT_NE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length),
              0)
        << narrow(field.name);
    // For strings the length counts characters with the closing null: "1.2.3" gives 6 and a view
    // of 5. The test for 0 keeps the subtraction from wrapping around.
    const std::string value = narrow(std::wstring_view(text, length > 0 ? length - 1 : 0));
    if (field.value.empty()) {
      EXPECT_GT(value.size(), 5U) << narrow(field.name);
    } else {
      EXPECT_EQ(value, field.value) << narrow(field.name);
    }
  }
}

TEST(ProgramFile, ManifestRunsAsInvokerOnWindows7To11) {
  // Loaded as data, the program's code does not run and its imports are not resolved; only its
  // resources can be reached.
  const HMODULE module = LoadLibraryExW(program().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Type 24 is RT_MANIFEST, and 1 is the name under which an executable carries its own manifest.
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const HGLOBAL loaded = LoadResource(module, found);
  // The text is copied out before FreeLibrary, which unmaps the memory that LockResource points
  // to.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(module, found));
  FreeLibrary(module);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  for (const char* id : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a",     // Windows 7
                         "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",     // 8
                         "1f676c76-80e1-4239-95bb-83d0f6d0da78",     // 8.1
                         "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {  // 10 and 11
    // The match is on exact text, so other spacing, quotes or letter case in the manifest's
    // element would fail it.
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"{") + id + "}\"/>"), std::string::npos)
        << id;
  }
}

TEST(ProgramFile, HeaderClaimsTheWindowsVersionItsImportsNeed) {
  const std::string bytes = read_file(std::filesystem::path(program()));
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos{};
  // Copying into a local struct avoids reading the headers through a pointer that may not be
  // aligned for them.
  std::memcpy(&dos, bytes.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt{};
  // The DOS header's e_lfanew is the file offset of the PE header, so the file must reach that
  // offset plus the whole header before the copy.
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof nt);
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  // Windows Vista, 6.0: SetFileInformationByHandle, GetTickCount64, LCMapStringEx and
  // CreateWaitableTimerExW are Vista's.
  EXPECT_EQ(nt.OptionalHeader.MajorSubsystemVersion, 6);
  EXPECT_EQ(nt.OptionalHeader.MinorSubsystemVersion, 0);
  EXPECT_EQ(nt.OptionalHeader.MajorOperatingSystemVersion, 6);
  // CUI marks a console program; as a GUI program it would not be given a console by Windows.
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

}  // namespace
