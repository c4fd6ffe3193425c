#pragma once

namespace brightowl {

struct LaunchOptions;

// --set-password NAME and --remove-user NAME: changes the users file (options.usersFile) and
// returns the program's exit code (0 done, 1 not). The password is asked for twice on the
// terminal, without echo; nothing of it is printed.
int RunUserCommand(const LaunchOptions& options);

} // namespace brightowl
