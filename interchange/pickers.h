// The list pickers shared by the screens of RECOUTER: a scrolling list fed by an item-text
// procedure (PickFromList), and the picker of the entries of a text list file such as the
// "Export What?" list of data files (PickTextEntry).
//
// Also two small helpers every dialogue of the programs uses: NoMoreKeys (a headless key
// script has run out, so a dialogue that would wait for the user forever ends as if its
// leaving had been confirmed) and the dialogue observer (tests record the screen as the user
// last saw it, just before a dialogue closes its window).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace interchange {

// Key codes of the list keys (HostReadChoiceKey).
namespace listkey {
inline constexpr std::uint8_t kEnter = 0;
inline constexpr std::uint8_t kNoEntry = 2;       // PickTextEntry: no entry was accepted
inline constexpr std::uint8_t kEsc = 3;
inline constexpr std::uint8_t kResume = 8;        // PickFromList on entry: resume at current
inline constexpr std::uint8_t kHome = 11;
inline constexpr std::uint8_t kEnd = 12;
inline constexpr std::uint8_t kPageDown = 13;
inline constexpr std::uint8_t kPageUp = 14;
inline constexpr std::uint8_t kUp = 15;
inline constexpr std::uint8_t kDown = 16;
inline constexpr std::uint8_t kListUnreadable = 34;  // PickTextEntry: the list file cannot be opened
}  // namespace listkey

// The text of item itemNumber (1-based) of a list.
using ItemTextFn = std::function<void(std::int16_t itemNumber, host::LString<80>& text)>;

// A scrolling list of itemCount items in the bottom visibleRows rows of the current window
// (the list ends at the row HostScreenRows reports), each shown at column 2, width
// characters wide. exitKey on entry: 8 resumes at current, anything else starts on the
// first item. On return exitKey is the key that ended the list and current the selected item,
// unless the list ended with Esc (current is left alone then).
void PickFromList(std::uint8_t& exitKey, std::int16_t& current, const ItemTextFn& itemText, std::int16_t itemCount,
                  std::int16_t width, std::int16_t visibleRows);

// Whether a list entry is offered: its description and name.
using AcceptEntryFn = std::function<bool(std::string_view description, std::string_view name)>;

// One entry of a text list file: a line whose first character is its separator, the
// description up to the next separator, then blanks and the name. False for a line that is
// no entry (empty, or a ";" comment); a line without a second separator is an entry with an
// empty description and name.
bool ParseListEntry(std::string_view line, std::string& description, std::string& name);

// Offers the entries of listFile that accept passes in a window (centred on the screen, or
// at its right edge) under title (none when empty). exitKey: 0 an entry was chosen with Enter
// (name and description set); 2 no entry was accepted (nothing shown); 34 the list file
// cannot be opened (nothing shown); any other key the list ended with. The entries offered
// are kept in a work file of the base directory for the call only.
void PickTextEntry(std::string_view listFile, std::string_view title, bool centred, host::LString<80>& name,
                   host::LString<80>& description, std::uint8_t& exitKey, const AcceptEntryFn& accept);

// True when keys come from a headless script that has run out: every further key read is
// Esc, so a dialogue that would ask again after Esc ends instead.
bool NoMoreKeys();

// Tests: called with the dialogue's name just before it closes its window.
using DialogueObserver = std::function<void(std::string_view dialogue)>;
void SetDialogueObserver(DialogueObserver observer);
void NoteDialogueClosing(std::string_view dialogue);

}  // namespace interchange
