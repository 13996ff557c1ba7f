// SPDX-License-Identifier: MIT
// The private folders on Windows for real: named after their owner,
// removed once the owner has ended and never before, made private to the
// user.
#include "control/chain/windows/private_folders.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sddl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "control/chain/private_files.hpp"
#include "control/host/windows/handles.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral::private_files {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolderNames, CarryTheirOwner) {
  const Owner owner{4711, 0x01DD9A6ADEFCBFD0ULL};
  EXPECT_EQ(ownerMark(owner), "4711-01dd9a6adefcbfd0");
  EXPECT_EQ(ownerOfFolder("zempral-4711-01dd9a6adefcbfd0-d708a0e7"), owner);
  for (const char* other : {
           "zempral-d708a0e7",                         // made before folders had owners
           "zempral-4711-1dd9a6adefcbfd0-d708a0e7",    // a start time of 15 digits
           "zempral-4711-01dd9a6adefcbfd0",            // no random part
           "zempral-4711-01dd9a6adefcbfd0-",           //
           "zempral--01dd9a6adefcbfd0-d708a0e7",       // no id
           "zempral-4711-01dd9a6adefcbfd0-d708a0e7x",  // more after the random part
           "other-4711-01dd9a6adefcbfd0-d708a0e7",
       }) {
    EXPECT_EQ(ownerOfFolder(other), std::nullopt) << other;
  }
}

// The user this test runs as, in binary and SDDL form.
struct User {
  std::vector<char> buffer;
  PSID sid = nullptr;
  std::wstring text;
};

User currentUser() {
  User user;
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.buffer.resize(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.buffer.data(), size, &size));
  ::CloseHandle(token);
  user.sid = reinterpret_cast<TOKEN_USER*>(user.buffer.data())->User.Sid;
  LPWSTR text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(user.sid, &text));
  user.text = text;
  ::LocalFree(text);
  return user;
}

// A temporary folder of the test's own, set as TMP while the test runs.
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / (std::string("private_folders_test.") + test->name() +
                                           "." + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    before_.resize(MAX_PATH);
    const DWORD length =
        ::GetEnvironmentVariableW(L"TMP", before_.data(), static_cast<DWORD>(before_.size()));
    before_.resize(length);
    ::SetEnvironmentVariableW(L"TMP", folder_.wstring().c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"TMP", before_.empty() ? nullptr : before_.c_str());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A private folder named `name` holding a module's copy.
  void folderOf(const std::string& name) const {
    fs::create_directory(folder_ / name);
    std::ofstream(folder_ / name / "QX.LMD") << "copy";
  }

  [[nodiscard]] std::set<std::string> folders() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  std::wstring before_;
};

// A process that has run and ended; its handle keeps its id from being
// given to another process.
struct EndedProcess {
  windows::OwnedHandle handle;
  Owner owner;
};

EndedProcess endedProcess() {
  std::array<wchar_t, MAX_PATH> self{};
  EXPECT_NE(::GetModuleFileNameW(nullptr, self.data(), self.size()), 0U);
  // This test program again, listing no test.
  windows::Started run = windows::startProcess(windows::narrow(self.data()),
                                               "private_folders_test --gtest_filter=-*", {}, false);
  EXPECT_EQ(run.error, 0U);
  FILETIME created{};
  FILETIME times[3]{};
  ::WaitForSingleObject(run.process.get(), INFINITE);
  ::GetProcessTimes(run.process.get(), &created, &times[0], &times[1], &times[2]);
  const ULONGLONG started =
      (static_cast<ULONGLONG>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
  return {std::move(run.process), Owner{run.id, started}};
}

TEST_F(TemporaryFolder, OnlyTheFoldersOfEndedRunsAreRemoved) {
  const Owner self{::GetCurrentProcessId(), startOfProcess(::GetCurrentProcessId()).value_or(0)};
  ASSERT_NE(self.started, 0U);
  const EndedProcess ended = endedProcess();
  const std::string live = "zempral-" + ownerMark(self) + "-00000001";
  const std::string endedRun = "zempral-" + ownerMark(ended.owner) + "-00000002";
  // The id of this live process, but another start: the owner that had the
  // id has ended.
  const std::string idReused = "zempral-" + ownerMark({self.id, self.started - 1}) + "-00000003";
  const std::string unknownOwner = "zempral-0a1b2c3d";
  for (const std::string& name : {live, endedRun, idReused, unknownOwner}) folderOf(name);

  removeFoldersOfEndedRuns();

  EXPECT_EQ(folders(), (std::set<std::string>{live, unknownOwner}));
}

TEST_F(TemporaryFolder, APrivateFileLiesInAFolderOfThisProcessMadeForTheUserAlone) {
  const private_files::Created made = private_files::create("QX.LMD", 0500);
  ASSERT_GE(made.fd, 0) << "error " << made.error;
  ::_close(made.fd);
  const fs::path folder = fs::path(windows::wide(made.path)).parent_path();
  const auto owner = ownerOfFolder(folder.filename().string());
  ASSERT_TRUE(owner) << folder;
  EXPECT_EQ(owner->id, ::GetCurrentProcessId());
  EXPECT_EQ(owner->started, startOfProcess(::GetCurrentProcessId()));

  // Read back as the system keeps it (Wine keeps only what the folder's
  // Unix mode can hold: no protection flag, no Administrators): nobody but
  // the user, SYSTEM and the Administrators is let in at all.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      ::GetNamedSecurityInfoW(folder.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  const User user = currentUser();
  std::set<std::wstring> granted;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &entry));
    if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR sid = nullptr;
    ::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &sid);
    granted.insert(sid);
    ::LocalFree(sid);
  }
  ::LocalFree(descriptor);
  private_files::remove(made.path);
  EXPECT_TRUE(granted.contains(user.text));
  granted.erase(user.text);
  granted.erase(L"S-1-5-18");      // SYSTEM
  granted.erase(L"S-1-5-32-544");  // the Administrators
  EXPECT_EQ(granted, std::set<std::wstring>{});
}

TEST(PrivateFolderDacl, LetsNobodyButTheUserSystemAndTheAdministratorsChangeTheFolder) {
  const User user = currentUser();
  const std::wstring ours = privateFolderSddl(user.text);
  const struct {
    std::wstring sddl;
    bool isPrivate;
  } cases[] = {
      {L"O:" + user.text + ours, true},
      {L"O:BA" + ours, true},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;FR;;;WD)", true},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;OICIIO;FA;;;WD)", true},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(D;;FA;;;WD)", true},
      // Anyone else who may add, remove, rename or change rights.
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;FA;;;WD)", false},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;0x2;;;BU)", false},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;0x40;;;AU)", false},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;WD;;;WD)", false},
      {L"O:" + user.text + L"D:P(A;;FA;;;" + user.text + L")(A;;GW;;;S-1-5-21-1-2-3-1001)", false},
      // Owned by someone else, who may always change the DACL.
      {L"O:S-1-5-21-1-2-3-1001" + ours, false},
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << windows::narrow(c.sddl);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    BOOL present = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    EXPECT_EQ(isPrivateToUser(owner, present != FALSE ? dacl : nullptr, user.sid), c.isPrivate)
        << windows::narrow(c.sddl);
    if (c.isPrivate) {
      EXPECT_FALSE(isPrivateToUser(owner, nullptr, user.sid)) << "no DACL lets everyone in";
    }
    ::LocalFree(descriptor);
  }
}

}  // namespace
}  // namespace zempral::private_files
