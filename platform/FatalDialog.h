// The dialog that shows a fatal message to a user with no terminal.
#pragma once

namespace platform {

// Shows `message` through `show` (the toolkit's blocking message box) in a
// process of its own, and returns once the user has closed it. Nothing is
// shown when standard output is a terminal: the line is there already. The
// dialog never outlives the program: a request to end it (SIGTERM, SIGINT,
// SIGHUP and the other close signals) closes the dialog and returns, and
// should the program die, the dialog's processes die with it.
void ShowInDialog(const char* message, void (*show)(const char* message));

}  // namespace platform
