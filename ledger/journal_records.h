// The general journals: for a journal J ("GJ" or "SE") three keyed files J+"header",
// J+"detail" and J+"text", one header per entry, one detail per account line and one text
// per explanation line, tied together by the entry's transaction number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/types.h"

namespace ledger {

#pragma pack(push, 1)

struct JournalHeader {
  std::int32_t TransactionNumber;  // 0; key 1
  host::LString<8> Source;         // 4
  std::uint8_t pad13;
  std::int16_t Period;             // 14: absolute period number
  std::int32_t EntryDate;          // 16: day number
  host::LString<8> EntryNumber;    // 20
  std::uint8_t pad29;
  std::uint8_t AutoReverse;        // 30
  std::uint8_t Flag31;             // 31: written as 1 by the import
  std::int16_t Word32;             // 32: written as 0 by the import
};
static_assert(sizeof(JournalHeader) == 34);
static_assert(offsetof(JournalHeader, Source) == 4);
static_assert(offsetof(JournalHeader, Period) == 14);
static_assert(offsetof(JournalHeader, EntryDate) == 16);
static_assert(offsetof(JournalHeader, EntryNumber) == 20);
static_assert(offsetof(JournalHeader, AutoReverse) == 30);
static_assert(offsetof(JournalHeader, Flag31) == 31);
static_assert(offsetof(JournalHeader, Word32) == 32);

struct JournalDetail {
  std::int32_t TransactionNumber;     // 0 \ key 1
  std::int16_t LineNumber;            // 4 /  1..48
  host::Account Account;              // 6
  std::uint8_t JournalIndex;          // 12: position in the journal table
  std::uint8_t pad13;
  host::Amount Amount;                // 14
  host::LString<10> Reference;        // 24
  std::uint8_t pad35;
  host::LString<8> SubledgerAccount;  // 36
  std::uint8_t pad45;
  host::LString<20> SubledgerName;    // 46
  std::uint8_t pad67;
};
static_assert(sizeof(JournalDetail) == 68);
static_assert(offsetof(JournalDetail, LineNumber) == 4);
static_assert(offsetof(JournalDetail, Account) == 6);
static_assert(offsetof(JournalDetail, JournalIndex) == 12);
static_assert(offsetof(JournalDetail, Amount) == 14);
static_assert(offsetof(JournalDetail, Reference) == 24);
static_assert(offsetof(JournalDetail, SubledgerAccount) == 36);
static_assert(offsetof(JournalDetail, SubledgerName) == 46);

struct JournalText {
  std::int32_t TransactionNumber;  // 0 \ key 1
  std::int16_t LineNumber;         // 4 /  1..6
  host::LString<40> Text;          // 6
  std::uint8_t pad47;
};
static_assert(sizeof(JournalText) == 48);
static_assert(offsetof(JournalText, LineNumber) == 4);
static_assert(offsetof(JournalText, Text) == 6);

#pragma pack(pop)

// 1 for "GJ", 2 for "SE" (in any case of letters), 0 for any other name.
int JournalIndex(std::string_view name);

// Every operation takes the journal name and reports the host's status (a name that is no
// journal gives host::status::kBadName). Read modes are those of HostReadKeyed: 0 exact,
// 1 next, 2 first at or after, 3 first.
void OpenJournal(std::int16_t mode, std::string_view name, host::Status& status);
void CloseJournal(std::string_view name, host::Status& status);
void PutHeader(const JournalHeader& record, std::string_view name, host::Status& status);
void PutDetail(const JournalDetail& record, std::string_view name, host::Status& status);
void PutText(const JournalText& record, std::string_view name, host::Status& status);
void ReadHeader(JournalHeader& record, std::int16_t mode, std::string_view name, host::Status& status);
void ReadDetail(JournalDetail& record, std::int16_t mode, std::string_view name, host::Status& status);
void ReadText(JournalText& record, std::int16_t mode, std::string_view name, host::Status& status);
void ReadHeaderByKey2(JournalHeader& record, std::int16_t mode, std::string_view name, host::Status& status);
void ReadDetailByKey2(JournalDetail& record, std::int16_t mode, std::string_view name, host::Status& status);
// Rewrites the header last read through key 1.
void UpdateHeader(const JournalHeader& record, std::string_view name, host::Status& status);
// Deletes the header of transaction number t with all its details and texts.
void DeleteJournalEntry(std::int32_t transactionNumber, std::string_view name, host::Status& status);

}  // namespace ledger
