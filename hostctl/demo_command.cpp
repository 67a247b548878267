// hostctl demo DIR: a complete demo data set in DIR/base and DIR/data: the empty data set
// of "hostctl init", the customer master CUSTOMER, then the demo steps the other parts of
// the suite register (command_registry.h), in their order.
#include <iostream>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/conversions.h"
#include "host/host_state.h"
#include "hostctl/command_registry.h"
#include "hostctl/data_files.h"
#include "hostctl/data_set.h"
#include "hostctl/definitions.h"

namespace hostctl {

namespace {

// Code is unique, so ending key 2 with it keeps its entries distinct where customers share a name.
// The header line in CustomerCsv lists the same names in the same order; change both together.
constexpr const char* kCustomerDefinition =
    "description Customer master\n"
    "field Code 1 8\n"
    "field Name 1 30\n"
    "field City 1 20\n"
    "field Balance 2 12 2\n"
    "field CreditLimit 5 12 2\n"
    "field LastSale 3 8\n"
    "field Active 6 1\n"
    "field Visits 11 5\n"
    "field Sales 0 9\n"
    "field xlpqExported 6 1\n"
    "key 1 Code unique\n"
    "key 2 Name,Code\n";

constexpr int kCustomers = 300;

// The customers: a few names recur, so that key 2 has ties that key 1 orders.
std::string CustomerCsv() {
  static const char* const kFirst[] = {"Acme", "Baker", "Cobalt", "Delta", "Ember", "Falcon", "Granite", "Harbor",
                                       "Iris", "Juniper", "Kestrel", "Lumen"};
  static const char* const kSecond[] = {"Supply", "Trading", "Works", "Foods", "Tools"};
  static const char* const kCities[] = {"Springfield", "Riverton", "Lakeside", "Hillcrest", "Fairview", "Oakdale"};
  std::ostringstream csv;
  csv << "Code,Name,City,Balance,CreditLimit,LastSale,Active,Visits,Sales,xlpqExported\n";
  // Each value is computed from i alone, so every run writes the same text. Name pairs repeat
  // after 12 * 5 = 60 customers, which gives each name five times in 300.
  for (int i = 0; i < kCustomers; ++i) {
    int y, m, d;
    // The offset stays within 0 to 349 days, so no date leaves 2026: i = 49 gives 343, December
    // 10, and i = 50 is back at January 1.
    host::DatePartsOf(host::DayNumberOf(2026, 1, 1) + (i * 7) % 350, y, m, d);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    long cents = (i * 7919L) % 2500000 - 300000;  // some customers owe nothing, some are in credit
    char balance[32];
    // The sign is written apart from the digits because -50 / 100 is 0 and would lose it. For i =
    // 1 the cents are 7919 - 300000 = -292081, written as -2920.81.
    std::snprintf(balance, sizeof balance, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    char code[16];
    std::snprintf(code, sizeof code, "C%05d", 10000 + i * 3);
    csv << code << ",\"" << kFirst[i % 12] << " " << kSecond[(i / 12) % 5] << "\"," << kCities[i % 6] << ","
        << balance << "," << (5 + i % 10) * 1000 << ".00," << (i % 9 == 0 ? "" : date) << ","
        << (i % 13 == 0 ? "F" : "T") << "," << (i * 37) % 500 << "," << (i * 104729L) % 900000 << ",F\n";
  }
  return csv.str();
}

int RunDemo(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl [--store ADDRESS] demo DIR\n"
                 "Makes a complete demo data set: DIR/base and DIR/data as \"hostctl init\" makes them, the\n"
                 "customer master CUSTOMER (" << kCustomers << " records, keys by code and by name), and what the\n"
                 "other parts of the suite add to a demo (a ledger, export definitions).\n";
    return 0;
  }
  if (args.words.size() != 1) {
    std::cerr << "hostctl demo: give the directory of the demo data set: hostctl demo DIR\n";
    return 2;
  }
  // "demo/" and "demo" give the same paths; a lone "/" stays as it is.
  std::string dir = args.words[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string base = dir + "/base", data = dir + "/data", error;
  if (!MakeDataSet(base, data, args.storeAddress, error)) {
    std::cerr << "hostctl demo: " << error << "\n";
    return 1;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The host is given the two directories just made, so it starts after MakeDataSet. tm_year
  // counts from 1900 and tm_mon from 0, hence the additions.
  if (!host::StartHost("HOSTCTL", base, data, host::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                       args.storeAddress))
    return 1;
  FileDefinition def;
  std::istringstream csv(CustomerCsv());
  long count = 0;
  // The first failure ends the chain, so error holds that call's message. LoadDataFile gets only
  // the name, not def, so the definition must be written before the records are loaded.
  if (!ParseDefinitionText(kCustomerDefinition, "the CUSTOMER description", def, error) ||
      !WriteDefinition("CUSTOMER", def, error) || !LoadDataFile("CUSTOMER", csv, "the CUSTOMER records", count, error)) {
    std::cerr << "hostctl demo: " << error << "\n";
    return 1;
  }
  std::cout << "CUSTOMER: " << count << " records\n";
  // Steps run after the CUSTOMER load because they may build on it, as the export definition step
  // does. A failed step ends the command, and nothing made earlier is removed here.
  for (const DemoStep& step : DemoSteps()) {
    if (!step.run(base, data)) {
      std::cerr << "hostctl demo: the step \"" << step.name << "\" failed\n";
      return 1;
    }
    std::cout << "demo step done: " << step.name << "\n";
  }
  std::cout << "demo data set made: --base " << base << " --data " << data << "\n";
  return 0;
}

const CommandRegistrar kDemo{"demo", "make a complete demo data set: demo DIR", RunDemo, false};

}  // namespace

}  // namespace hostctl
