// Orrisvc's library entry: what it sets up for the code it shares with the
// graphics library.
#include <gtest/gtest.h>

#include <cstring>

#include "jobstream/dllentry.h"
#include "record_fixture.h"
#include "render/common/halftone.h"

namespace {

class LibraryEntry : public JobRecordTest {
 protected:
  void SetUp() override {
    JobRecordTest::SetUp();
    // The attach starts with no configuration held, as a process does.
    DiscardDeviceInfo(nullptr);
    ASSERT_TRUE(DllEntryPoint(nullptr, ORRISVC_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    DllEntryPoint(nullptr, ORRISVC_PROCESS_DETACH, nullptr);
    JobRecordTest::TearDown();
  }
};

// In the job stream the devmode's run-time record field points at the
// job's record. The halftoning and colour correction must load the
// configuration through the job stream's lookups (the plug-in's loader),
// never by taking that record for a graphics device and following a data
// file path read out of it.
TEST_F(LibraryEntry, HalftoningLoadsTheConfigurationThroughTheJobStreamsLookups) {
  dm_.priv.pDevRecord = record_;
  dm_.priv.hCfg = nullptr;
  ASSERT_EQ(hCfg, nullptr);
  EXPECT_TRUE(HT_LoadCfg(&dm_));
  EXPECT_NE(hCfg, nullptr);
  EXPECT_EQ(dm_.priv.hCfg, hCfg);
  DITHERLIST* list = DRVHT_CreateDithers(&dm_);
  EXPECT_NE(list, nullptr);
  DRVHT_DeleteDithers(list);

  // Whatever the record holds where a graphics device keeps its data file
  // path is not followed: the configuration comes through the plug-in.
  DiscardDeviceInfo(nullptr);
  const WCHAR* bogus = u"C:\\NOWHERE\\NONE.PDD";
  BYTE fake[64] = {};
  std::memcpy(fake + 20, &bogus, sizeof bogus);
  dm_.priv.pDevRecord = fake;
  dm_.priv.hCfg = nullptr;
  EXPECT_TRUE(HT_LoadCfg(&dm_));
  EXPECT_NE(dm_.priv.hCfg, nullptr);
}

}  // namespace
