// Small confirmations shared by the screens of the programs.
#pragma once

namespace interchange {

// The one-row "Are You Sure? (Y/N)" window: true for Y, false for N and for Esc. Asked
// while a signal asks the program to end, it is the question of that end (it reads real
// keys and answers the request); once the end is confirmed it is true without asking.
bool AreYouSure();

}  // namespace interchange
