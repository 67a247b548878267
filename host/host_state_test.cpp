// Start-up of the host on a data set: the environment block from the host settings.
#include "host/host_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/captured_output.h"
#include "host/code_page.h"
#include "host/data_set_settings.h"
#include "host/environment.h"
#include "host/settings.h"
#include "host/store/store.h"
#include "host/store/temp_data_set.h"
#include "host/store/test_stores.h"

namespace host {
namespace {

using store::TempDataSet;

// Building the TempDataSet already starts the host, so the first checks need no Start call. The
// reference env is taken once and read again after each restart, so the test also relies on a
// start refilling the same block in place.
TEST(HostState, StartFillsTheEnvironmentBlock) {
  TempDataSet set;
  const EnvironmentBlock& env = State().environment;
  EXPECT_EQ(env.TextView(env::kDataLocationB, 80), set.data());
  EXPECT_EQ(env.GetLong(env::kToday), 46377);
  EXPECT_EQ(env.GetWord(env::kReportDestination), 0);
  EXPECT_EQ(env.GetWord(env::kPageLength), 66);
  EXPECT_EQ(env.TextView(env::kProgramName, 8), "STORETES");
  const int defaults[] = {4, 2, 3};
  // The part lengths are 16-bit words lying side by side, so part i is at kAccountPartLengths + 2
  // * i: offsets 0, 2 and 4 hold 4, 2 and 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(env.GetWord(env::kAccountPartLengths + 2 * i), defaults[i]);

  std::string error;
  // The same setting is written twice with another one between. After the restart the block must
  // show 6, 2 and 0 from the second write, and printer_target must have survived the rewriting of
  // the settings.
  ASSERT_TRUE(WriteHostSetting(set.data(), "account_part_lengths", "5 0 3", error)) << error;
  ASSERT_TRUE(WriteHostSetting(set.data(), "printer_target", "lp -d office", error)) << error;
  ASSERT_TRUE(WriteHostSetting(set.data(), "account_part_lengths", "6 2 0", error)) << error;
  set.Start();
  EXPECT_EQ(env.GetWord(env::kAccountPartLengths), 6);
  EXPECT_EQ(env.GetWord(env::kAccountPartLengths + 2), 2);
  EXPECT_EQ(env.GetWord(env::kAccountPartLengths + 4), 0);
  EXPECT_EQ(env.TextView(env::kPrinterTarget, 80), "lp -d office");

  // An empty data path is a valid start: it succeeds with no data set, and the location then reads
  // as six backslashes. A path that is given must exist, so the last start is refused.
  ASSERT_TRUE(StartHost("RECOUTER", set.base(), "", 1));
  EXPECT_EQ(env.TextView(env::kDataLocationB, 80), "\\\\\\\\\\\\") << "no data set chosen";
  EXPECT_FALSE(StartHost("RECOUTER", set.base(), set.root() + "/nosuch", 1));
}

TEST(HostState, BadSettingsAreRefusedAndChangeNothing) {
  TempDataSet set;
  std::string error;
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"account_part_lengths", "4 2"}, {"account_part_lengths", "4 2 7"}, {"printer_kind", "2"},
               {"colour", "blue"}, {"printer_target", ""}, {"report_destination", "paper"}};
  // Account lengths are refused for their number (4 2) and also for their values (4 2 7 has
  // three). No case may succeed, since the settings file must still be absent after each one: a
  // refused write does not even leave an empty file.
  for (const Case& c : cases) {
    EXPECT_FALSE(WriteHostSetting(set.data(), c.name, c.value, error)) << c.name << " " << c.value;
    EXPECT_FALSE(std::filesystem::exists(set.data() + kSettingsFileName));
  }
  std::ofstream(set.data() + kSettingsFileName) << "# settings\naccount_part_lengths = 4 x 3\n";
  HostSettings settings;
  EXPECT_FALSE(ReadHostSettings(set.data(), settings, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(StartHost("RECOUTER", set.base(), set.data(), 1));
}

// What the data means is the data set's, on either store: a data set whose store holds no
// settings yet takes its HOST.INI's once; after that the store's are read, and a HOST.INI
// line that disagrees refuses the start.
class DataSetSettings : public store::StoreTest {};

TEST_P(DataSetSettings, AreTakenFromHostIniOnceAndThenFromTheStore) {
  TempDataSet& set = Set();
  std::string error;
  ASSERT_TRUE(WriteHostSetting(set.data(), "account_part_lengths", "5 0 3", error)) << error;
  ASSERT_TRUE(WriteHostSetting(set.data(), "code_page", "858", error)) << error;
  // This start runs while the settings are only in the settings file. The start after
  // CreateStoreFile is the one that finds a store without settings and copies them into it.
  set.Start();
  ASSERT_EQ(store::CreateStoreFile(set.data() + "X", store::FileLayout{10, {}}), 0);  // a store, no settings yet
  set.Start();
  const EnvironmentBlock& env = State().environment;
  EXPECT_EQ(env.GetWord(env::kAccountPartLengths), 5);
  EXPECT_EQ(ActiveCodePage(), CodePage::k858);
  std::vector<std::pair<std::string, std::string>> stored;
  ASSERT_EQ(ReadDataSetSettings(stored), 0);
  // The comparison covers order and count too: the store must hold just these two settings, with
  // their values as the text that was written.
  std::vector<std::pair<std::string, std::string>> expected = {{"account_part_lengths", "5 0 3"}, {"code_page", "858"}};
  EXPECT_EQ(stored, expected);

  // Without the lines the store's values stand; a line that disagrees is refused.
  ASSERT_TRUE(RemoveHostSetting(set.data(), "account_part_lengths", error)) << error;
  ASSERT_TRUE(RemoveHostSetting(set.data(), "code_page", error)) << error;
  set.Start();
  // The word at offset 4 is the third part of "5 0 3". With the line gone from the settings file,
  // the 3 can only come from the store.
  EXPECT_EQ(env.GetWord(env::kAccountPartLengths + 4), 3);
  EXPECT_EQ(ActiveCodePage(), CodePage::k858);
  ASSERT_TRUE(WriteHostSetting(set.data(), "code_page", "437", error)) << error;
  // The capture of descriptor 2, standard error, must begin before StartHost, which writes its
  // reason there. StartHost is called directly so that its false result can be checked.
  CapturedOutput captured(2);
  EXPECT_FALSE(StartHost("STORETEST", set.base(), set.data(), 46377, set.storeAddress()));
  std::string err = captured.Text();
  EXPECT_NE(err.find("code_page = 437 disagrees with the data set's code_page = 858"), std::string::npos) << err;
}

SUITE_STORE_INSTANTIATE(DataSetSettings);

}  // namespace
}  // namespace host
