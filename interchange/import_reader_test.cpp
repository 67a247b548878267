// The reader as a whole: opening and its refusals, records of every format, the field
// codes, rejected records and the removal of the import file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/amounts.h"
#include "host/status_codes.h"
#include "interchange/import_test_fixture.h"
#include "interchange/full_disk_fixture.h"

namespace interchange {
namespace {

using Reader = testing::ImportFixture;

// The texts of every field of every record, read with GetImportText.
std::vector<std::vector<std::string>> ReadAllTexts(int fieldCount) {
  std::vector<std::vector<std::string>> records;
  host::Status status = 0;
  // The guard bounds the loop, so a reader that never reports an end leaves status at 0 after 1000
  // records and fails the check below instead of hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    ReadImportRecord(status);
    if (status != 0) break;
    std::vector<std::string> fields;
    // The getters step through the layout one field at a time, so fieldCount has to match the
    // number of layout lines for each text to land in its own column.
    for (int i = 0; i < fieldCount; ++i) {
      host::LString<255> text{};
      GetImportText(255, text, 255, status);
      fields.push_back(text.str());
    }
    records.push_back(fields);
  }
  // The loop stops on any status but 0; only 101, the end of the import, counts as a complete
  // read.
  EXPECT_EQ(status, 101);
  return records;
}

using Records = std::vector<std::vector<std::string>>;

TEST_F(Reader, FixedFieldTakesEachWidthAndFewerAtTheLineEnd) {
  // The widths 2, 5 and 6 cut the 13 characters of the first line into "SE", " A-17" and " 12.50",
  // and the leading blanks are dropped. "GJB" runs out inside the second field, so that field
  // takes the one character left and the third is empty. A blank line is still a record, while the
  // \x1A ends the data and makes none.
  std::int16_t count = Open("SE A-17 12.50\r\nGJB\r\n\r\n\x1A", "Folio,2\r\nRef,5\r\nAmount,6\r\n", kImportFixedField);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(ReadAllTexts(3), (Records{{"SE", "A-17", "12.50"}, {"GJ", "B", ""}, {"", "", ""}}));
}

TEST_F(Reader, DelimitedRecordsAndMissingFields) {
  // Either kind of quote protects a comma or is stripped, and a doubled quote inside quotes stands
  // for one. In the last line the empty second value keeps its place, and the fourth value, beyond
  // the three layout lines, is dropped. That line ends in LF alone and is read the same way.
  Open("a,\"b,c\",'d'\r\nonly\r\n\"x\"\"y\",,z,extra\n", "A,1\r\nB,1\r\nC,1\r\n", kImportDelimited);
  EXPECT_EQ(ReadAllTexts(3), (Records{{"a", "b,c", "d"}, {"only", "", ""}, {"x\"y", "", "z"}}));
}

TEST_F(Reader, GettersAdvanceAndWrapByTheLayoutAndCodesFollowTheCallersList) {
  Open("5,T,1000-01-000\r\n", "Count,1\r\nFlag,1\r\nAcct,1\r\nUnused,1\r\n", kImportDelimited);
  // A field's code is its position in this list counted from 1, not its place in the layout: Flag
  // is 1, Acct 2, Count 3. Case and surrounding blanks do not matter, and a name the layout lacks
  // simply uses up its number.
  MatchImportFields("flag, ACCT ,count,nosuch");
  host::Status status;
  ReadImportRecord(status);
  EXPECT_EQ(CurrentFieldCode(), 3);
  std::int16_t n = 0;
  GetImportShort(n, status);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(CurrentFieldCode(), 1);
  SkipImportField();
  EXPECT_EQ(CurrentFieldCode(), 2);
  host::Account account{};
  GetImportAccount(account, status);
  // The unary plus hands the macro a plain value rather than a reference to the member.
  EXPECT_EQ(+account.part[0], 1000);
  EXPECT_EQ(CurrentFieldCode(), 0);  // UNUSED: not in the caller's list
  SkipImportField();
  EXPECT_EQ(CurrentFieldCode(), 3);  // wrapped to the first entry
  host::LString<40> name{};
  // The second layout line is Flag, so getting ACCT shows that the number indexes the caller's
  // list. A number past the end of the list comes back as its own digits.
  ImportFieldName(name, 2);
  EXPECT_EQ(name.view(), "ACCT");
  ImportFieldName(name, 17);
  EXPECT_EQ(name.view(), "17");
}

TEST_F(Reader, RefusesWhatItCannotReadSafely) {
  WriteFile(Path("IMPORT.TXT"), "x\r\n");
  // The exceptions file is the given name plus the format's extension in the data directory, so
  // the name SAME with the delimited format points at this very file.
  WriteFile(DataPath("SAME.DEL"), "a,b\r\n");
  std::string layout = Layout("A,1\r\n");
  // The field messages is how many error messages the open itself must show. The refused
  // exceptions names have, in turn, nine letters, an extension, a path, nothing at all and a
  // wildcard. The path through data/../data differs as text from the exceptions path yet must
  // still be recognised as the same file.
  struct Case {
    std::string import;
    std::string exceptions;
    std::int16_t format;
    host::Status status;
    int messages;
  } cases[] = {
      {Path("NOSUCH.TXT"), "EXCEPT", kImportDelimited, 2, 0},  // not found: no message
      {Path("IMPORT.TXT"), "EXCEPT", 4, kImportFormatRefused, 1},
      {Path("IMPORT.TXT"), "EXCEPT", -1, kImportFormatRefused, 1},
      {Path("IMPORT.TXT"), "NINECHARS", kImportDelimited, host::status::kBadName, 1},
      {Path("IMPORT.TXT"), "EXC.DEL", kImportDelimited, host::status::kBadName, 1},
      {Path("IMPORT.TXT"), "../EXC", kImportDelimited, host::status::kBadName, 1},
      {Path("IMPORT.TXT"), "", kImportDelimited, host::status::kBadName, 1},
      {Path("IMPORT.TXT"), "A*", kImportDelimited, host::status::kBadName, 1},
      {DataPath("SAME.DEL"), "SAME", kImportDelimited, kExceptionsIsImport, 1},
      {root_ + "/data/../data/SAME.DEL", "SAME", kImportDelimited, kExceptionsIsImport, 1},
      {Path("IMPORT.TXT"), "EXCEPT", kImportQuillgrid4, host::status::kNotAWorksheet, 1},
      {Path("IMPORT.TXT"), "EXCEPT", kImportDif, 101, 1},  // no DATA item: not a DIF file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import + " " + c.exceptions + " " + std::to_string(c.format));
    int before = host::ErrorsShown();
    // Starting at -1 makes the later check for 0 prove that a refused open sets the count.
    std::int16_t count = -1;
    host::Status status = 0;
    OpenImport(c.import, layout, c.exceptions, c.format, count, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(host::ErrorsShown(), before + c.messages);
    ReadImportRecord(status);
    EXPECT_EQ(status, 105);  // nothing stays open
  }
  // An import refused because it is also the exceptions file must keep its bytes; opening it for
  // saving would have put the user's data at risk.
  EXPECT_EQ(ReadFile(DataPath("SAME.DEL")), "a,b\r\n");
}

TEST_F(Reader, OperationsWithoutAnImport) {
  host::Status status = 0;
  ReadImportRecord(status);
  EXPECT_EQ(status, 105);
  SaveRejectedRecord(status);
  EXPECT_EQ(status, 105);
  // The 7 shows that a getter clears its result even when it fails, so a caller never goes on with
  // the value of an earlier field.
  std::int32_t value = 7;
  GetImportLong(value, status);
  EXPECT_EQ(status, 105);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(CurrentFieldCode(), 0);
  // Closing with nothing open is no error, which lets the fixture's TearDown close without knowing
  // whether a test left an import open.
  CloseImport(status);
  EXPECT_EQ(status, 0);
}

// ---- rejected records ----

TEST_F(Reader, RejectedRecordsAreAppendedAfterAnEarlierRunsExactly) {
  // The old file ends in \x1A. New records have to replace that mark, because anything written
  // after it would lie beyond the end of the data for a later read.
  WriteFile(DataPath("EXCEPT.DEL"), "old 1\r\nold 2\r\n\x1A");
  std::string lines[] = {"SE,\"first, rejected\",1", "GJ,kept,2", "", "SE,'third',3"};
  std::string import;
  for (auto& l : lines) import += l + "\r\n";
  Open(import, "Folio,2\r\nText,20\r\nN,1\r\n", kImportDelimited);
  host::Status status;
  for (int i = 0; i < 4; ++i) {
    ReadImportRecord(status);
    ASSERT_EQ(status, 0);
    // Record 1 is the accepted one. Records 0, 2 and 3 are saved, and the empty record 2 must
    // appear as a bare CR LF.
    if (i == 1) continue;
    SkipImportField();  // a partly read record is still copied whole
    SaveRejectedRecord(status);
    ASSERT_EQ(status, 0);
  }
  // Reading goes on where it was.
  ReadImportRecord(status);
  EXPECT_EQ(status, 101);
  CloseImport(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DEL")),
            "old 1\r\nold 2\r\n" + lines[0] + "\r\n\r\n" + lines[3] + "\r\n\x1A");

  // A second run appends again, and its file can be read back record for record.
  std::int16_t count;
  // The exceptions name has to change here: EXCEPT would name the file now being imported, and the
  // open would be refused.
  OpenImport(DataPath("EXCEPT.DEL"), Path("LAYOUT.TXT"), "AGAIN", kImportDelimited, count, status);
  ASSERT_EQ(status, 0);
  // Two old records and three saved ones, the blank line among them, make five.
  EXPECT_EQ(ReadAllTexts(3).size(), 5u);
}

TEST_F(Reader, FixedFieldRejectsGoToTheSdfFileAndWorksheetRejectsAreNotSaved) {
  Open("AAA\r\nBBB\r\n", "F,3\r\n", kImportFixedField);
  host::Status status;
  ReadImportRecord(status);
  ReadImportRecord(status);
  // A save takes the record read last, so after two reads the file holds BBB and not AAA.
  SaveRejectedRecord(status);
  EXPECT_EQ(status, 0);
  CloseImport(status);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.SDF")), "BBB\r\n\x1A");
}

TEST_F(Reader, AnExceptionsFileThatCannotBeWrittenGivesItsStatus) {
  std::filesystem::create_directory(DataPath("EXCEPT.DEL"));  // a directory in its place
  // Open expects status 0, so the blocked exceptions file does not stop the import from being
  // opened; the failure shows only at the first save. The close afterwards reports its own result,
  // not that of the failed save.
  Open("a\r\n", "F,1\r\n", kImportDelimited);
  host::Status status;
  ReadImportRecord(status);
  SaveRejectedRecord(status);
  EXPECT_NE(status, 0);
  CloseImport(status);
  EXPECT_EQ(status, 0);
}

TEST_F(Reader, EachRecordHasTheDigestOfItsBytesAndItsOccurrence) {
  Open("x,1\r\ny,2\nx,1\r\n", "A,1\r\nB,1\r\n", kImportDelimited);
  host::Status status;
  std::vector<std::int32_t> occurrences;
  std::vector<host::Digest> digests;
  for (int i = 0; i < 3; ++i) {
    ReadImportRecord(status);
    ASSERT_EQ(status, 0);
    host::Digest d;
    std::int32_t k;
    CurrentRecordIdentity(d, k);
    digests.push_back(d);
    occurrences.push_back(k);
  }
  // The occurrence counts the records with the same bytes read so far in this import: "x,1" is 1,
  // "y,2" is 1, and the second "x,1" is 2. Digest and occurrence together tell equal records
  // apart.
  EXPECT_EQ(occurrences, (std::vector<std::int32_t>{1, 1, 2}));
  EXPECT_EQ(digests[0], digests[2]) << "whatever the line end, the bytes are the line and CR LF";
  // The digest covers the line with its quotes and commas as read, plus CR LF, not the separated
  // field values.
  const std::string bytes = "x,1\r\n";
  EXPECT_EQ(digests[0], host::DigestOf({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  EXPECT_NE(digests[0], digests[1]);
}

// Every record rejected, three runs: a re-run appends nothing, a file that shares records
// appends only what the exceptions file does not hold as often yet.
TEST_F(Reader, ARerunSavesEachRejectedRecordOnce) {
  // Each call overwrites the import but leaves the exceptions file of the earlier calls in place.
  // An ASSERT in here returns from the lambda only, so the content checks after the call still
  // run.
  auto rejectAll = [&](const std::string& import) {
    Open(import, "F,1\r\n", kImportDelimited);
    host::Status status;
    for (;;) {
      ReadImportRecord(status);
      if (status != 0) break;
      SaveRejectedRecord(status);
      ASSERT_EQ(status, 0);
    }
    CloseImport(status);
    ASSERT_EQ(status, 0);
  };
  // Both "a" records are saved, since they are occurrences 1 and 2 and not one record repeated by
  // mistake.
  rejectAll("a\r\nb\r\na\r\n");
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DEL")), "a\r\nb\r\na\r\n\x1A");
  rejectAll("a\r\nb\r\na\r\n");
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DEL")), "a\r\nb\r\na\r\n\x1A");
  // The file already holds "a" twice, so the first two are skipped and the third is appended; "c"
  // is not held at all and is appended too. The "b" of the earlier runs stays.
  rejectAll("a\r\na\r\na\r\nc\r\n");
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DEL")), "a\r\nb\r\na\r\na\r\nc\r\n\x1A");
}

// A disk that fills at every byte of a save: the exceptions file only ever holds whole records.
TEST_F(Reader, AFullDiskNeverLeavesATornRecord) {
  const std::string record = "GJ,\"a rejected record\",12.50";
  // The record has 28 characters, and with CR LF and the \x1A a save comes to 31 bytes, so the
  // budgets 0 to 31 stop it at each byte and finally let it through whole.
  for (int budget = 0; budget <= static_cast<int>(record.size()) + 3; ++budget) {
    WriteFile(DataPath("EXCEPT.DEL"), "old\r\n\x1A");
    Open(record + "\r\n", "F,1\r\n", kImportDelimited);
    host::Status status;
    ReadImportRecord(status);
    // The limit is set only after the import is opened and read, so that it falls on the save and
    // the close. It goes back to -1 before the next round, as it would otherwise outlive this one.
    SetTextWriteBudget(budget);
    SaveRejectedRecord(status);
    // The close gets a status of its own, because the checks below depend on the result of the
    // save.
    host::Status closing;
    CloseImport(closing);
    SetTextWriteBudget(-1);
    std::string content = ReadFile(DataPath("EXCEPT.DEL"));
    // A save that reports success must have the whole record with its CR LF in the file. The end
    // mark may be missing, since the disk can fill at just that last byte.
    if (status == 0) {
      EXPECT_TRUE(content == "old\r\n" + record + "\r\n\x1A" || content == "old\r\n" + record + "\r\n") << budget;
    } else {
      EXPECT_EQ(status, 104) << budget;
      // After a failed save the part already written is gone again. The old end mark may be lost,
      // but the old record must be intact.
      EXPECT_TRUE(content == "old\r\n" || content == "old\r\n\x1A") << budget << ": " << content;
    }
  }
}

// ---- removing the import file ----

TEST_F(Reader, RemovesOnlyTheRegularFileThatWasOpenedAndRead) {
  host::Status status;
  std::int16_t count;
  std::string layout = Layout("F,1\r\n");
  // The import is closed before any removal, so RemoveImportFile relies on what the reader
  // remembers of the last import, not on an open file.
  auto openAndRead = [&](const std::string& name, bool read) {
    OpenImport(name, layout, "EXCEPT", kImportDelimited, count, status);
    ASSERT_EQ(status, 0);
    if (read) ReadImportRecord(status);
    CloseImport(status);
  };

  WriteFile(Path("A.DEL"), "x\r\n");
  openAndRead(Path("A.DEL"), true);
  RemoveImportFile(Path("A.DEL"), status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("A.DEL")));

  WriteFile(Path("B.DEL"), "x\r\n");
  WriteFile(Path("C.DEL"), "x\r\n");
  openAndRead(Path("B.DEL"), true);
  RemoveImportFile(Path("C.DEL"), status);  // another name than the one read
  EXPECT_NE(status, 0);
  EXPECT_TRUE(std::filesystem::exists(Path("C.DEL")));

  // B.DEL was read during the opening before this one, but that no longer counts: the latest
  // opening has to have read it.
  openAndRead(Path("B.DEL"), false);  // opened, never read
  RemoveImportFile(Path("B.DEL"), status);
  EXPECT_NE(status, 0);

  openAndRead(Path("B.DEL"), true);  // replaced by another file since
  // The new B.DEL has the same name and the same bytes as the one read, so neither can tell them
  // apart; the removal has to check the identity of the file itself.
  std::filesystem::rename(Path("C.DEL"), Path("B.DEL"));
  RemoveImportFile(Path("B.DEL"), status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(std::filesystem::exists(Path("B.DEL")));

  WriteFile(Path("my file.del"), "x\r\n");  // any name the file system takes
  openAndRead(Path("my file.del"), true);
  RemoveImportFile(Path("my file.del"), status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("my file.del")));

  // The target is made absolute because a relative one would be resolved from the link's own
  // folder, while the fixture's paths are relative to the working directory.
  std::filesystem::create_symlink(std::filesystem::absolute(Path("B.DEL")), Path("L.DEL"));  // a link is not the file
  openAndRead(Path("L.DEL"), true);
  RemoveImportFile(Path("L.DEL"), status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(std::filesystem::exists(Path("B.DEL")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("L.DEL")));
}

TEST_F(Reader, ADeviceIsNeverRemoved) {
  if (::access("/dev/null", R_OK) != 0) GTEST_SKIP();
  host::Status status;
  std::int16_t count;
  OpenImport("/dev/null", Layout("F,1\r\n"), "EXCEPT", kImportDelimited, count, status);
  // The refusal comes at the open, before any record could be taken from something that cannot be
  // removed afterwards.
  EXPECT_EQ(status, 5) << "what the run could not remove is not read";
  ReadImportRecord(status);
  EXPECT_EQ(status, 105);
  RemoveImportFile("/dev/null", status);
  EXPECT_NE(status, 0);
  struct stat s;
  ASSERT_EQ(::stat("/dev/null", &s), 0);
  EXPECT_TRUE(S_ISCHR(s.st_mode));
}

// ---- DIF ----

TEST_F(Reader, DifTuplesFromOtherWritersToo) {
  // After DATA every item takes two lines: a type and number, then a text. Type -1 marks BOT or
  // EOD, type 1 has its text on the second line, quoted or bare, and type 0 has its number on the
  // first line with V, TRUE, FALSE or NA below. The second tuple has three values for four layout
  // lines, so its date is missing.
  const char* dif =
      "TABLE\r\n0,1\r\n\"GL\"\r\n"
      "LABEL\r\n1,0\r\n\"ignored header item\"\r\n"
      "VECTORS\r\n0,4\r\n\"\"\r\n"
      "TUPLES\r\n0,    2\r\n\"\"\r\n"
      "DATA\r\n0,0\r\n\"\"\r\n"
      "-1,0\r\nBOT\r\n"
      "1,0\r\n\"say \"\"hi\"\", ok\"\r\n"
      "0,-12.50\r\nV\r\n"
      "0,1\r\nTRUE\r\n"
      "1,0\r\n\"12/31/87\"\r\n"
      "-1,0\r\nBOT\r\n"
      "1,0\r\nbare text\r\n"
      "0,0\r\nNA\r\n"
      "0,0\r\nFALSE\r\n"
      "-1,0\r\nEOD\r\n\x1A";
  Open(dif, "Text,1\r\nAmount,1\r\nFlag,1\r\nDate,1\r\n", kImportDif);
  host::Status status;
  ReadImportRecord(status);
  ASSERT_EQ(status, 0);
  host::LString<255> text{};
  GetImportText(255, text, 255, status);
  EXPECT_EQ(text.view(), "say \"hi\", ok");
  host::Amount amount{};
  GetImportAmount(amount, 2, status);
  // With 2 decimals an amount is held in hundredths, so -12.50 becomes -1250.
  EXPECT_EQ(+amount.value, -1250);
  bool flag = false;
  GetImportLogical(flag, status);
  EXPECT_TRUE(flag);
  std::int32_t day = 0;
  GetImportDate(day, status);
  // The text date is read month first, and the year 87 as 1987.
  EXPECT_EQ(day, host::DayNumberOf(1987, 12, 31));

  ReadImportRecord(status);
  ASSERT_EQ(status, 0);
  GetImportText(255, text, 255, status);
  EXPECT_EQ(text.view(), "bare text");
  GetImportAmount(amount, 2, status);  // NA: no value
  EXPECT_EQ(+amount.value, 0);
  // Set to true beforehand, so that the false below can only come from the getter.
  flag = true;
  GetImportLogical(flag, status);
  EXPECT_FALSE(flag);
  GetImportDate(day, status);  // a missing field
  EXPECT_EQ(status, 0);
  EXPECT_EQ(day, 0);

  for (int i = 0; i < 3; ++i) {  // EOD ends it for good
    ReadImportRecord(status);
    EXPECT_EQ(status, 101);
  }
}

TEST_F(Reader, DifRejectsMakeAReadableDifFile) {
  const std::string header = "TABLE\r\n0,1\r\n\"X\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
  const std::string t1 = "-1,0\r\nBOT\r\n1,0\r\n\"one\"\r\n0,1\r\nV\r\n";
  const std::string t2 = "-1,0\r\nBOT\r\n1,0\r\n\"two\"\r\n0,2\r\nV\r\n";
  const std::string t3 = "-1,0\r\nBOT\r\n1,0\r\n\"three\"\r\n0,3\r\nV\r\n";
  Open(header + t1 + t2 + t3 + "-1,0\r\nEOD\r\n\x1A", "Name,1\r\nN,1\r\n", kImportDif);
  host::Status status;
  for (int i = 0; i < 3; ++i) {
    ReadImportRecord(status);
    ASSERT_EQ(status, 0);
    if (i != 1) SaveRejectedRecord(status);
    ASSERT_EQ(status, 0);
  }
  ReadImportRecord(status);
  EXPECT_EQ(status, 101);
  CloseImport(status);
  // The exceptions file takes over the import's header, then whole tuples, and ends in \x1A
  // without an EOD tuple. Reading it back further down shows that the end mark alone is enough to
  // end the records with status 101.
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DIF")), header + t1 + t3 + "\x1A");

  // The same import again saves nothing more.
  Open(header + t1 + t2 + t3 + "-1,0\r\nEOD\r\n\x1A", "Name,1\r\nN,1\r\n", kImportDif);
  // On this second run the saves of "one" and "three" still return 0 although nothing is written,
  // so a caller cannot tell from the status that a record was already held.
  for (int i = 0; i < 3; ++i) {
    ReadImportRecord(status);
    if (i != 1) SaveRejectedRecord(status);
    ASSERT_EQ(status, 0);
  }
  CloseImport(status);
  EXPECT_EQ(ReadFile(DataPath("EXCEPT.DIF")), header + t1 + t3 + "\x1A");

  std::int16_t count;
  OpenImport(DataPath("EXCEPT.DIF"), Path("LAYOUT.TXT"), "AGAIN", kImportDif, count, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadAllTexts(2), (Records{{"one", "1"}, {"three", "3"}}));
}

// ---- Quillgrid4 worksheets ----

class Worksheet : public Reader {
 protected:
  std::string Header(std::uint16_t rows) {
    auto bytes = WorksheetTemplateBytes();
    std::string header(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The row count is stored low byte first: 300 rows give 0x2C, then 0x01. The cells below store
    // their row the other way round, high byte first.
    header[0x84] = static_cast<char>(rows & 0xFF);
    header[0x85] = static_cast<char>(rows >> 8);
    return header;
  }
  static std::string Label(int column, int row, std::string_view text) {
    int length = static_cast<int>(text.size()) + 1;
    // Byte 5 gives the size of a cell as 8 * units + 11 bytes in all. For "first" the length with
    // its leading quote is 6, so units is 1 and the cell has 19 bytes. The rounding leaves at
    // least two zero bytes after the text, and "a" fits in units 0, which is 11 bytes.
    int units = (length + 4) / 8;
    std::string cell(static_cast<std::size_t>(8 * units + 11), '\0');
    cell[0] = static_cast<char>(column);
    cell[1] = static_cast<char>(row >> 8);
    cell[2] = static_cast<char>(row & 0xFF);
    cell[5] = static_cast<char>(units);
    cell[6] = '"';
    std::memcpy(cell.data() + 7, text.data(), text.size());
    return cell;
  }
  static std::string Value(int column, int row, double value, int valueClass, std::string_view formula = "1") {
    // The formula starts at byte 16, so the units allow for more than in a label: the default "1"
    // gives 15 / 8 = 1 unit and 19 bytes, with two zero bytes after it.
    int units = (static_cast<int>(formula.size()) + 14) / 8;
    std::string cell(static_cast<std::size_t>(8 * units + 11), '\0');
    cell[0] = static_cast<char>(column);
    cell[1] = static_cast<char>(row >> 8);
    cell[2] = static_cast<char>(row & 0xFF);
    // This byte marks a value cell; labels leave it zero.
    cell[3] = 0x40;
    cell[5] = static_cast<char>(units);
    std::memcpy(cell.data() + 6, &value, 8);
    // The tests use class 0 for a plain number, 2 for a date and 8 for a value that is not a
    // number.
    cell[15] = static_cast<char>(valueClass);
    std::memcpy(cell.data() + 16, formula.data(), formula.size());
    return cell;
  }
  // Fills up to the next multiple of 128: 200 bytes get 56 more. A size that is already a multiple
  // gets a full 128, so there is always at least one \x1A after the cells.
  static std::string Padding(std::size_t size) { return std::string(128 - size % 128, '\x1A'); }
};

TEST_F(Worksheet, RowsWithGapsQuotesAndValues) {
  // Row 0 has no cell in column 1, which must read as an empty field without moving the later
  // ones. Row 1 has no cells at all, and row 2 starts at column 1.
  std::string cells = Label(0, 0, "first") + Label(2, 0, "third, with \"quotes\"") + Value(3, 0, 1234.0, 0) +
                      Value(9, 0, 5.0, 0) +  // beyond the layout: ignored
                      Label(1, 2, "'apostrophe") + Value(3, 2, -0.05, 0) + Value(4, 2, 1.0, 8);
  std::string sheet = Header(3) + cells;
  Open(sheet + Padding(sheet.size()), "A,1\r\nB,1\r\nC,1\r\nAmount,1\r\nOther,1\r\n", kImportQuillgrid4);
  host::Status status;
  ReadImportRecord(status);
  ASSERT_EQ(status, 0);
  host::LString<255> text{};
  std::string fields[3];
  for (auto& f : fields) {
    GetImportText(255, text, 255, status);
    f = text.str();
  }
  EXPECT_EQ(fields[0], "first");
  EXPECT_EQ(fields[1], "");
  EXPECT_EQ(fields[2], "third, with \"quotes\"");
  host::Amount amount{};
  GetImportAmount(amount, 2, status);  // 1234 as a value cell is 1234.00, never 12.34
  EXPECT_EQ(status, 0);
  EXPECT_EQ(+amount.value, 123400);

  ReadImportRecord(status);  // row 1 has no cells: the next record is row 2
  ASSERT_EQ(status, 0);
  SkipImportField();
  GetImportText(255, text, 255, status);
  EXPECT_EQ(text.view(), "'apostrophe");
  SkipImportField();
  GetImportAmount(amount, 2, status);
  EXPECT_EQ(+amount.value, -5);
  GetImportText(255, text, 255, status);  // a value that is not a number: empty
  EXPECT_EQ(text.view(), "");

  ReadImportRecord(status);
  EXPECT_EQ(status, 101);
  // The save returns 0 even now that the records are at their end, so callers need no special case
  // for worksheets.
  SaveRejectedRecord(status);  // worksheets keep no exceptions file
  EXPECT_EQ(status, 0);
  CloseImport(status);
  EXPECT_FALSE(std::filesystem::exists(DataPath("EXCEPT.QGD")));
  RemoveImportFile(Path("IMPORT.TXT"), status);  // nor are they removed
  EXPECT_TRUE(std::filesystem::exists(Path("IMPORT.TXT")));
}

TEST_F(Worksheet, TheEndOfTheCells) {
  // The two oversized cells are bare heads of six bytes, built with an explicit length because
  // they contain zeros. Units 0x1E claims 8 * 30 + 11 = 251 bytes in row 1, after row 0 is
  // complete, so one record remains. Units 0xFF claims 2051 bytes in row 0 itself, and that row is
  // not returned at all.
  struct Case {
    const char* what;
    std::string tail;
    std::uint16_t rows;
    int records;
  } cases[] = {
      {"padding shorter than a cell head", Label(0, 0, "a") + Label(0, 1, "b") + "\x1A\x1A", 5, 2},
      {"a short read in the middle of a cell", Label(0, 0, "a") + Label(0, 1, "b").substr(0, 9), 5, 1},
      {"no padding at all", Label(0, 0, "a"), 5, 1},
      {"the row count stops before the cells", Label(0, 0, "a") + Label(0, 1, "b"), 1, 1},
      {"a cell larger than the cell buffer", Label(0, 0, "a") + std::string("\x00\x00\x01\x00\x00\x1E", 6) +
                                                 std::string(300, 'x'),
       5, 1},
      {"a large cell inside a row ends that record", Label(0, 0, "a") + std::string("\x01\x00\x00\x00\x00\xFF", 6),
       5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Status status;
    // Ends the import of the round before; on the first round nothing is open and this has no
    // effect.
    CloseImport(status);
    Open(Header(c.rows) + c.tail, "A,1\r\nB,1\r\n", kImportQuillgrid4);
    int records = 0;
    for (int guard = 0; guard < 10; ++guard) {
      ReadImportRecord(status);
      if (status != 0) break;
      ++records;
    }
    EXPECT_EQ(status, 101);
    EXPECT_EQ(records, c.records);
  }
}

TEST_F(Worksheet, DateCellsWithTheImportPicture) {
  const std::int32_t day = host::DayNumberOf(2026, 12, 22);
  // A date cell counts its days 59 lower than the host does, so the reader has to add 59. The
  // second cell holds 0, which means no date and must stay 0 instead of becoming day 59.
  std::string sheet = Header(1) + Value(0, 0, day - 59, 2) + Value(1, 0, 0.0, 2);
  // The third entry of a layout line is the picture that GetImportText uses to write the date.
  Open(sheet + Padding(sheet.size()), "Date,1,DD.MM.YYYY\r\nNone,1\r\n", kImportQuillgrid4);
  host::Status status;
  ReadImportRecord(status);
  host::LString<40> text{};
  GetImportText(40, text, 40, status);
  EXPECT_EQ(text.view(), "22.12.2026");
  std::int32_t value = -1;
  GetImportDate(value, status);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(Worksheet, SignatureChecks) {
  std::string badVersion = Header(0);
  badVersion[0x221] = 3;
  std::string badName = Header(0);
  badName[3] = 'X';
  // Each case spoils one thing only: a byte at 0x221, a byte near the start, or the length, with
  // the header cut off at 0x500 bytes. All three must be refused at the open with one message.
  for (const std::string& bytes : {badVersion, badName, Header(0).substr(0, 0x500)}) {
    WriteFile(Path("S.QGD"), bytes);
    std::int16_t count;
    host::Status status;
    int before = host::ErrorsShown();
    OpenImport(Path("S.QGD"), Layout("A,1\r\n"), "EXCEPT", kImportQuillgrid4, count, status);
    EXPECT_EQ(status, 113);
    EXPECT_EQ(host::ErrorsShown(), before + 1);
  }
}

}  // namespace
}  // namespace interchange
