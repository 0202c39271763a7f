/*
 * Checks the logging registry, which passes registry calls on and writes framed reports to the
 * log, and the id table, which gives names and files for ids and keeps a created mark per row. The
 * registry tests capture the log around a few calls and compare it line by line with blocks put
 * together by Block. Created marks and the log folder are global, so the fixture resets both
 * around each test. The list of created components is built from those marks, which ties the two
 * halves together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "store_fixture.h"
#include "v5/core/v5debugcom.h"
#include "v5/core/v5idnames.h"
#include "v5/core/v5maths.h"
#include "v5/core/v5terminal.h"

namespace {

using Lines = std::vector<std::string>;

// Log lines are compared whole, so the lengths 65 and 64 are part of the expected format.
const std::string kStars(65, '*');
const std::string kDashes(64, '-');

// Builds one report as the log shows it: stars, heading, body, dashes and an empty line. A body of
// two lines therefore gives six lines, and an empty body still gives a full frame.
Lines Block(const std::string& function, const std::string& type, const Lines& body) {
  Lines out = {kStars, "Function: " + function + " Type :" + type};
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(kDashes);
  out.push_back("");
  return out;
}

// A creation callback that refuses every request. It lets a class be registered without any object
// behind it.
V5Result NoObject(const V5GUID&, const V5GUID&, void** out) {
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

class DebugCOM : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    // Cleared after the module is set up, so that marks made during set-up do not appear in the
    // lists the tests expect.
    V5IdNameClearCreated();
  }
  void TearDown() override {
    // Without this a later test would write its com.log into the folder of this one.
    V5DebugCOMSetLogFolder(nullptr);
    V5IdNameClearCreated();
    V5StoreModule::TearDown();
  }
  IVxCOM* Make() { return Create<IVxCOM>(CLSID_VxDebugCOM, IID_IVxCOM); }
  // Makes a factory of the class through the logging registry and drops it.
  static V5Result Touch(IVxCOM* com, const V5GUID& cls) {
    // Starts null so that a failed request leaves nothing to release. Dropping the factory does
    // not take back the created mark.
    IClassFactory* f = nullptr;
    V5Result r =
        com->CreateClassObject(cls, nullptr, 0, IID_IClassFactory, reinterpret_cast<void**>(&f));
    if (f) f->Release();
    return r;
  }
};

TEST_F(DebugCOM, SecondRegistrationIsReportedOnce) {
  IVxCOM* com = Make();
  ASSERT_NE(com, nullptr);
  plat::LogCaptureBegin();
  ASSERT_EQ(V5RegisterMaths(com), 0);  // already registered by the module: reported
  static constexpr V5GUID kFresh = V5GuidLiteral("{7A1E0C44-2B9D-4F61-8E35-0D2C4B6A9F17}");
  ASSERT_EQ(com->Register(0, NoObject, kFresh, 0, nullptr, 0, nullptr, "Fresh", "Test.Fresh",
                          "Test.Fresh.1"),
            0);  // new, and its callback gives no object: nothing to report
  Lines got = plat::LogCaptureEnd();
  Lines expected =
      Block("Register", "Warning",
            {"Component CLSID_VxStdMaths {11701CA1-DC73-11D1-9BA4-00A0C933BDC4} "
             "v5/core/v5ids.h has already been registered",
             "Replaced with :", "Standard Maths - Vexa", "Vexa.Maths", "Vexa.Maths.1"});
  EXPECT_EQ(got, expected);
  // The registration went through.
  char name[80];
  // V5GetCOM is asked instead of com, which shows that the logging registry passed the
  // registration on.
  EXPECT_EQ(V5GetCOM()->GetFriendlyName(kFresh, name, sizeof name), 0);
  V5GetCOM()->UnRegister(kFresh);
  com->Release();
}

TEST_F(DebugCOM, UnknownClassesAreNamedUnknownWithTheirOwnId) {
  IVxCOM* com = Make();
  ASSERT_NE(com, nullptr);
  static constexpr V5GUID kStranger = V5GuidLiteral("{0BADF00D-1234-4567-89AB-CDEF01234567}");
  plat::LogCaptureBegin();
  EXPECT_EQ(Touch(com, kStranger), V5_E_FAIL);
  EXPECT_EQ(com->UnRegister(kStranger), V5_E_FAIL);
  EXPECT_EQ(com->RegisterExternal("libx.so"), V5_E_FAIL);
  Lines got = plat::LogCaptureEnd();
  Lines expected = Block("CreateClassObject", "Error",
                         {"Could not create Unknown!!! {0BADF00D-1234-4567-89AB-CDEF01234567} "
                          "Unknown!!!"});
  // The failed creation writes two reports: its own error and then the list of created components,
  // which is empty here because nothing has been created since the marks were cleared. Only then
  // come the reports of the two later calls.
  for (Lines part :
       {Block("Release", "Information", {"The following components were created:"}),
        Block("UnRegister", "Warning",
              {"Component Unknown!!! {0BADF00D-1234-4567-89AB-CDEF01234567} is not "
               "registered"}),
        Block("RegisterExternal", "Warning", {"Unable to register component", "libx.so"})})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(got, expected);
  com->Release();
}

TEST_F(DebugCOM, LastReleaseListsEachCreatedClassOnceAndWritesTheNamedFolder) {
  TempFolder folder;
  ASSERT_EQ(V5DebugCOMSetLogFolder(folder.path().c_str()), 0);
  IVxCOM* com = Make();
  ASSERT_NE(com, nullptr);
  plat::LogCaptureBegin();
  EXPECT_EQ(Touch(com, CLSID_VxStdMaths), 0);
  EXPECT_EQ(Touch(com, CLSID_VxStdTerminal), 0);
  // A second creation of the same class sets a mark that is already set, so the list below names
  // it once.
  EXPECT_EQ(Touch(com, CLSID_VxStdMaths), 0);
  // Operations without a report pass straight through.
  char name[80];
  EXPECT_EQ(com->GetFriendlyName(CLSID_VxStdTerminal, name, sizeof name), 0);
  EXPECT_STREQ(name, "Vexa - Terminal");
  // The last release writes the list, so it must happen before the capture ends.
  EXPECT_EQ(com->Release(), 0u);
  Lines got = plat::LogCaptureEnd();
  // In table order, whatever the order of creation.
  Lines expected =
      Block("Release", "Information",
            {"The following components were created:",
             "CLSID_VxStdMaths {11701CA1-DC73-11D1-9BA4-00A0C933BDC4} v5/core/v5ids.h",
             "CLSID_VxStdTerminal {5D7ED862-3749-11D2-B863-00A0C933BE34} v5/core/v5ids.h"});
  EXPECT_EQ(got, expected);

  // Opened as binary so that line ends are compared as written. The file must hold the same lines
  // as the log, each ended by a single newline.
  std::ifstream in(folder / "com.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string file;
  for (const std::string& line : expected) file += line + "\n";
  EXPECT_EQ(text.str(), file);
}

TEST_F(DebugCOM, NoFolderNoFile) {
  // A com.log may already lie in the working directory, so the test compares before and after
  // instead of expecting none.
  bool before = std::filesystem::exists("com.log");
  IVxCOM* com = Make();
  ASSERT_NE(com, nullptr);
  com->Release();
  EXPECT_EQ(std::filesystem::exists("com.log"), before);
  // As many characters as the path buffer has bytes leave no room for the terminator, so the
  // folder is refused.
  std::string tooLong(V5_STORAGE_PATH_SIZE, 'a');
  EXPECT_EQ(V5DebugCOMSetLogFolder(tooLong.c_str()), V5_E_FAIL);
}

TEST(IdNames, TableAgreesWithTheDeclaredIds) {
  struct Case {
    // A reference, so each row looks up the declared constant itself. A digit that differs between
    // declaration and table then gives a null or a wrong name.
    const V5GUID& id;
    const char* name;
  } cases[] = {
      {IID_IUnknown, "IID_IUnknown"},
      {IID_IClassFactory, "IID_IClassFactory"},
      {IID_IVxCOM, "IID_IVxCOM"},
      {CLSID_VxStdCOM, "CLSID_VxStdCOM"},
      {CATID_VxVexa5, "CATID_VxVexa5"},
      {CLSID_VxStdMemory, "CLSID_VxStdMemory"},
      {IID_IVxMemory, "IID_IVxMemory"},
      {IID_IVxFreeList, "IID_IVxFreeList"},
      {IID_IVxStream, "IID_IVxStream"},
      {CLSID_VxMemoryStream, "CLSID_VxMemoryStream"},
      {CLSID_VxFifoStream, "CLSID_VxFifoStream"},
      {IID_IVxFifoStream, "IID_IVxFifoStream"},
      {CLSID_VxWinOS, "CLSID_VxWinOS"},
      {CLSID_VxOS, "CLSID_VxOS"},
      {IID_IVxOS, "IID_IVxOS"},
      {IID_IVxWin32, "IID_IVxWin32"},
      {CLSID_VxStdMaths, "CLSID_VxStdMaths"},
      {IID_IVxMaths, "IID_IVxMaths"},
      {CLSID_VxStdTerminal, "CLSID_VxStdTerminal"},
      {IID_IVxTerminal, "IID_IVxTerminal"},
      {CLSID_VxDebugCOM, "CLSID_VxDebugCOM"},
      {IID_IVxStorage, "IID_IVxStorage"},
      {CLSID_VxStdStorage, "CLSID_VxStdStorage"},
      {CLSID_VxWin32Storage, "CLSID_VxWin32Storage"},
  };
  for (const Case& c : cases) {
    const char* name = V5IdNameGetName(c.id);
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
    EXPECT_NE(V5IdNameGetFile(c.id), nullptr);
  }
}

TEST(IdNames, RowsMarksAndAbsentIds) {
  uint32_t n = V5IdNameGetCount();
  // Pins the size of the table: adding or removing a row means changing this number, and perhaps
  // the first and last names below.
  EXPECT_EQ(n, 281u);
  V5GUID g{}, first{};
  ASSERT_EQ(V5IdNameGetGUID(0, &first), 0);
  EXPECT_STREQ(V5IdNameGetName(first), "CLSID_VxRasterRWBmp");
  EXPECT_EQ(V5IdNameGetGUID(n, &g), V5_E_FAIL);
  ASSERT_EQ(V5IdNameGetGUID(n - 1, &g), 0);
  EXPECT_STREQ(V5IdNameGetName(g), "CATID_VxHTTPTP");
  EXPECT_FALSE(V5GUIDIsNull(g));

  // Ids in several rows: the first row answers and carries the mark.
  std::vector<uint32_t> rows;
  // Goes by row index because a lookup by id reaches only the first matching row. At least two
  // rows are needed to show that the second stays unmarked.
  for (uint32_t i = 0; i < n; ++i) {
    V5IdNameGetGUID(i, &g);
    if (g == IID_IVxReal) rows.push_back(i);
  }
  ASSERT_GE(rows.size(), 2u);
  V5IdNameClearCreated();
  EXPECT_EQ(V5IdNameGetCreated(IID_IVxReal), 0u);
  EXPECT_EQ(V5IdNameSetCreated(IID_IVxReal), 0);
  EXPECT_EQ(V5IdNameGetCreatedAt(rows[0]), 1u);
  EXPECT_EQ(V5IdNameGetCreatedAt(rows[1]), 0u);
  // This test has no fixture to clear the global marks for it.
  V5IdNameClearCreated();

  // An absent id gives null for its name and file, an error when marked, and 0 when its mark is
  // read.
  static constexpr V5GUID kAbsent = V5GuidLiteral("{0BADF00D-1234-4567-89AB-CDEF01234567}");
  EXPECT_EQ(V5IdNameGetName(kAbsent), nullptr);
  EXPECT_EQ(V5IdNameGetFile(kAbsent), nullptr);
  EXPECT_EQ(V5IdNameSetCreated(kAbsent), V5_E_FAIL);
  EXPECT_EQ(V5IdNameGetCreated(kAbsent), 0u);
}

}  // namespace
