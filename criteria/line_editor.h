// The criterion line editor and the correction dialog: a criterion of up to 240 characters
// edited in a field 60 columns wide (four lines), F6 inserting a function or field name
// chosen from a list at the cursor, and the dialog that CompileCriterion opens on a compile
// error (the error on the message line, the cursor at the token at fault).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "criteria/expression_parser.h"
#include "criteria/expression_token.h"
#include "host/types.h"

namespace criteria {

using CriterionText = host::LString<240>;

inline constexpr std::int16_t kLineWidth = 60;

// Key codes of the line editor (the host's field editing codes and the program's keys).
namespace linekey {
inline constexpr std::uint8_t kEnter = 0;
inline constexpr std::uint8_t kUp = 1;
inline constexpr std::uint8_t kDown = 2;
inline constexpr std::uint8_t kEsc = 3;
inline constexpr std::uint8_t kLineUp = 15;
inline constexpr std::uint8_t kLineDown = 16;
inline constexpr std::uint8_t kDelete = 20;  // F4
inline constexpr std::uint8_t kChoose = 26;  // F6
inline constexpr std::uint8_t kSave = 29;    // F10
inline constexpr std::uint8_t kEditAgain = 34;
}  // namespace linekey

// One call of the host's long text editor on the field at the line anchor, and the handling
// of its key: line up and line down move the cursor (1-based) between the lines, leaving the
// field upward on the first line (key 1) and as Enter on the last; Enter on an empty text
// becomes Down; F4 empties the text. The field is shown again afterwards.
void EditLines(CriterionText& text, std::int16_t& cursor, std::uint8_t& key, bool& changed);

// Writes text from the cursor in pieces of width characters, one piece a line.
void ShowLines(std::int16_t style, std::string_view text, std::int16_t width);

// Whether name can be inserted at cursor into a text of textLength characters; message 33
// when it cannot.
bool FieldCanFit(std::string_view name, std::int16_t cursor, std::int16_t textLength);

// Inserts name at the cursor (the text padded with blanks up to it first) when it fits,
// moves the cursor past it and shows the field again.
void InsertChosenName(CriterionText& text, std::int16_t& cursor, std::string_view name);

// An expression error on the message line (the bottom line of the window), cut to 60
// characters, with a beep.
// The message line of an expression error: the message text with the detail, fitted into the
// 60 columns of the line by shortening the detail (a word of the criterion) first.
std::string CriterionMessageLine(std::int16_t errorNumber, std::string_view detail);
void CrtMessage(std::int16_t errorNumber, std::string_view detail);

// Edits one criterion line at the line anchor; a changed text is compiled (with the
// correction dialog) before the line can be left. Esc restores the text as it was before the
// edit. key: the key that ended the edit.
void EditCriterionLine(CriterionText& text, std::uint8_t expectedType, bool allowFunctions, ChooseFieldFn chooseField,
                       BindTokenFn bindToken, std::uint8_t& key);

// The correction dialog (CompileCriterion's): key comes back as the key that ended it, 3 for
// Esc, which restores the text as it was when the dialog opened.
void CorrectCriterion(std::int16_t errorNumber, CriterionText& text, const ExprToken& errorToken, std::uint8_t& key,
                      ChooseFieldFn chooseField);

// Makes CompileCriterion open CorrectCriterion on a compile error.
void InstallCorrectionDialog();

}  // namespace criteria
