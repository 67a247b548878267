// The ledger's file layouts, written out field by field.
#include "ledger/ledger_layouts.h"

#include <cctype>

#include "values/field_types.h"

namespace ledger {

namespace {

using values::FieldType;

// Describes each ledger file as an ordered list of fields with its sort keys, and turns such a
// description into byte offsets and host key definitions. The builder functions append fields in
// record order and store no offset: FieldOffsets finds positions by walking the list, so adding,
// dropping or resizing a field moves everything behind it. LedgerFileLayouts builds the table
// once, LedgerFileLayout searches it by name, and KeyDefinitionsOf resolves key field names
// through the same offsets. The offsets in the builders' remarks and filler arguments place
// nothing.
FieldLayout F(std::string name, FieldType type, int length = 0, int decimals = 0) {
  return {std::move(name), static_cast<std::uint8_t>(type), static_cast<std::int16_t>(length),
          static_cast<std::int16_t>(decimals)};
}
// The offset goes only into the name, which keeps filler names distinct within a layout. The bytes
// land wherever the preceding fields end: Filler(58, 192) sits at 58 only because CompanyName and
// its pad end at 57.
FieldLayout Filler(int offset, int bytes) {
  return F("XLPQUnused" + std::to_string(offset), values::kRaw21, bytes);
}

// The fixed part takes 302 bytes and 22 journal slots of 48 bytes follow: 302 + 22 * 48 = 1358,
// the record length.
FileLayout StatusLayout() {
  FileLayout l{"GLSTATUS", "General ledger status", 1358, false, {}, {}};
  auto& f = l.fields;
  f.push_back(Filler(0, 16));
  f.push_back(F("CompanyName", values::kText, 40));  // 16..56, byte 57 is its pad
  f.push_back(Filler(58, 192));
  f.push_back(F("NextEntryNumber", values::kLong));  // 250
  f.push_back(Filler(254, 4));
  f.push_back(F("NextTransactionNumber", values::kLong));  // 258
  f.push_back(F("ThirdCounter", values::kLong));           // 262
  f.push_back(Filler(266, 1));
  f.push_back(F("Configured", values::kLogical));         // 267
  f.push_back(F("EarningsAccount", values::kGLAccount));  // 268
  f.push_back(F("ContraAccount", values::kGLAccount));    // 274
  f.push_back(Filler(280, 4));
  f.push_back(F("HighestPostedPeriod", values::kShort));  // 284
  f.push_back(Filler(286, 4));
  f.push_back(F("EarningsClosedFlag", values::kLogical));  // 290
  f.push_back(F("NewSummaryFlag", values::kLogical));      // 291
  f.push_back(Filler(292, 10));
  for (int i = 0; i < 22; ++i) {
    // Slot i starts at 302 + 48 * i, so slot 21 starts at 1310. The code stores 4 bytes for its 3
    // characters and the filler the other 44; unless they add up to 48, every later slot drifts.
    int at = 302 + 48 * i;
    f.push_back(F("JournalCode" + std::to_string(i), values::kText, 3));
    f.push_back(Filler(at + 4, 44));
  }
  return l;
}

// Two leading bytes and three year blocks of 160 give 2 + 3 * 160 = 482. A block is a 4-byte
// heading and 13 period entries of 12 bytes; all 13 are described whatever PeriodCount holds,
// since the record size is fixed.
FileLayout CalendarLayout() {
  FileLayout l{"GLFINCAL", "General ledger fiscal calendar", 482, false, {}, {}};
  auto& f = l.fields;
  f.push_back(F("LastClosedPeriod", values::kByte));
  f.push_back(Filler(1, 1));
  for (int y = 0; y < 3; ++y) {
    int at = 2 + 160 * y;
    std::string year = "Year" + std::to_string(y);
    f.push_back(Filler(at, 1));
    f.push_back(F(year + "PeriodCount", values::kByte));
    f.push_back(F(year + "Number", values::kShort));
    for (int p = 1; p <= 13; ++p) {
      std::string period = year + "P" + std::to_string(p);
      f.push_back(F(period + "StartMonth", values::kByte));
      f.push_back(F(period + "StartDay", values::kByte));
      f.push_back(F(period + "EndMonth", values::kByte));
      f.push_back(F(period + "EndDay", values::kByte));
      f.push_back(F(period + "EndYear", values::kShort));
      f.push_back(F(period + "Id", values::kShort));
      f.push_back(F(period + "No", values::kShort));
      f.push_back(F(period + "Status", values::kByte));
      // The last byte of the 12-byte entry. For y = 1 and p = 2, at is 162 and the name carries
      // 162 + 4 + 12 + 11 = 189.
      f.push_back(Filler(at + 4 + 12 * (p - 1) + 11, 1));
    }
  }
  return l;
}

FileLayout BalanceLayout() {
  FileLayout l{"GLBAL", "General ledger accounts", 92, true, {}, {}};
  auto& f = l.fields;
  f.push_back(F("Account", values::kGLAccount));
  f.push_back(F("AccountName", values::kText, 40));  // 6..46, byte 47 its pad
  f.push_back(Filler(48, 10));
  f.push_back(F("AccountState", values::kByte));  // 58
  f.push_back(F("AccountType", values::kByte));   // 59
  // UsageB comes before UsageA in the record: seven shorts fill 60..73, the next seven 74..87.
  for (int i = 1; i <= 7; ++i) f.push_back(F("UsageB" + std::to_string(i), values::kShort));  // 60
  for (int i = 1; i <= 7; ++i) f.push_back(F("UsageA" + std::to_string(i), values::kShort));  // 74
  f.push_back(Filler(88, 4));
  // Key 2 ends with the account so that accounts sharing a name still form distinct keys, which
  // lets it be unique.
  l.keys = {{{"Account"}, true}, {{"AccountName", "Account"}, true}};
  return l;
}

FileLayout SummaryLayout() {
  FileLayout l{"GLSUM", "General ledger period summaries", 22, true, {}, {}};
  l.fields = {F("Account", values::kGLAccount), F("JournalIndex", values::kByte),
              F("Period", values::kShort),      F("AccountType", values::kByte),
              F("Amount", values::kDollar, 0, 2)};
  // One summary record at most for an account, journal index and period together.
  l.keys = {{{"Account", "JournalIndex", "Period"}, true}};
  return l;
}

// The journal code is the file name's prefix: "GJ" gives "GJheader". Source and EntryNumber each
// store 9 bytes for 8 characters plus a pad, which puts Period at 14 and AutoReverse at 30.
FileLayout HeaderLayout(const std::string& journal) {
  FileLayout l{journal + "header", journal + " journal entries", 34, true, {}, {}};
  l.fields = {F("TransactionNumber", values::kLong), F("Source", values::kText, 8),
              F("Period", values::kShort),           F("EntryDate", values::kDate),
              F("EntryNumber", values::kText, 8),    F("AutoReverse", values::kLogical),
              F("HeaderFlag", values::kByte),        F("HeaderWord", values::kShort)};
  // Many entries share a period, so key 2 adds the transaction number to stay unique and to order
  // the entries within the period.
  l.keys = {{{"TransactionNumber"}, true}, {{"Period", "TransactionNumber"}, true}};
  return l;
}

FileLayout DetailLayout(const std::string& journal) {
  FileLayout l{journal + "detail", journal + " journal lines", 68, true, {}, {}};
  l.fields = {F("TransactionNumber", values::kLong),   F("LineNumber", values::kShort),
              F("Account", values::kGLAccount),        F("JournalIndex", values::kByte),
              F("Amount", values::kDollar, 0, 2),      F("Reference", values::kText, 10),
              F("SubledgerAccount", values::kText, 8), F("SubledgerName", values::kText, 20)};
  // An entry may name one account on several lines, so key 2 keeps duplicates.
  l.keys = {{{"TransactionNumber", "LineNumber"}, true}, {{"Account", "TransactionNumber"}, false}};
  return l;
}

// Text starts at 6 and stores 41 bytes, up to 46. The pad at 47 counts too, hence a record of 48.
FileLayout TextLayout(const std::string& journal) {
  FileLayout l{journal + "text", journal + " journal explanations", 48, true, {}, {}};
  l.fields = {F("TransactionNumber", values::kLong), F("LineNumber", values::kShort),
              F("Text", values::kText, 40)};
  l.keys = {{{"TransactionNumber", "LineNumber"}, true}};
  return l;
}

// The import identities of the journal (import_identities.h): the posted entries' source
// records. Key 1 may repeat: a record posted again on purpose adds a second identity.
FileLayout ImportIdentityLayout(const std::string& journal) {
  FileLayout l{journal + "import", journal + " imported records", 130, true, {}, {}};
  l.fields = {F("RecordDigest", values::kRaw21, 32), F("Occurrence", values::kLong),
              F("TransactionNumber", values::kLong), F("RunDate", values::kDate),
              F("RunTime", values::kTime),           F("ImportFile", values::kText, 80)};
  // Key 2 is unique, so a transaction can belong to one identity record only.
  l.keys = {{{"RecordDigest", "Occurrence"}, false}, {{"TransactionNumber"}, true}};
  return l;
}

// The import runs of the journal and the transactions each posted (import_runs.h).
FileLayout ImportRunLayout(const std::string& journal) {
  FileLayout l{journal + "runs", journal + " import runs", 272, true, {}, {}};
  l.fields = {F("RunNumber", values::kLong),       F("State", values::kShort),
              F("RunDate", values::kDate),         F("RunTime", values::kTime),
              F("UserName", values::kText, 32),    F("ImportFile", values::kText, 80),
              F("Read", values::kLong),            F("Posted", values::kLong),
              F("AlreadyPosted", values::kLong),   F("Rejected", values::kLong)};
  // The pairs follow the order of the four counts above. Eight amounts of 10 bytes fill 146..225,
  // so the undo fields start at 226; reordering the groups would swap totals without changing the
  // record length.
  for (const char* group : {"Read", "Posted", "AlreadyPosted", "Rejected"}) {
    l.fields.push_back(F(std::string(group) + "Debits", values::kDollar, 0, 2));
    l.fields.push_back(F(std::string(group) + "Credits", values::kDollar, 0, 2));
  }
  for (FieldLayout f : {F("UndoDate", values::kDate), F("UndoTime", values::kTime), F("UndoUser", values::kText, 32),
                        F("Reversed", values::kLong)})
    l.fields.push_back(f);
  l.keys = {{{"RunNumber"}, true}};
  return l;
}

FileLayout RunTransactionLayout(const std::string& journal) {
  FileLayout l{journal + "runTx", journal + " import run transactions", 18, true, {}, {}};
  l.fields = {F("RunNumber", values::kLong), F("TransactionNumber", values::kLong),
              F("EntryTransaction", values::kLong), F("ReversedBy", values::kLong), F("Period", values::kShort)};
  // The run number leads, so the transactions of one run lie together in key order.
  l.keys = {{{"RunNumber", "TransactionNumber"}, true}};
  return l;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. Its order is also the order in which the set-up creates and deletes
// the files.
const std::vector<FileLayout>& LedgerFileLayouts() {
  static const std::vector<FileLayout> layouts = [] {
    std::vector<FileLayout> v{StatusLayout(), CalendarLayout(), BalanceLayout(), SummaryLayout()};
    for (const char* journal : {"GJ", "SE"}) {
      v.push_back(HeaderLayout(journal));
      v.push_back(DetailLayout(journal));
      v.push_back(TextLayout(journal));
    }
    // Only GJ gets the three import files; SE has just header, detail and text.
    v.push_back(ImportIdentityLayout("GJ"));
    v.push_back(ImportRunLayout("GJ"));
    v.push_back(RunTransactionLayout("GJ"));
    return v;
  }();
  return layouts;
}

const FileLayout* LedgerFileLayout(std::string_view name) {
  for (const FileLayout& l : LedgerFileLayouts())
    if (SameName(l.name, name)) return &l;
  return nullptr;
}

// NextFieldOffset returns where the field starts and moves running past it, so the fields must be
// visited in record order.
std::vector<int> FieldOffsets(const FileLayout& layout, int& length) {
  std::vector<int> offsets;
  int running = 0;
  for (const FieldLayout& f : layout.fields)
    offsets.push_back(values::NextFieldOffset(running, values::FieldStorageSize(f.type, f.length)));
  length = running;
  return offsets;
}

// Turns each key's field names into segments of offset, stored length and type. A false result can
// leave keys partly filled, so the caller must not use them then.
bool KeyDefinitionsOf(const FileLayout& layout, host::KeyDefinitions& keys) {
  keys = host::KeyDefinitions{};
  int length = 0;
  std::vector<int> offsets = FieldOffsets(layout, length);
  for (std::size_t k = 0; k < layout.keys.size() && k < 8; ++k) {
    const KeyLayout& key = layout.keys[k];
    host::KeyDefinition& def = keys.key[k];
    def.unique = key.unique;
    for (const std::string& name : key.fields) {
      std::size_t i = 0;
      while (i < layout.fields.size() && !SameName(layout.fields[i].name, name)) ++i;
      // Fails on a name that no field carries, and on a ninth segment, before anything is written
      // past the eight segments.
      if (i == layout.fields.size() || def.segmentCount == 8) return false;
      const FieldLayout& f = layout.fields[i];
      // The length is the stored size, not the character count: AccountName has 40 characters but
      // gives a segment of 41 bytes.
      def.segments[def.segmentCount++] = {static_cast<std::uint16_t>(offsets[i]),
                                          static_cast<std::uint16_t>(values::FieldStorageSize(f.type, f.length)),
                                          values::KeySegmentType(f.type)};
    }
  }
  return true;
}

}  // namespace ledger
