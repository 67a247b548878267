// The "Are You Sure? (Y/N)" confirmation.
#include "interchange/prompts.h"

#include <cstdint>

#include "host/field_entry.h"
#include "host/terminal/terminal.h"
#include "host/windows.h"

namespace interchange {

bool AreYouSure() {
  constexpr std::int16_t kEnter = 0;
  constexpr std::int16_t kEsc = 3;
  // An end asked for by a signal and confirmed: every screen on the way out says yes.
  if (host::terminal::EndConfirmed()) return true;
  // An end asked for and not answered: this is the question, and it takes real keys.
  const bool endAsked = host::terminal::EndRequested();
  host::terminal::AnswerKeys answering;
  host::HostSaveScreen();
  host::HostSetAttribute(0);
  host::HostSetWindowAttribute(2);
  host::HostOpenTextWindow(28, 12, 52, 12, 1, 1);
  host::HostGotoXY(3, 1);
  host::HostWriteText(1, "Are You Sure? (Y/N)");
  std::int16_t key = kEnter;
  char answer = 0;
  do {
    host::HostGotoXY(23, 1);
    host::HostAskYesNo(key, answer);
  } while (key != kEnter && key != kEsc);
  bool sure = key != kEsc && (answer == 'Y' || answer == 'y');
  host::HostCloseWindow();
  host::HostRestoreScreen();
  if (endAsked) host::terminal::AnswerEndRequest(sure);
  return sure;
}

}  // namespace interchange
