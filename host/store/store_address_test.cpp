// Store addresses: the kind, the data set's name, what libpq gets and what messages show.
#include <gtest/gtest.h>

#include "host/store/store_address.h"

namespace host::store {
namespace {

TEST(StoreAddress, ReadsTheKindTheDataSetAndHidesPasswords) {
  struct Case {
    const char* text;
    StoreKind kind;
    const char* connection;
    const char* dataSet;
    const char* shown;
    bool hasPassword;
  } cases[] = {
      {"", StoreKind::kSqlite, "", "", "sqlite:", false},
      {"sqlite:", StoreKind::kSqlite, "", "", "sqlite:", false},
      {"postgresql://srv/books?dataset=ACME", StoreKind::kPostgresql, "postgresql://srv/books", "acme",
       "postgresql://srv/books?dataset=ACME", false},
      {"postgres:///db?host=/tmp/s&dataset=a_1&user=postgres", StoreKind::kPostgresql,
       "postgres:///db?host=/tmp/s&user=postgres", "a_1", "postgres:///db?host=/tmp/s&dataset=a_1&user=postgres", false},
      {"postgresql://clerk:s3cret@srv:5433/books", StoreKind::kPostgresql, "postgresql://clerk:s3cret@srv:5433/books", "",
       "postgresql://clerk:***@srv:5433/books", true},
      {"postgresql://srv/books?password=s3cret&dataset=X", StoreKind::kPostgresql,
       "postgresql://srv/books?password=s3cret", "x", "postgresql://srv/books?password=***&dataset=X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StoreAddress a;
    std::string problem;
    ASSERT_TRUE(ParseStoreAddress(c.text, a, problem)) << problem;
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.connection, c.connection);
    EXPECT_EQ(a.dataSet, c.dataSet);
    EXPECT_EQ(a.shown, c.shown);
    EXPECT_EQ(a.hasPassword, c.hasPassword);
  }
}

TEST(StoreAddress, RefusesOtherKindsAndBadNamesWithoutShowingTheAddress) {
  for (const char* text : {"mysql://u:s3cret@srv/db", "/var/books", "postgresql://u:s3cret@srv/db?dataset=a-b",
                           "postgresql://srv/db?dataset=", "postgresql://srv/db?dataset=x;drop"}) {
    StoreAddress a;
    std::string problem;
    EXPECT_FALSE(ParseStoreAddress(text, a, problem)) << text;
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
  }
  EXPECT_EQ(SchemaName("ACME", kPlaceFiledefs), "ds_acme_filedefs");
  EXPECT_FALSE(IsDataSetName(std::string(41, 'a')));
}

}  // namespace
}  // namespace host::store
