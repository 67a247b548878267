// Small confirmations shared by the screens of the programs.
#pragma once

namespace interchange {

// The one-row "Are You Sure? (Y/N)" window: true for Y, false for N and for Esc.
bool AreYouSure();

}  // namespace interchange
