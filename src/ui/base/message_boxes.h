// The program's message boxes. Every question and report of the windows goes through these, so
// tests can answer them without a modal loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace zelv {

enum class TMsgKind { Error, Information, Confirmation, YesNo, YesNoCancel };
enum class TMsgAnswer { OK, Yes, No, Cancel };

void ShowErrorBox(QWidget* parent, const std::string& text);
// An exception that reached the program's event handling: "Error", a blank line, the message.
void ShowExceptionBox(QWidget* parent, const std::string& message);
// Runs an action from an event handler: an exception it raises is shown in the error box instead
// of leaving the handler. False when the action raised.
bool RunShowingErrors(QWidget* parent, const std::function<void()>& action);
void ShowInfoBox(QWidget* parent, const std::string& text);
// Yes and No; closing the box counts as No.
bool AskYesNo(QWidget* parent, const std::string& text);
// OK and Cancel; closing the box counts as Cancel. True for OK.
bool AskOKCancel(QWidget* parent, const std::string& text);
// Yes, No and Cancel; closing the box counts as Cancel.
TMsgAnswer AskYesNoCancel(QWidget* parent, const std::string& text);

// The wording of a message that fits its count: `one` for exactly one, `many` for any other
// number (0 included), translated. The count itself is put in by the caller (FormatText).
std::string CountWording(long long count, const char* one, const char* many);

// The box the functions above show (not yet shown): the program's name as its title, at least as
// wide as that title, and its text selectable so that it can be copied.
std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, TMsgKind kind, const std::string& text);

// Replaces the boxes (tests); an empty handler brings the real boxes back.
using TMessageBoxHandler = std::function<TMsgAnswer(TMsgKind kind, const std::string& text)>;
void SetMessageBoxHandler(TMessageBoxHandler handler);

}  // namespace zelv
